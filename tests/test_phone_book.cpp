#include "callmonitor/PhoneBook.h"
#include "fakes/TempDir.h"

#include <QDir>
#include <gtest/gtest.h>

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
    PhoneBook book{config};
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
