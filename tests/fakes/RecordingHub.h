// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "platform/Hub.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

// Records what the features would show in the window. on_message runs inside a "modal" message,
// standing in for the event loop that a real box keeps running.
class TRecordingHub : public platform::THub {
public:
    struct TBalloon {
        QString title, text;
        platform::TBalloonExtras extras;
    };
    QStringList entries;
    QList<TBalloon> balloons;
    QHash<platform::TLabel, QString> captions;
    QStringList caption_log; // "LABEL=TEXT" in the order they were set
    QString status_text;
    QString trouble;
    QStringList pictures;
    QStringList messages;
    QStringList errors;
    QStringList events;                       // "entry:", "balloon:", "message:", "error:" in order
    QList<platform::TService> error_services; // of the service errors, in order
    QList<platform::TService> worked;
    std::function<void()> on_message;

    void AddLogEntry(const QString &text) override {
        entries << text;
        events << QStringLiteral("entry:") + text;
    }
    void Balloon(const QString &title, const QString &text,
                 const platform::TBalloonExtras &extras = {}) override {
        balloons.append({title, text, extras});
        events << QStringLiteral("balloon:") + title;
    }
    void SetCaption(platform::TLabel label, const QString &text) override {
        captions[label] = text;
        caption_log << QString::number(int(label)) + u'=' + text;
    }
    void SetTrouble(const QString &line) override { trouble = line; }
    void SetStatusText(const QString &text) override { status_text = text; }
    void ShowPicture(const QString &jpegPath) override { pictures << jpegPath; }
    void ShowMessage(const QString &text) override {
        messages << text;
        events << QStringLiteral("message:") + text;
        if (on_message)
            on_message();
    }
    void ShowError(const QString &text) override {
        errors << text;
        events << QStringLiteral("error:") + text;
    }
    // Recorded as an error box, whether or not the window would fold it.
    void ShowServiceError(platform::TService service, const QString &text) override {
        error_services << service;
        ShowError(text);
    }
    void ServiceWorked(platform::TService service) override { worked << service; }
    QString Caption(platform::TLabel label) const { return captions.value(label); }
};
