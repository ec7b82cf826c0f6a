// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later
// The XML access operations on any document: path selection as the box information uses it,
// loading a reply file, walking children by name, element text and writing the tree out again.
// Property: a document written out reads back (when it is still within the file size limit)
// and writes out to the same text.
#include "FuzzSupport.h"
#include "platform/Errors.h"
#include "support/Xml.h"

#include <cstddef>
#include <cstdint>

using namespace platform;
using namespace support;

namespace {

const char *const XPaths[] = {
    "//j:BoxInfo/j:Name",
    "//j:BoxInfo/j:Version",
    "//j:BoxInfo/j:Serial",
    "//j:BoxInfo/j:OEM",
    "//j:BoxInfo/j:Lang",
    "//j:BoxInfo/j:Annex",
    "//Name",
    "/*",
    "//@*",
    "//text()",
};

const char *const ChildNames[] = {
    "s:Body", "u:GetAddonInfosResponse", "NewTotalBytesReceived", "Partnerdata", "scorelist",
    "score"};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::App();
    auto &dir = fuzz::Folder();
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));

    TDOMDocument dom;
    const bool loaded = dom.LoadXML(QString::fromUtf8(bytes));
    for (const char *path : XPaths) {
        const QString text = dom.SelectSingleNodeText(QString::fromLatin1(path));
        const bool exists = dom.SelectSingleNodeExists(QString::fromLatin1(path));
        if (!loaded && (exists || !text.isEmpty()))
            fuzz::Fail("a document that did not load still selects nodes",
                       QString::fromLatin1(path));
    }

    dir.Write(QStringLiteral("reply.xml"), bytes);
    TXMLDocument doc;
    try {
        doc.LoadFromFile(dir.File(QStringLiteral("reply.xml")));
    } catch (const EXmlError &) {
        return 0;
    }
    TXMLNode node = doc.DocumentElement();
    for (const char *name : ChildNames) {
        try {
            (void)node.Text();
        } catch (const EXmlError &) {
        }
        node = node.Child(QString::fromLatin1(name));
    }
    const QString written = doc.XML();
    const QByteArray writtenBytes = written.toUtf8();
    // Written out, a file near the size limit may pass it (a line end after every node).
    if (writtenBytes.size() > TXMLDocument::MaxFileBytes)
        return 0;
    dir.Write(QStringLiteral("again.xml"), writtenBytes);
    TXMLDocument again;
    try {
        again.LoadFromFile(dir.File(QStringLiteral("again.xml")));
    } catch (const EXmlError &e) {
        fuzz::Fail("written XML does not read back", written + u'\n' + e.Message());
    }
    if (again.XML() != written)
        fuzz::Fail("written XML reads back as another document", written);
    return 0;
}
