#include "app/Program.h"
#include "app/TForm1.h"
#include "app/TImage.h"
#include "app/TrayIcon.h"
#include "fakes/RecordingDesktop.h"
#include "fakes/TempDir.h"
#include "platform/Hub.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QHelpEvent>
#include <QLabel>
#include <QLoggingCategory>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStatusBar>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTextDocument>
#include <QTimer>
#include <QToolTip>
#include <QWindow>
#include <gtest/gtest.h>

class MainWindow : public ::testing::Test {
protected:
    // A start-up that stays on this machine: the call monitor is router, the web services
    // point at a closed local port, the traffic producer is a stand-in whose reply is already
    // there.
    void writeLocalStartUp(const QTcpServer &router) {
        dir.write("fritz_config.cfg",
                  "[MAIN]\r\nIP=127.0.0.1\r\nport=" + QByteArray::number(router.serverPort()) +
                      "\r\nipinfo_host=127.0.0.1:9\r\ntellows_host=127.0.0.1:9\r\n");
        dir.write("Verdanic.exe", "#!/bin/sh\n");
        dir.write("fritz_test.txt", "<r><NewTotalBytesSent>1</NewTotalBytesSent></r>");
    }

    TempExeDir dir;
    RecordingDesktop desktop;
    TProgram program{desktop};
    TForm1 &form = program.Form();
};

