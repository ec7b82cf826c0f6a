// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/Program.h"
#include "app/TForm1.h"
#include "app/TImage.h"
#include "app/TrayIcon.h"
#include "fakes/ProgramWithCallMonitor.h"
#include "platform/Hub.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QLabel>
#include <QLoggingCategory>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStatusBar>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <QToolTip>
#include <QWindow>
#include <gtest/gtest.h>

using namespace platform;
using namespace support;
using namespace app;

class MainWindow : public ::testing::Test, public TProgramWithCallMonitor {
protected:
    // A start-up that stays on this machine: the call monitor is the local one, the web services
    // point at a closed local port, the traffic producer is a stand-in whose reply is already
    // there.
    void WriteLocalStartUp() {
        FDir.Write("fritz_config.cfg",
                   "[MAIN]\r\n" + MonitorConfigLines() +
                       "ipinfo_host=127.0.0.1:9\r\ntellows_host=127.0.0.1:9\r\n");
        FDir.Write("Verdanic.exe", "#!/bin/sh\n");
        FDir.Write("fritz_test.txt", "<r><NewTotalBytesSent>1</NewTotalBytesSent></r>");
    }
};

TEST_F(MainWindow, LayoutNamesAndTexts) {
    EXPECT_EQ(FForm.size(), QSize(567, 291));
    EXPECT_EQ(FForm.minimumSize(), FForm.maximumSize()); // not resizable
    EXPECT_TRUE(FForm.windowTitle().startsWith("Lumora 2.5"));
    EXPECT_FALSE(FForm.windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(FForm.windowFlags() & Qt::WindowMinimizeButtonHint);

    struct TLabel {
        QLabel *label;
        const char *name;
        QPoint pos;
        const char *text;
    } labels[] = {
        // The router's values are empty until they come; the captions beside them are fixed.
        {FForm.dns1, "dns1", {8, 12}, ""},
        {FForm.DNS2, "DNS2", {8, 32}, ""},
        {FForm.WAN, "WAN", {8, 51}, ""},
        // The desktop's font (9 pt) makes a caption a pixel taller than the design's 11 px
        // did, and what follows it a pixel lower.
        {FForm.Label1, "Label1", {8, 66}, "Empfangen:"},
        {FForm.Empfangen, "Empfangen", {24, 80}, ""},
        {FForm.Label2, "Label2", {8, 118}, "Gesendet"},
        {FForm.Gesendet, "Gesendet", {24, 132}, ""},
        {FForm.model, "model", {107, 176}, "Modell:"},
        {FForm.modellnumber, "modellnumber", {107, 200}, ""},
        {FForm.boxstarts, "boxstarts", {107, 219}, ""},
        {FForm.ExterneIP, "ExterneIP", {105, 245}, ""},
    };
    for (const TLabel &l : labels) {
        EXPECT_EQ(l.label->objectName(), l.name);
        EXPECT_EQ(l.label->pos(), l.pos) << l.name;
        EXPECT_EQ(l.label->text(), l.text);
        EXPECT_EQ(l.label->textFormat(), Qt::PlainText) << l.name;
    }
    EXPECT_TRUE(FForm.ExterneIP->isHidden());

    EXPECT_EQ(FForm.Memo1->geometry(), QRect(150, 31, 409, 137));
    EXPECT_TRUE(FForm.Memo1->isReadOnly());
    EXPECT_EQ(FForm.Memo1->toPlainText(), "");
    EXPECT_EQ(FForm.Image1->geometry(), QRect(8, 160, 93, 105));
    // The buttons as wide as the style makes them (75 px at least); the call list and the
    // settings beside Beenden.
    struct TButton {
        QPushButton *button;
        QPoint pos;
        const char *text;
    } buttons[] = {
        {FForm.Button2, {472, 174}, "&About"},
        {FForm.Button3, {472, 240}, "&Beenden"},
        {FForm.Button5, {0, 240}, "Anruf&liste"},
        {FForm.Button4, {0, 240}, "&Einstellungen \u2026"},
    };
    for (const TButton &b : buttons) {
        SCOPED_TRACE(b.text);
        EXPECT_EQ(b.button->text(), b.text);
        EXPECT_EQ(b.button->height(), 25);
        EXPECT_GE(b.button->width(), std::max(75, b.button->sizeHint().width()));
        if (b.pos.x() > 0)
            EXPECT_EQ(b.button->pos(), b.pos);
        else
            EXPECT_EQ(b.button->y(), b.pos.y());
    }
    EXPECT_EQ(FForm.Button5->geometry().right() + 7, FForm.Button4->x());
    EXPECT_EQ(FForm.Button4->geometry().right() + 7, FForm.Button3->x());
    EXPECT_EQ(FForm.StatusBar1->geometry(), QRect(0, 272, 567, 19));

    const QList<QAction *> items = FForm.PopupMenu1->actions();
    ASSERT_EQ(items.size(), 6);
    EXPECT_EQ(items[0]->text(), "Anrufliste");
    EXPECT_EQ(items[1]->text(), "Einstellungen \u2026");
    EXPECT_TRUE(items[2]->isSeparator());
    EXPECT_EQ(items[3]->text(), "Fritzbox restart (script)");
    EXPECT_TRUE(items[4]->isSeparator());
    EXPECT_EQ(items[5]->text(), "Beenden");
    EXPECT_EQ(FForm.contextMenuPolicy(), Qt::NoContextMenu);
}

// Every component lies inside the client area with a margin of 8 px; the status bar runs along
// the whole bottom edge.
TEST_F(MainWindow, EveryComponentFitsInsideTheWindow) {
    const QRect inner = FForm.rect().adjusted(8, 8, -8, -8);
    QWidget *client = FForm.Memo1->parentWidget(); // the client area holds the components
    ASSERT_EQ(client->parentWidget(), &FForm);
    EXPECT_EQ(client->geometry(), FForm.rect());
    int checked = 0;
    for (QWidget *child : client->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        if (child->isWindow()) // the pop-up menu
            continue;
        ++checked;
        const QRect inWindow(child->mapTo(&FForm, QPoint(0, 0)), child->size());
        if (child == FForm.StatusBar1) {
            EXPECT_EQ(inWindow.x(), 0);
            EXPECT_EQ(inWindow.right(), FForm.rect().right());
            EXPECT_EQ(inWindow.bottom(), FForm.rect().bottom());
            continue;
        }
        EXPECT_TRUE(inner.contains(inWindow))
            << child->objectName().toStdString() << " at " << child->x() << "," << child->y() << " "
            << child->width() << "x" << child->height();
    }
    EXPECT_GE(checked, 16);
}

// With the desktop's font half as large again (and at the default), every text fits its
// component and every component lies inside the window, which grows with them: the fixed
// captions and the router's values as they come.
TEST(MainWindowFont, NothingIsClippedAtTheDefaultAndOneAndAHalfTimesTheFont) {
    const QFont desktopFont = QApplication::font();
    for (const double scale : {1.0, 1.5}) {
        SCOPED_TRACE(scale);
        QFont font = desktopFont;
        font.setPointSizeF(desktopFont.pointSizeF() * scale);
        QApplication::setFont(font);
        TRecordingDesktop desktop;
        TProgram program(desktop);
        TForm1 &form = program.Form();
        using platform::TLabel;
        const std::pair<TLabel, QString> captions[] = {
            {TLabel::dns1, "DNS1: 192.168.178.1"},
            {TLabel::DNS2, "DNS2: 192.168.178.254"},
            {TLabel::WAN, "WANType: DSL"},
            {TLabel::Empfangen, "1,2 GB\r\n1,2 GB"},
            {TLabel::Gesendet, "345,6 MB\r\n345,6 MB"},
            {TLabel::model, "Modell: FRITZ!Box 7590 Seriennummer: 989BCB123456"},
            {TLabel::modellnumber, "Firmware: 154.07.57 OEM: avm Lang: de Annex: B"},
            {TLabel::boxstarts, "Boxneustarts: 12 Laufzeit der Box 01 J. 02 Mon. 03 Tage 04 Std "},
        };
        for (const auto &[label, text] : captions)
            form.Hub().SetCaption(label, text);
        form.Hub().SetStatusText("Externe IP: 203.0.113.7");
        emit form.JvTrayIcon1->Click(Qt::LeftButton, QPoint(10, 10)); // the window opens
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        // Centred as large as it is (give or take the frame, unknown until first shown).
        const QPoint offCentre = form.frameGeometry().center() -
                                 QGuiApplication::primaryScreen()->availableGeometry().center();
        EXPECT_LE(std::abs(offCentre.x()), 2) << offCentre.x();
        EXPECT_LE(std::abs(offCentre.y()), 2) << offCentre.y();

        EXPECT_GE(form.width(), 567);
        EXPECT_GE(form.height(), 291);
        if (scale > 1) {
            EXPECT_GT(form.height(), 291);
        }
        EXPECT_EQ(form.minimumSize(), form.maximumSize()); // grown, still not resizable
        int checked = 0;
        for (QWidget *child : form.findChildren<QWidget *>()) {
            if (child->isWindow() || !child->isVisibleTo(&form) ||
                !child->parentWidget()->isVisibleTo(&form) ||
                (!qobject_cast<QLabel *>(child) && !qobject_cast<QPushButton *>(child) &&
                 child != form.Memo1 && child != form.Image1 && child != form.StatusBar1))
                continue;
            ++checked;
            const QString name = child->objectName();
            const QRect inWindow(child->mapTo(&form, QPoint(0, 0)), child->size());
            EXPECT_TRUE(form.rect().contains(inWindow)) << name.toStdString();
            if (child == form.Memo1) // it scrolls
                continue;
            EXPECT_GE(child->width(), child->sizeHint().width()) << name.toStdString();
            EXPECT_GE(child->height(), child->sizeHint().height()) << name.toStdString();
        }
        EXPECT_GE(checked, 18);
        // The labels' texts whole, the counters' two lines included.
        for (QLabel *label :
             {form.dns1, form.DNS2, form.WAN, form.Label1, form.Empfangen, form.Label2,
              form.Gesendet, form.model, form.modellnumber, form.boxstarts, form.StatusPanel0}) {
            const QRect needed =
                label->fontMetrics().boundingRect(QRect(0, 0, 10000, 10000), 0, label->text());
            EXPECT_GE(label->width(), needed.width()) << label->objectName().toStdString();
            EXPECT_GE(label->height(), needed.height()) << label->objectName().toStdString();
        }
    }
    QApplication::setFont(desktopFont);
}

// The event log keeps every entry, in order, read-only, wrapped, with a vertical scroll bar when
// it is longer than the view; entries written while the window sits in the tray are there when
// it opens. It shows what a plain text field that follows its end, with each line as a paragraph
// of its own, shows: the same text, the newest line at the bottom when the window opens and
// after an entry comes in, the same text from the top.
TEST_F(MainWindow, EventLogShowsWhatAPlainTextFieldShows) {
    EXPECT_TRUE(FForm.Memo1->isReadOnly());
    EXPECT_EQ(FForm.Memo1->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    EXPECT_EQ(FForm.Memo1->verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
    EXPECT_EQ(FForm.Memo1->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(FForm.Memo1->document()->maximumBlockCount(), 0);

    QWidget window;
    window.setFixedSize(FForm.size());
    window.setFont(FForm.Memo1->font());
    QPlainTextEdit plain(&window);
    plain.setGeometry(FForm.Memo1->geometry());
    plain.setReadOnly(true);
    plain.setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    plain.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto add = [&](const QString &entry) {
        FForm.Hub().AddLogEntry(entry);
        QString paragraphs = entry;
        paragraphs.replace(QLatin1String("\r\n"), QLatin1String("\n"));
        plain.appendPlainText(paragraphs);
        plain.moveCursor(QTextCursor::End);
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
    EXPECT_EQ(FForm.Memo1->toPlainText(), plain.toPlainText());

    emit FForm.JvTrayIcon1->Click(Qt::LeftButton, QPoint(10, 10)); // the window opens
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&FForm));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // The last line at the bottom in both. (A paragraph's inner lines may scroll a line
    // further than separate paragraphs do: the log can show one more line at its top.)
    EXPECT_EQ(view(FForm.Memo1).last(), view(&plain).last());
    EXPECT_TRUE(FForm.Memo1->verticalScrollBar()->isVisible());

    add(QStringLiteral("Zeit: 14.12.26 14:00:01\r\nRufnummer Aufbau: 0301")); // while open
    EXPECT_EQ(FForm.Memo1->toPlainText(), plain.toPlainText());
    EXPECT_EQ(view(FForm.Memo1).last(), view(&plain).last());

    for (QPlainTextEdit *log : {FForm.Memo1, &plain}) {
        log->moveCursor(QTextCursor::Start);
        log->ensureCursorVisible();
    }
    // The text alike; the frames differ (the log's shows the focus), and so may the images'
    // formats.
    const auto text = [](QPlainTextEdit *log) {
        return log->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    };
    EXPECT_EQ(text(FForm.Memo1), text(&plain));
}

// Fifty entries: the window opens at the last one, the scroll bar shows, and after the user has
// scrolled back a new entry is scrolled to again. In the tray the entries are not laid out.
TEST_F(MainWindow, EventLogShowsEveryNewEntry) {
    QScrollBar *bar = FForm.Memo1->verticalScrollBar();
    const auto lastEntryShown = [&] {
        QTextCursor end(FForm.Memo1->document());
        end.movePosition(QTextCursor::End);
        return bar->value() == bar->maximum() && bar->maximum() > 0 && bar->isVisible() &&
               FForm.Memo1->viewport()->rect().contains(FForm.Memo1->cursorRect(end));
    };
    for (int i = 1; i <= 50; ++i)
        FForm.Hub().AddLogEntry(QStringLiteral("Eintrag %1").arg(i));
    EXPECT_EQ(FForm.Memo1->document()->lastBlock().layout()->lineCount(), 0);

    emit FForm.JvTrayIcon1->Click(Qt::LeftButton, QPoint(10, 10));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&FForm));
    EXPECT_TRUE(lastEntryShown());
    EXPECT_EQ(
        FForm.Memo1->cursorForPosition(FForm.Memo1->viewport()->rect().bottomLeft() + QPoint(2, -2))
            .block()
            .text(),
        "Eintrag 50");

    bar->triggerAction(QAbstractSlider::SliderToMinimum); // the user scrolls back
    ASSERT_EQ(bar->value(), 0);
    FForm.Hub().AddLogEntry(QStringLiteral("Eintrag 51"));
    EXPECT_TRUE(lastEntryShown());

    // Back in the tray and open again: the entry that came meanwhile is in view.
    bar->triggerAction(QAbstractSlider::SliderToMinimum);
    FForm.WMSysCommand(TForm1::SC_MINIMIZE);
    FForm.Hub().AddLogEntry(QStringLiteral("Eintrag 52"));
    emit FForm.JvTrayIcon1->Click(Qt::LeftButton, QPoint(10, 10));
    EXPECT_TRUE(lastEntryShown());
}

// Escape puts the window back into the tray as the minimize button does, wherever the focus is.
TEST_F(MainWindow, EscapeHidesToTheTray) {
    for (QWidget *focus :
         {static_cast<QWidget *>(FForm.Memo1), static_cast<QWidget *>(FForm.Button3)}) {
        SCOPED_TRACE(focus->objectName().toStdString());
        emit FForm.JvTrayIcon1->Click(Qt::LeftButton, QPoint(10, 10));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&FForm));
        focus->setFocus(Qt::OtherFocusReason);
        QTest::keyClick(focus, Qt::Key_Escape);
        EXPECT_FALSE(FForm.isVisible());
        EXPECT_EQ(FForm.windowState(), Qt::WindowNoState);
        EXPECT_TRUE(FForm.JvTrayIcon1->Active());
        EXPECT_EQ(FDesktop.quit_requests, 0);
    }
}

