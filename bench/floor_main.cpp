// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later
// lumora_floor: the yardstick for the program's resident memory. A bare Qt Widgets tray program
// with what any such program holds: a window of labels, a text log, buttons, a status bar, a
// pop-up menu, a tray icon (where there is a tray) and a TCP socket connected to the router's
// call monitor. No HTTP, TLS, XML, pictures or files. scripts/bench.sh runs it beside the real
// program against the same simulator and compares their idle resident memory. Never installed.
//
//   lumora_floor ADDRESS PORT
//
// Prints "floor: connected" on stderr once the socket is connected, then idles in the event loop
// with the window hidden, as the program does in the tray.
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTcpSocket>

#include <cstdio>

int main(int argc, char *argv[]) {
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    if (argc != 3) {
        std::fprintf(stderr, "usage: lumora_floor ADDRESS PORT\n");
        return 2;
    }

    QWidget window;
    window.setFixedSize(525, 291);
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(11);
    window.setFont(font);
    const char *captions[] = {
        "DNS1",     "DNS2",    "WAN",          "Empfangen:", "Empfangen", "Gesendet",
        "Gesendet", "Modell:", "modellnumber", "boxstarts",  "ExterneIP"};
    int y = 8;
    for (const char *caption : captions) {
        auto *label = new QLabel(QString::fromLatin1(caption), &window);
        label->setTextFormat(Qt::PlainText);
        label->move(8, y);
        label->adjustSize();
        y += 20;
    }
    auto *log = new QPlainTextEdit(&window);
    log->setGeometry(150, 31, 409, 137);
    log->setReadOnly(true);
    log->appendPlainText(QStringLiteral("started"));
    auto *about = new QPushButton(QStringLiteral("&About"), &window);
    about->setGeometry(472, 174, 75, 25);
    auto *quit = new QPushButton(QStringLiteral("&Beenden"), &window);
    quit->setGeometry(472, 240, 75, 25);
    auto *status = new QStatusBar(&window);
    status->setGeometry(0, 272, 525, 19);
    status->addWidget(new QLabel(QStringLiteral("Externe IP:"), status), 1);
    auto *menu = new QMenu(&window);
    menu->addAction(QStringLiteral("Fritzbox restart (script)"));
    menu->addSeparator();
    QObject::connect(menu->addAction(QStringLiteral("Beenden")), &QAction::triggered, &app,
                     &QCoreApplication::quit);

    // As in the program: no tray to register with on a platform without a display.
    const QString platform = QGuiApplication::platformName();
    if (platform != QLatin1String("offscreen") && platform != QLatin1String("minimal")) {
        auto *tray = new QSystemTrayIcon(&window);
        tray->setContextMenu(menu);
        tray->setVisible(true);
    }

    QTcpSocket socket;
    QObject::connect(&socket, &QTcpSocket::connected, [] {
        std::fprintf(stderr, "floor: connected\n");
        std::fflush(stderr);
    });
    QObject::connect(&socket, &QTcpSocket::readyRead, [&] {
        while (socket.canReadLine())
            log->appendPlainText(QString::fromUtf8(socket.readLine()).trimmed());
    });
    QObject::connect(&socket, &QTcpSocket::errorOccurred, [&] {
        std::fprintf(stderr, "floor: %s\n", qPrintable(socket.errorString()));
        app.exit(1);
    });
    socket.connectToHost(QString::fromLocal8Bit(argv[1]), quint16(QByteArray(argv[2]).toUInt()));
    return app.exec();
}
