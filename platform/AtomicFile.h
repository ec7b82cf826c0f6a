#pragma once

#include <QByteArray>
#include <QString>

namespace platform {

// Writes bytes as path, replacing an existing file in one step: a failure leaves the old file as
// it was, and no link at or beside path is followed. The new file has mode 0600 (only the user
// can read it). Throws EInOutError.
void ReplaceFile(const QString &path, const QByteArray &bytes);

} // namespace platform