// Tab runs through the event log and the buttons, and each shows that it has the focus.
TEST_F(MainWindow, EveryTabStopShowsItsFocus) {
    emit FForm.JvTrayIcon1->Click(Qt::LeftButton, QPoint(10, 10));
    ASSERT_TRUE(QTest::qWaitForWindowActive(&FForm));
    const QList<QWidget *> stops{FForm.Memo1, FForm.Button2, FForm.Button5, FForm.Button4,
                                 FForm.Button3};
    if (QWidget *focus = QApplication::focusWidget())
        focus->clearFocus(); // the window gave its first tab stop the focus
    QList<QImage> unfocused;
    for (QWidget *stop : stops)
        unfocused << stop->grab().toImage();
    FForm.Memo1->setFocus(Qt::TabFocusReason);
    for (int i = 0; i < 2 * stops.size(); ++i) {
        QWidget *stop = stops[i % stops.size()];
        SCOPED_TRACE(stop->objectName().toStdString());
        ASSERT_EQ(QApplication::focusWidget(), stop);
        EXPECT_NE(stop->grab().toImage(), unfocused[i % stops.size()]);
        QTest::keyClick(stop, Qt::Key_Tab);
    }
}

TEST_F(MainWindow, AboutShowsTheProductLine) {
    FForm.Button2->click();
    ASSERT_EQ(FDesktop.messages.size(), 1);
    EXPECT_TRUE(FDesktop.messages[0].startsWith("Lumora 2.5 Kabel/DSL"));
}

