// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/CallListModel.h"
#include "app/CallListWindow.h"
#include "app/Features.h"
#include "app/Program.h"
#include "app/TForm1.h"
#include "callmonitor/CallHistory.h"
#include "fakes/RecordingDesktop.h"
#include "fakes/TempDir.h"

#include <QAction>
#include <QBuffer>
#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSet>
#include <QTableView>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

using namespace callmonitor;
using namespace app;

namespace {

// Start of call 0, from which the other start times are counted back. It is fixed, not the current
// time, so that tests can expect literal text such as "20.11.2026 18:30".
const QDateTime Newest(QDate(2026, 11, 20), QTime(18, 30, 0));

// Calls whose numbers are written in the ways people and routers write them; the filler's
// numbers (0301000xxx, "Teilnehmer n") never match the searches for them.
struct TSpecial {
    const char *name;
    const char *number;
    TCallKind kind;
};
// The first three numbers share the digits 171555 behind three different prefixes (+49, 0 and
// 0049), and the fourth has no area code. The search cases build on that. SomeCalls takes the
// entries in this order, and the six is written out there, so a new entry needs changes to both.
const TSpecial Specials[] = {
    {"Erika Mustermann", "+49 171 5550001", TCallKind::Incoming},
    {"Max Müller", "01715550002", TCallKind::Outgoing},
    {"", "0049 171 5550003", TCallKind::Missed},
    {"Bäckerei", "5550004", TCallKind::Incoming},
    {"", "", TCallKind::Missed}, // withheld
    {"London Office", "+44 20 7946 0958", TCallKind::Outgoing},
};
constexpr int Filler = 300;

// 300 calls and the specials among them, newest first, three own numbers.
QList<THistoryCall> SomeCalls() {
    QList<THistoryCall> calls;
    int special = 0;
    // The specials land at i = 7, 57, 107, 157, 207 and 257, leaving exactly 300 filler calls
    // among the 306. Calls lie 37 minutes apart, so no two share a start time and tests can
    // identify a call by its start.
    for (int i = 0; i < Filler + 6; ++i) {
        THistoryCall call;
        call.start = Newest.addSecs(-i * 37 * 60);
        // Every kind with every own number.
        const int own = i / 3 % 3;
        // The own number changes every three calls while the filler's kind changes with each call,
        // so nine filler calls in a row cover all nine pairs. The specials keep this own number
        // but bring their own kind.
        call.own = own == 0   ? QStringLiteral("888888")
                   : own == 1 ? QStringLiteral("999999")
                              : QStringLiteral("030777");
        if (i % 50 == 7 && special < 6) {
            const TSpecial &s = Specials[special++];
            call.name = QString::fromUtf8(s.name);
            call.number = QString::fromUtf8(s.number);
            call.kind = s.kind;
        } else {
            call.name = QStringLiteral("Teilnehmer %1").arg(i);
            // The index is padded to three digits, so call 5 gets 0301000005 and all filler
            // numbers have the same length.
            call.number = QStringLiteral("0301000%1").arg(i, 3, 10, QLatin1Char('0'));
            call.kind = static_cast<TCallKind>(i % 3);
        }
        // Missed calls have no duration. The others grow with the index, which runs against the
        // start time, so sorting by duration gives a clearly different order from sorting by date.
        call.duration_s = call.kind == TCallKind::Missed ? 0 : i * 13;
        calls.append(call);
    }
    return calls;
}

// Returns the numbers from top to bottom as stored, so comparing the result with a list checks the
// order of the rows as well as their choice.
QStringList ShownNumbers(const TCallListModel &model) {
    QStringList numbers;
    for (int row = 0; row < model.rowCount(); ++row)
        numbers.append(model.CallAt(row).number);
    return numbers;
}

// Reads the cell through data() with the default display role, so the tests compare the text a
// table would draw and not the fields of the call.
QString Text(const TCallListModel &model, int row, int column) {
    return model.data(model.index(row, column)).toString();
}

} // namespace

