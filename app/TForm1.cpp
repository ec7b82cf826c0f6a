#include "app/TForm1.h"

#include "app/AppIcon.h"
#include "app/NetworkWatch.h"
#include "app/RealDesktop.h"
#include "app/TImage.h"
#include "app/TrayIcon.h"
#include "app/Version.h"
#include "app/WindowHub.h"
#include "callmonitor/CallEvents.h"
#include "callmonitor/CallLog.h"
#include "callmonitor/CallMonitorConnection.h"
#include "callmonitor/CallerRating.h"
#include "callmonitor/PhoneBook.h"
#include "callmonitor/RouterNames.h"
#include "platform/Desktop.h"
#include "platform/Diagnostics.h"
#include "platform/Errors.h"
#include "platform/FileSafety.h"
#include "platform/Libraries.h"
#include "platform/Memory.h"
#include "platform/Paths.h"
#include "platform/TextFile.h"
#include "platform/Wait.h"
#include "status/BoxInfo.h"
#include "status/PublicAddress.h"
#include "status/Restart.h"
#include "status/TrafficDisplay.h"
#include "status/TrafficQuery.h"
#include "support/CurlRequest.h"

#include <QAction>
#include <QCloseEvent>
#include <QDateTime>
#include <QEventLoop>
#include <QGuiApplication>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QTcpSocket>
#include <QTimer>

#include <utility>

const QString TForm1::Caption =
    QStringLiteral("Lumora " LUMORA_VERSION " \u2013 Anrufmonitor und Routerstatus");
const QString TForm1::AboutText =
    QStringLiteral("Lumora " LUMORA_VERSION " Kabel/DSL\n\n"
                   "Anrufmonitor und Statusanzeige f\u00fcr den Heimrouter.\n"
                   "\u00a9 2026 Das Lumora-Team. Freie Software ohne Gew\u00e4hr.");

namespace {
// Room for what the program says and a router's message of the longest kind.
constexpr qsizetype RouterFailureChars = 400;
} // namespace

// ---------------------------------------------------------------- window

TForm1::TForm1(platform::Desktop &desktop, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint),
      FDesktop(desktop) {
    buildLayout();
}

platform::Hub &TForm1::Hub() {
    return *FHub;
}

TForm1::~TForm1() = default;