TEST_F(MainWindow, TrayClickShowsAndMinimizeHidesAgain) {
    EXPECT_FALSE(FForm.isVisible());
    EXPECT_TRUE(FForm.JvTrayIcon1->Active());
    emit FForm.JvTrayIcon1->Click(Qt::LeftButton, QPoint(10, 10));
    EXPECT_TRUE(FForm.isVisible());
    EXPECT_EQ(FForm.windowState(), Qt::WindowNoState);

    FForm.setWindowState(Qt::WindowMinimized); // the title bar's minimize button
    ASSERT_TRUE(QTest::qWaitFor([&] { return !FForm.isVisible(); }, 2000));
    EXPECT_TRUE(FForm.isMinimized());
    EXPECT_TRUE(FForm.JvTrayIcon1->Active());

    emit FForm.JvTrayIcon1->Click(Qt::LeftButton, QPoint(10, 10));
    EXPECT_TRUE(FForm.isVisible());
    EXPECT_FALSE(FForm.isMinimized());
}

// The minimize command only hides: a window hidden while minimized would come back iconic on
// X11, and the window manager's iconic state would then count as the user's minimize.
TEST_F(MainWindow, MinimizeCommandHidesWithoutAMinimizedState) {
    emit FForm.JvTrayIcon1->Click(Qt::LeftButton, QPoint(10, 10));
    ASSERT_TRUE(FForm.isVisible());
    FForm.WMSysCommand(TForm1::SC_MINIMIZE);
    EXPECT_FALSE(FForm.isVisible());
    EXPECT_EQ(FForm.windowState(), Qt::WindowNoState);
    EXPECT_TRUE(FForm.JvTrayIcon1->Active());
}