// Gives each test a fresh history of 306 calls in a temporary folder. The windows from MakeWindow
// work on that same history object, so a call added to FHistory reaches them without a further
// step. Members are destroyed in reverse order, so FHistory goes before FDir, whose folder holds
// its database file.
class CallList : public ::testing::Test {
protected:
    void SetUp() override {
        QString notice;
        FHistory = TCallHistory::Open(FDir.File("anrufe.sqlite"), notice);
        // Oldest first, as they happen.
        QList<THistoryCall> calls = SomeCalls();
        std::reverse(calls.begin(), calls.end());
        for (const THistoryCall &call : calls)
            FHistory->Add(call);
        // A fatal failure in SetUp keeps the test body from running, so the tests can take the 306
        // stored calls for granted.
        ASSERT_EQ(FHistory->Count(), Filler + 6);
    }
    // Without an argument the window gets an empty function and so offers no call back. The
    // prefixes 49 and 030 make 5550004, 030 5550004 and +49 30 5550004 the same number, which the
    // search cases need.
    std::unique_ptr<TCallListWindow> MakeWindow(TCallListWindow::TCallBack callBack = {}) {
        return std::make_unique<TCallListWindow>(
            *FHistory, TNumberNormalizer(QStringLiteral("49"), QStringLiteral("030")),
            std::move(callBack), FDesktop);
    }
    // Finds the first shown row whose number is spelled exactly like this, or -1. An empty string
    // finds the withheld call. The result holds only for the current sorting, filter and contents,
    // so look it up again after changing any of them.
    int RowOfNumber(TCallListWindow &window, const QString &number) {
        for (int row = 0; row < window.Model().rowCount(); ++row)
            if (window.Model().CallAt(row).number == number)
                return row;
        return -1;
    }

    TTempExeDir FDir;
    TRecordingDesktop FDesktop;
    std::unique_ptr<TCallHistory> FHistory;
};

TEST_F(CallList, ColumnsShowEachCallNewestFirst) {
    auto window = MakeWindow();
    const TCallListModel &model = window->Model();
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Lumora – Anrufliste"));
    const QStringList headers{"Datum", "Art", "Name", "Rufnummer", "Eigene Rufnummer", "Dauer"};
    ASSERT_EQ(model.columnCount(), headers.size());
    for (int c = 0; c < model.columnCount(); ++c)
        EXPECT_EQ(model.headerData(c, Qt::Horizontal).toString(), headers[c]);
    ASSERT_EQ(model.rowCount(), Filler + 6);
    EXPECT_EQ(window->CountLabel()->text(), QStringLiteral("306 Anrufe"));

    // Row 0 is the newest call: filler 0, incoming.
    EXPECT_EQ(Text(model, 0, TCallListModel::Datum), QStringLiteral("20.11.2026 18:30"));
    EXPECT_EQ(Text(model, 0, TCallListModel::Art), QStringLiteral("eingehend"));
    EXPECT_EQ(Text(model, 0, TCallListModel::Name), QStringLiteral("Teilnehmer 0"));
    EXPECT_EQ(Text(model, 0, TCallListModel::Rufnummer), QStringLiteral("0301000000"));
    EXPECT_EQ(Text(model, 0, TCallListModel::EigeneRufnummer), QStringLiteral("888888"));
    EXPECT_EQ(Text(model, 0, TCallListModel::Dauer), QStringLiteral("0:00"));
    EXPECT_EQ(Text(model, 1, TCallListModel::Datum), QStringLiteral("20.11.2026 17:53"));
    for (int row = 1; row < model.rowCount(); ++row)
        ASSERT_GT(model.CallAt(row - 1).start, model.CallAt(row).start);

    // Each kind has its text and an icon; a withheld number and a missed call's duration.
    QSet<QString> kinds;
    for (int row = 0; row < model.rowCount(); ++row) {
        const THistoryCall &call = model.CallAt(row);
        kinds.insert(Text(model, row, TCallListModel::Art));
        const QIcon icon =
            model.data(model.index(row, TCallListModel::Art), Qt::DecorationRole).value<QIcon>();
        ASSERT_FALSE(icon.pixmap(16).isNull());
        if (call.number.isEmpty()) {
            EXPECT_EQ(Text(model, row, TCallListModel::Rufnummer), QStringLiteral("Unbekannt"));
        }
        if (call.kind == TCallKind::Missed) {
            EXPECT_EQ(Text(model, row, TCallListModel::Dauer), QString());
        }
    }
    EXPECT_EQ(kinds, (QSet<QString>{"eingehend", "verpasst", "ausgehend"}));
}

