// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/TForm1.h"

#include "app/AppIcon.h"
#include "app/BoxPolicy.h"
#include "app/Features.h"
#include "app/StartUp.h"
#include "app/TImage.h"
#include "app/TrayIcon.h"
#include "app/Version.h"
#include "app/WindowHub.h"
#include "callmonitor/CallEvents.h"
#include "callmonitor/CallLog.h"
#include "callmonitor/CallMonitorConnection.h"
#include "callmonitor/CallerRating.h"
#include "callmonitor/PhoneBook.h"
#include "platform/Desktop.h"
#include "platform/Wait.h"
#include "status/BoxInfo.h"
#include "status/PublicAddress.h"
#include "status/Restart.h"
#include "status/TrafficDisplay.h"
#include "status/TrafficQuery.h"

#include <QAction>
#include <QCloseEvent>
#include <QDateTime>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStatusBar>
#include <QTcpSocket>
#include <QTimer>

using namespace platform;
using namespace support;
using namespace callmonitor;
using namespace status;

namespace app {

const QString TForm1::Caption =
    QStringLiteral("Lumora " LUMORA_VERSION " \u2013 Anrufmonitor und Routerstatus");
const QString TForm1::ProgramName = QStringLiteral("Lumora");
const QString TForm1::AboutText =
    QStringLiteral("Lumora " LUMORA_VERSION " Kabel/DSL\n\n"
                   "Anrufmonitor und Statusanzeige f\u00fcr den Heimrouter.\n"
                   "\u00a9 2026\u20132027 Das Lumora-Team. Freie Software unter der GNU General "
                   "Public License, Version 3 oder sp\u00e4ter (GPL-3.0-or-later), ohne "
                   "Gew\u00e4hr.");

// ---------------------------------------------------------------- window

TForm1::TForm1(platform::TDesktop &desktop, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint),
      FDesktop(desktop) {
    BuildLayout();
}

TForm1::~TForm1() = default;

void TForm1::Attach(TBoxPolicy &boxes, TWindowHub &hub, TFeatures &features, TStartUp &startUp) {
    FBoxes = &boxes;
    FHub = &hub;
    FFeatures = &features;
    FStartUp = &startUp;
    ClientSocket1 = FFeatures->CallMonitor().Socket();
    ClientSocket1->setObjectName(QStringLiteral("ClientSocket1"));
}

platform::THub &TForm1::Hub() {
    return *FHub;
}

TCallEvents &TForm1::Calls() {
    return FFeatures->Calls();
}

TCallMonitorConnection &TForm1::CallMonitor() {
    return FFeatures->CallMonitor();
}

TRouterNames *TForm1::Router() {
    return FFeatures->Router();
}

void TForm1::BuildLayout() {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(Caption);
    setWindowIcon(AppIcon());
    // Wide enough that the event log and the buttons keep an 8 px margin to the right edge.
    setFixedSize(567, 291);
    setContextMenuPolicy(Qt::NoContextMenu); // PopupMenu1 opens from the tray only
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(11);
    setFont(font);

    auto label = [this](const char *name, int x, int y, const QString &text) {
        auto *l = new QLabel(text, this);
        l->setObjectName(QString::fromLatin1(name));
        l->setTextFormat(Qt::PlainText);
        l->move(x, y);
        l->adjustSize();
        return l;
    };
    // The labels of the router's values stay empty until their value comes; the captions
    // beside them are fixed.
    dns1 = label("dns1", 8, 12, QString());
    DNS2 = label("DNS2", 8, 32, QString());
    WAN = label("WAN", 8, 51, QString());
    Label1 = label("Label1", 8, 66, QStringLiteral("Empfangen:"));
    Empfangen = label("Empfangen", 24, 79, QString());
    Label2 = label("Label2", 8, 117, QStringLiteral("Gesendet"));
    Gesendet = label("Gesendet", 24, 130, QString());

    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setGeometry(150, 31, 409, 137);
    Memo1->setReadOnly(true);
    Memo1->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff); // it wraps
    // A tab stop that shows its focus: the frame takes the highlight colour, one pixel wide
    // either way, so that focus never changes the width the text wraps at.
    Memo1->setFocusPolicy(Qt::StrongFocus);
    Memo1->setStyleSheet(
        QStringLiteral("QPlainTextEdit { border: 1px solid palette(mid); }"
                       "QPlainTextEdit:focus { border: 1px solid palette(highlight); }"));
    // Read-only and kept for months: an undo history would hold a record of every entry.
    Memo1->setUndoRedoEnabled(false);

