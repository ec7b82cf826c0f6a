#pragma once

#include "platform/Hub.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

// Records what the features would show in the window. onMessage runs inside a "modal" message,
// standing in for the event loop that a real box keeps running.
class RecordingHub : public platform::Hub {
public:
    struct Balloon {
        QString title, text;
    };
    QStringList entries;
    QList<Balloon> balloons;
    QHash<platform::Label, QString> captions;
    QStringList captionLog; // "LABEL=TEXT" in the order they were set
    QString statusText;
    QString trouble;
    QStringList pictures;
    QStringList messages;
    QStringList errors;
    QStringList events; // "entry:", "balloon:", "message:", "error:" in order
    std::function<void()> onMessage;

    void AddLogEntry(const QString &text) override {
        entries << text;
        events << QStringLiteral("entry:") + text;
    }
    void Balloon(const QString &title, const QString &text) override {
        balloons.append({title, text});
        events << QStringLiteral("balloon:") + title;
    }
    void SetCaption(platform::Label label, const QString &text) override {
        captions[label] = text;
        captionLog << QString::number(int(label)) + u'=' + text;
    }
    void SetTrouble(const QString &line) override { trouble = line; }
    void SetStatusText(const QString &text) override { statusText = text; }
    void ShowPicture(const QString &jpegPath) override { pictures << jpegPath; }
    void ShowMessage(const QString &text) override {
        messages << text;
        events << QStringLiteral("message:") + text;
        if (onMessage)
            onMessage();
    }
    void ShowError(const QString &text) override {
        errors << text;
        events << QStringLiteral("error:") + text;
    }
    QString caption(platform::Label label) const { return captions.value(label); }
};
