// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "fakes/TempDir.h"
#include "platform/Errors.h"
#include "platform/IniFile.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace platform;

// Runs INI handling from raw bytes to a saved file. TIniFile answers single lookups and
// whole-section lists from files written to a temporary folder. WithIniValue and WithoutIniKey
// take the file's bytes and return changed bytes without touching the disk. SaveIniFile then gets
// the path, the bytes that were read and the new bytes, so an edit has to start from Bytes() and
// carry that same copy through to the save. Lookup and edit must agree on names, blanks and
// quotes, which is why edited text is read back through TIniFile.
TEST(IniFile, FollowsThePrivateProfileRules) {
    TTempExeDir dir;
    // The layout sets traps: a byte order mark comes first, a section with its own IP stands
    // before the wanted one, and the wanted header has blanks inside its brackets. IP also appears
    // twice there, and the first one has to win.
    dir.Write("x.cfg",
              "\xEF\xBB\xBF"
              "; comment line\r\n"
              "[Other]\r\nIP=wrong\r\n"
              "[ main ]\r\n"
              "  IP  =  192.168.1.1  \r\n"
              "ip=second wins never\r\n"
              "empty=\r\n"
              "quoted=\"  spaced  \"\r\n"
              "single='x'\r\n"
              "umlaut=Müller\r\n"
              "long=" +
                  QByteArray(3000, 'a') +
                  "\r\n"
                  "dec=42\nhex=0x1F\ndollar=$10\nneg=-7\nbad=12a\nnothing=\nbig=99999999999\n");
    const platform::TIniFile ini(dir.File("x.cfg"));
    EXPECT_EQ(ini.ReadString("MAIN", "ip", "def"), "192.168.1.1");
    EXPECT_EQ(ini.ReadString("Main", "empty", "def"), ""); // present but empty: not the default
    EXPECT_EQ(ini.ReadString("MAIN", "missing", "def"), "def");
    EXPECT_EQ(ini.ReadString("NOSECTION", "ip", "def"), "def");
    // Blanks around a value are trimmed, but those inside its quotes stay: only the quotes go,
    // leaving two blanks on either side of the word.
    EXPECT_EQ(ini.ReadString("MAIN", "quoted", ""), "  spaced  ");
    EXPECT_EQ(ini.ReadString("MAIN", "single", ""), "x");
    EXPECT_EQ(ini.ReadString("MAIN", "umlaut", ""), QString::fromUtf8("Müller"));
    // A value is cut at 2047 characters, so the 3000 written come back shortened rather than
    // refused.
    EXPECT_EQ(ini.ReadString("MAIN", "long", "").size(), 2047);

    // Every lookup passes 1012 as its default, so 1012 in the table means that no number was
    // taken. Both 0x and $ mark hexadecimal: 0x1F gives 31 and $10 gives 16. For 12a the leading
    // 12 is not used, and 99999999999 does not fit a 32-bit int, so both give the default.
    struct TCase {
        const char *key;
        int value;
    } ints[] = {{"dec", 42},   {"hex", 31},       {"dollar", 16}, {"neg", -7},
                {"bad", 1012}, {"nothing", 1012}, {"big", 1012},  {"missing", 1012}};
    for (const TCase &c : ints)
        EXPECT_EQ(ini.ReadInteger("MAIN", c.key, 1012), c.value) << c.key;
}

TEST(IniFile, MissingFileGivesDefaults) {
    const platform::TIniFile ini("/nonexistent/fritz_config.cfg");
    EXPECT_EQ(ini.ReadString("MAIN", "IP", "fritz.box"), "fritz.box");
    EXPECT_EQ(ini.ReadInteger("MAIN", "port", 1012), 1012);
}

