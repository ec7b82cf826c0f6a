// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later
// Caller rating: the result text by score band and reply elements and the picture (from reply
// files), the request to the rating service (a local HTTPS server with a test CA), the reply
// file's life, the sibling program and the error paths through the call-event handling.
#include "app/Program.h"
#include "app/TForm1.h"
#include "app/TImage.h"
#include "callmonitor/CallerRating.h"
#include "fakes/RecordingDesktop.h"
#include "fakes/RecordingHub.h"
#include "fakes/ScopedEnv.h"
#include "fakes/TempDir.h"
#include "fakes/TestCa.h"
#include "platform/Errors.h"
#include "tools/common/MiniHttpServer.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMutex>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

using namespace platform;
using namespace support;
using namespace callmonitor;
using namespace app;

namespace {

using Response = TMiniHttpServer::TResponse;

const QString Number = QStringLiteral("0301234567");
const QString ApiKey = QStringLiteral("k3y9q8w7e6");

// Wraps the given elements in the declaration and root element of a service reply, so that the
// tests spell out only what differs. The text goes in unescaped, which lets a case pass broken or
// nested content.
QByteArray Reply(const QByteArray &inner) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<tellows>" + inner + "</tellows>\n";
}

// Offers two ways into the rating. FRating.Lookup is called directly and works with FConfig and
// FLimits; Ring sends a whole call event through FForm, which uses FSettings. A test that changes
// FConfig and also rings must therefore copy it to FSettings.config. Both ways reach the same
// local server and the same reply file.
class CallerRatingTest : public ::testing::Test {
protected:
    // The CA is made once for the suite and must exist before any fixture object does, because the
    // FTrust member dereferences it during construction.
    static void SetUpTestSuite() { ca = std::make_unique<TTestCa>(); }
    static void TearDownTestSuite() { ca.reset(); }

    void SetUp() override {
        ASSERT_TRUE(ca->Ok()) << ca->Error().toStdString();
        FServer.SetTls(ca->ServerCertPath(), ca->ServerKeyPath());
        FServer.RoutePrefix("/basic/num/", [this](const TMiniHttpServer::TRequest &) {
            // The lock lets the handler copy the answer while a test may be replacing it through
            // AnswerWith.
            QMutexLocker lock(&FMutex);
            return FAnswer;
        });
        ASSERT_TRUE(FServer.Listen()) << FServer.ErrorString().toStdString();
        FConfig.ssl_dll = true;
        // The port is known only after Listen has succeeded, so the host can't be set any earlier.
        FConfig.tellows_host = QStringLiteral("127.0.0.1:%1").arg(FServer.Port());
        FConfig.tellows_partner = QStringLiteral("abcde");
        FConfig.tellows_apikey = ApiKey;
        // Copied last, when every field is filled in, so that calls made through the form see the
        // same service as FRating.
        FSettings.config = FConfig;
        // Pictures told apart by their width: app_N.jpg is (10 + N) pixels wide.
        for (int n : {0, 1, 4, 5, 7, 8, 9, 10})
            Picture(n);
    }

