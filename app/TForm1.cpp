#include "app/TForm1.h"

#include "app/AppIcon.h"
#include "app/TrayIcon.h"
#include "platform/Desktop.h"
#include "platform/Diagnostics.h"
#include "platform/Errors.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"
#include "status/TrafficQuery.h"

#include <QAction>
#include <QCloseEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QImageReader>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QTcpSocket>
#include <QTimer>

using platform::Diag;

const QString TForm1::Caption = QStringLiteral("Lumora 2.5 \u2013 Anrufmonitor und Routerstatus");
const QString TForm1::AboutText =
    QStringLiteral("Lumora 2.5 Kabel/DSL\n\n"
                   "Anrufmonitor und Statusanzeige f\u00fcr den Heimrouter.\n"
                   "\u00a9 2026 Das Lumora-Team. Freie Software ohne Gew\u00e4hr.");

// ---------------------------------------------------------------- picture

void TImage::LoadJpeg(const QString &path) {
    QImageReader reader(path, "jpeg");
    const QImage image = reader.read();
    if (image.isNull())
        throw EConvertError(QStringLiteral("JPEG-Fehler: %1 (%2)").arg(reader.errorString(), path));
    FOriginal = QPixmap::fromImage(image);
    updateScaled();
}

void TImage::resizeEvent(QResizeEvent *event) {
    QLabel::resizeEvent(event);
    updateScaled();
}