TEST_F(MainWindow, LayoutNamesAndTexts) {
    EXPECT_EQ(form.size(), QSize(567, 291));
    EXPECT_EQ(form.minimumSize(), form.maximumSize()); // not resizable
    EXPECT_TRUE(form.windowTitle().startsWith("Lumora 2.5"));
    EXPECT_FALSE(form.windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(form.windowFlags() & Qt::WindowMinimizeButtonHint);

    struct Label {
        QLabel *label;
        const char *name;
        QPoint pos;
        const char *text;
    } labels[] = {
        {form.dns1, "dns1", {8, 12}, "DNS1"},
        {form.DNS2, "DNS2", {8, 32}, "DNS2"},
        {form.WAN, "WAN", {8, 51}, "WAN"},
        {form.Label1, "Label1", {8, 66}, "Empfangen:"},
        {form.Empfangen, "Empfangen", {24, 79}, "Empfangen"},
        {form.Label2, "Label2", {8, 117}, "Gesendet"},
        {form.Gesendet, "Gesendet", {24, 130}, "Gesendet"},
        {form.model, "model", {107, 176}, "Modell:"},
        {form.modellnumber, "modellnumber", {107, 200}, "modellnumber"},
        {form.boxstarts, "boxstarts", {107, 219}, "boxstarts"},
        {form.ExterneIP, "ExterneIP", {105, 245}, "ExterneIP"},
    };
    for (const Label &l : labels) {
        EXPECT_EQ(l.label->objectName(), l.name);
        EXPECT_EQ(l.label->pos(), l.pos) << l.name;
        EXPECT_EQ(l.label->text(), l.text);
        EXPECT_EQ(l.label->textFormat(), Qt::PlainText) << l.name;
    }
    EXPECT_TRUE(form.ExterneIP->isHidden());

    EXPECT_EQ(form.Memo1->geometry(), QRect(150, 31, 409, 137));
    EXPECT_TRUE(form.Memo1->isReadOnly());
    EXPECT_EQ(form.Memo1->toPlainText(), "");
    EXPECT_EQ(form.Image1->geometry(), QRect(8, 160, 93, 105));
    EXPECT_EQ(form.Button2->geometry(), QRect(472, 174, 75, 25));
    EXPECT_EQ(form.Button2->text(), "&About");
    EXPECT_EQ(form.Button3->geometry(), QRect(472, 240, 75, 25));
    EXPECT_EQ(form.Button3->text(), "&Beenden");
    EXPECT_EQ(form.StatusBar1->geometry(), QRect(0, 272, 567, 19));

    const QList<QAction *> items = form.PopupMenu1->actions();
    ASSERT_EQ(items.size(), 3);
    EXPECT_EQ(items[0]->text(), "Fritzbox restart (script)");
    EXPECT_TRUE(items[1]->isSeparator());
    EXPECT_EQ(items[2]->text(), "Beenden");
    EXPECT_EQ(form.contextMenuPolicy(), Qt::NoContextMenu);
}

// Every component lies inside the client area with a margin of 8 px; the status bar runs along
// the whole bottom edge.
TEST_F(MainWindow, EveryComponentFitsInsideTheWindow) {
    const QRect inner = form.rect().adjusted(8, 8, -8, -8);
    int checked = 0;
    for (QWidget *child : form.findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        if (child->isWindow()) // the pop-up menu
            continue;
        ++checked;
        if (child == form.StatusBar1) {
            EXPECT_EQ(child->x(), 0);
            EXPECT_EQ(child->geometry().right(), form.rect().right());
            EXPECT_EQ(child->geometry().bottom(), form.rect().bottom());
            continue;
        }
        EXPECT_TRUE(inner.contains(child->geometry()))
            << child->objectName().toStdString() << " at " << child->x() << "," << child->y() << " "
            << child->width() << "x" << child->height();
    }
    EXPECT_GE(checked, 16);
}

// The event log keeps every entry, in order, read-only, wrapped, without scroll bars; entries
// written while the window sits in the tray are there when it opens. It shows what a plain text
// field with each line as a paragraph of its own shows: the same text, the same view when the
// window opens, the newest line at the bottom after an entry comes in, the same picture from the
// top.
TEST_F(MainWindow, EventLogShowsWhatAPlainTextFieldShows) {
    EXPECT_TRUE(form.Memo1->isReadOnly());
    EXPECT_EQ(form.Memo1->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    EXPECT_EQ(form.Memo1->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(form.Memo1->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(form.Memo1->document()->maximumBlockCount(), 0);

    QWidget window;
    window.setFixedSize(form.size());
    window.setFont(form.font());
    QPlainTextEdit plain(&window);
    plain.setGeometry(form.Memo1->geometry());
    plain.setReadOnly(true);
    plain.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    plain.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto add = [&](const QString &entry) {
        form.Hub().AddLogEntry(entry);
        QString paragraphs = entry;
        paragraphs.replace(QLatin1String("\r\n"), QLatin1String("\n"));
        plain.appendPlainText(paragraphs);
    };
    // Where each log stands: its scroll position and the text at its top and bottom lines.
    auto view = [](QPlainTextEdit *log) {
        const QRect r = log->viewport()->rect();
        return QList<int>{log->verticalScrollBar()->value(), log->verticalScrollBar()->maximum(),
                          log->cursorForPosition(r.topLeft() + QPoint(2, 2)).position(),
                          log->cursorForPosition(r.bottomLeft() + QPoint(2, -2)).position()};
    };
    const QString entries[] = {
        QStringLiteral("Anna Schneider\r\nRufnummer: 01711234567 Ruft an für: 888888\r\nD1\r\n"),
        QStringLiteral("Getrennt: Dauer: 00:02:05"),
        QStringLiteral(""),
        QStringLiteral("lone\nline feed and lone\rcarriage return"),
        QStringLiteral(
            "\r\nRufnummer: 030999 SCORE: 5 neutral, a line far too long for the width of "
            "the event log, so that it wraps at least once or twice\r\n Land: DE"),
    };
    for (int i = 0; i < 12; ++i)
        add(entries[i % 5]);
    EXPECT_EQ(form.Memo1->toPlainText(), plain.toPlainText());

    emit form.JvTrayIcon1->Click(Qt::LeftButton, QPoint(10, 10)); // the window opens
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_EQ(view(form.Memo1), view(&plain));

    add(QStringLiteral("Zeit: 14.12.26 14:00:01\r\nRufnummer Aufbau: 0301")); // while open
    for (QPlainTextEdit *log : {form.Memo1, &plain}) {
        log->moveCursor(QTextCursor::End);
        log->ensureCursorVisible();
    }
    EXPECT_EQ(form.Memo1->toPlainText(), plain.toPlainText());
    // The last line at the bottom in both. (A paragraph's inner lines may scroll a line
    // further than separate paragraphs do: the log can show one more line at its top.)
    EXPECT_EQ(view(form.Memo1).last(), view(&plain).last());

    for (QPlainTextEdit *log : {form.Memo1, &plain}) {
        log->moveCursor(QTextCursor::Start);
        log->ensureCursorVisible();
    }
    EXPECT_EQ(form.Memo1->grab().toImage(), plain.grab().toImage());
}

TEST_F(MainWindow, AboutShowsTheProductLine) {
    form.Button2->click();
    ASSERT_EQ(desktop.messages.size(), 1);
    EXPECT_TRUE(desktop.messages[0].startsWith("Lumora 2.5 Kabel/DSL"));
}

TEST_F(MainWindow, TrayClickShowsAndMinimizeHidesAgain) {
    EXPECT_FALSE(form.isVisible());
    EXPECT_TRUE(form.JvTrayIcon1->Active());
    emit form.JvTrayIcon1->Click(Qt::LeftButton, QPoint(10, 10));
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(form.windowState(), Qt::WindowNoState);

    form.setWindowState(Qt::WindowMinimized); // the title bar's minimize button
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form.isVisible(); }, 2000));
    EXPECT_TRUE(form.isMinimized());
    EXPECT_TRUE(form.JvTrayIcon1->Active());

    emit form.JvTrayIcon1->Click(Qt::LeftButton, QPoint(10, 10));
    EXPECT_TRUE(form.isVisible());
    EXPECT_FALSE(form.isMinimized());
}

// The minimize command only hides: a window hidden while minimized would come back iconic on
// X11, and the window manager's iconic state would then count as the user's minimize.
TEST_F(MainWindow, MinimizeCommandHidesWithoutAMinimizedState) {
    emit form.JvTrayIcon1->Click(Qt::LeftButton, QPoint(10, 10));
    ASSERT_TRUE(form.isVisible());
    form.WMSysCommand(TForm1::SC_MINIMIZE);
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(form.windowState(), Qt::WindowNoState);
    EXPECT_TRUE(form.JvTrayIcon1->Active());
}

// A click on a balloon brings the window back as a left click on the tray icon does.
TEST_F(MainWindow, BalloonClickShowsTheWindow) {
    ASSERT_TRUE(desktop.balloonClick);
    desktop.balloonClick();
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(form.windowState(), Qt::WindowNoState);
}

TEST(MainWindowLifetime, TheBalloonClickHandlerGoesWithTheWindow) {
    RecordingDesktop desktop;
    {
        TProgram program(desktop);
        EXPECT_TRUE(desktop.balloonClick);
    }
    EXPECT_FALSE(desktop.balloonClick);
}

TEST_F(MainWindow, CloseButtonAndMenuEndTheProgram) {
    form.show();
    form.Button3->click();
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(desktop.quitRequests, 1);
    form.show();
    form.N2->trigger();
    EXPECT_EQ(desktop.quitRequests, 2);
}

TEST_F(MainWindow, TooltipFollowsTheAddressCaption) {
    form.JvTrayIcon1MouseMove();
    EXPECT_EQ(form.JvTrayIcon1->Hint(), "ExterneIP");
    form.Hub().SetCaption(platform::Label::ExterneIP, "Externe IP: 1.2.3.4  ");
    EXPECT_EQ(form.JvTrayIcon1->Hint(), "Externe IP: 1.2.3.4  ");
}

// A classic tray shows the tooltip through QToolTip, from Qt's own widget of this name, which
// would take text that looks like markup for rich text.
TEST_F(MainWindow, ClassicTrayTooltipShowsTheAddressLiterally) {
    QWidget classicTray;
    classicTray.setObjectName(QStringLiteral("QSystemTrayIconSys"));
    auto shownFor = [&](const QString &hint) {
        form.Hub().SetCaption(platform::Label::ExterneIP, hint);
        EXPECT_EQ(form.JvTrayIcon1->Hint(), hint); // kept as it is
        classicTray.setToolTip(hint);              // what Qt hands its classic tray widget
        QToolTip::hideText();
        QHelpEvent event(QEvent::ToolTip, QPoint(1, 1), QPoint(10, 10));
        QCoreApplication::sendEvent(&classicTray, &event);
        return QToolTip::text();
    };
    const QString hostile =
        QStringLiteral("Externe IP: 203.0.113.7 <b>fett</b><img src=\"x\">  &lt;a&gt; ");
    const QString shown = shownFor(hostile);
    EXPECT_EQ(shown, TrayToolTipRichText(hostile));
    QTextDocument rendered;
    rendered.setHtml(shown);
    EXPECT_EQ(rendered.toPlainText(), hostile);

    // Ordinary address texts reach QToolTip exactly as before.
    for (const QString &normal :
         {QStringLiteral("Externe IP: 203.0.113.7 h.example "), QStringLiteral("Externe IP:   "),
          QStringLiteral("Externe IP: 203.0.113.7 a&b.example ")})
        EXPECT_EQ(shownFor(normal), normal);
    QToolTip::hideText();
}

TEST_F(MainWindow, ConfigurationDefaultsAndValues) {
    form.ReadConfiguration();
    EXPECT_EQ(form.config.ip, "fritz.box");
    EXPECT_EQ(form.config.port, 1012);
    EXPECT_EQ(form.config.telefon_path, "");
    EXPECT_FALSE(form.config.ssl_dll);

    dir.write("fritz_config.cfg", "[main]\r\nip=192.168.178.1\r\nPORT=abc\r\nWARTE=5\r\n"
                                  "telefoncfg=/srv/phone\r\n");
    form.ReadConfiguration();
    EXPECT_EQ(form.config.warte, 5);
    EXPECT_EQ(form.config.ip, "192.168.178.1");
    EXPECT_EQ(form.config.port, 1012);
    EXPECT_EQ(form.config.telefon_path, "/srv/phone");

    dir.write("fritz_config.cfg", "[MAIN]\r\nIP=\r\nport=0x3F4\r\n");
    form.ReadConfiguration();
    EXPECT_EQ(form.config.ip, "");
    EXPECT_EQ(form.config.port, 1012);
}

TEST_F(MainWindow, RouterLoginKeys) {
    form.ReadConfiguration();
    EXPECT_EQ(form.config.fritz_user, "");
    EXPECT_EQ(form.config.fritz_password, "");
    EXPECT_EQ(form.config.landesvorwahl, "49");

    dir.write("fritz_config.cfg", "[MAIN]\r\nfritz_user=admin\r\nfritz_password=\"s3cr;t \"\r\n"
                                  "landesvorwahl=43\r\nvorwahl=0316\r\n");
    form.ReadConfiguration();
    EXPECT_EQ(form.config.fritz_user, "admin");
    EXPECT_EQ(form.config.fritz_password, "s3cr;t ");
    EXPECT_EQ(form.config.landesvorwahl, "43");
    EXPECT_EQ(form.config.vorwahl, "0316");

    dir.write("fritz_config.cfg", "[MAIN]\r\nlandesvorwahl=\r\n"); // empty keeps the default
    form.ReadConfiguration();
    EXPECT_EQ(form.config.landesvorwahl, "49");
}

TEST_F(MainWindow, TlsFlagNeedsBothLibraries) {
    dir.write("libssl.so.3", "x");
    form.ReadConfiguration();
    EXPECT_FALSE(form.config.ssl_dll);
    dir.write("libcrypto.so.3", "x");
    form.ReadConfiguration();
    EXPECT_TRUE(form.config.ssl_dll);
}

TEST_F(MainWindow, TlsFlagNeedsLibrariesNobodyElseCanChange) {
    // Linked to files of the system, as the README says: fine.
    dir.write("system/libssl.so.3", "x");
    dir.write("system/libcrypto.so.3", "x");
    for (const char *name : {"libssl.so.3", "libcrypto.so.3"})
        ASSERT_TRUE(QFile::link(dir.file(QStringLiteral("system/") + QLatin1String(name)),
                                dir.file(QLatin1String(name))));
    form.ReadConfiguration();
    EXPECT_TRUE(form.config.ssl_dll);

    QFile target(dir.file("system/libssl.so.3"));
    ASSERT_TRUE(target.setPermissions(target.permissions() | QFile::WriteOther));
    form.ReadConfiguration();
    EXPECT_FALSE(form.config.ssl_dll);
    ASSERT_TRUE(target.setPermissions(target.permissions() & ~QFile::WriteOther));

    QFile folder(dir.path());
    const QFile::Permissions mode = folder.permissions();
    ASSERT_TRUE(folder.setPermissions(mode | QFile::WriteGroup | QFile::WriteOther));
    form.ReadConfiguration();
    folder.setPermissions(mode);
    EXPECT_FALSE(form.config.ssl_dll);
}

TEST_F(MainWindow, WaitKeepsTheEventLoopRunning) {
    bool ran = false;
    QTimer::singleShot(20, [&] { ran = true; });
    QElapsedTimer clock;
    clock.start();
    form.WaitMilliseconds(150);
    EXPECT_TRUE(ran);
    EXPECT_GE(clock.elapsed(), 140);
    EXPECT_LT(clock.elapsed(), 2000);
}

TEST_F(MainWindow, StartUpEndsInTheTrayWithTheCallMonitorOpen) {
    QTcpServer router;
    ASSERT_TRUE(router.listen(QHostAddress::LocalHost));
    writeLocalStartUp(router);
    form.FormCreate();
    EXPECT_FALSE(form.isVisible());
    // Hidden, not minimized: a window system shows a window hidden while minimized as iconic
    // when it is next shown, and the first tray click would then send it back to the tray.
    EXPECT_EQ(form.windowState(), Qt::WindowNoState);
    if (form.windowHandle()) {
        EXPECT_EQ(form.windowHandle()->windowStates(), Qt::WindowNoState);
    }
    EXPECT_TRUE(form.JvTrayIcon1->Active());
    EXPECT_TRUE(QTest::qWaitFor([&] { return router.hasPendingConnections(); }, 5000));

    emit form.JvTrayIcon1->Click(Qt::LeftButton, QPoint(10, 10));
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(form.windowState(), Qt::WindowNoState);
}

TEST_F(MainWindow, StartUpEndsWithOneBoxAboutAProgramFolderOthersCanChange) {
    QTcpServer router;
    ASSERT_TRUE(router.listen(QHostAddress::LocalHost));
    writeLocalStartUp(router);
    QFile folder(dir.path());
    const QFile::Permissions mode = folder.permissions();
    ASSERT_TRUE(folder.setPermissions(mode | QFile::WriteOther));
    form.FormCreate();
    folder.setPermissions(mode);

    ASSERT_FALSE(desktop.errors.isEmpty());
    const QString box = desktop.errors.last();
    EXPECT_TRUE(box.startsWith(QStringLiteral("Der Programmordner %1 ").arg(dir.path())))
        << box.toStdString();
    EXPECT_TRUE(box.endsWith(QStringLiteral("Abhilfe:\nchmod go-w %1").arg(dir.path())));
    EXPECT_EQ(desktop.errors.filter(QStringLiteral("Programmordner")).size(), 1);
    EXPECT_TRUE(desktop.events.last().startsWith(QStringLiteral("error:Der Programmordner")));
    EXPECT_TRUE(desktop.opens.isEmpty()); // Verdanic.exe was not started
    EXPECT_TRUE(desktop.starts.isEmpty());
    EXPECT_TRUE(desktop.runs.isEmpty());
    // The rest of the start-up ran as ever.
    EXPECT_TRUE(QTest::qWaitFor([&] { return router.hasPendingConnections(); }, 5000));
}

TEST_F(MainWindow, StartUpInASafeFolderShowsNoSuchBox) {
    QTcpServer router;
    ASSERT_TRUE(router.listen(QHostAddress::LocalHost));
    writeLocalStartUp(router);
    form.FormCreate();
    EXPECT_EQ(desktop.errors.filter(QStringLiteral("Abhilfe")).size(), 0)
        << desktop.errors.join('|').toStdString();
    EXPECT_EQ(desktop.opens.size(), 1); // Verdanic.exe
}

// Start-up gives up the HTTP and TLS code once; a call may bring it back (a rating over HTTPS),
// so it is given up again once the call monitor has been quiet for a while, and only then.
TEST_F(MainWindow, HttpCodeIsGivenUpAfterStartUpAndAfterTheLastCallMonitorLine) {
    static QStringList *releases = nullptr;
    QStringList seen;
    releases = &seen;
    const QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &text) {
            if (text.startsWith(QLatin1String("memory: ")))
                releases->append(text);
        });
    QLoggingCategory::setFilterRules(QStringLiteral("lumora.ui.debug=true"));

    QTcpServer router;
    ASSERT_TRUE(router.listen(QHostAddress::LocalHost));
    writeLocalStartUp(router);
    form.limits.memoryReleaseMs = 200;
    form.FormCreate();
    EXPECT_EQ(seen.size(), 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return router.hasPendingConnections(); }, 5000));
    QTcpSocket *monitor = router.nextPendingConnection();
    QTest::qWait(400);
    EXPECT_EQ(seen.size(), 1); // nothing came in: nothing to give up again

    monitor->write("14.12.26 14:00:01;RING;0;0301;888;SIP0;\r\n");
    QTest::qWait(100);
    monitor->write("14.12.26 14:00:09;DISCONNECT;0;8;\r\n");
    EXPECT_TRUE(QTest::qWaitFor([&] { return seen.size() == 2; }, 3000));
    QTest::qWait(400);
    EXPECT_EQ(seen.size(), 2); // once after the last line, not once per line

    qInstallMessageHandler(previous);
    QLoggingCategory::setFilterRules(QString());
    for (const QString &line : seen)
        EXPECT_TRUE(line.startsWith(QLatin1String("memory: HTTP and TLS code given back: ")))
            << line.toStdString();
}