// A section that appears twice is read as one list in file order. A key's first value wins across
// both parts, so "Second Value" is dropped, and a line without an equals sign gives no entry.
TEST(IniFile, SectionValuesFollowTheSameRulesAsSingleLookups) {
    TTempExeDir dir;
    dir.Write("x.cfg", "\xEF\xBB\xBF[NUMMNERN]\r\n"
                       "  030 123456 = Oma Erna \r\n"
                       "no key here\r\n"
                       "\r\n"
                       "+49 171 5=\"Dr. Blank\"\r\n"
                       "[other]\r\n"
                       "0301=Other Section\r\n"
                       "[ nummnern ]\r\n" // the same section again, letter case aside
                       "030 123456=Second Value\r\n"
                       "Ärger=Müller\r\n"
                       "empty=\r\n");
    const platform::TIniFile ini(dir.File("x.cfg"));
    const QList<QPair<QString, QString>> values = ini.ReadSectionValues("Nummnern");
    const QList<QPair<QString, QString>> expected = {{"030 123456", "Oma Erna"},
                                                     {"+49 171 5", "Dr. Blank"},
                                                     {QString::fromUtf8("Ärger"), "Müller"},
                                                     {"empty", ""}};
    EXPECT_EQ(values, expected);
    // Ties the two ways of reading together: each listed key, looked up alone, must give the value
    // it has in the list.
    for (const auto &[key, value] : values)
        EXPECT_EQ(ini.ReadString("NUMMNERN", key, "def"), value) << key.toStdString();
    EXPECT_TRUE(ini.ReadSectionValues("missing").isEmpty());
    EXPECT_TRUE(platform::TIniFile("/nonexistent/x.cfg").ReadSectionValues("MAIN").isEmpty());
}

// Changing one key keeps everything else of the file, and the reader reads back what was set.
TEST(IniWriter, ChangesOnlyTheKeyTheReaderTakes) {
    // Each case compares whole texts, so a changed line end or a lost blank fails too. An added
    // line follows the line ends already there: "[X]\na=1" first gets its missing \n, then the new
    // section with \n. Empty text has none to follow and gets \r\n.
    const struct {
        const char *name;
        QByteArray before;
        const char *key, *value;
        QByteArray after;
    } cases[] = {
        {"the first of two, comments and unknown keys kept",
         "; Router\r\n[MAIN]\r\nIP=fritz.box\r\nfoo=1\r\nip=second\r\n\r\n[OTHER]\r\nIP=x\r\n",
         "IP", "192.168.178.1",
         "; Router\r\n[MAIN]\r\nIP=192.168.178.1\r\nfoo=1\r\nip=second\r\n\r\n[OTHER]\r\nIP=x\r\n"},
        {"letter case of names ignored, the key as written and its indentation kept",
         "[main]\n  Port = 1012 \n", "PORT", "2012", "[main]\n  Port=2012\n"},
        {"a missing key after the section's last line, before its blank lines",
         "[MAIN]\r\nIP=a\r\n\r\n[X]\r\n", "WARTE", "5", "[MAIN]\r\nIP=a\r\nWARTE=5\r\n\r\n[X]\r\n"},
        {"a missing section at the end, the file's line end", "[X]\na=1", "IP", "b",
         "[X]\na=1\n[MAIN]\nIP=b\n"},
        {"an empty file", "", "IP", "b", "[MAIN]\r\nIP=b\r\n"},
        {"blanks at the ends kept by quotes", "[MAIN]\r\nanrufen=\r\n", "anrufen", " x ",
         "[MAIN]\r\nanrufen=\" x \"\r\n"},
        {"a value in quotes keeps them", "[MAIN]\r\n", "ZielPfad", "\"q\"",
         "[MAIN]\r\nZielPfad=\"\"q\"\"\r\n"},
        {"a comment that looks like the key is no key", "[MAIN]\r\n;IP=old\r\n", "IP", "new",
         "[MAIN]\r\n;IP=old\r\nIP=new\r\n"},
        {"umlauts", "[MAIN]\r\n", "telefoncfg", "/home/jürgen",
         "[MAIN]\r\ntelefoncfg=/home/jürgen\r\n"},
    };
    TTempExeDir dir;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray after = WithIniValue(c.before, QStringLiteral("MAIN"),
                                              QString::fromUtf8(c.key), QString::fromUtf8(c.value));
        EXPECT_EQ(after, c.after);
        dir.Write("x.cfg", after);
        // Shows why the writer adds quotes: the reader strips one outer pair, so ""q"" comes back
        // as "q", and " x " keeps its blanks.
        EXPECT_EQ(TIniFile(dir.File("x.cfg")).ReadString("MAIN", QString::fromUtf8(c.key), "?"),
                  QString::fromUtf8(c.value));
    }
    // A line break inside a value would split it into two lines of the file, so it is refused.
    EXPECT_THROW(WithIniValue("", "MAIN", "IP", "a\r\nb"), EConvertError);
    // 2048 characters are one more than the reader returns, so the value could not be read back
    // whole.
    EXPECT_THROW(WithIniValue("", "MAIN", "IP", QString(2048, u'x')), EConvertError);
}

