// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "callmonitor/PhoneBook.h"
#include "callmonitor/RouterNames.h"
#include "fakes/TempDir.h"

#include <QDir>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <memory>

using namespace platform;
using namespace support;
using namespace callmonitor;

// Checks how a number becomes a name: first the mobile network by prefix, then the phone book
// file, then the file together with the router's names. The phone book tests write a real file
// into a temporary folder and ask one TPhoneBook, which also has to notice later edits. The router
// fixture builds on the plain one and needs a fixed order: write the file and the cache, create
// the names object, wait until it has loaded, then attach it to the book.
TEST(MobileCarrierOf, NamesTheNetworkByPrefix) {
    // An empty network means that none is named. That covers 0157, a prefix cut short such as 017,
    // and the international forms +49171 and 0049171, while a blank inside 0171 123 does no harm.
    struct TCase {
        const char *number;
        const char *network;
    } cases[] = {
        {"01511234", "D1 Deutschen Telekom"},
        {"0160123", "D1 Deutschen Telekom"},
        {"0170123", "D1 Deutschen Telekom"},
        {"0171123", "D1 Deutschen Telekom"},
        {"0175123", "D1 Deutschen Telekom"},
        {"0152123", "D2 Vodafon"},
        {"0162123", "D2 Vodafon"},
        {"0172123", "D2 Vodafon"},
        {"0173123", "D2 Vodafon"},
        {"0174123", "D2 Vodafon"},
        {"0159123", "O2"},
        {"0176123", "O2"},
        {"0179123", "O2"},
        {"0157123", ""},
        {"030123456", ""},
        {"017", ""},
        {"", ""},
        {"+491711234", ""},
        {"00491711234", ""},
        {"0171 123", "D1 Deutschen Telekom"},
    };
    for (const TCase &c : cases)
        EXPECT_EQ(MobileCarrierOf(c.number), QString::fromUtf8(c.network)) << c.number;
}

// The members are built in the order they are declared, so FBook comes last: it is given FConfig
// and FFolders, and FFolders is taken from FDir.
class PhoneBookTest : public ::testing::Test {
protected:
    TTempExeDir FDir;
    // Tests change this after FBook exists and expect the next lookup to follow the change.
    TConfiguration FConfig;
    platform::TFolders FFolders = FDir.Folders();
    TPhoneBook FBook{FConfig, FFolders};
};

TEST_F(PhoneBookTest, FindsTheNumberExactlyAsListed) {
    FDir.Write("fritz_telefon.cfg", "[NUMMNERN]\r\n030123456=Oma Erna\r\n0171 555=Blank\r\n"
                                    "[NUMMERN]\r\n0309999=Wrong Section\r\n");
    EXPECT_EQ(FBook.Lookup("030123456"), "Oma Erna");
    // Without router names only the exact key matches, so neither a blank nor +49 in place of the
    // 0 finds the entry.
    EXPECT_EQ(FBook.Lookup("030 123456"), "");
    EXPECT_EQ(FBook.Lookup("+4930123456"), "");
    EXPECT_EQ(FBook.Lookup("0309999"), ""); // NUMMERN is not the section we read
    EXPECT_EQ(FBook.Lookup("unknown"), "");
    EXPECT_EQ(FBook.Lookup(""), "");
}

TEST_F(PhoneBookTest, FolderSettingWithOrWithoutSlashAndCurrentFolderFallback) {
    // Both files list the same number under different names, so the answer shows which file was
    // read.
    FDir.Write("books/fritz_telefon.cfg", "[NUMMNERN]\n0301=In Folder\n");
    FDir.Write("fritz_telefon.cfg", "[NUMMNERN]\n0301=In Current Folder\n");
    FConfig.telefon_path = FDir.File("books");
    EXPECT_EQ(FBook.Lookup("0301"), "In Folder");
    FConfig.telefon_path = FDir.File("books/");
    EXPECT_EQ(FBook.Lookup("0301"), "In Folder");
    FConfig.telefon_path.clear();
    EXPECT_EQ(FBook.Lookup("0301"), "In Current Folder");
    // Only an empty setting falls back to the current folder. A folder that is set but has no file
    // yields no name, although the other file lists 0301.
    FConfig.telefon_path = FDir.File("missing");
    EXPECT_EQ(FBook.Lookup("0301"), "");
}

TEST_F(PhoneBookTest, EditsTakeEffectAtTheNextLookup) {
    FDir.Write("fritz_telefon.cfg", "[NUMMNERN]\n0301=Before\n");
    EXPECT_EQ(FBook.Lookup("0301"), "Before");
    FDir.Write("fritz_telefon.cfg", "[NUMMNERN]\n0301=After\n");
    EXPECT_EQ(FBook.Lookup("0301"), "After");
}

// With the router login: fritz_telefon.cfg exactly, fritz_telefon.cfg in any written form, then
// the router's names (here from their cache file, as after a restart without the router).
class PhoneBookWithRouter : public PhoneBookTest {
protected:
    // FBook receives only the raw pointer, so this object must live as long as the book may ask
    // it.
    std::unique_ptr<TRouterNames> FNames;

