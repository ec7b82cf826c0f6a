#include "app/WindowHub.h"

#include "app/TImage.h"
#include "app/TrayIcon.h"
#include "platform/Desktop.h"
#include "platform/Diagnostics.h"

#include <QAbstractTextDocumentLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScopeGuard>
#include <QSignalBlocker>
#include <QTextDocument>
#include <QTimer>

using platform::Diag;

WindowHub::WindowHub(const Widgets &widgets, platform::Desktop &desktop, QObject *context)
    : FWidgets(widgets), FDesktop(desktop), FContext(context) {}

void WindowHub::Hold() {
    ++FHeld;
}

void WindowHub::Release() {
    if (FHeld > 0)
        --FHeld;
    if (FHeld == 0 && !FWaiting.isEmpty() && FContext)
        QTimer::singleShot(0, FContext, [this] { ShowWaitingBoxes(); });
}

void WindowHub::ShowWaitingBoxes() {
    if (FHeld > 0 || FShowing)
        return;
    FShowing = true;
    const auto done = qScopeGuard([this] { FShowing = false; });
    while (!FWaiting.isEmpty()) {
        const Box box = FWaiting.takeFirst();
        if (box.error)
            FDesktop.ShowError(box.text);
        else
            FDesktop.ShowMessage(box.text);
    }
}

void WindowHub::DropWaitingBoxes(int from, int count) {
    FWaiting.remove(from, count);
}

void WindowHub::queue(Box box) {
    FWaiting.append(std::move(box));
    // Not held: shown now (behind the boxes already open, if any).
    if (FHeld == 0)
        ShowWaitingBoxes();
}

void WindowHub::AddLogEntry(const QString &text) {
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
    const QSignalBlocker unseen(
        FWidgets.memo->isVisible() ? nullptr : FWidgets.memo->document()->documentLayout());
    FWidgets.memo->appendPlainText(shown);
}

void WindowHub::Balloon(const QString &title, const QString &text) {
    Diag(QStringLiteral("balloon"), title, text);
    FWidgets.tray->BalloonHint(title, text, 5000);
}

void WindowHub::SetCaption(platform::Label which, const QString &text) {
    QLabel *label = FWidgets.labels.value(which);
    Diag(QStringLiteral("label ") + label->objectName(), text);
    label->setText(text);
    label->adjustSize();
    if (which == platform::Label::ExterneIP)
        FWidgets.tray->SetHint(text); // the tray tooltip follows the address
}

void WindowHub::SetStatusText(const QString &text) {
    Diag(QStringLiteral("status"), text);
    FWidgets.statusPanel->setText(text);
}

void WindowHub::ShowPicture(const QString &jpegPath) {
    FWidgets.picture->LoadJpeg(jpegPath);
}

void WindowHub::ShowMessage(const QString &text) {
    Diag(QStringLiteral("message"), text);
    queue({false, text});
}

void WindowHub::ShowError(const QString &text) {
    Diag(QStringLiteral("error"), text);
    queue({true, text});
}