// A click on a balloon brings the window back as a left click on the tray icon does.
TEST_F(MainWindow, BalloonClickShowsTheWindow) {
    ASSERT_TRUE(FDesktop.balloon_click);
    FDesktop.balloon_click();
    EXPECT_TRUE(FForm.isVisible());
    EXPECT_EQ(FForm.windowState(), Qt::WindowNoState);
}

TEST(MainWindowLifetime, TheBalloonClickHandlerGoesWithTheWindow) {
    TRecordingDesktop desktop;
    {
        TProgram program(desktop);
        EXPECT_TRUE(desktop.balloon_click);
    }
    EXPECT_FALSE(desktop.balloon_click);
}

TEST_F(MainWindow, CloseButtonAndMenuEndTheProgram) {
    FForm.show();
    FForm.Button3->click();
    EXPECT_FALSE(FForm.isVisible());
    EXPECT_EQ(FDesktop.quit_requests, 1);
    FForm.show();
    FForm.N2->trigger();
    EXPECT_EQ(FDesktop.quit_requests, 2);
}

// Until the address is known the tooltip names the program.
TEST_F(MainWindow, TooltipFollowsTheAddressCaption) {
    EXPECT_EQ(FForm.JvTrayIcon1->Hint(), "Lumora");
    FForm.JvTrayIcon1MouseMove();
    EXPECT_EQ(FForm.JvTrayIcon1->Hint(), "Lumora");
    FForm.Hub().SetCaption(platform::TLabel::ExterneIP, "Externe IP: 1.2.3.4  ");
    EXPECT_EQ(FForm.JvTrayIcon1->Hint(), "Externe IP: 1.2.3.4  ");
}