TEST(IniWriter, SavesPrivatelyInOneStepAndNeverOverAChange) {
    TTempExeDir dir;
    const QString path = dir.File("fritz_config.cfg");
    dir.Write("fritz_config.cfg", "[MAIN]\r\nIP=a\r\n");
    // These bytes are kept for the whole test: they match the disk at the first save and are out
    // of date for the later one.
    const QByteArray read = TIniFile(path).Bytes();
    SaveIniFile(path, read, WithIniValue(read, "MAIN", "IP", "b"));
    EXPECT_EQ(dir.Read("fritz_config.cfg"), "[MAIN]\r\nIP=b\r\n");
    // The mask leaves just the group and other bits, so the comparison with an empty set demands
    // that none of them is set and says nothing about the owner's.
    EXPECT_EQ(QFile::permissions(path) &
                  (QFile::ReadOther | QFile::ReadGroup | QFile::WriteGroup | QFile::WriteOther),
              QFile::Permissions());
    // Changed on disk since it was read: refused, the change kept.
    dir.Write("fritz_config.cfg", "[MAIN]\r\nIP=edited\r\n");
    EXPECT_THROW(SaveIniFile(path, read, "[MAIN]\r\nIP=c\r\n"), EInOutError);
    EXPECT_EQ(dir.Read("fritz_config.cfg"), "[MAIN]\r\nIP=edited\r\n");
    // A file that appeared meanwhile, where none was read.
    EXPECT_THROW(SaveIniFile(path, QByteArray(), "[MAIN]\r\n"), EInOutError);
    // A folder that cannot be written: an error, nothing half written.
    QDir().mkpath(dir.File("ro"));
    // The owner keeps the execute bit, so paths inside the folder can still be looked up; without
    // the write bit no file can be created there.
    QFile::setPermissions(dir.File("ro"), QFile::ReadOwner | QFile::ExeOwner);
    if (::geteuid() != 0) { // root writes anywhere
        EXPECT_THROW(SaveIniFile(dir.File("ro/fritz_config.cfg"), {}, "[MAIN]\r\n"), EInOutError);
    }
    QFile::setPermissions(dir.File("ro"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // A folder that is no folder fails for everyone.
    EXPECT_THROW(SaveIniFile(path + "/inner.cfg", {}, "[MAIN]\r\n"), EInOutError);
}

// The key goes from both the [MAIN] and the [main] block, also where it is written in other letter
// case with blanks around the equals sign. The comment naming it and the same key under [OTHER]
// stay, and the last line, which has no line end, does not gain one.
TEST(IniWriter, RemovesEveryLineOfAKeyInItsSection) {
    const QByteArray before =
        "; fritz_password=comment stays\r\n[MAIN]\r\nIP=a\r\nFritz_Password = "
        "one\r\n[OTHER]\r\nfritz_password=kept\r\n[main]\r\nfritz_password="
        "two\r\nport=1";
    const QByteArray after = WithoutIniKey(before, "MAIN", "fritz_password");
    EXPECT_EQ(after, "; fritz_password=comment stays\r\n[MAIN]\r\nIP=a\r\n[OTHER]\r\n"
                     "fritz_password=kept\r\n[main]\r\nport=1");
    // With no such key the text comes back byte for byte.
    EXPECT_EQ(WithoutIniKey("[MAIN]\nIP=a\n", "MAIN", "fritz_password"), "[MAIN]\nIP=a\n");
}
