#include "app/WindowHub.h"

#include "app/TImage.h"
#include "app/TrayIcon.h"
#include "platform/Desktop.h"
#include "platform/Diagnostics.h"

#include <QLabel>
#include <QPlainTextEdit>

using platform::Diag;

WindowHub::WindowHub(const Widgets &widgets, platform::Desktop &desktop)
    : FWidgets(widgets), FDesktop(desktop) {}

void WindowHub::AddLogEntry(const QString &text) {
    Diag(QStringLiteral("memo"), text);
    QString shown = text;
    shown.replace(QLatin1String("\r\n"), QLatin1String("\n"));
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
    FDesktop.ShowMessage(text);
}