void TImage::updateScaled() {
    if (FOriginal.isNull())
        return;
    // Shrink a larger picture to fit, keeping its proportions; never enlarge a smaller one.
    if (FOriginal.width() > width() || FOriginal.height() > height())
        setPixmap(FOriginal.scaled(size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
    else
        setPixmap(FOriginal);
}

// ---------------------------------------------------------------- window

TForm1::TForm1(platform::Desktop &desktop, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint),
      FDesktop(desktop) {
    buildLayout();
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

    ClientSocket1 = new QTcpSocket(this);
    ClientSocket1->setObjectName(QStringLiteral("ClientSocket1"));
    FReconnectTimer = new QTimer(this);
    FReconnectTimer->setSingleShot(true);

    JvTrayIcon1 = new TrayIcon(this, FDesktop);
    JvTrayIcon1->setObjectName(QStringLiteral("JvTrayIcon1"));
    JvTrayIcon1->SetPopupMenu(PopupMenu1);
    if (auto *real = dynamic_cast<platform::RealDesktop *>(&FDesktop))
        real->SetTrayIcon(JvTrayIcon1->SystemTrayIcon());

    connect(Button2, &QPushButton::clicked, this, [this] { Guard([this] { Button2Click(); }); });
    connect(Button3, &QPushButton::clicked, this, [this] { Guard([this] { Button3Click(); }); });
    connect(N2, &QAction::triggered, this, [this] { Guard([this] { N2Click(); }); });
    connect(Fritzboxrestartscript1, &QAction::triggered, this,
            [this] { Guard([this] { Fritzboxrestartscript1Click(); }); });
    connect(JvTrayIcon1, &TrayIcon::Click, this, [this](Qt::MouseButtons b, const QPoint &p) {
        Guard([&] { JvTrayIcon1Click(b, p); });
    });
    connect(ClientSocket1, &QTcpSocket::readyRead, this,
            [this] { Guard([this] { ClientSocket1Read(); }); });
    connect(ClientSocket1, &QTcpSocket::errorOccurred, this,
            [this](QAbstractSocket::SocketError e) { Guard([&] { socketErrorOccurred(e); }); });
    connect(ClientSocket1, &QTcpSocket::connected, this,
            [this] { Guard([this] { ClientSocket1Connect(); }); });
    connect(FReconnectTimer, &QTimer::timeout, this, [this] { Guard([this] { OpenCallMonitor(); }); });

    // The tray icon is active from the window's creation on.
    JvTrayIcon1->SetActive(true);
    JvTrayIcon1MouseMove();
}

int TForm1::ReadConfiguration() {
    // 1. TLS libraries beside the executable: only their presence is tested here.
    const QString exe = platform::ExeDir();
    ssl_dll = platform::FileExists(exe + QStringLiteral("libcrypto.so.3")) &&
              platform::FileExists(exe + QStringLiteral("libssl.so.3"));

    // 2. Configuration; 3. the PowerShell parameters; 4. the reader goes out of scope.
    const platform::TIniFile ini(exe + QStringLiteral("fritz_config.cfg"));
    const QString main = QStringLiteral("MAIN");
    ip = ini.ReadString(main, QStringLiteral("IP"), QStringLiteral("fritz.box"));
    port = ini.ReadInteger(main, QStringLiteral("port"), 1012);
    telefon_path = ini.ReadString(main, QStringLiteral("telefoncfg"), QString());
    const int warte = ini.ReadInteger(main, QStringLiteral("WARTE"), 0);
    tellows_host = ini.ReadString(main, QStringLiteral("tellows_host"), tellows_host);
    tellows_partner = ini.ReadString(main, QStringLiteral("tellows_partner"), QString());
    tellows_apikey = ini.ReadString(main, QStringLiteral("tellows_apikey"), QString());
    ipinfo_host = ini.ReadString(main, QStringLiteral("ipinfo_host"), ipinfo_host);
    ipinfo_token = ini.ReadString(main, QStringLiteral("ipinfo_token"), QString());
    ipinfo_apikey = ini.ReadString(main, QStringLiteral("ipinfo_apikey"), QString());
    powershell_params = BuildPowerShellParams(exe);
    return warte;
}

void TForm1::FormCreate() {
    Guard([this] {
        const int warte = ReadConfiguration(); // steps 1 to 4

        // 5. Optional start delay; a negative value means none.
        if (warte > 0)
            WaitMilliseconds(quint32(warte) * 1000u);

        RunTrafficQuery();       // 6
        ShowAddressAndTraffic(); // 7
        OpenCallMonitor();       // 8

        // 9. and 10. Into the tray. Hidden only, never minimized: a hidden window in the minimized
        // state asks X11 window managers to manage it as iconic when it is next shown, and the
        // first tray click would then send it straight back to the tray.
        JvTrayIcon1->SetActive(true);
        JvTrayIcon1->HideApplication();
        hide();

        ShowBoxInfo(); // 11
    });
}

void TForm1::WaitMilliseconds(quint32 ms) {
    // The event loop keeps the tray and the window responsive; the timer wakes us, no polling.
    QEventLoop loop;
    QTimer::singleShot(std::chrono::milliseconds(ms), &loop, &QEventLoop::quit);
    loop.exec();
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

void TForm1::JvTrayIcon1MouseMove() { JvTrayIcon1->SetHint(ExterneIP->text()); }

void TForm1::Button2Click() { ShowMessage(AboutText); }

void TForm1::Button3Click() { close(); }

void TForm1::N2Click() { close(); }

// ---------------------------------------------------------------- shared helpers

void TForm1::Guard(const std::function<void()> &handler) {
    try {
        handler();
    } catch (const std::exception &e) {
        const QString text = ExceptionText(e);
        Diag(QStringLiteral("error"), text);
        FDesktop.ShowError(text);
    } catch (...) {
        const QString text = QStringLiteral("Unbekannter Fehler");
        Diag(QStringLiteral("error"), text);
        FDesktop.ShowError(text);
    }
}

void TForm1::AddLogEntry(const QString &text) {
    Diag(QStringLiteral("memo"), text);
    QString shown = text;
    shown.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    Memo1->appendPlainText(shown);
}

void TForm1::SetCaption(QLabel *label, const QString &text) {
    Diag(QStringLiteral("label ") + label->objectName(), text);
    label->setText(text);
    label->adjustSize();
    if (label == ExterneIP)
        JvTrayIcon1MouseMove(); // the tray tooltip follows the address
}

void TForm1::SetStatusText(const QString &text) {
    Diag(QStringLiteral("status"), text);
    StatusPanel0->setText(text);
}

void TForm1::Balloon(const QString &title, const QString &text) {
    Diag(QStringLiteral("balloon"), title, text);
    JvTrayIcon1->BalloonHint(title, text, 5000);
}

void TForm1::ShowMessage(const QString &text) {
    Diag(QStringLiteral("message"), text);
    FDesktop.ShowMessage(text);
}