    void AnswerWith(const Response &r) {
        QMutexLocker lock(&FMutex);
        FAnswer = r;
    }
    // Width is what identifies a picture, since it survives JPEG compression exactly while colours
    // may not. The empty Write comes first so that the path already exists when QImage saves to
    // it, as QImage creates no folders.
    void Picture(int n) {
        QImage image(10 + n, 20, QImage::Format_RGB32);
        image.fill(Qt::darkGreen);
        FExe.Write(QStringLiteral("pic/app_%1.jpg").arg(n), {});
        ASSERT_TRUE(image.save(FExe.File(QStringLiteral("pic/app_%1.jpg").arg(n)), "JPEG"));
    }
    // Gives the width of the picture the form shows, or -1 for none: score 8 gives 18.
    // ShownPicture looks at the other way in, the path that FRating handed to the hub.
    int PictureWidth() const {
        return FForm.Image1->HasPicture() ? FForm.Image1->Original().width() : -1;
    }
    QString ShownPicture() const {
        return FHub.pictures.isEmpty() ? QString() : FHub.pictures.last();
    }
    // This is the file through which a reply travels, whether fetched by HTTPS or written by the
    // sibling program. FFolders and TMPDIR both point to its folder, so FRating and the form meet
    // at the same path.
    QString ReplyFile() const { return FTmp.filePath("tempo.xml"); }
    void WriteReplyFile(const QByteArray &bytes) {
        QFile f(ReplyFile());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // The marker keeps a missing file apart from an empty one, which would also read as no bytes.
    QByteArray ReadReplyFile() const {
        QFile f(ReplyFile());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    // Guard turns an exception from the call handling into an entry in FDesktop.errors, so a
    // failing rating can be checked there. In the event, the fourth field is the caller's number
    // and the fifth the number called.
    void Ring(const QString &number = Number) {
        FForm.Guard([&] {
            FForm.HandleCallEvent({"14.12.25 10:00:00", "RING", "0", number, "5551234", "SIP0"});
        });
    }

    static std::unique_ptr<TTestCa> ca;
    TScopedCaTrust FTrust{*ca};
    TTempExeDir FExe;
    QTemporaryDir FTmp;
    // The members depend on their order from here on: the variable needs the path of FTmp, and
    // FProgram, further down, must be built when TMPDIR is already set.
    TScopedEnv FTmpdir{"TMPDIR", QFile::encodeName(FTmp.path())};
    TMiniHttpServer FServer;
    QMutex FMutex;
    // The default answer is a valid rating with score 5, so a test that sets no answer gets
    // "neutral" and a picture 15 pixels wide.
    Response FAnswer = Response::Text(Reply("<score>5</score>"), "application/xml");
    TRecordingDesktop FDesktop;
    TRecordingHub FHub;
    TConfiguration FConfig;
    TTimeLimits FLimits;
    platform::TFolders FFolders{FExe.Path() + u'/', FExe.Path(), FTmp.path() + u'/'};
    // Declared after the five objects it is given, so they are built before it and destroyed after
    // it.
    TCallerRating FRating{FConfig, FLimits, FFolders, FDesktop, FHub};
    TProgram FProgram{FDesktop};
    TForm1 &FForm = FProgram.Form();
    TProgramSettings &FSettings = FProgram.Settings();
};
std::unique_ptr<TTestCa> CallerRatingTest::ca;

// One reply and what must come of it. The expected text leaves out the part common to all cases,
// so an empty string means that nothing follows the number.
struct TRatingCase {
    const char *name;
    QByteArray inner;
    QString expected; // after "Telefonummer: " and the number
    int picture;      // the N of app_N.jpg shown, -1 for none
};

class RatingReplies : public ::testing::TestWithParam<TRatingCase> {
protected:
    TTempExeDir FExe;
};

// Checks parsing, text and picture choice as plain functions, without server or form. The picture
// files hold no real image, so the choice has to work without decoding them.
TEST_P(RatingReplies, TextAndPicture) {
    const TRatingCase &c = GetParam();
    for (int n : {0, 1, 4, 5, 7, 8, 9, 10})
        FExe.Write(QStringLiteral("pic/app_%1.jpg").arg(n), "jpeg");
    const TCallerRatingInfo info = ParseCallerRatingReply(Reply(c.inner), "tempo.xml");
    EXPECT_EQ(CallerRatingText(Number, info),
              QStringLiteral("Telefonummer: ") + Number + c.expected);
    // Score 6 has no file among those written above, so it yields an empty path although its text
    // is complete.
    EXPECT_EQ(CallerRatingPicture(FExe.Path() + u'/', info.score),
              c.picture < 0 ? QString()
                            : FExe.File(QStringLiteral("pic/app_%1.jpg").arg(c.picture)));
}

TEST(RatingPicture, ScoreCannotLeadOutOfThePictureFolder) {
    TTempExeDir exe;
    // Both files are bait. The first makes "app_" plus "../x" plus ".jpg" a path that really
    // exists, so an empty result must come from rejecting the score and not from a missing file.
    exe.Write("pic/app_../x.jpg", "jpeg");
    exe.Write("x.jpg", "jpeg");
    for (const QString &score :
         {QStringLiteral("../x"), QStringLiteral("..\\x"), QStringLiteral("1") + QChar(0)})
        EXPECT_EQ(CallerRatingPicture(exe.Path() + u'/', score), QString()) << score.toStdString();
}

// Scores 1 and 4 read as seriös, 5 to 7 as neutral, 8 and 9 as unseriös; 0 has a picture but no
// text. A location starts a new line, while a country alone stays on the first. The company flag
// is Nein for "0" and "00" and Ja for other text such as "yes". The lambda names each run after
// its case.
INSTANTIATE_TEST_SUITE_P(
    Replies, RatingReplies,
    ::testing::Values(
        TRatingCase{"Score0", "<score>0</score>", "", 0},
        TRatingCase{"Score1", "<score>1</score>", " SCORE: 1 seriös", 1},
        TRatingCase{"Score4", "<score>4</score>", " SCORE: 4 seriös", 4},
        TRatingCase{"Score5", "<score>5</score>", " SCORE: 5 neutral", 5},
        TRatingCase{"Score7", "<score>7</score>", " SCORE: 7 neutral", 7},
        TRatingCase{"Score8", "<score>8</score>", " SCORE: 8 unseriös", 8},
        TRatingCase{"Score9", "<score>9</score>", " SCORE: 9 unseriös", 9},
        TRatingCase{"Score10", "<score>10</score>", " SCORE: 10 seriös", 10},
        TRatingCase{"ScoreWithoutPicture", "<score>6</score>", " SCORE: 6 neutral", -1},
        TRatingCase{"EmptyScore", "<score></score><location>Bonn</location>", "\r\n Ort: Bonn", -1},
        TRatingCase{"NoElements", "", "", -1},
        TRatingCase{"LocationAndCompany0",
                    "<score>7</score><location>Berlin</location>"
                    "<callerTypes><caller><isCompany>0</isCompany></caller></callerTypes>",
                    " SCORE: 7 neutral\r\n Ort: Berlin Firma: Nein", 7},
        TRatingCase{"Everything",
                    "<score>8</score><location>München</location><country>Deutschland</country>"
                    "<callerTypes><caller><name>Muster &amp; Co</name><isCompany>1</isCompany>"
                    "</caller></callerTypes>",
                    " SCORE: 8 unseriös\r\n Ort: München Land: Deutschland Anrufer Name: "
                    "Muster & Co Firma: Ja",
                    8},
        TRatingCase{"CountryWithoutLocation", "<score>4</score><country>Österreich</country>",
                    " SCORE: 4 seriös Land: Österreich", 4},
        TRatingCase{"CompanyOtherText",
                    "<callerTypes><caller><isCompany>yes</isCompany></caller></callerTypes>",
                    " Firma: Ja", -1},
        TRatingCase{"CompanyZeroPrefix",
                    "<callerTypes><caller><isCompany>00</isCompany></caller></callerTypes>",
                    " Firma: Nein", -1},
        TRatingCase{"EmptyCallerTypes", "<score>5</score><callerTypes/>", " SCORE: 5 neutral", 5}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(CallerRatingTest, FetchedReplyIsReadShownAndRemoved) {
    AnswerWith(Response::Text(Reply("<score>7</score><location>Berlin</location>"),
                              "application/xml; charset=utf-8"));
    EXPECT_EQ(FRating.Lookup(Number),
              QStringLiteral("Telefonummer: ") + Number + " SCORE: 7 neutral\r\n Ort: Berlin");
    EXPECT_EQ(ShownPicture(), FExe.File("pic/app_7.jpg"));
    // A reply that was read successfully is removed, so it can't be taken for the answer to a
    // later number.
    EXPECT_FALSE(QFile::exists(ReplyFile()));
}

TEST_F(CallerRatingTest, RequestCarriesNumberPartnerAndKeyInOrder) {
    FRating.Lookup(Number);
    FRating.Lookup(QStringLiteral("+49 30/1"));
    // Sent unescaped, ".." would be a parent folder step in the URL and the request would leave
    // /basic/num/. The dots must therefore be escaped too, although they are ordinary characters
    // in a URL.
    FRating.Lookup(QStringLiteral(".."));
    const auto requests = FServer.Requests();
    ASSERT_EQ(requests.size(), 3);
    // target includes the query, so this fixes the order of the parameters; the checks below
    // compare only the path, where plus, blank and slash have to be escaped.
    EXPECT_EQ(requests[0].target,
              QByteArray("/basic/num/0301234567?xml=1&partner=abcde&apikey=k3y9q8w7e6"));
    EXPECT_EQ(requests[1].path, QByteArray("/basic/num/%2B49%2030%2F1"));
    EXPECT_EQ(requests[2].path, QByteArray("/basic/num/%2E%2E"));
}

TEST_F(CallerRatingTest, NoWayToFetchTouchesNothing) {
    // HTTPS is off and no sibling program has been written to the folder, so neither way is open.
    // The old reply must stay as it was: content and time are both compared, as rewriting the same
    // bytes would change only the time.
    FConfig.ssl_dll = false;
    WriteReplyFile(Reply("<score>9</score>"));
    const QDateTime before = QFileInfo(ReplyFile()).lastModified();
    EXPECT_EQ(FRating.Lookup(Number), QString());
    EXPECT_EQ(ReadReplyFile(), Reply("<score>9</score>"));
    EXPECT_EQ(QFileInfo(ReplyFile()).lastModified(), before);
    EXPECT_EQ(FServer.RequestCount(), 0);
    EXPECT_TRUE(FDesktop.opens.isEmpty());
    EXPECT_TRUE(FDesktop.starts.isEmpty());
    EXPECT_TRUE(FHub.pictures.isEmpty());
}

// Without its partner id or its API key the service can only refuse: it is not asked, by HTTPS
// or by the sibling program, and a ringing call has no rating and no box, exactly as when there
// is no way to fetch one. With both it is asked again.
TEST_F(CallerRatingTest, WithoutPartnerOrKeyTheServiceIsNotAsked) {
    // Bounds the wait for a sibling's reply in direct lookups, so a sibling started by mistake
    // costs little time before the checks fail.
    FLimits.sibling_reply_wait_ms = 300;
    FExe.Write("Tamsilo.exe", "#!/bin/sh\n");
    WriteReplyFile(Reply("<score>9</score>"));
    const QDateTime before = QFileInfo(ReplyFile()).lastModified();
    const struct {
        const char *name;
        QString partner;
        QString key;
    } cases[] = {{"no partner", {}, ApiKey}, {"no key", "abcde", {}}, {"neither", {}, {}}};
    for (const auto &c : cases) {
        // Three incomplete configurations, each tried both ways, make six rounds. The sibling
        // program is in place, so in the second way only the missing partner or key can be what
        // prevents its start.
        for (const bool tls : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (tls ? ", HTTPS" : ", sibling program"));
            FConfig.ssl_dll = tls;
            FConfig.tellows_partner = c.partner;
            FConfig.tellows_apikey = c.key;
            FSettings.config = FConfig;
            EXPECT_EQ(FRating.Lookup(Number), QString());
            // Cleared in each round, so that the count of one below belongs to this call alone.
            FDesktop.balloons.clear();
            Ring();
            ASSERT_EQ(FDesktop.balloons.size(), 1);
            EXPECT_EQ(FDesktop.balloons[0].text, " Ruft an für: 5551234\n\n");
        }
    }
    EXPECT_EQ(FServer.RequestCount(), 0);
    EXPECT_TRUE(FDesktop.errors.isEmpty()) << FDesktop.errors.join(' ').toStdString();
    EXPECT_TRUE(FDesktop.opens.isEmpty());
    EXPECT_FALSE(FForm.Memo1->toPlainText().contains("Telefonummer"));
    EXPECT_EQ(ReadReplyFile(), Reply("<score>9</score>"));
    EXPECT_EQ(QFileInfo(ReplyFile()).lastModified(), before);
    EXPECT_TRUE(FHub.pictures.isEmpty());
    EXPECT_EQ(PictureWidth(), -1);

    // Only Ring follows, so it is enough to complete the form's own settings; FConfig keeps the
    // values of the last round.
    FSettings.config.ssl_dll = true;
    FSettings.config.tellows_partner = QStringLiteral("abcde");
    FSettings.config.tellows_apikey = ApiKey;
    FDesktop.balloons.clear();
    Ring();
    // The count starts from the zero checked above, so exactly this call has reached the service.
    EXPECT_EQ(FServer.RequestCount(), 1);
    EXPECT_TRUE(FDesktop.errors.isEmpty()) << FDesktop.errors.join(' ').toStdString();
    ASSERT_EQ(FDesktop.balloons.size(), 1);
    EXPECT_TRUE(FDesktop.balloons[0].text.contains(QStringLiteral("SCORE: 5 neutral")));
    EXPECT_EQ(PictureWidth(), 15);
}

// A withheld number is not rated, over HTTPS or by the sibling program: the service could only
// answer that it knows no such number, and the call would end in an error box.
TEST_F(CallerRatingTest, AWithheldNumberIsNotRated) {
    FLimits.sibling_reply_wait_ms = 300;
    FExe.Write("Tamsilo.exe", "#!/bin/sh\n");
    // If a withheld number did get through, this answer would turn it into an error, which the
    // check on errors would then show.
    AnswerWith(Response::Status(404, "Not Found"));
    for (const bool tls : {true, false}) {
        SCOPED_TRACE(tls ? "HTTPS" : "sibling program");
        FConfig.ssl_dll = tls;
        FSettings.config = FConfig;
        for (const QString &number : {QString(), QStringLiteral(" ")})
            EXPECT_EQ(FRating.Lookup(number), QString());
        Ring(QString());
    }
    EXPECT_EQ(FServer.RequestCount(), 0);
    EXPECT_TRUE(FDesktop.opens.isEmpty());
    EXPECT_TRUE(FDesktop.errors.isEmpty()) << FDesktop.errors.join(' ').toStdString();
    // The last round left HTTPS off. The ring that follows does get the 404, which is why errors
    // are checked before it and only the request count after it.
    FSettings.config.ssl_dll = true;
    Ring();
    EXPECT_EQ(FServer.RequestCount(), 1); // a number is rated as before
}

TEST_F(CallerRatingTest, SiblingProgramIsStartedByItsFullPath) {
    FConfig.ssl_dll = false;
    FLimits.sibling_reply_wait_ms = 300;
    FExe.Write("Tamsilo.exe", "#!/bin/sh\n");
    // A reply left from an earlier call is no answer for this one, and the sibling writes none.
    WriteReplyFile(Reply("<score>9</score>"));
    // The lookup deletes the old reply before it starts the sibling, waits the 300 ms in vain and
    // returns nothing, not the old score of 9.
    EXPECT_EQ(FRating.Lookup(Number), QString());
    EXPECT_FALSE(QFile::exists(ReplyFile()));
    ASSERT_EQ(FDesktop.opens.size(), 1);
    EXPECT_EQ(FDesktop.opens[0].file, FExe.File("Tamsilo.exe"));
    // The number is passed in quotes, so a blank in it can't split it into two arguments.
    EXPECT_EQ(FDesktop.opens[0].params, QStringLiteral("\"0301234567\""));
    EXPECT_EQ(FDesktop.opens[0].work_dir, QString());
    EXPECT_EQ(FDesktop.opens[0].show, platform::TShowMode::Hidden);

    // Its reply comes a moment after the start: waited for, read and removed; the number stays
    // one argument.
    QTimer::singleShot(100, &FForm, [&] { WriteReplyFile(Reply("<score>1</score>")); });
    // The timer can fire only if the lookup keeps processing events while it waits. At 100 ms the
    // reply arrives well within the limit of 300.
    EXPECT_EQ(FRating.Lookup(QStringLiteral("12\" 34\\")),
              QStringLiteral("Telefonummer: 12\" 34\\ SCORE: 1 seriös"));
    // The inner quote gets a backslash, and the final backslash is doubled, as it would otherwise
    // escape the closing quote.
    EXPECT_EQ(FDesktop.opens[1].params, QStringLiteral("\"12\\\" 34\\\\\""));
    EXPECT_FALSE(QFile::exists(ReplyFile()));
    EXPECT_EQ(FServer.RequestCount(), 0);

    // It could not be started: nothing to wait for.
    FDesktop.shell_open_result = 2;
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(FRating.Lookup(Number), QString());
    // Staying under 250 ms proves that the 300 ms wait was skipped, as an empty result alone would
    // also come from waiting in vain.
    EXPECT_LT(timer.elapsed(), 250);
}

TEST_F(CallerRatingTest, SiblingProgramOthersCanChangeIsNotStarted) {
    FConfig.ssl_dll = false;
    FLimits.sibling_reply_wait_ms = 300;
    FExe.Write("Tamsilo.exe", "#!/bin/sh\n");
    QFile program(FExe.File("Tamsilo.exe"));
    // Everyone gets write permission on the program file, which is enough to rule it out. This is
    // decided before the old reply is deleted: unlike with a sibling that is started, the file is
    // still there afterwards.
    ASSERT_TRUE(program.setPermissions(program.permissions() | QFile::WriteOther));
    WriteReplyFile(Reply("<score>9</score>"));
    EXPECT_EQ(FRating.Lookup(Number), QString());
    EXPECT_TRUE(FDesktop.opens.isEmpty());
    EXPECT_EQ(ReadReplyFile(), Reply("<score>9</score>")); // as if there were no sibling
}

TEST_F(CallerRatingTest, BadRepliesCostOnlyTheRatingAndKeepTheReplyFile) {
    struct TCase {
        const char *what;
        Response response;
        QByteArray file_after; // empty: the old file stays
    };
    const QByteArray html = "<html><body><h1>Service Unavailable</h1></body>";
    // The cases fail at different stages. An error status is refused before anything is written,
    // so the old file stays; the other three bodies are stored first and fail on parsing or on the
    // score, so the file holds what the service sent.
    for (const TCase &c :
         {TCase{"error status", Response::Status(404, "Not Found"), {}},
          TCase{"not XML", Response::Text(html, "text/html"), html},
          TCase{"score not a digit", Response::Text(Reply("<score>x</score>")),
                Reply("<score>x</score>")},
          TCase{"score holds elements", Response::Text(Reply("<score><a>1</a></score>")),
                Reply("<score><a>1</a></score>")}}) {
        SCOPED_TRACE(c.what);
        // The service has just worked: its failure is news and gets its box.
        FDesktop.errors.clear();
        AnswerWith(Response::Text(Reply("<score>5</score>")));
        Ring();
        ASSERT_TRUE(FDesktop.errors.isEmpty()) << FDesktop.errors.join(' ').toStdString();
        // The successful ring has written a log line of its own and removed its reply file. The
        // log is therefore deleted and the old reply written only now, so that both checks below
        // see just the failing call.
        QFile::remove(FExe.File("fritzcalls.txt"));
        WriteReplyFile("<alt/>");
        FDesktop.errors.clear();
        FDesktop.balloons.clear();
        FForm.Memo1->clear();
        AnswerWith(c.response);
        Ring();
        // One failed rating gives one box, and its text must not show the API key, which is part
        // of the requested address.
        ASSERT_EQ(FDesktop.errors.size(), 1);
        EXPECT_FALSE(FDesktop.errors[0].contains(ApiKey)) << FDesktop.errors[0].toStdString();
        // The call itself is not lost: entry, log line and balloon, without a rating part.
        ASSERT_EQ(FDesktop.balloons.size(), 1);
        EXPECT_EQ(FDesktop.balloons[0].text, " Ruft an für: 5551234\n\n");
        EXPECT_FALSE(FForm.Memo1->toPlainText().contains("Telefonummer"));
        EXPECT_TRUE(FExe.Read("fritzcalls.txt").endsWith(" 0301234567 an: 5551234\r\n"));
        // For the 404 file_after is empty and stands for the old content; for the others it is the
        // body just received, byte for byte.
        EXPECT_EQ(ReadReplyFile(), c.file_after.isEmpty() ? QByteArray("<alt/>") : c.file_after);
    }
}

TEST_F(CallerRatingTest, UntrustedServerIsAnErrorWithoutTheKey) {
    TTestCa stranger;
    ASSERT_TRUE(stranger.Ok());
    // From here on the client trusts a different CA, while the server still presents the
    // certificate issued by the suite's own. The connection must fail on that before any reply is
    // read.
    TScopedCaTrust other(stranger);
    try {
        FRating.Lookup(Number);
        // Reached only if the lookup returns normally. An exception of another type isn't caught
        // below and fails the test as well.
        ADD_FAILURE() << "no error";
    } catch (const EHttpError &e) {
        EXPECT_FALSE(e.Message().contains(ApiKey));
        EXPECT_FALSE(e.Message().contains("abcde"));
    }
}

// Follows one rating through the whole form: the score text goes to the memo, the location to the
// balloon, and the picture for 8 is 18 pixels wide. The reply file must be gone, as after a direct
// lookup.
TEST_F(CallerRatingTest, SuccessfulRingShowsTheRating) {
    AnswerWith(Response::Text(Reply("<score>8</score><location>Köln</location>")));
    Ring();
    EXPECT_TRUE(FDesktop.errors.isEmpty()) << FDesktop.errors.join(' ').toStdString();
    EXPECT_TRUE(FForm.Memo1->toPlainText().contains(QStringLiteral("SCORE: 8 unseriös")));
    ASSERT_EQ(FDesktop.balloons.size(), 1);
    EXPECT_TRUE(FDesktop.balloons[0].text.contains(QStringLiteral("Ort: Köln")));
    EXPECT_FALSE(QFile::exists(ReplyFile()));
    EXPECT_EQ(PictureWidth(), 18);
}

} // namespace