    void SetUp() override {
        // The second and third entries are edge cases: a name that reads N/A, and a number listed
        // with no name.
        FDir.Write("fritz_telefon.cfg", "[NUMMNERN]\r\n030123456=Oma Erna\r\n"
                                        "0171 5550000=N/A\r\n040777=\r\n");
        // The cache must be on disk before TRouterNames is created, as the names come from it.
        // Some numbers are in the phone book file too, so that precedence can be tested.
        SaveRouterPhonebookCache(FDir.File(RouterNamesCacheFile), {{"+49 30 123456", "Router Oma"},
                                                                   {"+49 89 2222", "Bäckerei Groß"},
                                                                   {"030 2222333", "Nachbar"},
                                                                   {"0221 1", "N/A"},
                                                                   {"040777", "Router Hamburg"}});
        TRouterNamesSettings settings = TRouterNamesSettings::InFolder(FDir.Path());
        settings.router.host = QStringLiteral("127.0.0.1");
        settings.router.port = 9; // never asked: Start is not called
        // Lets the local number 2222333 meet the cached "030 2222333".
        settings.vorwahl = QStringLiteral("030");
        FNames = std::make_unique<TRouterNames>(settings);
        // The spy is connected before the event loop runs again, and wait() then runs it for up to
        // five seconds. If the signal fails to come, the fatal assertion ends SetUp and googletest
        // skips the test body.
        QSignalSpy changed(FNames.get(), &TRouterNames::NamesChanged);
        ASSERT_TRUE(changed.wait(5000));
        FBook.SetRouterNames(FNames.get());
    }
};

// The order is the exact key in the file, the normal form in the file, then the router. "+49 30
// 123456" is written exactly so in the router's cache, yet becomes 030123456 and gives the file's
// Oma Erna. For 040777 the file's empty name does not count, so the router answers.
TEST_F(PhoneBookWithRouter, TheFileWinsAndTheRouterNamesTheRest) {
    struct TCase {
        const char *row;
        const char *number;
        const char *name;
        TNameSource source;
    } cases[] = {
        {"file exactly, though the router has it too", "030123456", "Oma Erna",
         TNameSource::PhoneBookFile},
        {"file in normal form beats the router exactly", "+49 30 123456", "Oma Erna",
         TNameSource::PhoneBookFile},
        {"file N/A in normal form keeps its meaning", "01715550000", "N/A",
         TNameSource::PhoneBookFile},
        {"router in another written form", "0892222", "Bäckerei Groß", TNameSource::Router},
        {"router, local number with the own area code", "2222333", "Nachbar", TNameSource::Router},
        {"router N/A is only a name", "02211", "N/A", TNameSource::Router},
        {"an empty name in the file names nobody", "040777", "Router Hamburg", TNameSource::Router},
        {"unknown", "0407770", "", TNameSource::None},
        {"empty number", "", "", TNameSource::None},
    };
    for (const TCase &c : cases) {
        const TCallerName found = FBook.Find(QString::fromUtf8(c.number));
        EXPECT_EQ(found.name, QString::fromUtf8(c.name)) << c.row;
        EXPECT_EQ(found.source, c.source) << c.row;
        // Lookup must give the same name as Find, only without the source.
        EXPECT_EQ(FBook.Lookup(QString::fromUtf8(c.number)), QString::fromUtf8(c.name)) << c.row;
    }
}

TEST_F(PhoneBookWithRouter, EditsApplyAtTheNextLookupInAnyWrittenForm) {
    EXPECT_EQ(FBook.Lookup("+49 30 123456"), "Oma Erna");
    // The new key has a blank and the query has +49, so they meet only in normal form: the
    // normalized entries must follow the edit as well as the exact ones.
    FDir.Write("fritz_telefon.cfg", "[NUMMNERN]\r\n030 123456=Opa Ernst\r\n");
    EXPECT_EQ(FBook.Lookup("+49 30 123456"), "Opa Ernst");
    FDir.Write("fritz_telefon.cfg", "[NUMMNERN]\r\n");
    // The section is now empty, so the number falls through to the router's entry.
    EXPECT_EQ(FBook.Find("+49 30 123456").source, TNameSource::Router);
}

TEST_F(PhoneBookWithRouter, WithoutTheFileTheRouterStillNames) {
    // A missing file counts as one without entries and does not end the search.
    QFile::remove(FDir.File("fritz_telefon.cfg"));
    EXPECT_EQ(FBook.Find("+49 30 123456").name, "Router Oma");
    EXPECT_EQ(FBook.Find("+49 30 123456").source, TNameSource::Router);
    FBook.SetRouterNames(nullptr); // no login: exact lookups in the file only
    // The file is already gone, so with the router detached no source is left.
    EXPECT_EQ(FBook.Find("+49 30 123456").source, TNameSource::None);
}