// A classic tray shows the tooltip through QToolTip, from Qt's own widget of this name, which
// would take text that looks like markup for rich text.
TEST_F(MainWindow, ClassicTrayTooltipShowsTheAddressLiterally) {
    QWidget classicTray;
    classicTray.setObjectName(QStringLiteral("QSystemTrayIconSys"));
    auto shownFor = [&](const QString &hint) {
        FForm.Hub().SetCaption(platform::TLabel::ExterneIP, hint);
        EXPECT_EQ(FForm.JvTrayIcon1->Hint(), hint); // kept as it is
        classicTray.setToolTip(hint);               // what Qt hands its classic tray widget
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
    FForm.ReadConfiguration();
    EXPECT_EQ(FSettings.config.ip, "fritz.box");
    EXPECT_EQ(FSettings.config.port, 1012);
    EXPECT_EQ(FSettings.config.telefon_path, "");
    EXPECT_FALSE(FSettings.config.ssl_dll);

    FDir.Write("fritz_config.cfg", "[main]\r\nip=192.168.178.1\r\nPORT=abc\r\nWARTE=5\r\n"
                                   "telefoncfg=/srv/phone\r\n");
    FForm.ReadConfiguration();
    EXPECT_EQ(FSettings.config.warte, 5);
    EXPECT_EQ(FSettings.config.ip, "192.168.178.1");
    EXPECT_EQ(FSettings.config.port, 1012);
    EXPECT_EQ(FSettings.config.telefon_path, "/srv/phone");

    FDir.Write("fritz_config.cfg", "[MAIN]\r\nIP=\r\nport=0x3F4\r\n");
    FForm.ReadConfiguration();
    EXPECT_EQ(FSettings.config.ip, "");
    EXPECT_EQ(FSettings.config.port, 1012);
}

TEST_F(MainWindow, RouterLoginKeys) {
    FForm.ReadConfiguration();
    EXPECT_EQ(FSettings.config.fritz_user, "");
    EXPECT_EQ(FSettings.config.fritz_password, "");
    EXPECT_EQ(FSettings.config.landesvorwahl, "49");

    FDir.Write("fritz_config.cfg", "[MAIN]\r\nfritz_user=admin\r\nfritz_password=\"s3cr;t \"\r\n"
                                   "landesvorwahl=43\r\nvorwahl=0316\r\n");
    FForm.ReadConfiguration();
    EXPECT_EQ(FSettings.config.fritz_user, "admin");
    EXPECT_EQ(FSettings.config.fritz_password, "s3cr;t ");
    EXPECT_EQ(FSettings.config.landesvorwahl, "43");
    EXPECT_EQ(FSettings.config.vorwahl, "0316");

    FDir.Write("fritz_config.cfg", "[MAIN]\r\nlandesvorwahl=\r\n"); // empty keeps the default
    FForm.ReadConfiguration();
    EXPECT_EQ(FSettings.config.landesvorwahl, "49");
}

TEST_F(MainWindow, TlsFlagNeedsBothLibraries) {
    FDir.Write("libssl.so.3", "x");
    FForm.ReadConfiguration();
    EXPECT_FALSE(FSettings.config.ssl_dll);
    FDir.Write("libcrypto.so.3", "x");
    FForm.ReadConfiguration();
    EXPECT_TRUE(FSettings.config.ssl_dll);
}

TEST_F(MainWindow, TlsFlagNeedsLibrariesNobodyElseCanChange) {
    // Linked to files of the system, as the README says: fine.
    FDir.Write("system/libssl.so.3", "x");
    FDir.Write("system/libcrypto.so.3", "x");
    for (const char *name : {"libssl.so.3", "libcrypto.so.3"})
        ASSERT_TRUE(QFile::link(FDir.File(QStringLiteral("system/") + QLatin1String(name)),
                                FDir.File(QLatin1String(name))));
    FForm.ReadConfiguration();
    EXPECT_TRUE(FSettings.config.ssl_dll);

    QFile target(FDir.File("system/libssl.so.3"));
    ASSERT_TRUE(target.setPermissions(target.permissions() | QFile::WriteOther));
    FForm.ReadConfiguration();
    EXPECT_FALSE(FSettings.config.ssl_dll);
    ASSERT_TRUE(target.setPermissions(target.permissions() & ~QFile::WriteOther));

    QFile folder(FDir.Path());
    const QFile::Permissions mode = folder.permissions();
    ASSERT_TRUE(folder.setPermissions(mode | QFile::WriteGroup | QFile::WriteOther));
    FForm.ReadConfiguration();
    folder.setPermissions(mode);
    EXPECT_FALSE(FSettings.config.ssl_dll);
}

TEST_F(MainWindow, WaitKeepsTheEventLoopRunning) {
    bool ran = false;
    QTimer::singleShot(20, [&] { ran = true; });
    QElapsedTimer clock;
    clock.start();
    FForm.WaitMilliseconds(150);
    EXPECT_TRUE(ran);
    EXPECT_GE(clock.elapsed(), 140);
    EXPECT_LT(clock.elapsed(), 2000);
}

// Qt makes timers of 2 s and more coarse, and they may fire up to 5 % early (WARTE=3 ended after
// 2.94 s): a wait never ends before its time, and the event loop runs all the while.
TEST_F(MainWindow, AWaitOfSecondsNeverEndsEarly) {
    constexpr qint64 WaitNs = 2100'000'000;
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        bool ran = false;
        QTimer::singleShot(0, [&] { ran = true; });
        QElapsedTimer clock;
        clock.start();
        FForm.WaitMilliseconds(2100);
        const qint64 waited = clock.nsecsElapsed(); // not whole milliseconds, which round down
        EXPECT_TRUE(ran);
        EXPECT_GE(waited, WaitNs);
        EXPECT_LT(waited, WaitNs + 1000'000'000);
    }
}

