// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "support/Xml.h"

#include "platform/Errors.h"
#include "platform/TextFile.h"

#include <QFileInfo>

#include <pugixml.hpp>

#include <cerrno>
#include <cstring>
#include <optional>
#include <sstream>

using namespace platform;

namespace support {

namespace {

// A node keeps its document alive, so a node taken from a document stays valid on its own.
struct TNodeRef {
    std::shared_ptr<pugi::xml_document> doc;
    pugi::xml_node node;
};

QString FromPugi(const pugi::char_t *text) {
    return QString::fromUtf8(text);
}

// The text of every text and CDATA node below node, in document order. pugixml's own walk is a
// loop, not one call per level: a hostile document may nest as deep as it likes.
void CollectText(const pugi::xml_node &node, QString &out) {
    struct TCollect : pugi::xml_tree_walker {
        QString &text;
        explicit TCollect(QString &into) : text(into) {}
        bool for_each(pugi::xml_node &n) override {
            if (n.type() == pugi::node_pcdata || n.type() == pugi::node_cdata)
                text += FromPugi(n.value());
            return true;
        }
    } collect(out);
    pugi::xml_node(node).traverse(collect);
}

// Elements nested deeper than this make a document malformed. Real replies nest a handful of
// levels; the limit keeps a hostile one from costing time and memory out of all proportion
// (writing a document out indents every line by its depth).
constexpr int MaxNestingDepth = 256;

bool TooDeep(pugi::xml_document &doc) {
    struct TDepth : pugi::xml_tree_walker {
        // The walk stops at the first element below the limit; the root element is at depth 0.
        bool for_each(pugi::xml_node &n) override {
            return n.type() != pugi::node_element || depth() < MaxNestingDepth;
        }
    } depth;
    return !doc.traverse(depth);
}

} // namespace

TXMLNode TXMLNode::Child(const QString &name) const {
    TXMLNode result;
    if (!FNode)
        return result; // a child of a missing element is missing too
    const auto ref = std::static_pointer_cast<TNodeRef>(FNode);
    const pugi::xml_node child = ref->node.child(name.toUtf8().constData());
    if (child)
        result.FNode = std::make_shared<TNodeRef>(TNodeRef{ref->doc, child});
    return result;
}

QString TXMLNode::Text() const {
    if (!FNode)
        return {};
    const pugi::xml_node node = std::static_pointer_cast<TNodeRef>(FNode)->node;
    const pugi::xml_node first = node.first_child();
    if (!first)
        return {};
    if (first == node.last_child() &&
        (first.type() == pugi::node_pcdata || first.type() == pugi::node_cdata))
        return FromPugi(first.value());
    throw EXmlError(QStringLiteral("Element \"%1\" enthält nicht nur einen einzelnen Textknoten")
                        .arg(FromPugi(node.name())));
}

bool TXMLNode::IsNull() const {
    return !FNode;
}

TXMLDocument::TXMLDocument() : FDoc(std::make_shared<pugi::xml_document>()) {}

TXMLDocument::~TXMLDocument() = default;

void TXMLDocument::LoadFromFile(const QString &path) {
    LoadFromBytes(ReadFile(path), path);
}

QByteArray TXMLDocument::ReadFile(const QString &path) {
    // Only a regular file, read without waiting: a named pipe in its place is refused at once.
    const auto cannotOpen = [&path](const QString &reason) {
        return EXmlError(
            QStringLiteral("Die XML-Datei %1 kann nicht geöffnet werden: %2").arg(path, reason));
    };
    QByteArray bytes;
    try {
        const std::optional<QByteArray> read = platform::ReadRegularFile(path, MaxFileBytes);
        if (!read)
            throw cannotOpen(QString::fromLocal8Bit(std::strerror(ENOENT)));
        bytes = *read;
    } catch (const platform::EDataFileError &e) {
        if (e.GetKind() == platform::EDataFileError::TKind::TooLarge)
            throw EXmlError(QStringLiteral("Die XML-Datei %1 ist fehlerhaft: größer als %2 Bytes")
                                .arg(path)
                                .arg(MaxFileBytes));
        throw cannotOpen(e.Reason());
    }
    return bytes;
}

void TXMLDocument::LoadFromBytes(const QByteArray &bytes, const QString &path) {
    if (bytes.size() > MaxFileBytes)
        throw EXmlError(QStringLiteral("Die XML-Datei %1 ist fehlerhaft: größer als %2 Bytes")
                            .arg(path)
                            .arg(MaxFileBytes));
    auto doc = std::make_shared<pugi::xml_document>();
    const pugi::xml_parse_result result =
        doc->load_buffer(bytes.constData(), size_t(bytes.size()), pugi::parse_default);
    // pugixml keeps what it parsed before an error: drop it all.
    if (!result)
        throw EXmlError(QStringLiteral("Die XML-Datei %1 ist fehlerhaft: %2 (Zeichen %3)")
                            .arg(path, QString::fromUtf8(result.description()))
                            .arg(result.offset + 1));
    if (TooDeep(*doc))
        throw EXmlError(QStringLiteral("Die XML-Datei %1 ist fehlerhaft: mehr als %2 Ebenen")
                            .arg(path)
                            .arg(MaxNestingDepth));
    FDoc = std::move(doc);
}

TXMLNode TXMLDocument::DocumentElement() const {
    TXMLNode node;
    const pugi::xml_node root = FDoc->document_element();
    if (root)
        node.FNode = std::make_shared<TNodeRef>(TNodeRef{FDoc, root});
    return node;
}

QString TXMLDocument::XML() const {
    std::ostringstream out;
    // One node per line, not indented: indenting by depth would let a deep document of 1 MiB
    // grow to a hundred times its size when written out.
    FDoc->save(out, "", pugi::format_default, pugi::encoding_utf8);
    return QString::fromStdString(out.str());
}

TDOMDocument::TDOMDocument() : FDoc(std::make_unique<pugi::xml_document>()) {}

TDOMDocument::~TDOMDocument() = default;

bool TDOMDocument::LoadXML(const QString &text) {
    const QByteArray bytes = text.toUtf8();
    const pugi::xml_parse_result result = FDoc->load_buffer(
        bytes.constData(), size_t(bytes.size()), pugi::parse_default, pugi::encoding_utf8);
    if (!result || TooDeep(*FDoc)) {
        FDoc->reset();
        return false;
    }
    return true;
}

QString TDOMDocument::SelectSingleNodeText(const QString &path) const {
    try {
        const pugi::xpath_node hit = FDoc->select_node(path.toUtf8().constData());
        if (hit.attribute())
            return FromPugi(hit.attribute().value());
        const pugi::xml_node node = hit.node();
        if (!node)
            return {};
        if (node.type() != pugi::node_element && node.type() != pugi::node_document)
            return FromPugi(node.value());
        QString text;
        CollectText(node, text);
        return text;
    } catch (...) {
        return {}; // a path pugixml cannot evaluate selects nothing
    }
}

bool TDOMDocument::SelectSingleNodeExists(const QString &path) const {
    try {
        return bool(FDoc->select_node(path.toUtf8().constData()));
    } catch (...) {
        return false;
    }
}

pugi::xml_node ParseSingleRoot(pugi::xml_document &doc, const QByteArray &xml,
                               const QString &what) {
    const pugi::xml_parse_result result =
        doc.load_buffer(xml.constData(), size_t(xml.size()), pugi::parse_default);
    if (result.status != pugi::status_ok)
        throw EXmlError(QStringLiteral("%1 ist kein gültiges XML: %2 (Byte %3)")
                            .arg(what, FromPugi(result.description()))
                            .arg(result.offset));
    int roots = 0;
    for (pugi::xml_node n = doc.first_child(); n; n = n.next_sibling())
        roots += n.type() == pugi::node_element;
    if (roots != 1) // pugixml accepts none or several
        throw EXmlError(QStringLiteral("%1 hat nicht genau ein Wurzelelement").arg(what));
    return doc.document_element();
}

QStringList XmlLibraryStems() {
    return {QStringLiteral("libpugixml")};
}

} // namespace support