// Minutes are padded to two digits only behind an hour: 60 gives "1:00", but 3725 gives "1:02:05".
// Hours run on past a day, so 90061 s is 25 h, 1 min and 1 s, and a negative duration counts as
// zero.
TEST(CallDuration, IsMinutesAndSecondsOrHoursMinutesAndSeconds) {
    const struct {
        int seconds;
        const char *text;
    } cases[] = {{0, "0:00"},         {9, "0:09"},         {59, "0:59"},      {60, "1:00"},
                 {61, "1:01"},        {3599, "59:59"},     {3600, "1:00:00"}, {3725, "1:02:05"},
                 {36000, "10:00:00"}, {90061, "25:01:01"}, {-5, "0:00"}};
    for (const auto &c : cases)
        EXPECT_EQ(FormatCallDuration(c.seconds), QString::fromLatin1(c.text)) << c.seconds;
}

TEST_F(CallList, AClickOnAHeaderSortsByThatColumn) {
    auto window = MakeWindow();
    const TCallListModel &model = window->Model();
    QHeaderView *header = window->Table()->horizontalHeader();
    window->show();
    // The clicks below are aimed at pixel positions, so the window must be on screen and the
    // header laid out before any are computed.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    // Clicks the middle of the column's header, as a press near a section's edge would start
    // resizing it. sectionViewportPosition already takes horizontal scrolling into account.
    const auto click = [&](int column) {
        const int x = header->sectionViewportPosition(column) + header->sectionSize(column) / 2;
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(x, header->height() / 2));
    };

    click(TCallListModel::Dauer); // a new column sorts ascending
    ASSERT_EQ(model.rowCount(), Filler + 6);
    // Neighbours may be equal, since every missed call has a duration of 0; the comparison is
    // therefore not strict.
    for (int row = 1; row < model.rowCount(); ++row)
        ASSERT_LE(model.CallAt(row - 1).duration_s, model.CallAt(row).duration_s) << row;
    click(TCallListModel::Dauer);
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::DescendingOrder);
    for (int row = 1; row < model.rowCount(); ++row)
        ASSERT_GE(model.CallAt(row - 1).duration_s, model.CallAt(row).duration_s) << row;

    // Names are compared case-folded, the same way the expected order is worked out here. The two
    // calls without a name count as empty strings and come first.
    window->Table()->sortByColumn(TCallListModel::Name, Qt::AscendingOrder);
    for (int row = 1; row < model.rowCount(); ++row)
        ASSERT_LE(model.CallAt(row - 1).name.toCaseFolded().compare(
                      model.CallAt(row).name.toCaseFolded()),
                  0)
            << row;
    window->Table()->sortByColumn(TCallListModel::Datum, Qt::AscendingOrder);
    // The oldest call has index 305, so it began 305 * 37 * 60 = 677100 seconds before the newest.
    EXPECT_EQ(model.CallAt(0).start, Newest.addSecs(-(Filler + 5) * 37 * 60));

    // Back to newest first: the history's own order.
    window->Table()->sortByColumn(TCallListModel::Datum, Qt::DescendingOrder);
    EXPECT_EQ(window->Model().ShownCalls().size(), FHistory->Calls().size());
    for (int row = 0; row < model.rowCount(); ++row)
        ASSERT_EQ(model.CallAt(row).start, FHistory->Calls()[row].start);
}

