// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/Program.h"
#include "app/TForm1.h"
#include "callmonitor/CallEvents.h"
#include "callmonitor/CallLine.h"
#include "callmonitor/CallLog.h"
#include "callmonitor/CallerRating.h"
#include "callmonitor/PhoneBook.h"
#include "fakes/RecordingDesktop.h"
#include "fakes/RecordingHub.h"
#include "fakes/TempDir.h"
#include "platform/Errors.h"

#include <QPlainTextEdit>
#include <gtest/gtest.h>

using namespace platform;
using namespace support;
using namespace callmonitor;
using namespace app;

namespace {

// Splits a line for the tests that call HandleCallEvent directly. Whatever follows the last
// semicolon stays a field, so a line ending in ";\r\n" has the line end as its last one.
QStringList FieldsOf(const QString &line) {
    QStringList fields;
    SplitDelimited(u';', line, fields);
    return fields;
}

QString Shown(QString text) {
    return text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
}

} // namespace

class CallEventsTest : public ::testing::Test {
protected:
    // The later members are built on references to the earlier ones, so the order of the
    // declarations matters.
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

    // The file is written after the phone book object was built, so the names must be read from it
    // later than that.
    void SetUp() override { FDir.Write("fritz_telefon.cfg", "[NUMMNERN]\r\n030123=Oma Erna\r\n"); }
    QString Memo() const { return Shown(FHub.entries.join(u'\n')); }
};

TEST_F(CallEventsTest, EachEventGivesItsEntryAndBalloon) {
    struct TCase {
        const char *line;
        const char *entry; // as shown: CR LF becomes a line break
        const char *title;
        // The rows also show the edges: a number without a name leaves the name's place empty, and
        // a mobile number adds its network. 3661 seconds are 1 hour, 1 minute and 1 second, while
        // 0 seconds show the seconds alone.
        const char *text;
    } cases[] = {
        {"14.12.26 18:00:01;RING;0;030123;888;SIP0;\r\n",
         "Oma Erna\nRufnummer: 030123 Ruft an für: 888\n\n", "Oma Erna Rufnummer: 030123",
         " Ruft an für: 888\n\n"},
        {"14.12.26 18:00:02;RING;1;01711234;888;SIP0;\r\n",
         "\nRufnummer: 01711234 Ruft an für: 888\nD1 Deutschen Telekom\n", " Rufnummer: 01711234",
         " Ruft an für: 888\nD1 Deutschen Telekom\n"},
        {"14.12.26 18:00:03;CALL;2;0;888;030123;SIP0;\r\n",
         "Zeit: 14.12.26 18:00:03\nAusgehender Anruf: 030123 Oma Erna",
         "Ausgehender Anruf: ", "030123\nOma Erna"},
        {"14.12.26 18:00:04;CALL;2;0;888;0401;SIP0;\r\n",
         "Zeit: 14.12.26 18:00:04\nAusgehender Anruf: 0401 ", "Ausgehender Anruf: ", "0401\n"},
        {"14.12.26 18:00:05;CONNECT;0;0;01711234;\r\n",
         "Zeit: 14.12.26 18:00:05\nRufnummer Aufbau: 01711234", "Rufaufbau",
         "Rufnummeraufbau: 01711234"},
        {"14.12.26 18:00:06;DISCONNECT;0;3661;\r\n",
         "Getrennt: Dauer: 1 Stunde(n), 1 Minute(n), 1 Sekunde(n)", "Ende",
         "Getrennt Dauer: 1 Stunde(n), 1 Minute(n), 1 Sekunde(n)"},
        {"14.12.26 18:00:07;DISCONNECT;0;0;\r\n", "Getrennt: Dauer: 0 Sekunde(n)", "Ende",
         "Getrennt Dauer: 0 Sekunde(n)"},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.line);
        // Entries and balloons are cleared for each line, so that exactly one balloon can be asked
        // for. The log file is not cleared and collects the lines of the whole run.
        FHub.entries.clear();
        FHub.balloons.clear();
        FCalls.HandleLine(c.line);
        EXPECT_EQ(Memo(), QString::fromUtf8(c.entry));
        ASSERT_EQ(FHub.balloons.size(), 1);
        EXPECT_EQ(FHub.balloons[0].title, QString::fromUtf8(c.title));
        EXPECT_EQ(Shown(FHub.balloons[0].text), QString::fromUtf8(c.text));
    }
    // Only ringing calls are logged.
    EXPECT_EQ(FDir.Read("fritzcalls.txt"),
              "14.12.26 18:00:01  Anruf von: Oma Erna 030123 an: 888\r\n"
              "14.12.26 18:00:02  Anruf von:  01711234 an: 888\r\n");
}

