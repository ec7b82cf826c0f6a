// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>

namespace pugi {
class xml_document;
class xml_node;
} // namespace pugi

namespace support {

// The XML document component: load a file, walk children by name, read element text, write the
// document out again.
class TXMLNode {
public:
    TXMLNode() = default;
    // The first child element of that name; a missing one reads as an empty element.
    TXMLNode Child(const QString &name) const;
    // The element's text: empty without content; throws EXmlError when it holds elements or
    // several child nodes.
    QString Text() const;
    bool IsNull() const;

private:
    friend class TXMLDocument;
    // The element and the document that owns it; null for a missing element.
    std::shared_ptr<void> FNode;
};

class TXMLDocument {
public:
    TXMLDocument(); // empty, version "1.0"
    ~TXMLDocument();
    // Parses the whole file; throws EXmlError for a missing file or text that is not well-formed.
    // A file larger than MaxFileBytes, or with elements nested more than 256 levels deep, is
    // malformed too. Only a regular file is read: a named pipe, a device or a socket at path
    // fails at once, without waiting.
    void LoadFromFile(const QString &path);
    // Parses bytes read from source (a file's path, named in the error messages); the same
    // limits as for a file.
    void LoadFromBytes(const QByteArray &bytes, const QString &source);
    // The bytes of an XML file as LoadFromFile reads them; throws EXmlError as it does.
    static QByteArray ReadFile(const QString &path);
    static constexpr qint64 MaxFileBytes = 1024 * 1024;
    TXMLNode DocumentElement() const;
    // The loaded tree written out again as XML text, one node per line, without indentation.
    QString XML() const;

private:
    std::shared_ptr<pugi::xml_document> FDoc; // shared with the nodes taken from it
};

// The DOM document with single-node path selection.
class TDOMDocument {
public:
    TDOMDocument();
    ~TDOMDocument();
    // Text that is not well-formed (elements nested more than 256 levels deep count as such)
    // leaves the document empty; never throws.
    bool LoadXML(const QString &text);
    // Text content of the first node matching an XPath such as "//j:BoxInfo/j:Name", with the
    // prefix matched as the document writes it; empty when nothing matches (never throws).
    QString SelectSingleNodeText(const QString &path) const;
    bool SelectSingleNodeExists(const QString &path) const;

private:
    std::unique_ptr<pugi::xml_document> FDoc;
};

// A document from outside read straight with pugixml: the bytes parsed into doc, and its one root
// element. Throws EXmlError "<what> ist kein gültiges XML: <reason> (Byte <n>)" for text that is
// not well-formed, and "<what> hat nicht genau ein Wurzelelement" for none or several (which
// pugixml itself accepts).
pugi::xml_node ParseSingleRoot(pugi::xml_document &doc, const QByteArray &xml, const QString &what);

// The XML reader's library, for platform::ReleaseLibraryCode: start-up's router replies and
// documents use it, and the router's next answer.
QStringList XmlLibraryStems();

} // namespace support