// Goes through all 16 pairs of the two filters and compares the rows with a selection made by hand
// from the history. A call must pass both filters, and the rows keep the history's order.
TEST_F(CallList, EachKindAndEachOwnNumberFilters) {
    auto window = MakeWindow();
    const TCallListModel &model = window->Model();
    const QList<THistoryCall> all = FHistory->Calls();
    const struct {
        const char *item;
        std::function<bool(const THistoryCall &)> wanted;
    } kinds[] = {
        {"Alle", [](const THistoryCall &) { return true; }},
        {"Verpasst", [](const THistoryCall &c) { return c.kind == TCallKind::Missed; }},
        {"Eingehend", [](const THistoryCall &c) { return c.kind == TCallKind::Incoming; }},
        {"Ausgehend", [](const THistoryCall &c) { return c.kind == TCallKind::Outgoing; }},
    };
    QComboBox *kind = window->KindFilter();
    QComboBox *own = window->OwnFilter();
    ASSERT_EQ(kind->count(), 4);
    EXPECT_EQ(own->itemText(0), QStringLiteral("Alle eigenen Rufnummern"));
    ASSERT_EQ(own->count(), 4);
    // The own numbers are collected from the calls and stand in text order, not in the order in
    // which they occur, behind the entry for all of them.
    EXPECT_EQ(own->itemText(1), QStringLiteral("030777"));
    EXPECT_EQ(own->itemText(2), QStringLiteral("888888"));
    EXPECT_EQ(own->itemText(3), QStringLiteral("999999"));

    for (int o = 0; o < own->count(); ++o) {
        own->setCurrentIndex(o);
        for (int k = 0; k < 4; ++k) {
            kind->setCurrentIndex(k);
            ASSERT_EQ(kind->currentText(), QString::fromLatin1(kinds[k].item));
            QList<THistoryCall> expected;
            for (const THistoryCall &call : all)
                if (kinds[k].wanted(call) && (o == 0 || call.own == own->currentText()))
                    expected.append(call);
            // An empty expectation would match an empty table and prove nothing, so the sample
            // calls must contain every pair of kind and own number.
            ASSERT_FALSE(expected.isEmpty());
            ASSERT_EQ(model.rowCount(), expected.size()) << kinds[k].item << " " << o;
            for (int row = 0; row < model.rowCount(); ++row)
                ASSERT_EQ(model.CallAt(row).start, expected[row].start);
            // With both filters on "all", the label has the short form "306 Anrufe" without "von",
            // which other tests check.
            if (o != 0 || k != 0) {
                EXPECT_EQ(window->CountLabel()->text(),
                          QStringLiteral("%1 von 306 Anrufen").arg(expected.size()));
            }
        }
    }
}

// The label becomes part of the test's name, so it may hold only letters, digits and underscores
// and must be unique. The query is UTF-16, which keeps its umlauts independent of the encoding of
// narrow strings.
struct TSearchCase {
    const char *label;
    const char16_t *query;
    QStringList numbers; // of the rows shown, newest first
};

// CallList already derives from testing::Test, so only the parameter interface is added.
// TestWithParam would bring in a second Test base.
class CallListSearch : public CallList, public ::testing::WithParamInterface<TSearchCase> {};

TEST_P(CallListSearch, FindsNamesAndNumbersInAnyWrittenForm) {
    auto window = MakeWindow();
    // Typed text; QTest types only ASCII keys, so the text goes in whole (the narrowing key by
    // key is the next test's).
    window->Search()->setText(QString::fromUtf16(GetParam().query));
    EXPECT_EQ(ShownNumbers(window->Model()), GetParam().numbers) << GetParam().label;
}

// These repeat the numbers in Specials character for character, because the model returns them as
// stored. Change both together.
const QString A = "+49 171 5550001", B = "01715550002", C = "0049 171 5550003", D = "5550004",
              F = "+44 20 7946 0958";
