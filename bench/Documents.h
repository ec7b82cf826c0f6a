// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QByteArray>

// The JSON documents every reader is measured on, as UTF-8 bytes, the same in every run.
namespace bench {
// An address reply as the IP-information service sends it (about 300 bytes).
QByteArray AddressReply();
// An array of records mixing objects, arrays, strings with escapes and numbers, of at least
// `bytes` bytes.
QByteArray MixedDocument(qsizetype bytes);
} // namespace bench