void TForm1::buildLayout() {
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
    dns1 = label("dns1", 8, 12, QStringLiteral("DNS1"));
    DNS2 = label("DNS2", 8, 32, QStringLiteral("DNS2"));
    WAN = label("WAN", 8, 51, QStringLiteral("WAN"));
    Label1 = label("Label1", 8, 66, QStringLiteral("Empfangen:"));
    Empfangen = label("Empfangen", 24, 79, QStringLiteral("Empfangen"));
    Label2 = label("Label2", 8, 117, QStringLiteral("Gesendet"));
    Gesendet = label("Gesendet", 24, 130, QStringLiteral("Gesendet"));

    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setGeometry(150, 31, 409, 137);
    Memo1->setReadOnly(true);
    Memo1->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Read-only and kept for months: an undo history would hold a record of every entry.
    Memo1->setUndoRedoEnabled(false);

    Image1 = new TImage(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setGeometry(8, 160, 93, 105);
    Image1->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    model = label("model", 107, 176, QStringLiteral("Modell:"));
    modellnumber = label("modellnumber", 107, 200, QStringLiteral("modellnumber"));
    boxstarts = label("boxstarts", 107, 219, QStringLiteral("boxstarts"));
    ExterneIP = label("ExterneIP", 105, 245, QStringLiteral("ExterneIP"));
    ExterneIP->setVisible(false);

    auto button = [this](const char *name, int y, const QString &text) {
        auto *b = new QPushButton(text, this);
        b->setObjectName(QString::fromLatin1(name));
        b->setGeometry(472, y, 75, 25);
        return b;
    };
    Button2 = button("Button2", 174, QStringLiteral("&About"));
    Button3 = button("Button3", 240, QStringLiteral("&Beenden"));
    setTabOrder(Memo1, Button2);
    setTabOrder(Button2, Button3);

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
    Fritzboxrestartscript1 = PopupMenu1->addAction(QStringLiteral("Fritzbox restart (script)"));
    Fritzboxrestartscript1->setObjectName(QStringLiteral("Fritzboxrestartscript1"));
    N1 = PopupMenu1->addSeparator();
    N1->setObjectName(QStringLiteral("N1"));
    N2 = PopupMenu1->addAction(QStringLiteral("Beenden"));
    N2->setObjectName(QStringLiteral("N2"));

    JvTrayIcon1 = new TrayIcon(this, FDesktop);
    JvTrayIcon1->setObjectName(QStringLiteral("JvTrayIcon1"));
    JvTrayIcon1->SetPopupMenu(PopupMenu1);
    if (auto *real = dynamic_cast<RealDesktop *>(&FDesktop))
        real->SetTrayIcon(JvTrayIcon1->SystemTrayIcon());

    // The features, each seeing the window only as the hub.
    using platform::Label;
    WindowHub::Widgets widgets;
    widgets.memo = Memo1;
    widgets.picture = Image1;
    widgets.statusPanel = StatusPanel0;
    widgets.tray = JvTrayIcon1;
    widgets.labels = {{Label::dns1, dns1},
                      {Label::DNS2, DNS2},
                      {Label::WAN, WAN},
                      {Label::Empfangen, Empfangen},
                      {Label::Gesendet, Gesendet},
                      {Label::model, model},
                      {Label::modellnumber, modellnumber},
                      {Label::boxstarts, boxstarts},
                      {Label::ExterneIP, ExterneIP}};
    FHub = std::make_unique<WindowHub>(widgets, FDesktop, this);
    FPhoneBook = std::make_unique<PhoneBook>(config, folders);
    FRating = std::make_unique<CallerRating>(config, limits, folders, FDesktop, *FHub);
    FCallLog = std::make_unique<CallLog>(folders, FDesktop, *FHub);
    FCallEvents = std::make_unique<CallEvents>(*FHub, *FPhoneBook, *FRating, *FCallLog);
    FCallMonitor = new CallMonitorConnection(limits, this);
    ClientSocket1 = FCallMonitor->Socket();
    ClientSocket1->setObjectName(QStringLiteral("ClientSocket1"));
    FTrafficQuery = std::make_unique<TrafficQuery>(config, limits, folders, FDesktop);
    FPublicAddress = std::make_unique<PublicAddress>(config, limits, folders, *FHub);
    FTrafficDisplay = std::make_unique<TrafficDisplay>(folders, *FHub);
    FBoxInfo = std::make_unique<BoxInformation>(config, limits, *FHub);

    connect(Button2, &QPushButton::clicked, this, [this] { Guard([this] { Button2Click(); }); });
    connect(Button3, &QPushButton::clicked, this, [this] { Guard([this] { Button3Click(); }); });
    connect(N2, &QAction::triggered, this, [this] { Guard([this] { N2Click(); }); });
    connect(Fritzboxrestartscript1, &QAction::triggered, this,
            [this] { Guard([this] { Fritzboxrestartscript1Click(); }); });
    connect(JvTrayIcon1, &TrayIcon::Click, this, [this](Qt::MouseButtons b, const QPoint &p) {
        Guard([&] { JvTrayIcon1Click(b, p); });
    });
    // Each line is handled to its end on its own; its boxes (a failure, the per-call command's
    // message) come after it, so none keeps the lines after it waiting for a person.
    connect(FCallMonitor, &CallMonitorConnection::LineReceived, this,
            [this](const QByteArray &line) {
                FHub->Hold();
                Guard([&] { FCallEvents->HandleLine(line); });
                FHub->Release();
                // A ringing call may have rated its caller over HTTPS.
                FMemoryTimer->start(limits.memoryReleaseMs);
            });
    connect(FCallMonitor, &CallMonitorConnection::OutageStarted, this,
            [this](const QDateTime &, int error, bool neverConnected) {
                Guard([&] { ClientSocket1Error(error, neverConnected); });
            });
    connect(FCallMonitor, &CallMonitorConnection::OutageEnded, this,
            [this](const QDateTime &since) { Guard([&] { ClientSocket1Reconnect(since); }); });
    connect(FCallMonitor, &CallMonitorConnection::Connected, this, &TForm1::onCallMonitorConnected);

    FMemoryTimer = new QTimer(this);
    FMemoryTimer->setSingleShot(true);
    connect(FMemoryTimer, &QTimer::timeout, this, &TForm1::ReturnFreedMemory);

    // The tray icon is active from the window's creation on.
    JvTrayIcon1->SetActive(true);
    JvTrayIcon1MouseMove();
}

void TForm1::ReadConfiguration() {
    // 1. TLS libraries beside the executable: only their presence is tested here, and that
    // nobody else can change them.
    const QString exe = folders.program;
    bool ssl = true;
    for (const QString &library : TlsLibraries)
        ssl = ssl && platform::IsSafeProgramFile(library, exe);
    // 2. Configuration; 3. the PowerShell parameters; 4. the reader goes out of scope.
    config = ReadConfigurationFile(ConfigurationPath(exe));
    config.ssl_dll = ssl;
    config.powershell_params = BuildPowerShellParams(exe);
}

void TForm1::SetUpRouterNames() {
    if (config.fritz_password.isEmpty())
        return;
    // A login others could have written (to send it to a host of theirs), or a folder others can
    // change, with their cache of names and their record of calls: none of it is used (the box
    // at the end of start-up says so).
    if (!IsSafeConfiguration(folders.program))
        return;
    // Like ssh with a private key: a login that others can read is not used.
    const QString refusal = RouterLoginRefusal(ConfigurationPath(folders.program));
    if (!refusal.isEmpty()) {
        FHub->AddLogEntry(refusal);
        return;
    }
    RouterNamesSettings s = RouterNamesSettings::InFolder(folders.program, limits);
    s.router.host = config.ip;
    s.router.user = config.fritz_user;
    s.router.password = config.fritz_password;
    s.landesvorwahl = config.landesvorwahl;
    s.vorwahl = config.vorwahl;
    FRouterNames = std::make_unique<RouterNames>(std::move(s));
    // A failure may quote the router (a fault text, an element's name): one short line in the log.
    connect(FRouterNames.get(), &RouterNames::failure, this, [this](const QString &text) {
        FHub->AddLogEntry(platform::ShortLine(text, RouterFailureChars));
    });
    connect(FRouterNames.get(), &RouterNames::missedCalls, this,
            [this](const QStringList &entries, const QString &title, const QString &text) {
                for (const QString &entry : entries)
                    FHub->AddLogEntry(entry);
                FHub->Balloon(title, text);
            });
    // Missed calls are named as ringing ones: fritz_telefon.cfg first. A phone book that cannot
    // be read leaves them without a name (a ringing call shows why).
    FRouterNames->SetNamer([this](const QString &number) {
        try {
            return FPhoneBook->Lookup(number);
        } catch (const std::exception &) {
            return QString();
        }
    });
    FPhoneBook->SetRouterNames(FRouterNames.get());
    FCallEvents->SetRouterNames(FRouterNames.get());
}

void TForm1::FormCreate() {
    // Every step stands on its own: a failure skips that step (and what needs its result), and
    // start-up goes on to the call monitor and the tray. The error boxes wait until start-up is
    // over and then come in the order the steps ran, with the call monitor already listening.
    FHub->Hold();
    Guard([this] {
        ReadConfiguration(); // steps 1 to 4
        SetUpRouterNames();  // its cache file loads while start-up goes on
        // 5. Optional start delay; a negative value means none.
        if (config.warte > 0)
            WaitMilliseconds(quint32(config.warte) * 1000u);
    });
    FFailedSteps.clear();
    FStepsWaitForRouter = false;
    // 6 and 7; the traffic half of 7 needs the query's reply.
    if (guardRouterStep(RouterStep::TrafficQuery)) {
        guardRouterStep(RouterStep::PublicAddress);
        guardRouterStep(RouterStep::Traffic);
    } else {
        guardRouterStep(RouterStep::PublicAddress);
    }
    Guard([this] { OpenCallMonitor(); }); // 8

    // 9. and 10. Into the tray. Hidden only, never minimized: a hidden window in the minimized
    // state asks X11 window managers to manage it as iconic when it is next shown, and the first
    // tray click would then send it straight back to the tray.
    JvTrayIcon1->SetActive(true);
    JvTrayIcon1->HideApplication();
    hide();

    guardRouterStep(RouterStep::BoxInfo); // 11
    // The router's phone books and missed calls are read once start-up is over, off this thread.
    if (FRouterNames)
        FRouterNames->Start();
    // Once, at the end of start-up: what of the executable's folder was left unused because
    // others could change it, and the fix.
    if (const QString warning = platform::ProgramFolderWarning(); !warning.isEmpty())
        FHub->ShowError(warning);

    // Before the network is up (autostart at login), every router step fails, and the router is
    // fine a few seconds later: those failures are no news. The call monitor's first answer
    // tells which case this is.
    waitForCallMonitor();
    if (!FFailedSteps.isEmpty() && !FCallMonitor->HasConnected() &&
        FCallMonitor->OutageSince().isValid()) {
        for (auto step = FFailedSteps.crbegin(); step != FFailedSteps.crend(); ++step)
            FHub->DropWaitingBoxes(step->firstBox, step->boxes);
        FStepsWaitForRouter = true;
    } else {
        FFailedSteps.clear();
    }
    FHub->Release();
    ReturnFreedMemory();
    FHub->ShowWaitingBoxes();
}

void TForm1::runRouterStep(RouterStep step) {
    switch (step) {
    case RouterStep::TrafficQuery:
        RunTrafficQuery();
        break;
    case RouterStep::PublicAddress:
        ShowPublicAddress();
        break;
    case RouterStep::Traffic:
        ShowTraffic();
        break;
    case RouterStep::BoxInfo:
        ShowBoxInfo();
        break;
    }
}

bool TForm1::guardRouterStep(RouterStep step) {
    const int before = FHub->WaitingBoxes();
    if (Guard([&] { runRouterStep(step); }))
        return true;
    FFailedSteps.append({step, before, FHub->WaitingBoxes() - before});
    return false;
}

void TForm1::waitForCallMonitor() {
    if (!FCallMonitor->IsConnecting())
        return;
    QEventLoop answered;
    const auto quit = [&answered] { answered.quit(); };
    connect(FCallMonitor, &CallMonitorConnection::Connected, &answered, quit);
    connect(FCallMonitor, &CallMonitorConnection::OutageStarted, &answered, quit);
    // The attempt's own limit ends it; this one only guards against a socket that never says.
    QTimer::singleShot(limits.callMonitorConnectMs + 1000, &answered, quit);
    answered.exec();
}

void TForm1::onCallMonitorConnected() {
    if (!std::exchange(FStepsWaitForRouter, false))
        return;
    // From the event loop: not inside the socket's signal.
    QTimer::singleShot(0, this, &TForm1::rerunFailedSteps);
}

void TForm1::rerunFailedSteps() {
    // Once, in their order; a second failure shows its box as at start-up, after the steps.
    const QList<FailedStep> steps = std::exchange(FFailedSteps, {});
    FHub->Hold();
    for (const FailedStep &failed : steps) {
        const bool ran = Guard([&] { runRouterStep(failed.step); });
        if (ran && failed.step == RouterStep::TrafficQuery)
            Guard([this] { ShowTraffic(); });
    }
    FHub->Release();
}

void TForm1::ReturnFreedMemory() {
    // Start-up's replies, documents and TLS sessions are freed by now; the heap keeps their pages
    // unless asked. The program then sits in the tray for months, and the HTTP and TLS code that
    // start-up ran is needed again at the earliest when a call is rated.
    platform::ReturnFreedHeap();
    const std::size_t released = platform::ReleaseLibraryCode(support::CurlLibraryStems());
    platform::Diag(QStringLiteral("memory"),
                   QStringLiteral("HTTP- und TLS-Code freigegeben: %1 KiB").arg(released / 1024));
}

void TForm1::WaitMilliseconds(quint32 ms) {
    platform::WaitMilliseconds(ms);
}

void TForm1::WMSysCommand(int command) {
    if (command != SC_MINIMIZE)
        return;
    // Hidden, and no minimized state of our own on top (see FormCreate).
    hide();
    JvTrayIcon1->SetActive(true);
    JvTrayIcon1->HideApplication();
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
    JvTrayIcon1->SetHint(ExterneIP->text());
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

// ---------------------------------------------------------------- shared helpers

bool TForm1::Guard(const std::function<void()> &handler) {
    try {
        handler();
        return true;
    } catch (const std::exception &e) {
        FHub->ShowError(ExceptionText(e));
    } catch (...) {
        FHub->ShowError(QStringLiteral("Unbekannter Fehler"));
    }
    return false;
}

void TForm1::WatchNetwork(const QDBusConnection &systemBus) {
    if (FNetworkWatch)
        return; // one watch for the program's life
    FNetworkWatch = new TNetworkWatch(systemBus, this);
    connect(FNetworkWatch, &TNetworkWatch::ConnectionMayBeDead, this, [this](const QString &why) {
        platform::Diag(QStringLiteral("callmonitor"), why);
        FCallMonitor->ReconnectNow();
    });
}

// ---------------------------------------------------------------- call monitor

void TForm1::OpenCallMonitor() {
    FCallMonitor->Open(config.ip, quint16(config.port));
}

void TForm1::ClientSocket1Read() {
    FCallMonitor->ReadLines();
}

void TForm1::ClientSocket1Error(int error, bool neverConnected) {
    static const QString noConnection = QStringLiteral("Keine Verbindung möglich, überprüfe es");
    FHub->Balloon(QStringLiteral("Fritzbox Infos"), noConnection + u'.');
    // A router that has never let us in and refuses: most likely its call monitor is off.
    FHub->AddLogEntry(neverConnected && error == QAbstractSocket::ConnectionRefusedError
                          ? noConnection + QStringLiteral("\r\n") + CallMonitorSwitchOnHint
                          : noConnection);
    JvTrayIcon1->SetTrouble(
        QStringLiteral("Anrufmonitor: keine Verbindung seit ") +
        OutageTimeText(FCallMonitor->OutageSince(), QDateTime::currentDateTime()));
}

void TForm1::ClientSocket1Reconnect(const QDateTime &since) {
    const QString text = ReconnectedText(since, QDateTime::currentDateTime());
    FHub->AddLogEntry(text);
    FHub->Balloon(QStringLiteral("Fritzbox Infos"), text + u'.');
    JvTrayIcon1->SetTrouble(QString());
    // With the router login: the calls the router saw ring meanwhile, from its call list.
    if (FRouterNames)
        FRouterNames->CatchUp(since);
}

void TForm1::HandleCallEvent(const QStringList &fields) {
    FCallEvents->HandleCallEvent(fields);
}

QString TForm1::LookupPhoneBook(const QString &number) {
    return FPhoneBook->Lookup(number);
}

QString TForm1::LookupCallerRating(const QString &number) {
    return FRating->Lookup(number);
}

void TForm1::LogCall(const QString &date, const QString &number, const QString &called,
                     const QString &name) {
    FCallLog->Log(date, number, called, name);
}

// ---------------------------------------------------------------- router status

void TForm1::RunTrafficQuery() {
    FTrafficReply = FTrafficQuery->Run();
}

void TForm1::ShowPublicAddress() {
    FPublicAddress->Show();
}

void TForm1::ShowTraffic() {
    FTrafficDisplay->Show(FTrafficReply.Read());
}

void TForm1::ShowBoxInfo() {
    FBoxInfo->Show();
}

void TForm1::Fritzboxrestartscript1Click() {
    StartRestartScript(folders, FDesktop);
}
