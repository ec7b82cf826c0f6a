// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "platform/Hub.h"

#include <QHash>
#include <QString>

class QLabel;
class QPlainTextEdit;

namespace app {

class TBoxPolicy;
class TImage;
class TTrayIcon;

// What the main window shows, for the features: its event log, labels, status bar, picture,
// the tray's balloons and tooltip, and message boxes (through the box policy, which decides when
// they show). It only displays; it never calls back into a feature. Every text also goes to the
// diagnostics.
class TWindowHub : public platform::THub {
public:
    struct TWidgets {
        QPlainTextEdit *memo = nullptr;
        TImage *picture = nullptr;
        QLabel *status_panel = nullptr;
        TTrayIcon *tray = nullptr;
        QHash<platform::TLabel, QLabel *> labels;
    };
    TWindowHub(const TWidgets &widgets, TBoxPolicy &boxes);

    // The caption a label shows: the last one set, or the window's own before any.
    QString Caption(platform::TLabel label) const;

    void AddLogEntry(const QString &text) override;
    void Balloon(const QString &title, const QString &text,
                 const platform::TBalloonExtras &extras = {}) override;
    void SetCaption(platform::TLabel label, const QString &text) override;
    void SetTrouble(const QString &line) override;
    void SetStatusText(const QString &text) override;
    void ShowPicture(const QString &jpegPath) override;
    void ShowMessage(const QString &text) override;
    void ShowError(const QString &text) override;
    void ShowServiceError(platform::TService service, const QString &text) override;
    void ServiceWorked(platform::TService service) override;

private:
    TWidgets FWidgets;
    TBoxPolicy &FBoxes;
    QHash<platform::TLabel, QString> FCaptions;
};

} // namespace app