// Query and stored number are brought to one form before they are compared: 0171555, +49 171 555
// and 0049171555 all find A, B and C, although each is stored with a different prefix. Bare digits
// also match inside a number, as 555000 does. A query with letters is looked up in the names, so
// "Teilnehmer 299" finds the filler call with that index.
INSTANTIATE_TEST_SUITE_P(
    Queries, CallListSearch,
    ::testing::Values(TSearchCase{"plus", u"+49 171 555", {A, B, C}},
                      TSearchCase{"national", u"0171555", {A, B, C}},
                      TSearchCase{"doubleZero", u"0049171555", {A, B, C}},
                      TSearchCase{"dashes", u"0171-555 0002", {B}},
                      TSearchCase{"brackets", u"(0171) 5550001", {A}},
                      TSearchCase{"trunkInBrackets", u"+49 (0)171 5550003", {C}},
                      TSearchCase{"partDigits", u"555000", {A, B, C, D}},
                      TSearchCase{"localWithArea", u"030 5550004", {D}},
                      TSearchCase{"localInternational", u"+49 30 5550004", {D}},
                      TSearchCase{"localBare", u"5550004", {D}},
                      TSearchCase{"abroad", u"+44 20 7946", {F}},
                      TSearchCase{"abroadDoubleZero", u"0044207946", {F}},
                      TSearchCase{"nameAnyCase", u"MÜLLER", {B}},
                      TSearchCase{"namePart", u"muster", {A}},
                      TSearchCase{"nameUmlaut", u"bäck", {D}}, TSearchCase{"nothing", u"xyz", {}},
                      TSearchCase{"digitsInNames", u"Teilnehmer 299", {"0301000299"}}),
    [](const auto &info) { return std::string(info.param.label); });

TEST_F(CallList, TheSearchNarrowsAsOneTypesAndComesBackWhenCleared) {
    auto window = MakeWindow();
    const TCallListModel &model = window->Model();
    QTest::keyClicks(window->Search(), QStringLiteral("0"));
    EXPECT_EQ(model.rowCount(), Filler + 5); // every number but the withheld one
    // The keys add to the "0" already typed, so the search now reads 0171555.
    QTest::keyClicks(window->Search(), QStringLiteral("171555"));
    EXPECT_EQ(ShownNumbers(model), (QStringList{A, B, C}));
    // Search and kind filter apply together: of the three calls found, only C was missed.
    window->KindFilter()->setCurrentIndex(1); // Verpasst
    EXPECT_EQ(ShownNumbers(model), (QStringList{C}));
    // Clearing the search leaves the kind filter in force, so all missed calls come back, not all
    // 306.
    window->Search()->clear();
    const QList<THistoryCall> all = FHistory->Calls();
    EXPECT_EQ(model.rowCount(), std::count_if(all.begin(), all.end(), [](const THistoryCall &c) {
                  return c.kind == TCallKind::Missed;
              }));
    window->KindFilter()->setCurrentIndex(0);
    EXPECT_EQ(model.rowCount(), Filler + 6);
    EXPECT_EQ(window->CountLabel()->text(), QStringLiteral("306 Anrufe"));
}

TEST_F(CallList, ExportWritesExactlyTheShownRows) {
    auto window = MakeWindow();
    const QString path = FDir.File("export.csv");
    // Stands in for the file dialog, which would otherwise wait for a person and block the test.
    window->SetExportPathAsker([&] { return path; });
    window->KindFilter()->setCurrentIndex(3); // Ausgehend
    window->OwnFilter()->setCurrentIndex(window->OwnFilter()->findText("888888"));
    QList<THistoryCall> expected;
    for (const THistoryCall &call : FHistory->Calls())
        if (call.kind == TCallKind::Outgoing && call.own == "888888")
            expected.append(call);
    // Makes sure the filters leave a fair number of rows. Roughly one call in nine fits both,
    // about 34 of the 306.
    ASSERT_GT(expected.size(), 10);
    ASSERT_EQ(window->Model().rowCount(), expected.size());

    window->ExportButton()->click();
    // The expected bytes come from the same WriteCallsCsv, so this test covers which rows are
    // exported and in which order, not the CSV format itself.
    QBuffer want;
    want.open(QIODevice::WriteOnly);
    WriteCallsCsv(expected, want);
    EXPECT_EQ(FDir.Read("export.csv"), want.data());
    EXPECT_EQ(FDir.Read("export.csv").count('\n'), want.data().count('\n'));
    EXPECT_TRUE(FDesktop.errors.isEmpty());

    // No answer from the dialog: nothing written.
    QFile::remove(path);
    window->SetExportPathAsker([] { return QString(); });
    window->ExportButton()->click();
    EXPECT_FALSE(QFile::exists(path));
}

