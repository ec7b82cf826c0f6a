// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later
// XML access: loading files, children by name, element text, the document's XML text, and the
// DOM document's single-node selection.
#include "platform/Errors.h"
#include "support/Xml.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

using namespace platform;
using namespace support;

namespace {

// levels elements, one inside the other, the innermost holding text.
QByteArray Nested(int levels, const QByteArray &text = "x") {
    // Nested(2) gives "<e><e>x</e></e>": one level for each start tag, with the text at the
    // deepest one.
    return QByteArray("<e>").repeated(levels) + text + QByteArray("</e>").repeated(levels);
}

// Each test gets a fixture of its own, so the temporary directory and FDoc start empty every time.
// Loads go through a real file: Write stores the bytes, then FDoc parses them from that path.
class XmlFiles : public ::testing::Test {
protected:
    // A second call with the same name truncates and replaces the earlier file. The QFile closes
    // when it goes out of scope, so the bytes are on disk before the caller opens the returned
    // path.
    QString Write(const QByteArray &bytes, const QString &name = "doc.xml") {
        const QString path = FDir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }
    // An EXmlError from the load passes through to the caller. The parsed document stays in FDoc,
    // so a test can still ask for FDoc.XML() afterwards.
    TXMLNode Load(const QByteArray &bytes) {
        FDoc.LoadFromFile(Write(bytes));
        return FDoc.DocumentElement();
    }
    // The message of the error that loading bytes raises; "no error" when it loads.
    QString LoadError(const QByteArray &bytes) {
        try {
            Load(bytes);
        } catch (const EXmlError &e) {
            // Only EXmlError is turned into text; any other exception leaves this helper and fails
            // the test.
            return e.Message();
        }
        return QStringLiteral("no error");
    }
    QTemporaryDir FDir;
    TXMLDocument FDoc;
};

// One sample for several reading rules: a repeated name, UTF-8 text, CDATA with a bare ampersand,
// an empty element, nested elements and mixed content. The raw string begins directly with the XML
// declaration because nothing, not even a line break, may come before it.
const QByteArray Rating = R"(<?xml version="1.0" encoding="utf-8"?>
<tellows>
  <score>7</score>
  <score>2</score>
  <location>München</location>
  <country><![CDATA[Deutschland & mehr]]></country>
  <empty/>
  <callerTypes>
    <caller><name>Firma X</name><isCompany>1</isCompany></caller>
  </callerTypes>
  <mixed>text<b>bold</b></mixed>
</tellows>
)";

} // namespace

TEST_F(XmlFiles, ChildrenByNameAndTheirText) {
    const TXMLNode root = Load(Rating);
    ASSERT_FALSE(root.IsNull());
    EXPECT_EQ(root.Child("score").Text(), "7"); // the first of two
    EXPECT_EQ(root.Child("location").Text(), QStringLiteral("München"));
    // The CDATA markers are gone and the ampersand comes through as a plain character.
    EXPECT_EQ(root.Child("country").Text(), QStringLiteral("Deutschland & mehr"));
    EXPECT_EQ(root.Child("empty").Text(), "");
    EXPECT_EQ(root.Child("callerTypes").Child("caller").Child("name").Text(), "Firma X");
    EXPECT_EQ(root.Child("callerTypes").Child("caller").Child("isCompany").Text(), "1");
}

// A child that is not there gives a null node, and a null node again answers Child with null and
// Text with "". Callers can therefore chain lookups without testing each step.
TEST_F(XmlFiles, MissingChildrenReadAsEmpty) {
    const TXMLNode root = Load("<r><a>1</a></r>");
    EXPECT_TRUE(root.Child("missing").IsNull());
    EXPECT_EQ(root.Child("missing").Text(), "");
    EXPECT_EQ(root.Child("missing").Child("deeper").Child("name").Text(), "");
    EXPECT_EQ(root.Child("a").Text(), "1");
}

// Text refuses an element with child elements instead of returning part of it. "callerTypes" holds
// an element amid white space; "mixed" has real text first and would otherwise read as "text".
TEST_F(XmlFiles, TextOfAnElementHoldingElementsIsAnError) {
    const TXMLNode root = Load(Rating);
    EXPECT_THROW(root.Child("callerTypes").Text(), EXmlError);
    EXPECT_THROW(root.Child("mixed").Text(), EXmlError);
}

TEST_F(XmlFiles, MissingOrMalformedFilesAreErrors) {
    struct TCase {
        const char *what;
        QByteArray bytes;
    };
    // No file of this name was written, so a missing file must raise the same exception type as a
    // malformed one.
    EXPECT_THROW(FDoc.LoadFromFile(FDir.filePath("nothing.xml")), EXmlError);
    for (const TCase &c :
         {TCase{"empty", ""}, TCase{"html page", "<html><body><p>Fehler</body>"},
          TCase{"plain text", "Service unavailable"}, TCase{"unclosed", "<r><a>1</a>"}}) {
        SCOPED_TRACE(c.what);
        // A new document for each case, so the null root checked below results from this load
        // alone.
        TXMLDocument fresh;
        EXPECT_THROW(fresh.LoadFromFile(Write(c.bytes)), EXmlError);
        EXPECT_TRUE(fresh.DocumentElement().IsNull()); // nothing half-parsed is kept
    }
}

