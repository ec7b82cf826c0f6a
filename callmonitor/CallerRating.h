// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "platform/Paths.h"
#include "support/Configuration.h"

#include <QString>

namespace platform {
class TDesktop;
class THub;
} // namespace platform

namespace callmonitor {

// What the rating service says of a number; every part may be empty.
struct TCallerRatingInfo {
    QString score;
    QString location;
    QString country;
    QString name;       // callerTypes/caller/name
    QString is_company; // callerTypes/caller/is_company
};

// The rating service's address for a number, every part percent-encoded.
QString CallerRatingUrl(const support::TConfiguration &config, const QString &number);
// The parts of a reply; throws EXmlError for a reply that is not well-formed XML.
// source names where the reply came from in the error messages.
TCallerRatingInfo ParseCallerRatingReply(const QByteArray &reply, const QString &source);
// The same for a reply file; throws EXmlError also for a missing or unreadable file.
TCallerRatingInfo ReadCallerRatingReply(const QString &path);
// The rating part of an event-log entry and balloon.
QString CallerRatingText(const QString &number, const TCallerRatingInfo &info);
// The rating picture pic/app_SCORE.jpg in the executable's folder programDir; empty when the
// score could lead out of that folder or there is no such file.
QString CallerRatingPicture(const QString &programDir, const QString &score);

// The rating of a ringing caller: the reply is fetched over HTTPS (when the TLS libraries are
// there) or by the sibling program Tamsilo.exe into tempo.xml in the temporary folder, read,
// its picture shown, and deleted. Only with the service's partner id and API key both set;
// without them there is no rating.
class TCallerRating {
public:
    TCallerRating(const support::TConfiguration &config, const support::TTimeLimits &limits,
                  const platform::TFolders &folders, platform::TDesktop &desktop,
                  platform::THub &hub);
    // The rating text; empty when there is no reply. Fetch and read failures are thrown.
    QString Lookup(const QString &number);

private:
    // Fetches the reply; the path of the reply file, empty when no fetch could be started.
    QString FetchReply(const QString &number);
    void WaitForSiblingReply(const QString &reply);
    QString ReplyPath() const;

    const support::TConfiguration &FConfig;
    const support::TTimeLimits &FLimits;
    const platform::TFolders &FFolders;
    platform::TDesktop &FDesktop;
    platform::THub &FHub;
};

} // namespace callmonitor
