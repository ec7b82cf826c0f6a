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

namespace {

using Response = MiniHttpServer::Response;

const QString Number = QStringLiteral("0301234567");
const QString ApiKey = QStringLiteral("k3y9q8w7e6");

QByteArray reply(const QByteArray &inner) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<tellows>" + inner + "</tellows>\n";
}

class CallerRatingTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ca = std::make_unique<TestCa>(); }
    static void TearDownTestSuite() { ca.reset(); }

    void SetUp() override {
        ASSERT_TRUE(ca->Ok()) << ca->Error().toStdString();
        server.SetTls(ca->ServerCertPath(), ca->ServerKeyPath());
        server.RoutePrefix("/basic/num/", [this](const MiniHttpServer::Request &) {
            QMutexLocker lock(&mutex);
            return answer;
        });
        ASSERT_TRUE(server.Listen()) << server.ErrorString().toStdString();
        config.ssl_dll = true;
        config.tellows_host = QStringLiteral("127.0.0.1:%1").arg(server.Port());
        config.tellows_partner = QStringLiteral("abcde");
        config.tellows_apikey = ApiKey;
        form.config = config;
        // Pictures told apart by their width: app_N.jpg is (10 + N) pixels wide.
        for (int n : {0, 1, 4, 5, 7, 8, 9, 10})
            picture(n);
    }

    void answerWith(const Response &r) {
        QMutexLocker lock(&mutex);
        answer = r;
    }
    void picture(int n) {
        QImage image(10 + n, 20, QImage::Format_RGB32);
        image.fill(Qt::darkGreen);
        exe.write(QStringLiteral("pic/app_%1.jpg").arg(n), {});
        ASSERT_TRUE(image.save(exe.file(QStringLiteral("pic/app_%1.jpg").arg(n)), "JPEG"));
    }
    int pictureWidth() const {
        return form.Image1->HasPicture() ? form.Image1->Original().width() : -1;
    }
    QString shownPicture() const {
        return hub.pictures.isEmpty() ? QString() : hub.pictures.last();
    }
    QString replyFile() const { return tmp.filePath("tempo.xml"); }
    void writeReplyFile(const QByteArray &bytes) {
        QFile f(replyFile());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    QByteArray readReplyFile() const {
        QFile f(replyFile());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    void ring() {
        form.Guard([&] {
            form.HandleCallEvent({"14.12.25 10:00:00", "RING", "0", Number, "5551234", "SIP0"});
        });
    }

    static std::unique_ptr<TestCa> ca;
    ScopedCaTrust trust{*ca};
    TempExeDir exe;
    QTemporaryDir tmp;
    ScopedEnv tmpdir{"TMPDIR", QFile::encodeName(tmp.path())};
    MiniHttpServer server;
    QMutex mutex;
    Response answer = Response::Text(reply("<score>5</score>"), "application/xml");
    RecordingDesktop desktop;
    RecordingHub hub;
    Configuration config;
    TimeLimits limits;
    platform::TFolders folders{exe.path() + u'/', exe.path(), tmp.path() + u'/'};
    CallerRating rating{config, limits, folders, desktop, hub};
    TProgram program{desktop};
    TForm1 &form = program.Form();
};
std::unique_ptr<TestCa> CallerRatingTest::ca;

struct RatingCase {
    const char *name;
    QByteArray inner;
    QString expected; // after "Telefonummer: " and the number
    int picture;      // the N of app_N.jpg shown, -1 for none
};

class RatingReplies : public ::testing::TestWithParam<RatingCase> {
protected:
    TempExeDir exe;
};

TEST_P(RatingReplies, TextAndPicture) {
    const RatingCase &c = GetParam();
    for (int n : {0, 1, 4, 5, 7, 8, 9, 10})
        exe.write(QStringLiteral("pic/app_%1.jpg").arg(n), "jpeg");
    const CallerRatingInfo info = ParseCallerRatingReply(reply(c.inner), "tempo.xml");
    EXPECT_EQ(CallerRatingText(Number, info),
              QStringLiteral("Telefonummer: ") + Number + c.expected);
    EXPECT_EQ(CallerRatingPicture(exe.path() + u'/', info.score),
              c.picture < 0 ? QString()
                            : exe.file(QStringLiteral("pic/app_%1.jpg").arg(c.picture)));
}

TEST(RatingPicture, ScoreCannotLeadOutOfThePictureFolder) {
    TempExeDir exe;
    exe.write("pic/app_../x.jpg", "jpeg");
    exe.write("x.jpg", "jpeg");
    for (const QString &score :
         {QStringLiteral("../x"), QStringLiteral("..\\x"), QStringLiteral("1") + QChar(0)})
        EXPECT_EQ(CallerRatingPicture(exe.path() + u'/', score), QString()) << score.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Replies, RatingReplies,
    ::testing::Values(
        RatingCase{"Score0", "<score>0</score>", "", 0},
        RatingCase{"Score1", "<score>1</score>", " SCORE: 1 seriös", 1},
        RatingCase{"Score4", "<score>4</score>", " SCORE: 4 seriös", 4},
        RatingCase{"Score5", "<score>5</score>", " SCORE: 5 neutral", 5},
        RatingCase{"Score7", "<score>7</score>", " SCORE: 7 neutral", 7},
        RatingCase{"Score8", "<score>8</score>", " SCORE: 8 unseriös", 8},
        RatingCase{"Score9", "<score>9</score>", " SCORE: 9 unseriös", 9},
        RatingCase{"Score10", "<score>10</score>", " SCORE: 10 seriös", 10},
        RatingCase{"ScoreWithoutPicture", "<score>6</score>", " SCORE: 6 neutral", -1},
        RatingCase{"EmptyScore", "<score></score><location>Bonn</location>", "\r\n Ort: Bonn", -1},
        RatingCase{"NoElements", "", "", -1},
        RatingCase{"LocationAndCompany0",
                   "<score>7</score><location>Berlin</location>"
                   "<callerTypes><caller><isCompany>0</isCompany></caller></callerTypes>",
                   " SCORE: 7 neutral\r\n Ort: Berlin Firma: Nein", 7},
        RatingCase{"Everything",
                   "<score>8</score><location>München</location><country>Deutschland</country>"
                   "<callerTypes><caller><name>Muster &amp; Co</name><isCompany>1</isCompany>"
                   "</caller></callerTypes>",
                   " SCORE: 8 unseriös\r\n Ort: München Land: Deutschland Anrufer Name: "
                   "Muster & Co Firma: Ja",
                   8},
        RatingCase{"CountryWithoutLocation", "<score>4</score><country>Österreich</country>",
                   " SCORE: 4 seriös Land: Österreich", 4},
        RatingCase{"CompanyOtherText",
                   "<callerTypes><caller><isCompany>yes</isCompany></caller></callerTypes>",
                   " Firma: Ja", -1},
        RatingCase{"CompanyZeroPrefix",
                   "<callerTypes><caller><isCompany>00</isCompany></caller></callerTypes>",
                   " Firma: Nein", -1},
        RatingCase{"EmptyCallerTypes", "<score>5</score><callerTypes/>", " SCORE: 5 neutral", 5}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(CallerRatingTest, FetchedReplyIsReadShownAndRemoved) {
    answerWith(Response::Text(reply("<score>7</score><location>Berlin</location>"),
                              "application/xml; charset=utf-8"));
    EXPECT_EQ(rating.Lookup(Number),
              QStringLiteral("Telefonummer: ") + Number + " SCORE: 7 neutral\r\n Ort: Berlin");
    EXPECT_EQ(shownPicture(), exe.file("pic/app_7.jpg"));
    EXPECT_FALSE(QFile::exists(replyFile()));
}

TEST_F(CallerRatingTest, RequestCarriesNumberPartnerAndKeyInOrder) {
    rating.Lookup(Number);
    rating.Lookup(QStringLiteral("+49 30/1"));
    rating.Lookup(QStringLiteral(".."));
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 3);
    EXPECT_EQ(requests[0].target,
              QByteArray("/basic/num/0301234567?xml=1&partner=abcde&apikey=k3y9q8w7e6"));
    EXPECT_EQ(requests[1].path, QByteArray("/basic/num/%2B49%2030%2F1"));
    EXPECT_EQ(requests[2].path, QByteArray("/basic/num/%2E%2E"));
}

TEST_F(CallerRatingTest, NoWayToFetchTouchesNothing) {
    config.ssl_dll = false;
    writeReplyFile(reply("<score>9</score>"));
    const QDateTime before = QFileInfo(replyFile()).lastModified();
    EXPECT_EQ(rating.Lookup(Number), QString());
    EXPECT_EQ(readReplyFile(), reply("<score>9</score>"));
    EXPECT_EQ(QFileInfo(replyFile()).lastModified(), before);
    EXPECT_EQ(server.RequestCount(), 0);
    EXPECT_TRUE(desktop.opens.isEmpty());
    EXPECT_TRUE(desktop.starts.isEmpty());
    EXPECT_TRUE(hub.pictures.isEmpty());
}

TEST_F(CallerRatingTest, SiblingProgramIsStartedByItsFullPath) {
    config.ssl_dll = false;
    limits.siblingReplyWaitMs = 300;
    exe.write("Tamsilo.exe", "#!/bin/sh\n");
    // A reply left from an earlier call is no answer for this one, and the sibling writes none.
    writeReplyFile(reply("<score>9</score>"));
    EXPECT_EQ(rating.Lookup(Number), QString());
    EXPECT_FALSE(QFile::exists(replyFile()));
    ASSERT_EQ(desktop.opens.size(), 1);
    EXPECT_EQ(desktop.opens[0].file, exe.file("Tamsilo.exe"));
    EXPECT_EQ(desktop.opens[0].params, QStringLiteral("\"0301234567\""));
    EXPECT_EQ(desktop.opens[0].workDir, QString());
    EXPECT_EQ(desktop.opens[0].show, platform::ShowMode::Hidden);

    // Its reply comes a moment after the start: waited for, read and removed; the number stays
    // one argument.
    QTimer::singleShot(100, &form, [&] { writeReplyFile(reply("<score>1</score>")); });
    EXPECT_EQ(rating.Lookup(QStringLiteral("12\" 34\\")),
              QStringLiteral("Telefonummer: 12\" 34\\ SCORE: 1 seriös"));
    EXPECT_EQ(desktop.opens[1].params, QStringLiteral("\"12\\\" 34\\\\\""));
    EXPECT_FALSE(QFile::exists(replyFile()));
    EXPECT_EQ(server.RequestCount(), 0);

    // It could not be started: nothing to wait for.
    desktop.shellOpenResult = 2;
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(rating.Lookup(Number), QString());
    EXPECT_LT(timer.elapsed(), 250);
}

TEST_F(CallerRatingTest, SiblingProgramOthersCanChangeIsNotStarted) {
    config.ssl_dll = false;
    limits.siblingReplyWaitMs = 300;
    exe.write("Tamsilo.exe", "#!/bin/sh\n");
    QFile program(exe.file("Tamsilo.exe"));
    ASSERT_TRUE(program.setPermissions(program.permissions() | QFile::WriteOther));
    writeReplyFile(reply("<score>9</score>"));
    EXPECT_EQ(rating.Lookup(Number), QString());
    EXPECT_TRUE(desktop.opens.isEmpty());
    EXPECT_EQ(readReplyFile(), reply("<score>9</score>")); // as if there were no sibling
}

TEST_F(CallerRatingTest, BadRepliesCostOnlyTheRatingAndKeepTheReplyFile) {
    struct Case {
        const char *what;
        Response response;
        QByteArray fileAfter; // empty: the old file stays
    };
    const QByteArray html = "<html><body><h1>Service Unavailable</h1></body>";
    for (const Case &c :
         {Case{"error status", Response::Status(404, "Not Found"), {}},
          Case{"not XML", Response::Text(html, "text/html"), html},
          Case{"score not a digit", Response::Text(reply("<score>x</score>")),
               reply("<score>x</score>")},
          Case{"score holds elements", Response::Text(reply("<score><a>1</a></score>")),
               reply("<score><a>1</a></score>")}}) {
        SCOPED_TRACE(c.what);
        writeReplyFile("<alt/>");
        desktop.errors.clear();
        desktop.balloons.clear();
        form.Memo1->clear();
        answerWith(c.response);
        ring();
        ASSERT_EQ(desktop.errors.size(), 1);
        EXPECT_FALSE(desktop.errors[0].contains(ApiKey)) << desktop.errors[0].toStdString();
        // The call itself is not lost: entry, log line and balloon, without a rating part.
        ASSERT_EQ(desktop.balloons.size(), 1);
        EXPECT_EQ(desktop.balloons[0].text, " Ruft an für: 5551234\n\n");
        EXPECT_FALSE(form.Memo1->toPlainText().contains("Telefonummer"));
        EXPECT_TRUE(exe.read("fritzcalls.txt").endsWith(" 0301234567 an: 5551234\r\n"));
        EXPECT_EQ(readReplyFile(), c.fileAfter.isEmpty() ? QByteArray("<alt/>") : c.fileAfter);
    }
}

TEST_F(CallerRatingTest, UntrustedServerIsAnErrorWithoutTheKey) {
    TestCa stranger;
    ASSERT_TRUE(stranger.Ok());
    ScopedCaTrust other(stranger);
    try {
        rating.Lookup(Number);
        ADD_FAILURE() << "no error";
    } catch (const EHttpError &e) {
        EXPECT_FALSE(e.Message().contains(ApiKey));
        EXPECT_FALSE(e.Message().contains("abcde"));
    }
}

TEST_F(CallerRatingTest, SuccessfulRingShowsTheRating) {
    answerWith(Response::Text(reply("<score>8</score><location>Köln</location>")));
    ring();
    EXPECT_TRUE(desktop.errors.isEmpty()) << desktop.errors.join(' ').toStdString();
    EXPECT_TRUE(form.Memo1->toPlainText().contains(QStringLiteral("SCORE: 8 unseriös")));
    ASSERT_EQ(desktop.balloons.size(), 1);
    EXPECT_TRUE(desktop.balloons[0].text.contains(QStringLiteral("Ort: Köln")));
    EXPECT_FALSE(QFile::exists(replyFile()));
    EXPECT_EQ(pictureWidth(), 18);
}

} // namespace