TEST_F(MainWindow, StartUpEndsInTheTrayWithTheCallMonitorOpen) {
    ASSERT_TRUE(StartMonitor());
    WriteLocalStartUp();
    FForm.FormCreate();
    EXPECT_FALSE(FForm.isVisible());
    // Hidden, not minimized: a window system shows a window hidden while minimized as iconic
    // when it is next shown, and the first tray click would then send it back to the tray.
    EXPECT_EQ(FForm.windowState(), Qt::WindowNoState);
    if (FForm.windowHandle()) {
        EXPECT_EQ(FForm.windowHandle()->windowStates(), Qt::WindowNoState);
    }
    EXPECT_TRUE(FForm.JvTrayIcon1->Active());
    EXPECT_TRUE(AcceptPeer());

    emit FForm.JvTrayIcon1->Click(Qt::LeftButton, QPoint(10, 10));
    EXPECT_TRUE(FForm.isVisible());
    EXPECT_EQ(FForm.windowState(), Qt::WindowNoState);
}

TEST_F(MainWindow, StartUpEndsWithOneBoxAboutAProgramFolderOthersCanChange) {
    ASSERT_TRUE(StartMonitor());
    WriteLocalStartUp();
    QFile folder(FDir.Path());
    const QFile::Permissions mode = folder.permissions();
    ASSERT_TRUE(folder.setPermissions(mode | QFile::WriteOther));
    FForm.FormCreate();
    folder.setPermissions(mode);

    ASSERT_FALSE(FDesktop.errors.isEmpty());
    const QString box = FDesktop.errors.last();
    EXPECT_TRUE(box.startsWith(QStringLiteral("Der Programmordner %1 ").arg(FDir.Path())))
        << box.toStdString();
    EXPECT_TRUE(box.endsWith(QStringLiteral("Abhilfe:\nchmod go-w %1").arg(FDir.Path())));
    EXPECT_EQ(FDesktop.errors.filter(QStringLiteral("Programmordner")).size(), 1);
    EXPECT_TRUE(FDesktop.events.last().startsWith(QStringLiteral("error:Der Programmordner")));
    EXPECT_TRUE(FDesktop.opens.isEmpty()); // Verdanic.exe was not started
    EXPECT_TRUE(FDesktop.starts.isEmpty());
    EXPECT_TRUE(FDesktop.runs.isEmpty());
    // The rest of the start-up ran as ever.
    EXPECT_TRUE(AcceptPeer());
}