// The byte F6 is "ö" in ISO-8859-1 but is not valid UTF-8 before "l", so the test passes only if
// the declared encoding is used. The hex escape ends at "l" because that is no hex digit.
TEST_F(XmlFiles, DeclaredLatin1IsDecoded) {
    const TXMLNode root =
        Load("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r><o>K\xf6ln</o></r>");
    EXPECT_EQ(root.Child("o").Text(), QStringLiteral("Köln"));
}

// The document is destroyed at the end of the inner block while the node lives on. A node must
// therefore keep the data below it alive, not merely point into the document.
TEST_F(XmlFiles, NodesOutliveTheirDocument) {
    TXMLNode root;
    {
        TXMLDocument local;
        local.LoadFromFile(Write("<r><a>bleibt</a></r>"));
        root = local.DocumentElement();
    }
    EXPECT_EQ(root.Child("a").Text(), "bleibt");
}

TEST_F(XmlFiles, XmlTextKeepsPlainStartTagsBeforeTheirContent) {
    Load(R"(<?xml version="1.0"?>
<s:Envelope xmlns:s="http://schemas.xmlsoap.org/soap/envelope/"><s:Body>
<u:GetAddonInfosResponse xmlns:u="urn:dslforum-org:service:WANCommonInterfaceConfig:1">
<NewTotalBytesReceived>123</NewTotalBytesReceived><NewDNSServer1>9.9.9.9</NewDNSServer1>
<NewX_AVM_DE_WANAccessType>DSL — über Ö</NewX_AVM_DE_WANAccessType>
</u:GetAddonInfosResponse></s:Body></s:Envelope>)");
    // The searched tags carry no attributes. The checks would fail if the writer repeated the
    // inherited namespace declarations on inner elements such as NewDNSServer1.
    const QString xml = FDoc.XML();
    EXPECT_TRUE(xml.contains("<NewTotalBytesReceived>123</NewTotalBytesReceived>"));
    EXPECT_TRUE(xml.contains("<NewDNSServer1>9.9.9.9</NewDNSServer1>"));
    EXPECT_TRUE(xml.contains(QStringLiteral("<NewX_AVM_DE_WANAccessType>DSL — über Ö<")));
    EXPECT_TRUE(xml.contains("<s:Envelope"));
}

TEST_F(XmlFiles, FileUpToOneMebibyteReadsOneByteMoreIsMalformed) {
    // 3 bytes of start tag, 1048569 spaces and 4 bytes of end tag make exactly 1048576.
    const QByteArray at = "<r>" + QByteArray(1024 * 1024 - 7, ' ') + "</r>";
    ASSERT_EQ(at.size(), TXMLDocument::MaxFileBytes);
    EXPECT_EQ(Load(at).IsNull(), false);
    // White space after the root element is well-formed, so the size is the only thing that can
    // fail here.
    EXPECT_EQ(LoadError(at + ' '),
              QStringLiteral("Die XML-Datei %1 ist fehlerhaft: größer als 1048576 Bytes")
                  .arg(FDir.filePath("doc.xml")));
}

// Bytes load as the file holding them does, and fail with the file's message, naming the source
// they are said to come from.
TEST_F(XmlFiles, BytesLoadAsTheirFile) {
    const QString source = QStringLiteral("Antwort.xml");
    struct TCase {
        const char *what;
        QByteArray bytes;
    };
    for (const TCase &c :
         {TCase{"rating", Rating}, TCase{"unclosed", "<r><a>1</a>"}, TCase{"deep", Nested(257)},
          TCase{"over the size", "<r>" + QByteArray(1024 * 1024 - 6, ' ') + "</r>"}}) {
        SCOPED_TRACE(c.what);
        const auto messageOf = [](const std::function<void()> &load) {
            try {
                load();
            } catch (const EXmlError &e) {
                return e.Message();
            }
            return QStringLiteral("no error");
        };
        TXMLDocument fromFile, fromBytes;
        const QString path = Write(c.bytes);
        const QString fileMessage = messageOf([&] { fromFile.LoadFromFile(path); });
        // For a failed load the two messages may differ only in the name, so the path is swapped
        // for the source. When both load, "no error" holds no path and the replacement changes
        // nothing.
        EXPECT_EQ(messageOf([&] { fromBytes.LoadFromBytes(c.bytes, source); }),
                  QString(fileMessage).replace(path, source));
        // Compared after failures too: both ways of loading must leave the same document behind.
        EXPECT_EQ(fromBytes.XML(), fromFile.XML());
    }
}

TEST_F(XmlFiles, NestingDeeperThan256LevelsIsMalformed) {
    EXPECT_EQ(Load(Nested(256, "tief")).IsNull(), false);
    // Counting start tags in the output shows that all 256 levels were kept, not cut off at some
    // depth.
    EXPECT_EQ(FDoc.XML().count("<e>"), 256);
    // 257 is the first depth past the limit; 100000 shows that far deeper input ends in the same
    // error.
    for (const int levels : {257, 100000}) {
        SCOPED_TRACE(levels);
        EXPECT_EQ(LoadError(Nested(levels)),
                  QStringLiteral("Die XML-Datei %1 ist fehlerhaft: mehr als 256 Ebenen")
                      .arg(FDir.filePath("doc.xml")));
    }
}

