// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "fakes/TempDir.h"
#include "platform/IniFile.h"

#include <gtest/gtest.h>

using namespace platform;

TEST(IniFile, FollowsThePrivateProfileRules) {
    TTempExeDir dir;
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
    EXPECT_EQ(ini.ReadString("MAIN", "quoted", ""), "  spaced  ");
    EXPECT_EQ(ini.ReadString("MAIN", "single", ""), "x");
    EXPECT_EQ(ini.ReadString("MAIN", "umlaut", ""), QString::fromUtf8("Müller"));
    EXPECT_EQ(ini.ReadString("MAIN", "long", "").size(), 2047);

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
    for (const auto &[key, value] : values)
        EXPECT_EQ(ini.ReadString("NUMMNERN", key, "def"), value) << key.toStdString();
    EXPECT_TRUE(ini.ReadSectionValues("missing").isEmpty());
    EXPECT_TRUE(platform::TIniFile("/nonexistent/x.cfg").ReadSectionValues("MAIN").isEmpty());
}
