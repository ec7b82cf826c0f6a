#include "support/Xml.h"

#include "platform/Errors.h"

#include <QFile>
#include <QFileInfo>

#include <pugixml.hpp>

#include <sstream>

namespace {

// A node keeps its document alive, so a node taken from a document stays valid on its own.
struct NodeRef {
    std::shared_ptr<pugi::xml_document> doc;
    pugi::xml_node node;
};

QString fromPugi(const pugi::char_t *text) {
    return QString::fromUtf8(text);
}

void collectText(const pugi::xml_node &node, QString &out) {
    for (const pugi::xml_node &child : node.children()) {
        if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata)
            out += fromPugi(child.value());
        else if (child.type() == pugi::node_element)
            collectText(child, out);
    }
}

} // namespace

TXMLNode TXMLNode::Child(const QString &name) const {
    TXMLNode result;
    if (!FNode)
        return result; // a child of a missing element is missing too
    const auto ref = std::static_pointer_cast<NodeRef>(FNode);
    const pugi::xml_node child = ref->node.child(name.toUtf8().constData());
    if (child)
        result.FNode = std::make_shared<NodeRef>(NodeRef{ref->doc, child});
    return result;
}

QString TXMLNode::Text() const {
    if (!FNode)
        return {};
    const pugi::xml_node node = std::static_pointer_cast<NodeRef>(FNode)->node;
    const pugi::xml_node first = node.first_child();
    if (!first)
        return {};
    if (first == node.last_child() &&
        (first.type() == pugi::node_pcdata || first.type() == pugi::node_cdata))
        return fromPugi(first.value());
    throw EXmlError(QStringLiteral("Element \"%1\" enthält nicht nur einen einzelnen Textknoten")
                        .arg(fromPugi(node.name())));
}

bool TXMLNode::IsNull() const {
    return !FNode;
}

TXMLDocument::TXMLDocument() : FDoc(std::make_shared<pugi::xml_document>()) {}

TXMLDocument::~TXMLDocument() = default;

void TXMLDocument::LoadFromFile(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw EXmlError(QStringLiteral("Die XML-Datei %1 kann nicht geöffnet werden: %2")
                            .arg(path, file.errorString()));
    const QByteArray bytes = file.readAll();
    auto doc = std::make_shared<pugi::xml_document>();
    const pugi::xml_parse_result result =
        doc->load_buffer(bytes.constData(), size_t(bytes.size()), pugi::parse_default);
    // pugixml keeps what it parsed before an error: drop it all.
    if (!result)
        throw EXmlError(QStringLiteral("Die XML-Datei %1 ist fehlerhaft: %2 (Zeichen %3)")
                            .arg(path, QString::fromUtf8(result.description()))
                            .arg(result.offset + 1));
    FDoc = std::move(doc);
}

TXMLNode TXMLDocument::DocumentElement() const {
    TXMLNode node;
    const pugi::xml_node root = FDoc->document_element();
    if (root)
        node.FNode = std::make_shared<NodeRef>(NodeRef{FDoc, root});
    return node;
}

QString TXMLDocument::XML() const {
    std::ostringstream out;
    FDoc->save(out, "  ", pugi::format_default, pugi::encoding_utf8);
    return QString::fromStdString(out.str());
}

TDOMDocument::TDOMDocument() : FDoc(std::make_unique<pugi::xml_document>()) {}

TDOMDocument::~TDOMDocument() = default;

bool TDOMDocument::LoadXML(const QString &text) {
    const QByteArray bytes = text.toUtf8();
    const pugi::xml_parse_result result = FDoc->load_buffer(
        bytes.constData(), size_t(bytes.size()), pugi::parse_default, pugi::encoding_utf8);
    if (!result)
        FDoc->reset();
    return bool(result);
}

QString TDOMDocument::SelectSingleNodeText(const QString &path) const {
    try {
        const pugi::xpath_node hit = FDoc->select_node(path.toUtf8().constData());
        if (hit.attribute())
            return fromPugi(hit.attribute().value());
        const pugi::xml_node node = hit.node();
        if (!node)
            return {};
        if (node.type() != pugi::node_element && node.type() != pugi::node_document)
            return fromPugi(node.value());
        QString text;
        collectText(node, text);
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
