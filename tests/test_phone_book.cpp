#include "callmonitor/PhoneBook.h"
#include "callmonitor/RouterNames.h"
#include "fakes/TempDir.h"

#include <QDir>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <memory>

TEST(MobileCarrierOf, NamesTheNetworkByPrefix) {
    struct Case {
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
    for (const Case &c : cases)
        EXPECT_EQ(MobileCarrierOf(c.number), QString::fromUtf8(c.network)) << c.number;
}

class PhoneBookTest : public ::testing::Test {
protected:
    TempExeDir dir;
    Configuration config;
    platform::TFolders folders = dir.folders();
    PhoneBook book{config, folders};
};

TEST_F(PhoneBookTest, FindsTheNumberExactlyAsListed) {
    dir.write("fritz_telefon.cfg", "[NUMMNERN]\r\n030123456=Oma Erna\r\n0171 555=Blank\r\n"
                                   "[NUMMERN]\r\n0309999=Wrong Section\r\n");
    EXPECT_EQ(book.Lookup("030123456"), "Oma Erna");
    EXPECT_EQ(book.Lookup("030 123456"), "");
    EXPECT_EQ(book.Lookup("+4930123456"), "");
    EXPECT_EQ(book.Lookup("0309999"), ""); // NUMMERN is not the section we read
    EXPECT_EQ(book.Lookup("unknown"), "");
    EXPECT_EQ(book.Lookup(""), "");
}

TEST_F(PhoneBookTest, FolderSettingWithOrWithoutSlashAndCurrentFolderFallback) {
    dir.write("books/fritz_telefon.cfg", "[NUMMNERN]\n0301=In Folder\n");
    dir.write("fritz_telefon.cfg", "[NUMMNERN]\n0301=In Current Folder\n");
    config.telefon_path = dir.file("books");
    EXPECT_EQ(book.Lookup("0301"), "In Folder");
    config.telefon_path = dir.file("books/");
    EXPECT_EQ(book.Lookup("0301"), "In Folder");
    config.telefon_path.clear();
    EXPECT_EQ(book.Lookup("0301"), "In Current Folder");
    config.telefon_path = dir.file("missing");
    EXPECT_EQ(book.Lookup("0301"), "");
}

TEST_F(PhoneBookTest, EditsTakeEffectAtTheNextLookup) {
    dir.write("fritz_telefon.cfg", "[NUMMNERN]\n0301=Before\n");
    EXPECT_EQ(book.Lookup("0301"), "Before");
    dir.write("fritz_telefon.cfg", "[NUMMNERN]\n0301=After\n");
    EXPECT_EQ(book.Lookup("0301"), "After");
}

// With the router login: fritz_telefon.cfg exactly, fritz_telefon.cfg in any written form, then
// the router's names (here from their cache file, as after a restart without the router).
class PhoneBookWithRouter : public PhoneBookTest {
protected:
    std::unique_ptr<RouterNames> names;

    void SetUp() override {
        dir.write("fritz_telefon.cfg", "[NUMMNERN]\r\n030123456=Oma Erna\r\n"
                                       "0171 5550000=N/A\r\n040777=\r\n");
        SaveRouterPhonebookCache(dir.file(RouterNamesCacheFile), {{"+49 30 123456", "Router Oma"},
                                                                  {"+49 89 2222", "Bäckerei Groß"},
                                                                  {"030 2222333", "Nachbar"},
                                                                  {"0221 1", "N/A"},
                                                                  {"040777", "Router Hamburg"}});
        RouterNamesSettings settings = RouterNamesSettings::InFolder(dir.path());
        settings.router.host = QStringLiteral("127.0.0.1");
        settings.router.port = 9; // never asked: Start is not called
        settings.vorwahl = QStringLiteral("030");
        names = std::make_unique<RouterNames>(settings);
        QSignalSpy changed(names.get(), &RouterNames::namesChanged);
        ASSERT_TRUE(changed.wait(5000));
        book.SetRouterNames(names.get());
    }
};

TEST_F(PhoneBookWithRouter, TheFileWinsAndTheRouterNamesTheRest) {
    struct Case {
        const char *row;
        const char *number;
        const char *name;
        NameSource source;
    } cases[] = {
        {"file exactly, though the router has it too", "030123456", "Oma Erna",
         NameSource::PhoneBookFile},
        {"file in normal form beats the router exactly", "+49 30 123456", "Oma Erna",
         NameSource::PhoneBookFile},
        {"file N/A in normal form keeps its meaning", "01715550000", "N/A",
         NameSource::PhoneBookFile},
        {"router in another written form", "0892222", "Bäckerei Groß", NameSource::Router},
        {"router, local number with the own area code", "2222333", "Nachbar", NameSource::Router},
        {"router N/A is only a name", "02211", "N/A", NameSource::Router},
        {"an empty name in the file names nobody", "040777", "Router Hamburg", NameSource::Router},
        {"unknown", "0407770", "", NameSource::None},
        {"empty number", "", "", NameSource::None},
    };
    for (const Case &c : cases) {
        const CallerName found = book.Find(QString::fromUtf8(c.number));
        EXPECT_EQ(found.name, QString::fromUtf8(c.name)) << c.row;
        EXPECT_EQ(found.source, c.source) << c.row;
        EXPECT_EQ(book.Lookup(QString::fromUtf8(c.number)), QString::fromUtf8(c.name)) << c.row;
    }
}

TEST_F(PhoneBookWithRouter, EditsApplyAtTheNextLookupInAnyWrittenForm) {
    EXPECT_EQ(book.Lookup("+49 30 123456"), "Oma Erna");
    dir.write("fritz_telefon.cfg", "[NUMMNERN]\r\n030 123456=Opa Ernst\r\n");
    EXPECT_EQ(book.Lookup("+49 30 123456"), "Opa Ernst");
    dir.write("fritz_telefon.cfg", "[NUMMNERN]\r\n");
    EXPECT_EQ(book.Find("+49 30 123456").source, NameSource::Router);
}

TEST_F(PhoneBookWithRouter, WithoutTheFileTheRouterStillNames) {
    QFile::remove(dir.file("fritz_telefon.cfg"));
    EXPECT_EQ(book.Find("+49 30 123456").name, "Router Oma");
    EXPECT_EQ(book.Find("+49 30 123456").source, NameSource::Router);
    book.SetRouterNames(nullptr); // no login: exact lookups in the file only
    EXPECT_EQ(book.Find("+49 30 123456").source, NameSource::None);
}