TEST_F(MainWindow, StartUpInASafeFolderShowsNoSuchBox) {
    ASSERT_TRUE(StartMonitor());
    WriteLocalStartUp();
    FForm.FormCreate();
    EXPECT_EQ(FDesktop.errors.filter(QStringLiteral("Abhilfe")).size(), 0)
        << FDesktop.errors.join('|').toStdString();
    EXPECT_EQ(FDesktop.opens.size(), 1); // Verdanic.exe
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

    ASSERT_TRUE(StartMonitor());
    WriteLocalStartUp();
    FSettings.limits.memory_release_ms = 200;
    FForm.FormCreate();
    EXPECT_EQ(seen.size(), 1);
    ASSERT_TRUE(AcceptPeer());
    QTest::qWait(400);
    EXPECT_EQ(seen.size(), 1); // nothing came in: nothing to give up again

    Send("14.12.26 14:00:01;RING;0;0301;888;SIP0;\r\n");
    QTest::qWait(100);
    Send("14.12.26 14:00:09;DISCONNECT;0;8;\r\n");
    EXPECT_TRUE(QTest::qWaitFor([&] { return seen.size() == 2; }, 3000));
    QTest::qWait(400);
    EXPECT_EQ(seen.size(), 2); // once after the last line, not once per line

    qInstallMessageHandler(previous);
    QLoggingCategory::setFilterRules(QString());
    for (const QString &line : seen)
        EXPECT_TRUE(line.startsWith(
            QLatin1String("memory: HTTP, TLS, XML, SQLite, keyring and program code given back: ")))
            << line.toStdString();
}
