#pragma once

#include <QByteArray>
#include <QLabel>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>

class QAction;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QStatusBar;
class QTcpSocket;
class QTimer;
class TrayIcon;

namespace platform {
class Desktop;
}

// The picture area: an image larger than the control is shrunk to fit, keeping its proportions.
class TImage : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;
    // Decodes a JPEG file into the picture; throws EConvertError for a file that is no JPEG.
    void LoadJpeg(const QString &path);
    bool HasPicture() const { return !FOriginal.isNull(); }
    const QPixmap &Original() const { return FOriginal; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void updateScaled();
    QPixmap FOriginal;
};

// The main window. Its members are defined in the folder of the subsystem they belong to:
// app/ (start-up, window, tray), callmonitor/ (call events, phone book, rating, call log),
// status/ (traffic, address, box information, restart), support/ (HTTP helpers).
class TForm1 : public QWidget {
    Q_OBJECT
public:
    explicit TForm1(platform::Desktop &desktop, QWidget *parent = nullptr);
    ~TForm1() override;

    // ---- start-up and window (app/) ----
    void FormCreate();
    // Start-up steps 1 to 4: TLS library test and configuration; returns the start delay (s).
    int ReadConfiguration();
    void WaitMilliseconds(quint32 ms);
    void WMSysCommand(int command); // SC_MINIMIZE hides to the tray
    void JvTrayIcon1Click(Qt::MouseButtons buttons, const QPoint &globalPos);
    void JvTrayIcon1MouseMove();
    void Button2Click();
    void Button3Click();
    void N2Click();

    // Runs an event handler; a failure that leaves it is shown in the error box, never passed on.
    void Guard(const std::function<void()> &handler);
    // Adds one entry to the event log.
    void AddLogEntry(const QString &text);
    // Sets a label's caption (plain text).
    void SetCaption(QLabel *label, const QString &text);
    void SetStatusText(const QString &text);
    void Balloon(const QString &title, const QString &text);
    void ShowMessage(const QString &text);

    // ---- call monitor (callmonitor/) ----
    void OpenCallMonitor();
    void ClientSocket1Connect();
    void ClientSocket1Read();
    void ClientSocket1Error(int error);
    void HandleCallEvent(const QStringList &fields);
    QString LookupPhoneBook(const QString &number);
    QString LookupCallerRating(const QString &number);
    void WaitForSiblingReply(const QString &reply);
    void LogCall(const QString &date, const QString &number, const QString &called,
                 const QString &name);

    // ---- router status (status/) ----
    void RunTrafficQuery(); // start-up step 6
    void RunScriptWithHost(const QString &script);
    void ShowAddressAndTraffic();
    void ShowTraffic(); // traffic half of ShowAddressAndTraffic
    QString QueryPublicAddress();
    QString QuerySecureAddress();
    void ShowBoxInfo();
    void ShowUptime(const QString &status);
    void Fritzboxrestartscript1Click();

    // ---- web access (support/) ----
    QString HttpGetText(const QString &url);
    void DownloadToTempFile(const QString &url);

    // ---- settings, set once by FormCreate ----
    QString ip;
    int port = 1012;
    QString telefon_path;
    bool ssl_dll = false;
    QString powershell_params; // built in FormCreate step 3 (traffic query)
    QString tellows_host = QStringLiteral("www.tellows.de");
    QString tellows_partner;
    QString tellows_apikey;
    QString ipinfo_host = QStringLiteral("ipinfo.io");
    QString ipinfo_token;
    QString ipinfo_apikey;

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
    QTcpSocket *ClientSocket1;
    TrayIcon *JvTrayIcon1;

    // Fields of the last call-monitor line that set them.
    QString CallFields[6];

    // Reconnection after the router closed the call monitor in an orderly way.
    int ReconnectFirstDelayMs = 5000;
    int ReconnectMaxDelayMs = 300000;
    // How long a ringing call waits for the reply that Tamsilo.exe writes.
    int SiblingReplyWaitMs = 3000;

    platform::Desktop &Desktop() { return FDesktop; }

    static constexpr int SC_MINIMIZE = 0xF020;
    static const QString Caption;
    static const QString AboutText;

protected:
    void changeEvent(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void buildLayout();
    void scheduleReconnect();
    void socketErrorOccurred(int error);

    platform::Desktop &FDesktop;
    QByteArray FReadBuffer; // received bytes whose lines are not handled yet
    bool FHandlingLines = false;
    bool FReconnecting = false;
    int FReconnectDelayMs = 0;
    QTimer *FReconnectTimer = nullptr;
};
