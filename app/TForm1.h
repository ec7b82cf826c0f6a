#pragma once

#include "platform/Paths.h"
#include "status/TrafficQuery.h"
#include "support/Configuration.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>

class QAction;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QStatusBar;
class QTcpSocket;
class QTimer;
class BoxInformation;
class CallEvents;
class CallLog;
class CallMonitorConnection;
class CallerRating;
class PhoneBook;
class PublicAddress;
class RouterNames;
class TImage;
class TNetworkWatch;
class QDBusConnection;
class QDateTime;
class TrafficDisplay;
class TrafficQuery;
class TrayIcon;
class WindowHub;

namespace platform {
class Desktop;
class Hub;
} // namespace platform

// The main window: the hub that owns the widgets and the features, and runs the start-up. The
// behaviour lives in the features (callmonitor/, status/); the members below that carry their
// names hand over to them. A failure that leaves a handler is shown in the error box.
class TForm1 : public QWidget {
    Q_OBJECT
public:
    explicit TForm1(platform::Desktop &desktop, QWidget *parent = nullptr);
    ~TForm1() override;

    // ---- start-up and window ----
    void FormCreate();
    // Start-up steps 1 to 4: TLS library test and configuration.
    void ReadConfiguration();
    // With a router login in a fritz_config.cfg that is private and that only the user can
    // change, in a program folder only the user can change: the router's names and the calls
    // missed while away (started when start-up is over). Without one, nothing of it exists.
    void SetUpRouterNames();
    void WaitMilliseconds(quint32 ms);
    // Hands the heap pages freed during start-up back to the system, and the pages of the HTTP
    // and TLS code. Again limits.memoryReleaseMs after the call monitor's last line.
    static void ReturnFreedMemory();
    void WMSysCommand(int command); // SC_MINIMIZE hides to the tray
    void JvTrayIcon1Click(Qt::MouseButtons buttons, const QPoint &globalPos);
    void JvTrayIcon1MouseMove();
    void Button2Click();
    void Button3Click();
    void N2Click();

    // Runs an event handler; a failure that leaves it is shown in the error box, never passed on.
    // True when the handler returned normally.
    bool Guard(const std::function<void()> &handler);
    // After a suspend or when the network comes back, the call monitor connects again at once
    // (main passes the system bus; without logind and NetworkManager nothing changes).
    void WatchNetwork(const QDBusConnection &systemBus);

    // ---- call monitor ----
    void OpenCallMonitor();
    void ClientSocket1Read();
    // The call monitor's connection is lost or cannot be made: said once per outage, and the
    // connection tries again by itself. neverConnected: not connected once since start-up.
    void ClientSocket1Error(int error, bool neverConnected);
    // Connected again after an outage that began at since.
    void ClientSocket1Reconnect(const QDateTime &since);
    void HandleCallEvent(const QStringList &fields);
    QString LookupPhoneBook(const QString &number);
    QString LookupCallerRating(const QString &number);
    void LogCall(const QString &date, const QString &number, const QString &called,
                 const QString &name);

    // ---- router status ----
    void RunTrafficQuery();
    void ShowPublicAddress();
    void ShowTraffic();
    void ShowBoxInfo();
    void Fritzboxrestartscript1Click();

    // ---- settings: read by FormCreate; tests set them before ----
    Configuration config;
    TimeLimits limits;
    platform::TFolders folders = platform::TFolders::OfProcess();

    // ---- components ----
    QLabel *dns1, *DNS2, *WAN, *Label1, *Empfangen, *Label2, *Gesendet;
    QPlainTextEdit *Memo1;
    TImage *Image1;
    QLabel *model, *modellnumber, *boxstarts, *ExterneIP;
    QPushButton *Button2, *Button3;
    QStatusBar *StatusBar1;
    QLabel *StatusPanel0; // panel 0 of the status bar
    QMenu *PopupMenu1;
    QAction *Fritzboxrestartscript1, *N1, *N2;
    QTcpSocket *ClientSocket1; // owned by the call monitor connection
    TrayIcon *JvTrayIcon1;

    // ---- the features ----
    platform::Hub &Hub();
    CallEvents &Calls() { return *FCallEvents; }
    CallMonitorConnection &CallMonitor() { return *FCallMonitor; }
    RouterNames *Router() { return FRouterNames.get(); } // nullptr without the router login
    platform::Desktop &Desktop() { return FDesktop; }

    static constexpr int SC_MINIMIZE = 0xF020;
    static const QString Caption;
    static const QString AboutText;

protected:
    void changeEvent(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    // The start-up steps that ask the router or a web service. When the call monitor cannot
    // connect at start-up either, the network is not there yet: a failed step's box is not
    // shown, and the step runs again when the call monitor first connects.
    enum class RouterStep { TrafficQuery, PublicAddress, Traffic, BoxInfo };
    struct FailedStep {
        RouterStep step;
        int firstBox, boxes; // its waiting boxes
    };
    void buildLayout();
    void runRouterStep(RouterStep step);
    bool guardRouterStep(RouterStep step);
    void waitForCallMonitor();
    void onCallMonitorConnected();
    void rerunFailedSteps();

    platform::Desktop &FDesktop;
    std::unique_ptr<WindowHub> FHub;
    QTimer *FMemoryTimer;
    std::unique_ptr<PhoneBook> FPhoneBook;
    std::unique_ptr<CallerRating> FRating;
    std::unique_ptr<CallLog> FCallLog;
    std::unique_ptr<CallEvents> FCallEvents;
    CallMonitorConnection *FCallMonitor; // a child of the window
    std::unique_ptr<TrafficQuery> FTrafficQuery;
    std::unique_ptr<PublicAddress> FPublicAddress;
    std::unique_ptr<TrafficDisplay> FTrafficDisplay;
    TTrafficReplyFile FTrafficReply; // where the traffic query left the reply
    std::unique_ptr<BoxInformation> FBoxInfo;
    std::unique_ptr<RouterNames> FRouterNames; // first to go: it records the running time
    TNetworkWatch *FNetworkWatch = nullptr;    // a child of the window
    QList<FailedStep> FFailedSteps;
    bool FStepsWaitForRouter = false;
};
