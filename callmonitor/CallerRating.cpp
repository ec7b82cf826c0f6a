// Caller rating by the tellows web service: the XML reply lands as tempo.xml in the temporary
// folder (fetched here over HTTPS, or by the sibling program Tamsilo.exe), is read, shown with
// its rating picture and deleted.
#include "app/TForm1.h"
#include "platform/Convert.h"
#include "platform/Desktop.h"
#include "platform/Paths.h"
#include "support/Http.h"
#include "support/Xml.h"

#include <QFile>
#include <QFileInfo>
#include <QUrl>

namespace {

const QString CRLF = QStringLiteral("\r\n");

// One argument for the Windows command-line rules, whatever the text holds.
QString QuoteArgument(const QString &text) {
    QString out = QStringLiteral("\"");
    int backslashes = 0;
    for (const QChar ch : text) {
        if (ch == u'\\') {
            ++backslashes;
            continue;
        }
        if (ch == u'"') {
            out += QString(backslashes * 2 + 1, u'\\');
        } else {
            out += QString(backslashes, u'\\');
        }
        backslashes = 0;
        out += ch;
    }
    out += QString(backslashes * 2, u'\\');
    out += u'"';
    return out;
}

QString BandOf(int digit) {
    if (digit >= 1 && digit <= 4)
        return QStringLiteral(" seriös");
    if (digit >= 5 && digit <= 7)
        return QStringLiteral(" neutral");
    return QStringLiteral(" unseriös");
}

} // namespace

// The sibling program runs on its own: wait, with the event loop running, until its reply is
// there and no longer growing, or until the time is up.
void TForm1::WaitForSiblingReply(const QString &reply) {
    constexpr int StepMs = 50;
    qint64 lastSize = -1;
    for (int waited = 0; waited < SiblingReplyWaitMs; waited += StepMs) {
        WaitMilliseconds(StepMs);
        const QFileInfo info(reply);
        const qint64 size = info.exists() ? info.size() : -1;
        if (size > 0 && size == lastSize)
            return;
        lastSize = size;
    }
}

QString TForm1::LookupCallerRating(const QString &number) {
    const QString url =
        QStringLiteral("https://") + tellows_host + QStringLiteral("/basic/num/") +
        // Dots encoded too: a number "." or ".." must stay a segment, not climb the path.
        QString::fromLatin1(QUrl::toPercentEncoding(number, {}, ".")) +
        QStringLiteral("?xml=1&partner=") +
        QString::fromLatin1(QUrl::toPercentEncoding(tellows_partner)) + QStringLiteral("&apikey=") +
        QString::fromLatin1(QUrl::toPercentEncoding(tellows_apikey));

    QString reply;
    if (ssl_dll) {
        DownloadToTempFile(url);
        reply = GetTempDirectory() + QStringLiteral("tempo.xml");
    } else {
        // Start the very file that was checked, not whatever "Tamsilo.exe" a search finds.
        const QString sibling = platform::ExeDir() + QStringLiteral("Tamsilo.exe");
        if (!platform::FileExists(sibling))
            return {};
        reply = GetTempDirectory() + QStringLiteral("tempo.xml");
        // A reply left from an earlier call (one that failed, or came after we had looked) must
        // not pass for this caller's.
        QFile::remove(reply);
        if (Desktop().ShellOpen(sibling, QuoteArgument(number), QString(),
                                platform::ShowMode::Hidden) > 32)
            WaitForSiblingReply(reply);
    }

    TXMLDocument doc;
    doc.SetActive(true);
    if (!platform::FileExists(reply))
        return {};
    doc.LoadFromFile(reply);
    const TXMLNode root = doc.DocumentElement();

    QString result = QStringLiteral("Telefonummer: ") + number;
    const QString score = root.Child(QStringLiteral("score")).Text();
    if (!score.isEmpty()) {
        const int digit = platform::StrToInt(score.left(1));
        if (digit >= 1 && digit <= 9)
            result += QStringLiteral(" SCORE: ") + score + BandOf(digit);
    }

    // The score names the picture file: it must not lead out of the picture folder.
    if (!score.isEmpty() && !score.contains(u'/') && !score.contains(u'\\') &&
        !score.contains(QChar(0))) {
        const QString picture =
            platform::ExeDir() + QStringLiteral("pic/app_") + score + QStringLiteral(".jpg");
        if (platform::FileExists(picture))
            Image1->LoadJpeg(picture);
    }

    const QString location = root.Child(QStringLiteral("location")).Text();
    const QString country = root.Child(QStringLiteral("country")).Text();
    const TXMLNode caller =
        root.Child(QStringLiteral("callerTypes")).Child(QStringLiteral("caller"));
    const QString name = caller.Child(QStringLiteral("name")).Text();
    const QString isCompany = caller.Child(QStringLiteral("isCompany")).Text();
    if (!location.isEmpty())
        result += CRLF + QStringLiteral(" Ort: ") + location;
    if (!country.isEmpty())
        result += QStringLiteral(" Land: ") + country;
    if (!name.isEmpty())
        result += QStringLiteral(" Anrufer Name: ") + name;
    if (!isCompany.isEmpty())
        result += QStringLiteral(" Firma: ") +
                  (isCompany.startsWith(u'0') ? QStringLiteral("Nein") : QStringLiteral("Ja"));

    QFile::remove(reply);
    return result;
}
