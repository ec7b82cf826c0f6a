// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later
// Data files are read only when they are regular files within their size limit, and nothing
// waits for one: a named pipe, a device or a socket at a data file's path fails at once, naming
// the file. Real pipes, sockets, links and files in a fresh folder.
#include "callmonitor/CallEvents.h"
#include "callmonitor/CallLog.h"
#include "callmonitor/CallerRating.h"
#include "callmonitor/PhoneBook.h"
#include "fakes/RecordingDesktop.h"
#include "fakes/RecordingHub.h"
#include "fakes/TempDir.h"
#include "platform/IniFile.h"
#include "platform/TextFile.h"
#include "support/Configuration.h"
#include "support/Xml.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <optional>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace platform;
using namespace support;
using namespace callmonitor;

namespace {

using Kind = platform::EDataFileError::TKind;

// The POSIX calls here want bytes, so the path goes through Qt's file name encoding. A pointer
// from constData() lives only as long as the array: MakeFifo uses it within the one call
// expression, while TSocketFile keeps the array in a variable.
QByteArray Native(const QString &path) {
    return QFile::encodeName(path);
}

bool MakeFifo(const QString &path) {
    return ::mkfifo(Native(path).constData(), 0600) == 0;
}

// A listening Unix socket at path, open for the test's life.
class TSocketFile {
public:
    // Does not throw when a step fails. It leaves FOk false, so a test must check Ok() before it
    // relies on the socket being there.
    explicit TSocketFile(const QString &path) {
        FFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        const QByteArray p = Native(path);
        // The name must leave room for a closing zero byte, which the zeroed struct supplies. With
        // Linux's 108-byte sun_path, a path of 107 bytes fits and one of 108 is refused.
        if (FFd < 0 || size_t(p.size()) >= sizeof a.sun_path)
            return;
        std::memcpy(a.sun_path, p.constData(), size_t(p.size()));
        // bind is what creates the file at path. Nothing accepts a connection, because the test
        // needs just the file's type.
        FOk = ::bind(FFd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 && ::listen(FFd, 1) == 0;
    }
    ~TSocketFile() {
        if (FFd >= 0)
            ::close(FFd);
    }
    bool Ok() const { return FOk; }

private:
    int FFd = -1;
    bool FOk = false;
};

// What fn throws as EDataFileError, and that it came at once.
std::optional<Kind> FailureOf(const std::function<void()> &fn, QString *message = nullptr) {
    // The time is checked only when EDataFileError arrives. Any other exception passes through and
    // fails the test in GoogleTest. The check does not end the function, so the caller still gets
    // the kind after a slow failure.
    QElapsedTimer clock;
    clock.start();
    try {
        fn();
    } catch (const platform::EDataFileError &e) {
        EXPECT_LT(clock.elapsed(), 1000);
        if (message)
            *message = e.Message();
        return e.GetKind();
    }
    // No value means that fn returned normally, so one comparison with a row's expected failure
    // covers both outcomes. The message is then left as it was.
    return std::nullopt;
}

} // namespace

// ---------------------------------------------------------------- the reader

struct TReadCase {
    const char *name;
    // Returns whether the preparation worked. The Socket row has none, since its socket must stay
    // open beyond such a call; calling the empty function would throw.
    std::function<bool(TTempExeDir &, const QString &)> make; // puts something at the path
    std::optional<Kind> failure;                              // none: read (or missing)
    QByteArray bytes;                                         // when read
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// TReadCase. Without it a failing row would be printed as raw bytes.
void PrintTo(const TReadCase &c, std::ostream *os) {
    *os << c.name;
}

class ReadRegularFileTable : public ::testing::TestWithParam<TReadCase> {
protected:
    TTempExeDir FDir;
};

TEST_P(ReadRegularFileTable, OnlyARegularFileWithinTheLimit) {
    const TReadCase &c = GetParam();
    const QString path = FDir.File("data");
    // Declared outside the branch so that the socket is still listening while the path is read.
    std::unique_ptr<TSocketFile> socket;
    // Wrapped in QByteArray because == on two char pointers compares addresses, not text.
    if (QByteArray(c.name) == "Socket") {
        socket = std::make_unique<TSocketFile>(path);
        ASSERT_TRUE(socket->Ok());
    } else {
        ASSERT_TRUE(c.make(FDir, path));
    }
    // Two kinds of nothing must stay apart: a missing file gives no value, an empty file gives a
    // value of zero bytes.
    std::optional<QByteArray> read;
    QString message;
    // The limit of 8 is what the rows are built around: "12345678" is read whole, "123456789"
    // fails as TooLarge.
    const std::optional<Kind> failure =
        FailureOf([&] { read = platform::ReadRegularFile(path, 8); }, &message);
    EXPECT_EQ(failure, c.failure) << message.toStdString();
    if (c.failure) {
        // Just the start is compared, since the reason after the colon depends on the kind of
        // failure.
        EXPECT_TRUE(message.startsWith(QStringLiteral("E/A-Fehler bei %1: ").arg(path)))
            << message.toStdString();
    } else if (QByteArray(c.name) == "Missing") {
        // A missing file is no failure: nothing is thrown and the result has no value.
        EXPECT_FALSE(read.has_value());
    } else {
        ASSERT_TRUE(read.has_value());
        EXPECT_EQ(*read, c.bytes);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, ReadRegularFileTable,
    ::testing::Values(
        TReadCase{"Regular",
                  [](TTempExeDir &d, const QString &) {
                      d.Write("data", "12345678");
                      return true;
                  },
                  std::nullopt, "12345678"},
        TReadCase{"Empty",
                  [](TTempExeDir &d, const QString &) {
                      d.Write("data", "");
                      return true;
                  },
                  std::nullopt, ""},
        TReadCase{"LinkToARegularFile",
                  [](TTempExeDir &d, const QString &p) {
                      // The link stands at the path being read and its target beside it, so "abc"
                      // can come back only if the link is followed.
                      d.Write("real", "abc");
                      return QFile::link(d.File("real"), p);
                  },
                  std::nullopt, "abc"},
        TReadCase{"Missing", [](TTempExeDir &, const QString &) { return true; }, std::nullopt, ""},
        TReadCase{"OverTheLimit",
                  [](TTempExeDir &d, const QString &) {
                      d.Write("data", "123456789");
                      return true;
                  },
                  Kind::TooLarge, ""},
        TReadCase{"NamedPipe", [](TTempExeDir &, const QString &p) { return MakeFifo(p); },
                  Kind::NotRegular, ""},
        TReadCase{"LinkToADevice",
                  [](TTempExeDir &, const QString &p) {
                      // This device delivers bytes without end. The expected kind is NotRegular
                      // and not TooLarge, so the type of the link's target has to decide before
                      // the size does.
                      return QFile::link(QStringLiteral("/dev/zero"), p);
                  },
                  Kind::NotRegular, ""},
        TReadCase{"Folder",
                  [](TTempExeDir &d, const QString &p) { return QDir(d.Path()).mkdir(p); },
                  Kind::NotRegular, ""},
        TReadCase{"Socket", nullptr, Kind::NotRegular, ""}),
    [](const auto &info) { return std::string(info.param.name); });

// The program's own state files: a link in their place is refused, and a file over the limit
// gives its first bytes and says it was cut.
TEST(ReadRegularFileOptions, RefusedLinkAndCutAtTheLimit) {
    TTempExeDir dir;
    dir.Write("real", "123456789");
    ASSERT_TRUE(QFile::link(dir.File("real"), dir.File("link")));
    QString message;
    // A refused link counts as Failed, not NotRegular, although its target is a regular file. The
    // limit of 100 is far above the nine bytes, so size cannot be the cause.
    EXPECT_EQ(
        FailureOf(
            [&] { platform::ReadRegularFile(dir.File("link"), 100, platform::TLinks::Refuse); },
            &message),
        Kind::Failed);
    // The reason is the system's own text for ELOOP, built here the same way so that the
    // comparison holds in any locale.
    EXPECT_EQ(message, QStringLiteral("E/A-Fehler bei %1: %2")
                           .arg(dir.File("link"), QString::fromLocal8Bit(std::strerror(ELOOP))));
    EXPECT_EQ(platform::ReadRegularFile(dir.File("link"), 100), "123456789"); // followed

    // Starts as true so that the check after the first read proves the call itself set it to
    // false.
    bool cut = true;
    EXPECT_EQ(platform::ReadRegularFile(dir.File("real"), 9, platform::TLinks::Refuse, &cut),
              "123456789");
    EXPECT_FALSE(cut);
    // Nine bytes under a limit of 4 give the first four and set cut, where the call without cut
    // throws TooLarge.
    EXPECT_EQ(platform::ReadRegularFile(dir.File("real"), 4, platform::TLinks::Refuse, &cut),
              "1234");
    EXPECT_TRUE(cut);
    // Without cut, the same file over the limit fails, as for every other data file.
    EXPECT_EQ(FailureOf([&] { platform::ReadRegularFile(dir.File("real"), 4); }), Kind::TooLarge);
    // Neither refusing links nor passing cut turns a missing file into a failure.
    EXPECT_EQ(platform::ReadRegularFile(dir.File("missing"), 4, platform::TLinks::Refuse, &cut),
              std::nullopt);
}

// ---------------------------------------------------------------- where data files are read

struct TReaderCase {
    const char *name;
    const char *file;
    // Gets no folder, so it must reach the file through the process-wide lookups. These have to
    // lead to the fixture's folder, or the message would not contain the expected path.
    std::function<void()> read;
};

void PrintTo(const TReaderCase &c, std::ostream *os) {
    *os << c.name;
}

class DataFileReaders : public ::testing::TestWithParam<TReaderCase> {
protected:
    TTempExeDir FDir;
};

// A named pipe at each path: without a writer, opening it to read would wait for one for good.
TEST_P(DataFileReaders, NamedPipeFailsAtOnceNamingTheFile) {
    const TReaderCase &c = GetParam();
    const QString path = FDir.File(QString::fromLatin1(c.file));
    ASSERT_TRUE(MakeFifo(path));
    QElapsedTimer clock;
    clock.start();
    // Catches the general Exception, not just EDataFileError: a reader may wrap the failure as
    // long as the message keeps the path and the reason.
    try {
        c.read();
        ADD_FAILURE() << "no failure";
    } catch (const Exception &e) {
        EXPECT_TRUE(e.Message().contains(path)) << e.what();
        EXPECT_TRUE(e.Message().contains(QStringLiteral("keine gewöhnliche Datei"))) << e.what();
    }
    EXPECT_LT(clock.elapsed(), 1000);
}

// The table is built before any fixture exists. The paths are therefore looked up inside the
// lambdas, which run once FDir is in place.
INSTANTIATE_TEST_SUITE_P(
    Readers, DataFileReaders,
    ::testing::Values(TReaderCase{"Configuration", "fritz_config.cfg",
                                  [] { ReadConfigurationFile(ConfigurationPath()); }},
                      TReaderCase{"CallLogSettings", "fritz_config.cfg",
                                  [] { ReadCallLogSettings(ConfigurationPath()); }},
                      TReaderCase{"PhoneBook", "fritz_telefon.cfg",
                                  [] {
                                      const TConfiguration config;
                                      const platform::TFolders folders =
                                          platform::TFolders::OfProcess();
                                      TPhoneBook(config, folders).Find(QStringLiteral("030123"));
                                  }},
                      TReaderCase{"TTrafficReply", "fritz_test.txt",
                                  [] {
                                      // The one row that goes through the current directory
                                      // instead of the program's folder.
                                      TXMLDocument doc;
                                      doc.LoadFromFile(platform::CurrentDir() +
                                                       QStringLiteral("/fritz_test.txt"));
                                  }},
                      TReaderCase{"CallLogLine", "fritzcalls.txt",
                                  [] {
                                      // This row writes. Opening a pipe for writing waits as well,
                                      // until somebody reads, so appending needs the same refusal.
                                      platform::AppendLine(
                                          CallLogFile(QString(), platform::ExeDir()),
                                          QStringLiteral("x"));
                                  }}),
    [](const auto &info) { return std::string(info.param.name); });

// With a reader present, opening the pipe for writing would succeed and the line would vanish into
// it. Here the file type alone must stop the append.
TEST(DataFileWriters, PipeWithAReaderGetsNothing) {
    TTempExeDir dir;
    const QString path = dir.File("fritzcalls.txt");
    ASSERT_TRUE(MakeFifo(path));
    // O_NONBLOCK lets the reading end open although there is no writer yet.
    const int reader = ::open(Native(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    EXPECT_EQ(FailureOf([&] { platform::AppendLine(path, QStringLiteral("x")); }),
              Kind::NotRegular);
    char byte = 0;
    // Zero means an empty pipe with no writer. A written byte would give 1, and a writer still
    // holding the pipe open would give -1.
    EXPECT_EQ(::read(reader, &byte, 1), 0) << "nothing went into the pipe";
    ::close(reader);
    // The same file as a regular one is written as before.
    ASSERT_TRUE(QFile::remove(path));
    platform::AppendLine(path, QStringLiteral("x"));
    EXPECT_EQ(dir.Read("fritzcalls.txt"), "x\r\n");
}

// ---------------------------------------------------------------- the phone book's size

TEST(PhoneBookSize, BoundedWhereItIsRead) {
    TTempExeDir dir;
    const TConfiguration config;
    const platform::TFolders folders = dir.Folders();
    // Built before the file is written and used for both lookups, so each lookup has to read the
    // file as it is at that moment.
    const TPhoneBook book(config, folders);
    const QString path = dir.File("fritz_telefon.cfg");
    // Exactly at the limit: the entry at its end is found.
    QByteArray text = "[NUMMNERN]\n";
    // The heading takes 11 bytes and the entry 16, so the padding is the limit less 27 and the sum
    // lands exactly on the limit. A change to the entry's length must change the 16 too.
    text += QByteArray(TPhoneBook::MaxFileBytes - text.size() - 16, '\n');
    text += "030123=Oma Erna\n";
    ASSERT_EQ(text.size(), TPhoneBook::MaxFileBytes);
    dir.Write("fritz_telefon.cfg", text);
    EXPECT_EQ(book.Lookup(QStringLiteral("030123")), QStringLiteral("Oma Erna"));
    // One byte more and the file is not read, whatever it holds.
    text.prepend('\n');
    // The entry is still intact at the end, so a lookup that read the file regardless would find
    // the name and throw nothing.
    dir.Write("fritz_telefon.cfg", text);
    QString message;
    EXPECT_EQ(FailureOf([&] { book.Lookup(QStringLiteral("030123")); }, &message), Kind::TooLarge);
    // The number in the message is the limit, not the size of the file.
    EXPECT_EQ(message, QStringLiteral("E/A-Fehler bei %1: größer als %2 Bytes")
                           .arg(path)
                           .arg(TPhoneBook::MaxFileBytes));
}

// ---------------------------------------------------------------- a call with such a phone book

class UnreadablePhoneBook : public ::testing::Test {
protected:
    // The order of these members matters: they are constructed from top to bottom, and the later
    // ones are handed the earlier ones.
    TTempExeDir FDir;
    TRecordingDesktop FDesktop;
    TRecordingHub FHub;
    TConfiguration FConfig;
    TTimeLimits FLimits;
    platform::TFolders FFolders = FDir.Folders();
    TPhoneBook FPhoneBook{FConfig, FFolders};
    TCallerRating FRating{FConfig, FLimits, FFolders, FDesktop, FHub};
    TCallLog FCallLog{FFolders, FDesktop, FHub};
    TCallEvents FCalls{FHub, FPhoneBook, FRating, FCallLog};
};

// A phone book that cannot be read costs a call only its name: it still gets its entry, its
// call-log line and its balloon, and the failure's box comes after them.
TEST_F(UnreadablePhoneBook, CallsAreStillShownAndLogged) {
    // The pipe appears after the phone book object was built, so it is first met when a call looks
    // up its number.
    ASSERT_TRUE(MakeFifo(FDir.File("fritz_telefon.cfg")));
    // In a RING line the caller comes before the called number. In the CALL line below, the own
    // number 888 comes first and the dialled one second.
    FCalls.HandleLine("t1;RING;0;030123;888;SIP0;\r\n");
    FCalls.HandleLine("t2;CALL;1;0;888;030123;SIP0;\r\n");
    const QString error = QStringLiteral("E/A-Fehler bei %1: keine gewöhnliche Datei")
                              .arg(FDir.File("fritz_telefon.cfg"));
    // Each call brings its own error, placed after its entry and balloon. Where the name would
    // stand there is nothing, as at the end of the outgoing call's balloon.
    const QStringList expected = {"entry:\r\nRufnummer: 030123 Ruft an für: 888\r\n\r\n",
                                  "balloon: Rufnummer: 030123",
                                  "error:" + error,
                                  "entry:Zeit: t2\r\nAusgehender Anruf: 030123 ",
                                  "balloon:Ausgehender Anruf: ",
                                  "error:" + error};
    EXPECT_EQ(FHub.events, expected);
    // Only the incoming call is logged. The two spaces before the number enclose the missing name.
    EXPECT_EQ(FDir.Read("fritzcalls.txt"), "t1  Anruf von:  030123 an: 888\r\n");
}