// The missing folder makes opening the file fail. ExportTo then returns false and reports exactly
// one error through the desktop object, which records it here.
TEST_F(CallList, AnExportThatCannotBeWrittenSaysSo) {
    auto window = MakeWindow();
    EXPECT_FALSE(window->ExportTo(FDir.File("no-such-folder/export.csv")));
    ASSERT_EQ(FDesktop.errors.size(), 1);
    EXPECT_TRUE(FDesktop.errors[0].startsWith("Anrufliste nicht exportiert: "))
        << FDesktop.errors[0].toStdString();
}

TEST_F(CallList, CallBackHandsTheNumberAsSentToTheFunction) {
    // Declared before the window because the function captures it by reference; the window, which
    // holds that function, is destroyed first.
    QStringList dialled;
    auto window = MakeWindow([&](const QString &number) { dialled.append(number); });
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    QTableView *table = window->Table();
    EXPECT_FALSE(window->CallBackButton()->isHidden());
    EXPECT_FALSE(window->CallBackButton()->isEnabled()); // no row yet

    table->selectRow(RowOfNumber(*window, A));
    ASSERT_TRUE(window->CallBackButton()->isEnabled());
    EXPECT_TRUE(window->RowMenu()->actions().contains(window->CallBackAction()));
    EXPECT_TRUE(window->CallBackAction()->isVisible());
    window->CallBackButton()->click();
    window->CallBackAction()->trigger();
    // The position is taken from the row's first cell, so the table must already be shown and laid
    // out.
    const QRect cell = table->visualRect(window->Model().index(RowOfNumber(*window, A), 0));
    // A double click, as a person makes it: a click, then the second one.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, cell.center());
    QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, cell.center());
    // Button, menu action and double click each dial once, and the single click before the double
    // click dials nothing. The number arrives with its blanks and plus sign, not in the form used
    // for searching.
    EXPECT_EQ(dialled, (QStringList{A, A, A}));

    // A withheld number is not offered.
    table->selectRow(RowOfNumber(*window, QString()));
    EXPECT_FALSE(window->CallBackButton()->isEnabled());
    EXPECT_FALSE(window->CallBackAction()->isVisible());
    EXPECT_FALSE(window->CopyAction()->isVisible());
    // click() on a disabled button has no effect, so the count stays at three.
    window->CallBackButton()->click();
    EXPECT_EQ(dialled.size(), 3);
}

// Here the menu does not contain the action at all, whereas for a withheld number it is present
// but invisible. Copying does not depend on dialling and stays available.
TEST_F(CallList, WithoutAWayToDialThereIsNoCallBack) {
    auto window = MakeWindow();
    window->show();
    window->Table()->selectRow(RowOfNumber(*window, B));
    // isHidden() asks about the button's own state. isVisible() would also be false if merely the
    // window were not shown.
    EXPECT_TRUE(window->CallBackButton()->isHidden());
    EXPECT_FALSE(window->RowMenu()->actions().contains(window->CallBackAction()));
    EXPECT_TRUE(window->CopyAction()->isVisible());
    // A double click does nothing then, and nothing fails.
    const QRect cell =
        window->Table()->visualRect(window->Model().index(RowOfNumber(*window, B), 0));
    QTest::mouseClick(window->Table()->viewport(), Qt::LeftButton, {}, cell.center());
    QTest::mouseDClick(window->Table()->viewport(), Qt::LeftButton, {}, cell.center());
}

