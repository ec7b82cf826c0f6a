// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "platform/Desktop.h"

#include <QString>

namespace platform {

// The window's labels that the start-up steps write to, named as the window names them.
enum class TLabel {
    dns1,
    DNS2,
    WAN,
    Empfangen,
    Gesendet,
    model,
    modellnumber,
    boxstarts,
    ExterneIP
};

// The outside services whose failures repeat with one cause while they are down: the error box
// of such a failure shows once, not once per failure, until the service has worked again.
enum class TService {
    CallerRating,  // a ringing call's rating
    PublicAddress, // the IP-information service
    RouterPages    // the router's web side: traffic query and display, box information
};

// What the main window shows, as the features see it. The window implements it; tests put a
// recording double in its place. Every text is plain text.
class THub {
public:
    virtual ~THub() = default;

    // One entry at the end of the event log; CR LF inside the text breaks the line.
    virtual void AddLogEntry(const QString &text) = 0;
    // A notification at the tray icon, shown for 5 s; extras where the desktop can show them.
    virtual void Balloon(const QString &title, const QString &text,
                         const TBalloonExtras &extras = {}) = 0;
    virtual void SetCaption(TLabel label, const QString &text) = 0;
    // A trouble shown at the tray icon until it is over: the icon greys, and the tooltip gets
    // this line under the address. An empty line ends it.
    virtual void SetTrouble(const QString &line) = 0;
    // Panel 0 of the status bar.
    virtual void SetStatusText(const QString &text) = 0;
    // Decodes a JPEG file into the picture area; throws EConvertError for a file that is no JPEG.
    virtual void ShowPicture(const QString &jpegPath) = 0;
    // A message box with one OK button, and the error box of a failure. The window may hold
    // them back until the work at hand is done (a call line, the start-up), so that no box
    // keeps that work waiting for a person; they then come one after the other, in order.
    virtual void ShowMessage(const QString &text) = 0;
    virtual void ShowError(const QString &text) = 0;
    // The error box of a failure of service. While an earlier one of the same service has been
    // shown or is waiting, and the service has not worked since, no new box comes.
    virtual void ShowServiceError(TService service, const QString &text) = 0;
    // The service has worked: its next failure shows its box again.
    virtual void ServiceWorked(TService service) = 0;
};

} // namespace platform
