#include "app/TForm1.h"
#include "app/TImage.h"
#include "app/TrayIcon.h"
#include "fakes/RecordingDesktop.h"
#include "fakes/TempDir.h"
#include "platform/Hub.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStatusBar>
#include <QTcpServer>
#include <QTest>
#include <QTextDocument>
#include <QTimer>
#include <gtest/gtest.h>

class MainWindow : public ::testing::Test {
protected:
    TempExeDir dir;
    RecordingDesktop desktop;
    TForm1 form{desktop};
};

TEST_F(MainWindow, LayoutNamesAndTexts) {
    EXPECT_EQ(form.size(), QSize(525, 291));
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
    EXPECT_EQ(form.StatusBar1->geometry(), QRect(0, 272, 525, 19));

    const QList<QAction *> items = form.PopupMenu1->actions();
    ASSERT_EQ(items.size(), 3);
    EXPECT_EQ(items[0]->text(), "Fritzbox restart (script)");
    EXPECT_TRUE(items[1]->isSeparator());
    EXPECT_EQ(items[2]->text(), "Beenden");
    EXPECT_EQ(form.contextMenuPolicy(), Qt::NoContextMenu);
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

TEST_F(MainWindow, TlsFlagNeedsBothLibraries) {
    dir.write("libssl.so.3", "x");
    form.ReadConfiguration();
    EXPECT_FALSE(form.config.ssl_dll);
    dir.write("libcrypto.so.3", "x");
    form.ReadConfiguration();
    EXPECT_TRUE(form.config.ssl_dll);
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
    // Nothing may leave the machine: the web services point at a closed local port, the traffic
    // producer is a stand-in whose reply is already there.
    dir.write("fritz_config.cfg",
              "[MAIN]\r\nIP=127.0.0.1\r\nport=" + QByteArray::number(router.serverPort()) +
                  "\r\nipinfo_host=127.0.0.1:9\r\ntellows_host=127.0.0.1:9\r\n");
    dir.write("Verdanic.exe", "#!/bin/sh\n");
    dir.write("fritz_test.txt", "<r><NewTotalBytesSent>1</NewTotalBytesSent></r>");
    form.FormCreate();
    EXPECT_FALSE(form.isVisible());
    EXPECT_TRUE(form.JvTrayIcon1->Active());
    EXPECT_TRUE(QTest::qWaitFor([&] { return router.hasPendingConnections(); }, 5000));
}
