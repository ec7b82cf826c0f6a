// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "platform/Errors.h"

namespace platform {

QString ExceptionText(const std::exception &e) {
    if (auto *ours = dynamic_cast<const Exception *>(&e))
        return ours->Message();
    return QString::fromUtf8(e.what());
}

} // namespace platform