    Image1 = new TImage(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setGeometry(8, 160, 93, 105);
    Image1->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    model = label("model", 107, 176, QStringLiteral("Modell:"));
    modellnumber = label("modellnumber", 107, 200, QString());
    boxstarts = label("boxstarts", 107, 219, QString());
    ExterneIP = label("ExterneIP", 105, 245, QString());
    ExterneIP->setVisible(false);

    auto button = [this](const char *name, int y, const QString &text) {
        auto *b = new QPushButton(text, this);
        b->setObjectName(QString::fromLatin1(name));
        b->setGeometry(472, y, 75, 25);
        return b;
    };
    Button2 = button("Button2", 174, QStringLiteral("&About"));
    Button3 = button("Button3", 240, QStringLiteral("&Beenden"));
    Button5 = button("Button5", 207, QStringLiteral("Anruf&liste"));
    Button4 = button("Button4", 240, QStringLiteral("&Einstellungen \u2026"));
    Button4->setGeometry(380, 240, 87, 25); // beside Beenden, wide enough for its text
    setTabOrder(Memo1, Button2);
    setTabOrder(Button2, Button5);
    setTabOrder(Button5, Button4);
    setTabOrder(Button4, Button3);

    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setGeometry(0, 272, 567, 19); // along the bottom edge, the window's width
    StatusBar1->setSizeGripEnabled(false);
    StatusPanel0 = new QLabel(StatusBar1);
    StatusPanel0->setObjectName(QStringLiteral("StatusPanel0"));
    StatusPanel0->setTextFormat(Qt::PlainText);
    StatusPanel0->setMinimumWidth(50);
    StatusBar1->addWidget(StatusPanel0, 1);

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    Anrufliste1 = PopupMenu1->addAction(QStringLiteral("Anrufliste"));
    Anrufliste1->setObjectName(QStringLiteral("Anrufliste1"));
    Einstellungen1 = PopupMenu1->addAction(QStringLiteral("Einstellungen \u2026"));
    Einstellungen1->setObjectName(QStringLiteral("Einstellungen1"));
    N3 = PopupMenu1->addSeparator();
    N3->setObjectName(QStringLiteral("N3"));
    Fritzboxrestartscript1 = PopupMenu1->addAction(QStringLiteral("Fritzbox restart (script)"));
    Fritzboxrestartscript1->setObjectName(QStringLiteral("Fritzboxrestartscript1"));
    N1 = PopupMenu1->addSeparator();
    N1->setObjectName(QStringLiteral("N1"));
    N2 = PopupMenu1->addAction(QStringLiteral("Beenden"));
    N2->setObjectName(QStringLiteral("N2"));

    JvTrayIcon1 = new TTrayIcon(this, FDesktop);
    JvTrayIcon1->setObjectName(QStringLiteral("JvTrayIcon1"));
    JvTrayIcon1->SetPopupMenu(PopupMenu1);
    // The tray icon is active from the window's creation on.
    JvTrayIcon1->SetActive(true);

    connect(Button2, &QPushButton::clicked, this, [this] { Guard([this] { Button2Click(); }); });
    connect(Button3, &QPushButton::clicked, this, [this] { Guard([this] { Button3Click(); }); });
    connect(N2, &QAction::triggered, this, [this] { Guard([this] { N2Click(); }); });
    connect(Button4, &QPushButton::clicked, this,
            [this] { Guard([this] { Einstellungen1Click(); }); });
    connect(Button5, &QPushButton::clicked, this,
            [this] { Guard([this] { Anrufliste1Click(); }); });
    connect(Einstellungen1, &QAction::triggered, this,
            [this] { Guard([this] { Einstellungen1Click(); }); });
    connect(Anrufliste1, &QAction::triggered, this,
            [this] { Guard([this] { Anrufliste1Click(); }); });
    connect(Fritzboxrestartscript1, &QAction::triggered, this,
            [this] { Guard([this] { Fritzboxrestartscript1Click(); }); });
    connect(JvTrayIcon1, &TTrayIcon::Click, this, [this](Qt::MouseButtons b, const QPoint &p) {
        Guard([&] { JvTrayIcon1Click(b, p); });
    });
}

void TForm1::ReadConfiguration() {
    FStartUp->ReadConfiguration();
}

void TForm1::FormCreate() {
    FStartUp->Run();
}

void TForm1::WaitMilliseconds(quint32 ms) {
    platform::WaitMilliseconds(ms);
}

void TForm1::WMSysCommand(int command) {
    if (command == SC_MINIMIZE)
        HideToTray();
}

void TForm1::HideToTray() {
    // Hidden only, never minimized: a hidden window in the minimized state asks X11 window
    // managers to manage it as iconic when it is next shown, and the first tray click would then
    // send it straight back to the tray.
    JvTrayIcon1->SetActive(true);
    JvTrayIcon1->HideApplication();
    hide();
}

void TForm1::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // The entries that came while the window was in the tray were not laid out; the log now
    // opens at its newest.
    ScrollLogToEnd();
}