TEST_F(CallEventsTest, CallFieldsFollowTheLines) {
    FCalls.HandleCallEvent(FieldsOf("t1;RING;7;030123;888;SIP0;\r\n"));
    // For RING, fields 2 to 4 are the connection, the caller and the own number. Field 5 stays
    // empty, as only CALL puts the dialled number there.
    EXPECT_EQ(FCalls.CallFields[2], "7");
    EXPECT_EQ(FCalls.CallFields[3], "030123");
    EXPECT_EQ(FCalls.CallFields[4], "888");
    EXPECT_EQ(FCalls.CallFields[5], "");
    FCalls.HandleCallEvent(FieldsOf("t2;CALL;1;0;888;0401;SIP0;\r\n"));
    EXPECT_EQ(FCalls.CallFields[0], "t2");
    EXPECT_EQ(FCalls.CallFields[5], "0401");
    EXPECT_EQ(FCalls.CallFields[3], "030123"); // untouched by CALL
}

TEST_F(CallEventsTest, UnknownOrLowerCaseEventsChangeOnlyTheFirstTwoFields) {
    // Event names are compared with their case, so "ring" is as unknown as "HELLO".
    for (const char *line : {"t;ring;0;030123;888;\r\n", "t;HELLO;x\r\n"}) {
        FCalls.HandleCallEvent(FieldsOf(line));
        EXPECT_EQ(FCalls.CallFields[0], "t");
    }
    EXPECT_EQ(Memo(), "");
    EXPECT_TRUE(FHub.balloons.isEmpty());
}

TEST_F(CallEventsTest, ShortLinesAndBadDurationsFailAfterWhatWasDone) {
    // A bare line end has no second field to read. The RING line below breaks off later: its event
    // and connection are already stored when the missing caller throws.
    EXPECT_THROW(FCalls.HandleCallEvent(FieldsOf("\r\n")), EListError);
    EXPECT_THROW(FCalls.HandleCallEvent(FieldsOf("t;RING;0")), EListError);
    EXPECT_EQ(FCalls.CallFields[1], "RING");
    EXPECT_EQ(FCalls.CallFields[2], "0");
    // A duration must be plain decimal digits. Hexadecimal forms and a leading blank are refused,
    // not converted.
    for (const char *duration : {"$10", " 5", "0x1"})
        EXPECT_THROW(
            FCalls.HandleCallEvent(FieldsOf(QByteArray("t;DISCONNECT;0;") + duration + ";")),
            EConvertError)
            << duration;
    EXPECT_THROW(FCalls.HandleCallEvent(FieldsOf("t;DISCONNECT;0;12s;\r\n")), EConvertError);
    // The text is stored before it is converted, so the field keeps what could not be read. Entry,
    // balloon and log come after the conversion and therefore stay away.
    EXPECT_EQ(FCalls.CallFields[3], "12s");
    EXPECT_EQ(Memo(), "");
    EXPECT_TRUE(FHub.balloons.isEmpty());
    EXPECT_FALSE(FDir.Exists("fritzcalls.txt"));
}

TEST(CallEventsInTheWindow, CallerTextStaysPlain) {
    TTempExeDir dir;
    TRecordingDesktop desktop;
    TProgram program{desktop};
    TForm1 &form = program.Form();
    dir.Write("fritz_telefon.cfg", "[NUMMNERN]\r\n0301=<b>Bold</b> & Co\r\n");
    form.HandleCallEvent(FieldsOf("t;RING;0;0301;888;\r\n"));
    // A window that took the text for markup would return it without its tags, so finding them in
    // the plain text shows that they were never interpreted.
    EXPECT_TRUE(form.Memo1->toPlainText().startsWith("<b>Bold</b> & Co\n"));
    EXPECT_EQ(desktop.balloons[0].title, "<b>Bold</b> & Co Rufnummer: 0301");
}
