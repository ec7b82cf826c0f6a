// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/SettingsWindow.h"

#include "app/AppIcon.h"
#include "app/CommandLine.h"
#include "app/ConnectionCheck.h"
#include "app/Keyring.h"
#include "platform/Errors.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"
#include "platform/TextFile.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHostAddress>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QStyle>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <optional>

using namespace platform;
using namespace support;

namespace app {

namespace {

// Builds the settings dialog for one INI file, checks what is typed into it, writes it back and
// runs a connection check with the same values. The constructor keeps the file's bytes in FAsRead,
// fills the widgets through Build and validates them; later edits go through CheckField, and
// UpdateButtons turns the fault labels into enabled or disabled buttons. Save derives new file
// text from FAsRead, stores a typed password first when the keyring takes it, then the file, then
// the autostart entry. StartCheck owns at most one running check in FCheck, and finishing, closing
// or destroying the window all release it through StopCheck.
const QString Main = QStringLiteral("MAIN");
const QString Password = QStringLiteral("fritz_password");
const QColor FaultColour(0xc0, 0x1c, 0x28);
const QColor GoodColour(0x1a, 0x7f, 0x37);

// Judges syntax only and resolves nothing. The name is converted to ASCII, split at the dots and
// tested label by label, so an empty label as in "fritz..box" is refused.
bool IsHostName(const QString &text) {
    // An internationalised name counts in its ASCII form.
    const QByteArray ace = QUrl::toAce(text);
    // toAce gives an empty result for a name it cannot convert, and 253 characters is the longest
    // a host name may be in DNS.
    if (ace.isEmpty() || ace.size() > 253)
        return false;
    // One label is 1 to 63 characters (1 + 61 + 1) and neither starts nor ends with a hyphen. The
    // optional group is what lets a single character pass.
    static const QRegularExpression label(
        QStringLiteral("^[A-Za-z0-9]([A-Za-z0-9-]{0,61}[A-Za-z0-9])?$"));
    QString name = QString::fromLatin1(ace);
    // One trailing dot marks a fully qualified name. Without the chop, "fritz.box." would split
    // into a last, empty label and be refused.
    if (name.endsWith(u'.'))
        name.chop(1);
    const QStringList labels = name.split(u'.');
    for (const QString &part : labels)
        if (!label.match(part).hasMatch())
            return false;
    // Digits and dots only is an IPv4 address or nothing.
    static const QRegularExpression numeric(QStringLiteral("^[0-9.]+$"));
    return !numeric.match(name).hasMatch();
}

bool IsAddress(const QString &text) {
    static const QRegularExpression ipv4(
        QStringLiteral("^(25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9]?[0-9])"
                       "(\\.(25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9]?[0-9])){3}$"));
    if (ipv4.match(text).hasMatch())
        return true;
    QHostAddress address;
    // The colon is required before Qt's parser is asked, so IPv4 text that the strict pattern
    // above refused gets no second chance here.
    return text.contains(u':') && address.setAddress(text) &&
           address.protocol() == QAbstractSocket::IPv6Protocol;
}

bool IsHost(const QString &text) {
    return IsAddress(text) || IsHostName(text);
}

// A service's host, with a port if wanted: name, 1.2.3.4, [::1], each optionally :port.
bool IsHostWithPort(const QString &text) {
    // The first group is greedy, so the split is at the last colon: "[::1]:443" gives "[::1]" and
    // "443".
    static const QRegularExpression withPort(QStringLiteral("^(.*):([0-9]{1,5})$"));
    // "fritz.box:8080" is split here and only "fritz.box" is checked as a host. A further colon
    // before the last one rules this case out, so a bare "::1" is not taken for host ":" with port
    // 1; it falls through to IsHost as a whole.
    if (const QRegularExpressionMatch m = withPort.match(text);
        m.hasMatch() && !m.captured(1).contains(u':') && m.captured(2).toInt() >= 1 &&
        m.captured(2).toInt() <= 65535)
        return IsHost(m.captured(1));
    // Brackets separate an IPv6 address from its port. They are cut off before the check because
    // IsAddress is given the bare form: "[::1]" becomes "::1".
    if (const QRegularExpressionMatch m = withPort.match(text);
        m.hasMatch() && m.captured(1).startsWith(u'[') && m.captured(1).endsWith(u']'))
        return IsAddress(m.captured(1).mid(1, m.captured(1).size() - 2));
    return IsHost(text);
}

bool IsDigits(const QString &text) {
    // Used beside toInt, which would also take a sign: "+80" converts but is refused here. Empty
    // text is refused too, so callers that allow an empty value test for that first.
    static const QRegularExpression digits(QStringLiteral("^[0-9]+$"));
    return digits.match(text).hasMatch();
}

QByteArray WithoutByteOrderMark(QByteArray bytes) {
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    return bytes;
}

// Turns a failed read into an empty optional, so the caller can tell an unreadable file from an
// empty one, which gives an empty byte array.
std::optional<QByteArray> ReadSample(const QString &path) {
    try {
        return ReadRegularFile(path, TIniFile::MaxFileBytes);
    } catch (const platform::Exception &) {
        return std::nullopt;
    }
}

} // namespace

const QString TSettingsWindow::Title = QStringLiteral("Lumora \u2013 Einstellungen");

QString SettingFault(const QString &key, const QString &value) {
    // Keys are compared in lower case because the fields carry the file's spelling, such as
    // "WARTE" and "ZielPfad". The literals below must therefore stay lower case, or their rule
    // would never apply.
    const QString k = key.toLower();
    const QString v = value.trimmed();
    if (k == u"ip") {
        if (v.isEmpty())
            return QStringLiteral("Bitte die Adresse des Routers eingeben.");
        return IsHost(v) ? QString() : QStringLiteral("Kein Hostname und keine IP-Adresse.");
    }
    if (k == u"port") {
        bool ok = false;
        const int port = v.toInt(&ok);
        // The two tests cover different cases: IsDigits refuses "+80", while ok is false for a
        // number too large for int, such as 99999999999.
        return IsDigits(v) && ok && port >= 1 && port <= 65535
                   ? QString()
                   : QStringLiteral("Eine Zahl von 1 bis 65535.");
    }
    if (k == u"warte") {
        bool ok = false;
        // Only the conversion's success matters here. IsDigits already excludes a minus sign, so
        // the accepted range is 0 to the largest int, 2147483647.
        v.toInt(&ok);
        return IsDigits(v) && ok ? QString() : QStringLiteral("Eine ganze Zahl ab 0 (Sekunden).");
    }
    if (k == u"vorwahl")
        return v.isEmpty() || IsDigits(v) ? QString() : QStringLiteral("Nur Ziffern, z. B. 030.");
    if (k == u"landesvorwahl")
        return v.isEmpty() || IsDigits(v) ? QString() : QStringLiteral("Nur Ziffern, z. B. 49.");
    if (k == u"telefoncfg")
        return v.isEmpty() || QFileInfo(v).isDir() ? QString()
                                                   : QStringLiteral("Diesen Ordner gibt es nicht.");
    if (k == u"zielpfad") {
        // A file's path stands for its folder, as the call log takes it.
        const QFileInfo path(v);
        return v.isEmpty() || path.isDir() || (!path.exists() && QFileInfo(path.path()).isDir())
                   ? QString()
                   : QStringLiteral("Diesen Ordner gibt es nicht.");
    }
    if (k == u"tellows_host" || k == u"ipinfo_host") {
        if (v.isEmpty())
            return QStringLiteral("Bitte den Server eingeben.");
        return IsHostWithPort(v)
                   ? QString()
                   : QStringLiteral("Kein Hostname und keine IP-Adresse (wahlweise mit :Port).");
    }
    return {};
}

// Compares bytes, not settings: one changed space or comment already makes the file count as
// saved. Only a leading byte order mark is ignored, on both sides.
bool IsUnsavedConfiguration(const QString &path) {
    if (!QFileInfo::exists(path))
        return true;
    const std::optional<QByteArray> bytes = ReadSample(path);
    if (!bytes)
        return false; // something the user put there
    const QByteArray text = WithoutByteOrderMark(*bytes);
    // The built-in sample comes first, then a copy under each data directory. One match is enough,
    // and a sample that is absent, cannot be opened or exceeds the size limit is passed over.
    QStringList samples{QStringLiteral(":/samples/fritz_config.cfg")};
    for (const QString &dir : TXdgFolders::OfProcess().DataSearchPath())
        samples << dir + QStringLiteral("/lumora/fritz_config.cfg");
    for (const QString &sample : samples) {
        QFile file(sample);
        if (file.open(QIODevice::ReadOnly) && file.size() <= TIniFile::MaxFileBytes &&
            WithoutByteOrderMark(file.readAll()) == text)
            return true;
    }
    return false;
}

TSettingsWindow::TSettingsWindow(const QString &configPath, TKeyring &keyring,
                                 const support::TTimeLimits &limits, QWidget *parent)
    : QDialog(parent), FPath(configPath), FKeyring(keyring), FLimits(limits) {
    setObjectName(QStringLiteral("SettingsWindow"));
    setWindowTitle(Title);
    setWindowIcon(AppIcon());
    QString readFault;
    try {
        // The bytes are taken before the values are parsed below. They are the state that Save
        // hands to SaveIniFile for comparison, so a change made between these reads counts as a
        // change since reading.
        FAsRead = TIniFile(FPath).Bytes();
    } catch (const platform::Exception &e) {
        FReadable = false;
        readFault = e.Message();
    }
    // After a failed read the widgets are filled from defaults just to have something to show.
    // FReadable stays false for the window's life, which keeps both buttons disabled and makes
    // Save refuse, so these defaults cannot replace the file.
    const TConfiguration config = FReadable ? ReadConfigurationFile(FPath) : TConfiguration();
    const TCallLogSettings callLog = FReadable ? ReadCallLogSettings(FPath) : TCallLogSettings();
    FStoredPassword = config.fritz_password;
    // A password in the file wins; the keyring is asked only when the file has none.
    if (FStoredPassword.isEmpty()) // the keyring reads nothing when none answers
        FStoredPassword = FKeyring.ReadPassword().value_or(QString());
    // Remembered so that Save touches the autostart entry only when the box was changed.
    FAutostartWas = HasAutostartEntry();
    Build(config, callLog.anrufen, callLog.ziel_pfad);
    // Needed once by hand: AddField connects textChanged after setting the initial text, so values
    // from the file have not been checked yet. It must follow Build, which creates the buttons
    // that UpdateButtons uses.
    CheckFields();
    if (!FReadable)
        SetMessage(readFault, true);
}

TSettingsWindow::~TSettingsWindow() {
    // The check is a child of this window and would otherwise live until the base class destroys
    // its children, when this class's members are already gone. Stopping it here cuts its
    // connections while they still exist.
    StopCheck();
}

void TSettingsWindow::Build(const TConfiguration &config, const QString &anrufen,
                            const QString &zielPfad) {
    auto *layout = new QVBoxLayout(this);
    auto *columns = new QHBoxLayout;
    layout->addLayout(columns);
    auto *left = new QVBoxLayout;
    auto *right = new QVBoxLayout;
    columns->addLayout(left, 1);
    columns->addLayout(right, 1);
    // Gives every group box a QFormLayout. AddField and the two checkbox rows cast the box's
    // layout to that type without a test, so a group must be made here.
    auto group = [this](QVBoxLayout *column, const char *name, const QString &title) {
        auto *box = new QGroupBox(title, this);
        box->setObjectName(QString::fromLatin1(name));
        auto *form = new QFormLayout(box);
        form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
        column->addWidget(box);
        return box;
    };

    QWidget *router = group(left, "RouterGroup", QStringLiteral("Router"));
    AddField(router, QStringLiteral("IP"), QStringLiteral("&Adresse:"), config.ip,
             QStringLiteral("Hostname oder IP-Adresse, z. B. fritz.box"));
    AddField(router, QStringLiteral("port"), QStringLiteral("Anrufmonitor-P&ort:"),
             QString::number(config.port),
             QStringLiteral("Einschalten am Telefon mit #96*5*; Standard: 1012"));
    AddField(router, QStringLiteral("fritz_user"), QStringLiteral("&Benutzer:"), config.fritz_user,
             QStringLiteral("Für Telefonbücher und verpasste Anrufe; leer: nur Kennwort"));
    // The reference points into FFields and the next AddField may move the list's storage, so the
    // edit pointer is copied out at once. The field starts empty on purpose: the stored password
    // shows only as a placeholder.
    TField &password = AddField(
        router, Password, QStringLiteral("&Kennwort:"), QString(),
        FKeyring.Available() ? QStringLiteral("Wird im Schlüsselbund gespeichert")
                             : QStringLiteral("Steht in fritz_config.cfg (nur für Sie lesbar)"),
        true);
    FPassword = password.edit;
    if (!FStoredPassword.isEmpty())
        FPassword->setPlaceholderText(
            QStringLiteral("gespeichert \u2013 leer lassen, um es zu behalten"));

    QWidget *calls = group(left, "CallsGroup", QStringLiteral("Anrufe"));
    AddField(calls, QStringLiteral("telefoncfg"), QStringLiteral("&Telefonbuch-Ordner:"),
             config.telefon_path,
             QStringLiteral("Ordner von fritz_telefon.cfg; leer: der aktuelle"));
    AddField(calls, QStringLiteral("vorwahl"), QStringLiteral("&Vorwahl:"), config.vorwahl,
             QStringLiteral("Für Rufnummern ohne führende 0, z. B. 030"));
    AddField(calls, QStringLiteral("landesvorwahl"), QStringLiteral("&Landesvorwahl:"),
             config.landesvorwahl, QStringLiteral("Ohne + und 00; leer: 49"));
    AddField(calls, QStringLiteral("anrufen"), QStringLiteral("Be&fehl bei Anruf:"), anrufen,
             QStringLiteral("Adresse, Dokument oder Programm für Anrufer „N/A“; %s: Nummer"));
    AddField(calls, QStringLiteral("ZielPfad"), QStringLiteral("Ordner der Anrufl&iste:"), zielPfad,
             QStringLiteral("Ordner von fritzcalls.txt; leer: der Programmordner"));
    // The checkboxes are not in FFields, so they have no fault label and take no part in
    // CheckFields. FileValues adds this one to the file's keys separately.
    FMedienpause = new QCheckBox(QStringLiteral("&Medien anhalten, solange es klingelt"), calls);
    FMedienpause->setObjectName(QStringLiteral("medienpause"));
    FMedienpause->setChecked(config.medienpause);
    FMedienpause->setToolTip(
        QStringLiteral("Musik- und Videoprogramme pausieren bei einem Anruf."));
    static_cast<QFormLayout *>(calls->layout())->addRow(FMedienpause);

    QWidget *services = group(right, "ServicesGroup", QStringLiteral("Dienste"));
    AddField(services, QStringLiteral("tellows_host"), QStringLiteral("tellows-Serv&er:"),
             config.tellows_host, QStringLiteral("Server der Anruferbewertung"));
    AddField(services, QStringLiteral("tellows_partner"),
             QStringLiteral("tellows-Partnerkenn&ung:"), config.tellows_partner,
             QStringLiteral("Ohne Kennung und Schlüssel keine Bewertung"));
    AddField(services, QStringLiteral("tellows_apikey"), QStringLiteral("tellows-API-Sc&hlüssel:"),
             config.tellows_apikey, QStringLiteral("Ihr API-Schlüssel bei tellows"), true);
    AddField(services, QStringLiteral("ipinfo_host"), QStringLiteral("ipinfo-Se&rver:"),
             config.ipinfo_host, QStringLiteral("Server der öffentlichen Adresse"));
    AddField(services, QStringLiteral("ipinfo_token"), QStringLiteral("ipinfo-Toke&n:"),
             config.ipinfo_token, QStringLiteral("Für die Abfrage über HTTP"), true);
    AddField(services, QStringLiteral("ipinfo_apikey"), QStringLiteral("ipinfo-API-Schl&üssel:"),
             config.ipinfo_apikey, QStringLiteral("Für die Abfrage über HTTPS"), true);

    QWidget *start = group(right, "StartGroup", QStringLiteral("Start"));
    AddField(start, QStringLiteral("WARTE"), QStringLiteral("&Wartezeit (s):"),
             QString::number(qMax(config.warte, 0)),
             QStringLiteral("Sekunden bis zur ersten Frage an den Router"));
    FAutostart = new QCheckBox(QStringLiteral("Bei der Anmel&dung starten"), start);
    FAutostart->setObjectName(QStringLiteral("autostart"));
    FAutostart->setChecked(FAutostartWas);
    FAutostart->setToolTip(QStringLiteral("Wie lumora --autostart und --no-autostart."));
    static_cast<QFormLayout *>(start->layout())->addRow(FAutostart);
    right->addStretch(1);

    FResults = new QListWidget(this);
    FResults->setObjectName(QStringLiteral("CheckResults"));
    FResults->setFocusPolicy(Qt::NoFocus);
    FResults->setSelectionMode(QAbstractItemView::NoSelection);
    // Room for the check's six lines, each a row of the list with its mark, and the frame.
    const int row =
        std::max(fontMetrics().lineSpacing(), style()->pixelMetric(QStyle::PM_SmallIconSize)) + 2;
    FResults->setMinimumHeight(row * 6 + 2 * FResults->frameWidth() + 4);
    FResults->setMaximumHeight(row * 9);
    layout->addWidget(FResults);

    auto *buttons = new QHBoxLayout;
    layout->addLayout(buttons);
    FCheckButton = new QPushButton(QStringLiteral("Verbindung &prüfen"), this);
    FCheckButton->setObjectName(QStringLiteral("CheckButton"));
    // Push buttons in a dialog are auto-default, so Enter would press this one when it has the
    // focus. Turning that off here and on the cancel button leaves Enter to the save button.
    FCheckButton->setAutoDefault(false);
    buttons->addWidget(FCheckButton);
    FMessage = new QLabel(this);
    FMessage->setObjectName(QStringLiteral("Message"));
    FMessage->setTextFormat(Qt::PlainText);
    FMessage->setWordWrap(true);
    buttons->addWidget(FMessage, 1);
    FSaveButton = new QPushButton(QStringLiteral("&Speichern"), this);
    FSaveButton->setObjectName(QStringLiteral("SaveButton"));
    FSaveButton->setDefault(true); // Enter saves
    buttons->addWidget(FSaveButton);
    FCancelButton = new QPushButton(QStringLiteral("Abbrechen"), this);
    FCancelButton->setObjectName(QStringLiteral("CancelButton"));
    FCancelButton->setAutoDefault(false);
    buttons->addWidget(FCancelButton);

    connect(FCheckButton, &QPushButton::clicked, this, &TSettingsWindow::StartCheck);
    // The dialog closes only when Save reports full success; after a failure it stays open with
    // the reason in the message line.
    connect(FSaveButton, &QPushButton::clicked, this, [this] {
        if (Save())
            accept();
    });
    connect(FCancelButton, &QPushButton::clicked, this, &QDialog::reject);
}

// Builds one form row: caption, editor with its fault label beside it, description below. The
// widgets belong to their Qt parents; the stored TField only points at them. The returned
// reference holds only until the next call, since appending may move the list.
TSettingsWindow::TField &TSettingsWindow::AddField(QWidget *group, const QString &key,
                                                   const QString &label, const QString &value,
                                                   const QString &description, bool secret) {
    TField field;
    field.key = key;
    QWidget *editor = nullptr;
    if (key == u"fritz_user") {
        field.combo = new QComboBox(group);
        field.combo->setEditable(true);
        // Text typed into the box stays in its edit line and is not added to the list of offered
        // users.
        field.combo->setInsertPolicy(QComboBox::NoInsert);
        field.combo->setEditText(value);
        // An editable combo box brings its own line edit. Using it as field.edit lets reading,
        // checking and change signals work the same for both kinds of editor.
        field.edit = field.combo->lineEdit();
        editor = field.combo;
    } else {
        field.edit = new QLineEdit(value, group);
        editor = field.edit;
    }
    editor->setObjectName(key);
    field.edit->setMaxLength(TIniFile::MaxValueLength);
    if (secret)
        field.edit->setEchoMode(QLineEdit::Password);
    field.fault = new QLabel(group);
    field.fault->setObjectName(key + QStringLiteral("_fault"));
    field.fault->setTextFormat(Qt::PlainText);
    QPalette palette = field.fault->palette();
    palette.setColor(QPalette::WindowText, FaultColour);
    field.fault->setPalette(palette);
    field.fault->setVisible(false);
    auto *about = new QLabel(description, group);
    about->setObjectName(key + QStringLiteral("_about"));
    about->setTextFormat(Qt::PlainText);
    QFont small = about->font();
    small.setPointSizeF(small.pointSizeF() * 0.9);
    about->setFont(small);

    auto *cell = new QWidget(group);
    auto *rows = new QVBoxLayout(cell);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(2);
    auto *line = new QHBoxLayout;
    line->addWidget(editor, 1);
    line->addWidget(field.fault);
    rows->addLayout(line);
    rows->addWidget(about);
    auto *caption = new QLabel(label, group);
    caption->setBuddy(editor);
    static_cast<QFormLayout *>(group->layout())->addRow(caption, cell);

    FFields.append(field);
    // The lambda keeps the index instead of a reference, because later appends may move the
    // fields. Connecting only now, after the initial text is set, also matters: UpdateButtons uses
    // the buttons, which do not exist while Build is still adding fields.
    const qsizetype index = FFields.size() - 1;
    connect(field.edit, &QLineEdit::textChanged, this, [this, index] {
        CheckField(FFields[index]);
        UpdateButtons();
    });
    return FFields[index];
}

QString TSettingsWindow::FieldText(const TField &field) const {
    // Values are trimmed for checking and saving. The password is read directly from its edit
    // instead, so blanks in it are kept.
    return field.edit->text().trimmed();
}

bool TSettingsWindow::CheckField(TField &field) {
    const QString fault = SettingFault(field.key, FieldText(field));
    // This label's text is also the record of the fault: UpdateButtons treats an empty text as
    // valid. Testing the text instead of visibility works before the window is shown, when no
    // label is visible yet.
    field.fault->setText(fault.isEmpty() ? QString() : QStringLiteral("\u2718 ") + fault);
    field.fault->setVisible(!fault.isEmpty());
    QWidget *editor = field.combo ? static_cast<QWidget *>(field.combo) : field.edit;
    editor->setProperty("fault", !fault.isEmpty());
    editor->setStyleSheet(fault.isEmpty()
                              ? QString()
                              : QStringLiteral("border: 2px solid %1;").arg(FaultColour.name()));
    editor->setToolTip(fault);
    return fault.isEmpty();
}

bool TSettingsWindow::CheckFields() {
    bool ok = true;
    for (TField &field : FFields)
        ok = CheckField(field) && ok;
    UpdateButtons();
    return ok;
}

void TSettingsWindow::UpdateButtons() {
    bool ok = FReadable;
    for (const TField &field : FFields)
        ok = ok && field.fault->text().isEmpty();
    FSaveButton->setEnabled(ok);
    // The check button also depends on FCheck, so this must be called again whenever a check
    // starts or ends.
    FCheckButton->setEnabled(ok && !FCheck);
}

void TSettingsWindow::SetMessage(const QString &text, bool fault) {
    FMessage->setText(text);
    QPalette palette = FMessage->palette();
    // The normal colour comes from the window's palette, not the label's, which may still hold the
    // fault colour from an earlier message. The qualified call is needed because the local
    // variable hides the method's name.
    palette.setColor(QPalette::WindowText,
                     fault ? FaultColour : QWidget::palette().color(QPalette::WindowText));
    FMessage->setPalette(palette);
}

QString TSettingsWindow::Message() const {
    return FMessage->text();
}

QList<QPair<QString, QString>> TSettingsWindow::FileValues() const {
    QList<QPair<QString, QString>> values;
    for (const TField &field : FFields)
        if (field.key != Password)
            values.append({field.key, FieldText(field)});
    values.append({QStringLiteral("medienpause"),
                   FMedienpause->isChecked() ? QStringLiteral("1") : QStringLiteral("0")});
    return values;
}

TConfiguration TSettingsWindow::FieldValues() const {
    // The fields as the program would read them once saved: through its own reader.
    QByteArray text;
    for (const auto &[key, value] : FileValues()) {
        try {
            text = WithIniValue(text, Main, key, value);
        } catch (const platform::Exception &) {
            // A value the file cannot hold is refused in its field; it stays at its default.
        }
    }
    TConfiguration config = ReadConfigurationText(text);
    // A newly typed password is used even though it is not saved yet; an empty field means the
    // stored one.
    config.fritz_password = FPassword->text().isEmpty() ? FStoredPassword : FPassword->text();
    return config;
}

// The order is: validate, build the new text in memory, write the keyring, write the file, then
// the autostart entry. A failure up to the text building has changed nothing outside the window,
// and a failed file write takes the keyring change back.
bool TSettingsWindow::Save() {
    if (!FReadable || !CheckFields()) {
        // With an unreadable file, CheckFields is skipped and the read error already in the
        // message line is shown again.
        SetMessage(FReadable ? QStringLiteral("Bitte die markierten Felder berichtigen.")
                             : FMessage->text(),
                   true);
        return false;
    }
    const QString password = FPassword->text();
    // An empty password field leaves the stored password wherever it is, in the file or the
    // keyring; nothing is moved.
    const bool toKeyring = !password.isEmpty() && FKeyring.Available();
    // Starting from the bytes as read, not from empty text, is what keeps comments and foreign
    // keys. Each step below replaces one key in the result of the step before.
    QByteArray text = FAsRead;
    try {
        for (const auto &[key, value] : FileValues())
            text = WithIniValue(text, Main, key, value);
        if (toKeyring) // never in both places
            text = WithoutIniKey(text, Main, Password);
        else if (!password.isEmpty())
            text = WithIniValue(text, Main, Password, password);
    } catch (const platform::Exception &e) {
        SetMessage(e.Message(), true);
        return false;
    }
    std::optional<QString> previous;
    if (toKeyring) {
        // Fetched before the overwrite, because it is needed to undo it if the file cannot be
        // written.
        previous = FKeyring.ReadPassword();
        QString error;
        if (!FKeyring.WritePassword(password, error)) {
            SetMessage(error, true);
            return false;
        }
    }
    try {
        SaveIniFile(FPath, FAsRead, text);
    } catch (const platform::Exception &e) {
        // The file keeps the old state; so does the keyring.
        if (toKeyring) {
            QString ignored;
            // No earlier password means the entry is new, so undoing it is a removal. An error of
            // the undo is dropped, so that the message shows why the file was not saved.
            if (previous)
                FKeyring.WritePassword(*previous, ignored);
            else
                FKeyring.RemovePassword(ignored);
        }
        SetMessage(e.Message() + u'.', true);
        return false;
    }
    // The window may stay open after this, for example when the autostart step fails. The next
    // Save must compare with what was just written, or it would take its own change for somebody
    // else's.
    FAsRead = text;
    if (!password.isEmpty()) {
        FStoredPassword = password;
        FPassword->clear();
        FPassword->setPlaceholderText(
            QStringLiteral("gespeichert \u2013 leer lassen, um es zu behalten"));
    }
    // Sent before the autostart step because the configuration is stored by now, even if that step
    // fails and Save returns false.
    emit Saved();
    if (FAutostart->isChecked() != FAutostartWas) {
        QString error;
        // On failure FAutostartWas keeps its old value, so the next Save tries again.
        if (!(FAutostart->isChecked() ? WriteAutostartEntry(error) : RemoveAutostartEntry(error))) {
            SetMessage(QStringLiteral("Gespeichert, aber: ") + error, true);
            return false;
        }
        FAutostartWas = FAutostart->isChecked();
    }
    SetMessage(QStringLiteral("Gespeichert."), false);
    return true;
}

void TSettingsWindow::StartCheck() {
    // One check at a time: a second call while FCheck is set does nothing, and its results would
    // otherwise mix with the first in the same list.
    if (FCheck || !CheckFields())
        return;
    FResults->clear();
    FCheck = new TConnectionCheck(FieldValues(), FLimits, this);
    connect(FCheck, &TConnectionCheck::LineReady, this,
            [this](const TCheckLine &line) { OnCheckLine(line.ok, line.text); });
    connect(FCheck, &TConnectionCheck::RouterUsersFound, this, [this](const QStringList &users) {
        for (TField &field : FFields) {
            if (!field.combo)
                continue;
            // Clearing the combo box also empties its edit line, so the text is saved first and
            // put back afterwards. Only an empty field is filled with the first user the router
            // offers; typed text stays even if it is not in the list.
            const QString typed = field.combo->currentText();
            field.combo->clear();
            field.combo->addItems(users);
            field.combo->setEditText(typed.isEmpty() && !users.isEmpty() ? users.first() : typed);
        }
    });
    connect(FCheck, &TConnectionCheck::Finished, this, &TSettingsWindow::OnCheckFinished);
    SetMessage(QStringLiteral("Verbindung wird geprüft \u2026"), false);
    UpdateButtons();
    // Started last, when the handlers are connected and the "in progress" message is set, so that
    // no result is missed or overwritten by that message.
    FCheck->Start();
}

void TSettingsWindow::OnCheckLine(bool ok, const QString &text) {
    // Passing the list as parent makes the item add itself to it, and the list then owns it.
    auto *item = new QListWidgetItem(
        (ok ? QStringLiteral("\u2714 ") : QStringLiteral("\u2718 ")) + text, FResults);
    item->setForeground(ok ? GoodColour : FaultColour);
    FResults->scrollToItem(item);
}

void TSettingsWindow::OnCheckFinished(bool allOk) {
    // Releasing the check first makes FCheck null, so UpdateButtons enables the check button again
    // and a receiver of CheckFinished sees IsChecking() as false and may start a new check.
    StopCheck();
    SetMessage(allOk ? QStringLiteral("Prüfung beendet: alles in Ordnung.")
                     : QStringLiteral("Prüfung beendet: nicht alles in Ordnung."),
               !allOk);
    UpdateButtons();
    emit CheckFinished(allOk);
}

void TSettingsWindow::StopCheck() {
    if (!FCheck)
        return;
    FCheck->Cancel();
    FCheck->disconnect(this);
    // Deletion is deferred because OnCheckFinished comes here from the check's own signal;
    // deleting it directly would destroy the object while it is still emitting. Calling this with
    // no check is harmless.
    FCheck->deleteLater();
    FCheck = nullptr;
}

// accept() and reject() both end here, so one override covers saving, cancelling and closing a
// visible dialog.
void TSettingsWindow::done(int result) {
    // A check under way is not waited for: it ends unseen at its time limit.
    StopCheck();
    // The window object can outlive its closing; this makes the check button usable if it is shown
    // again.
    UpdateButtons();
    QDialog::done(result);
}

} // namespace app