void TForm1::keyPressEvent(QKeyEvent *event) {
    // Escape puts the window away as the minimize button does.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        WMSysCommand(SC_MINIMIZE);
        return;
    }
    QWidget::keyPressEvent(event);
}

void TForm1::ScrollLogToEnd() {
    QScrollBar *bar = Memo1->verticalScrollBar();
    bar->setValue(bar->maximum());
}

void TForm1::changeEvent(QEvent *event) {
    QWidget::changeEvent(event);
    // The title bar's minimize button: back to the tray, with no taskbar entry left.
    if (event->type() == QEvent::WindowStateChange && isVisible() && isMinimized())
        QTimer::singleShot(0, this, [this] { WMSysCommand(SC_MINIMIZE); });
}

void TForm1::closeEvent(QCloseEvent *event) {
    event->accept();
    FDesktop.QuitApplication();
}

void TForm1::JvTrayIcon1Click(Qt::MouseButtons buttons, const QPoint &globalPos) {
    if (buttons & Qt::LeftButton) {
        if (const QScreen *screen = QGuiApplication::primaryScreen()) {
            QRect frame = frameGeometry();
            frame.moveCenter(screen->availableGeometry().center());
            move(frame.topLeft());
        }
        setWindowState(Qt::WindowNoState);
        show();
        raise();
        activateWindow();
    }
    if (buttons & Qt::RightButton)
        PopupMenu1->popup(globalPos);
}

void TForm1::JvTrayIcon1MouseMove() {
    // Until the address is known the tooltip names the program.
    const QString address = FHub->Caption(platform::TLabel::ExterneIP);
    JvTrayIcon1->SetHint(address.isEmpty() ? ProgramName : address);
}

void TForm1::Button2Click() {
    FHub->ShowMessage(AboutText);
}

void TForm1::Button3Click() {
    close();
}

void TForm1::N2Click() {
    close();
}

void TForm1::Einstellungen1Click() {
    emit SettingsWanted();
}

void TForm1::Anrufliste1Click() {
    emit CallListWanted();
}

// ---------------------------------------------------------------- shared helpers

bool TForm1::Guard(const std::function<void()> &handler) {
    return FBoxes->Guard(handler);
}

// ---------------------------------------------------------------- call monitor

void TForm1::OpenCallMonitor() {
    FStartUp->OpenCallMonitor();
}

void TForm1::ClientSocket1Read() {
    FFeatures->CallMonitor().ReadLines();
}

void TForm1::ClientSocket1Error(int error, bool neverConnected) {
    FFeatures->ReportCallMonitorOutage(FFeatures->CallMonitor().OutageSince(), error,
                                       neverConnected);
}

void TForm1::ClientSocket1Reconnect(const QDateTime &since) {
    FFeatures->ReportCallMonitorBack(since);
}

void TForm1::HandleCallEvent(const QStringList &fields) {
    FFeatures->Calls().HandleCallEvent(fields);
}

QString TForm1::LookupPhoneBook(const QString &number) {
    return FFeatures->Phone().Lookup(number);
}

QString TForm1::LookupCallerRating(const QString &number) {
    return FFeatures->Rating().Lookup(number);
}

void TForm1::LogCall(const QString &date, const QString &number, const QString &called,
                     const QString &name) {
    FFeatures->Log().Log(date, number, called, name);
}

// ---------------------------------------------------------------- router status

void TForm1::RunTrafficQuery() {
    FFeatures->RunTrafficQuery();
}

void TForm1::ShowPublicAddress() {
    FFeatures->Address().Show();
}

void TForm1::ShowTraffic() {
    FFeatures->ShowTraffic();
}

void TForm1::ShowBoxInfo() {
    FFeatures->BoxInformation().Show();
}

void TForm1::Fritzboxrestartscript1Click() {
    StartRestartScript(folders, FDesktop);
}

} // namespace app
