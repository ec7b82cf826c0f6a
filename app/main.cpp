#include "app/AppIcon.h"
#include "app/TForm1.h"
#include "platform/Desktop.h"

#include <QApplication>

int main(int argc, char *argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("lumora"));
    QApplication::setApplicationDisplayName(QStringLiteral("Lumora 2.5"));
    QApplication::setDesktopFileName(QStringLiteral("lumora"));
    QApplication::setWindowIcon(AppIcon());
    // The program lives in the tray: a hidden window is no reason to end.
    QApplication::setQuitOnLastWindowClosed(false);

    platform::RealDesktop desktop;
    TForm1 form(desktop);
    form.FormCreate();
    return app.exec();
}
