// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// The window's diagnostic lines (category lumora.ui, what QT_LOGGING_RULES='lumora.*=true'
// prints), caught while an object of this class lives.

#include <QLoggingCategory>
#include <QMutex>
#include <QString>
#include <QStringList>

#include <cstring>

class TUiDiagnostics {
public:
    TUiDiagnostics() {
        Instance() = this;
        FPrevious = qInstallMessageHandler(&Catch);
        QLoggingCategory::setFilterRules(QStringLiteral("lumora.ui.debug=true"));
    }
    ~TUiDiagnostics() {
        qInstallMessageHandler(FPrevious);
        QLoggingCategory::setFilterRules(QString());
        Instance() = nullptr;
    }
    TUiDiagnostics(const TUiDiagnostics &) = delete;
    TUiDiagnostics &operator=(const TUiDiagnostics &) = delete;

    QStringList Lines() const {
        QMutexLocker lock(&FMutex);
        return FLines;
    }
    // The lines of one kind: "error" gives those that begin with "error: ".
    QStringList Kind(const QString &kind) const {
        QStringList lines;
        for (const QString &line : Lines())
            if (line.startsWith(kind + QLatin1String(": ")))
                lines << line;
        return lines;
    }

private:
    static TUiDiagnostics *&Instance() {
        static TUiDiagnostics *instance = nullptr;
        return instance;
    }
    static void Catch(QtMsgType, const QMessageLogContext &context, const QString &text) {
        TUiDiagnostics *self = Instance();
        if (!self || !context.category || std::strcmp(context.category, "lumora.ui") != 0)
            return;
        QMutexLocker lock(&self->FMutex);
        self->FLines << text;
    }

    QtMessageHandler FPrevious = nullptr;
    mutable QMutex FMutex;
    QStringList FLines;
};
