/*
 * Runs a nested event loop until a one-shot timer quits it, so other handlers can run before the
 * caller continues.
 */
#include "platform/Wait.h"

#include <QEventLoop>
#include <QTimer>

#include <chrono>

namespace platform {

void WaitMilliseconds(quint32 ms) {
    QEventLoop loop;
    QTimer::singleShot(std::chrono::milliseconds(ms), &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace platform