TEST(XmlDom, NestingDeeperThan256LevelsIsMalformedNotACrash) {
    // The box information with the model name 100,000 levels deep once overflowed the stack.
    auto boxInfo = [](int levels) {
        // BoxInfo and Name add two levels to those of Nested, so 254 makes 256 and 255 makes 257.
        return QString::fromUtf8(
            "<j:BoxInfo xmlns:j=\"http://jason.avm.de/updatecheck/\"><j:Name>" +
            Nested(levels, "tief") + "</j:Name></j:BoxInfo>");
    };
    TDOMDocument dom;
    EXPECT_TRUE(dom.LoadXML(boxInfo(254))); // with TBoxInfo and Name: 256 levels
    EXPECT_EQ(dom.SelectSingleNodeText("//j:BoxInfo/j:Name"), "tief");
    for (const int levels : {255, 100000}) {
        SCOPED_TRACE(levels);
        EXPECT_FALSE(dom.LoadXML(boxInfo(levels)));
        // The same object held "tief" from the load that succeeded. An empty result proves that a
        // refused load also drops the earlier document.
        EXPECT_EQ(dom.SelectSingleNodeText("//j:BoxInfo/j:Name"), "");
    }
}

TEST(XmlDom, TextOfAllDescendantsInDocumentOrder) {
    TDOMDocument dom;
    // Under n the pieces are a, b, c, nothing from the empty d element, d, the CDATA text "<e>"
    // and f. The comment's x is left out, which gives "abcd<e>f"; from the root, g follows.
    ASSERT_TRUE(
        dom.LoadXML("<r><n>a<b>b<c>c<d/></c>d<![CDATA[<e>]]></b><!--x-->f</n><m>g</m></r>"));
    EXPECT_EQ(dom.SelectSingleNodeText("//n"), "abcd<e>f");
    EXPECT_EQ(dom.SelectSingleNodeText("/r"), "abcd<e>fg");
    EXPECT_EQ(dom.SelectSingleNodeText("//d"), "");
}

TEST(XmlDom, SelectsByPathWithThePrefixAsWritten) {
    TDOMDocument dom;
    EXPECT_TRUE(dom.LoadXML(QStringLiteral(
        R"(<j:BoxInfo xmlns:j="http://jason.avm.de/updatecheck/"><j:Name>FRITZ!Box 7590 – Öl</j:Name>)"
        R"(<j:Serial>ABC</j:Serial><j:Lab><j:V>1</j:V><j:W>2</j:W></j:Lab></j:BoxInfo>)")));
    EXPECT_EQ(dom.SelectSingleNodeText("//j:BoxInfo/j:Name"),
              QStringLiteral("FRITZ!Box 7590 – Öl"));
    EXPECT_EQ(dom.SelectSingleNodeText("//j:BoxInfo/j:Serial"), "ABC");
    EXPECT_EQ(dom.SelectSingleNodeText("//j:Lab"), "12"); // the text of all descendants
    EXPECT_TRUE(dom.SelectSingleNodeExists("//j:BoxInfo/j:Name"));
    EXPECT_EQ(dom.SelectSingleNodeText("//j:BoxInfo/j:Missing"), "");
    // The text alone cannot tell a missing element from an empty one, as both read as "";
    // SelectSingleNodeExists can.
    EXPECT_FALSE(dom.SelectSingleNodeExists("//j:BoxInfo/j:Missing"));
    EXPECT_EQ(dom.SelectSingleNodeText("//[broken"), ""); // no error for a bad path either
}

// The namespace address is the one used with "j" above, yet a path with "j" finds nothing.
// Matching goes by the prefix written in the document, not by the namespace it stands for.
TEST(XmlDom, OtherPrefixDoesNotMatch) {
    TDOMDocument dom;
    dom.LoadXML(
        R"(<x:BoxInfo xmlns:x="http://jason.avm.de/updatecheck/"><x:Name>N</x:Name></x:BoxInfo>)");
    EXPECT_EQ(dom.SelectSingleNodeText("//j:BoxInfo/j:Name"), "");
    EXPECT_EQ(dom.SelectSingleNodeText("//x:BoxInfo/x:Name"), "N");
}

TEST(XmlDom, MalformedTextLeavesTheDocumentEmpty) {
    TDOMDocument dom;
    dom.LoadXML("<j:BoxInfo><j:Name>old</j:Name></j:BoxInfo>");
    EXPECT_FALSE(dom.LoadXML("<j:BoxInfo><j:Name>half</j:Name>"));
    // Neither "old" from the first text nor "half" from the broken one may be left.
    EXPECT_EQ(dom.SelectSingleNodeText("//j:BoxInfo/j:Name"), "");
    EXPECT_FALSE(dom.LoadXML("<html>Login</body>"));
    EXPECT_FALSE(dom.SelectSingleNodeExists("//*"));
}