TEST_F(CallList, CopyNumberFillsTheClipboard) {
    auto window = MakeWindow();
    window->show();
    // Puts in a known other text first, so that a copy that does nothing cannot pass on what an
    // earlier test left in the clipboard.
    QGuiApplication::clipboard()->setText(QStringLiteral("vorher"));
    window->Table()->selectRow(RowOfNumber(*window, F));
    window->CopyButton()->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), F);
    window->Table()->selectRow(RowOfNumber(*window, B));
    window->CopyAction()->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), B);
}

// The history's Add is the only step here: the window updates its rows, own-number filter and
// count label by itself. The selection belongs to the call and not to the row number, so it moves
// down by one when a row is inserted above.
TEST_F(CallList, ANewCallComesAtTheTopAndTheSelectionStays) {
    auto window = MakeWindow();
    window->show();
    const TCallListModel &model = window->Model();
    const int rowB = RowOfNumber(*window, B);
    window->Table()->selectRow(rowB);

    THistoryCall call;
    call.start = Newest.addSecs(60);
    call.kind = TCallKind::Missed;
    call.number = QStringLiteral("0176 9998887");
    call.own = QStringLiteral("SIP7");
    FHistory->Add(call);

    ASSERT_EQ(model.rowCount(), Filler + 7);
    EXPECT_EQ(model.CallAt(0).number, call.number);
    EXPECT_EQ(Text(model, 0, TCallListModel::Art), QStringLiteral("verpasst"));
    const QModelIndexList selected = window->Table()->selectionModel()->selectedRows();
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(selected[0].row(), rowB + 1);
    EXPECT_EQ(model.CallAt(selected[0].row()).number, B);
    // The new own number joins the filter list while the window is open. "SIP7" sorts after the
    // three that start with digits, and index 0 is the entry for all, so it lands at 4.
    EXPECT_EQ(window->OwnFilter()->findText(QStringLiteral("SIP7")), 4);
    EXPECT_EQ(window->CountLabel()->text(), QStringLiteral("307 Anrufe"));

    // Under a filter the new call shows only when it passes.
    QTest::keyClicks(window->Search(), QStringLiteral("0171"));
    call.start = Newest.addSecs(120);
    // Written with +49 while the search says 0171, so the new call passes only if it is normalized
    // like the rest. It is also the newest, hence first.
    call.number = QStringLiteral("+49 171 1112223");
    FHistory->Add(call);
    EXPECT_EQ(ShownNumbers(model).first(), call.number);
    EXPECT_EQ(model.CallAt(window->Table()->selectionModel()->selectedRows().value(0).row()).number,
              B);
}

TEST_F(CallList, TheTrayMenuAndTheWindowButtonOpenTheOneWindow) {
    // This test runs the whole program with its own desktop, not the fixture's window and history.
    // The desktop is declared first because the program works with it by reference.
    TRecordingDesktop desktop;
    TProgram program(desktop);
    TForm1 &form = program.Form();
    // Must come before the window is first opened, so that the program keeps its history in the
    // temporary folder.
    program.Settings().folders = FDir.Folders();
    // The window is created on first use, so there is none until the menu entry is triggered.
    EXPECT_EQ(program.CallList(), nullptr);
    form.Anrufliste1->trigger();
    TCallListWindow *window = program.CallList();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    // Closing only hides the window. The button afterwards brings back the same object, which the
    // comparison of the pointers confirms.
    window->close();
    EXPECT_FALSE(window->isVisible());
    form.Button5->click();
    EXPECT_EQ(program.CallList(), window);
    EXPECT_TRUE(window->isVisible());
    // Without the router login there is no way to dial.
    EXPECT_TRUE(window->CallBackButton()->isHidden());

    // The window follows the program's history.
    THistoryCall call;
    call.start = Newest;
    call.number = QStringLiteral("0301234567");
    ASSERT_NE(program.Features().History(), nullptr);
    program.Features().History()->Add(call);
    // One row and not 307: the program's history starts out empty and is separate from the one
    // filled in SetUp.
    EXPECT_EQ(window->Model().rowCount(), 1);
    EXPECT_TRUE(desktop.errors.isEmpty());
}
