#pragma once

#include <QString>

// Shows a desktop notification through the session's notification service. Title and body are
// plain text: when the service renders markup in the body, the body is escaped first. False
// when there is no notification service.
bool SendDesktopNotification(const QString &title, const QString &body, int timeoutMs);
