// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/WindowHub.h"

#include "app/BoxPolicy.h"
#include "app/TImage.h"
#include "app/TrayIcon.h"
#include "platform/Diagnostics.h"

#include <QAbstractTextDocumentLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTextDocument>

using namespace platform;

namespace app {

using platform::Diag;

TWindowHub::TWindowHub(const TWidgets &widgets, TBoxPolicy &boxes)
    : FWidgets(widgets), FBoxes(boxes) {
    // The captions the window was laid out with, until a step sets its own.
    for (auto it = FWidgets.labels.cbegin(); it != FWidgets.labels.cend(); ++it)
        FCaptions.insert(it.key(), it.value()->text());
}

QString TWindowHub::Caption(platform::TLabel label) const {
    return FCaptions.value(label);
}

void TWindowHub::AddLogEntry(const QString &text) {
    Diag(QStringLiteral("memo"), text);
    // One paragraph per entry: its line ends become line separators. The log shows them as line
    // breaks and gives them back as "\n", as it does paragraph ends, and a paragraph costs far
    // more memory than a character.
    QString shown = text;
    shown.replace(QLatin1String("\r\n"), QString(QChar::LineSeparator));
    for (QChar &c : shown) {
        if (c == u'\r' || c == u'\n')
            c = QChar::LineSeparator;
    }
    // In the tray nobody sees the log. Its repaint requests would lay out every new line (lines,
    // glyph positions) and keep that for good; the window lays out what it shows when it opens.
    const bool seen = FWidgets.memo->isVisible();
    {
        const QSignalBlocker unseen(seen ? nullptr : FWidgets.memo->document()->documentLayout());
        FWidgets.memo->appendPlainText(shown);
    }
    // The new entry is shown even when the user had scrolled back; in the tray the window
    // scrolls to it when it opens.
    if (seen) {
        QScrollBar *bar = FWidgets.memo->verticalScrollBar();
        bar->setValue(bar->maximum());
    }
}

void TWindowHub::Balloon(const QString &title, const QString &text,
                         const platform::TBalloonExtras &extras) {
    Diag(QStringLiteral("balloon"), title, text);
    FWidgets.tray->BalloonHint(title, text, 5000, extras);
}

void TWindowHub::SetCaption(platform::TLabel which, const QString &text) {
    QLabel *label = FWidgets.labels.value(which);
    Diag(QStringLiteral("label ") + label->objectName(), text);
    FCaptions.insert(which, text);
    label->setText(text); // the window's layout gives it the room its text needs
    if (which == platform::TLabel::ExterneIP)
        FWidgets.tray->SetHint(text); // the tray tooltip follows the address
}

void TWindowHub::SetTrouble(const QString &line) {
    FWidgets.tray->SetTrouble(line);
}

void TWindowHub::SetStatusText(const QString &text) {
    Diag(QStringLiteral("status"), text);
    FWidgets.status_panel->setText(text);
}

void TWindowHub::ShowPicture(const QString &jpegPath) {
    FWidgets.picture->LoadJpeg(jpegPath);
}

void TWindowHub::ShowMessage(const QString &text) {
    FBoxes.ShowMessage(text);
}

void TWindowHub::ShowError(const QString &text) {
    FBoxes.ShowError(text);
}

void TWindowHub::ShowServiceError(platform::TService service, const QString &text) {
    FBoxes.ShowServiceError(service, text);
}

void TWindowHub::ServiceWorked(platform::TService service) {
    FBoxes.ServiceWorked(service);
}

} // namespace app
