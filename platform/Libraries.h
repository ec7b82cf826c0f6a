// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "platform/Paths.h"

#include <QString>
#include <QStringList>

namespace platform {

// The TLS libraries (the OpenSSL that libcurl uses) whose presence beside the executable turns
// the HTTPS lookups on.
inline const QStringList TlsLibraries{QStringLiteral("libcrypto.so.3"),
                                      QStringLiteral("libssl.so.3")};

// True when the library of that name loads from the executable's folder programDir (exactly
// that path). A library that others could change, or one in a folder others could change, is not
// loaded (FileSafety.h). A loaded library stays loaded. An installed program loads the system's
// library by its name instead.
bool CanLoadLibrary(const QString &name, const QString &programDir = platform::ExeDir());
// The TLS libraries are there: beside the executable, safe (only their presence is tested), or
// for an installed program the system's.
bool HasTlsLibraries(const QString &programDir = platform::ExeDir());

} // namespace platform
