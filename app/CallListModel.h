// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "callmonitor/CallHistory.h"
#include "callmonitor/NumberForm.h"

#include <QAbstractTableModel>
#include <QByteArray>
#include <QIcon>
#include <QList>
#include <QString>
#include <QStringList>

#include <vector>

namespace app {

// Which calls the list shows.
struct TCallFilter {
    enum class TKind { All, Missed, Incoming, Outgoing };
    TKind kind = TKind::All;
    QString own;    // only calls of this own number; empty: every own number
    QString search; // a name (any letter case) or a number in any written form; empty: all
};

// The call history as a table: Datum, Art, Name, Rufnummer, Eigene Rufnummer, Dauer. It sorts
// and filters itself: with 100,000 calls a proxy model's per-index calls cost more than a
// keystroke may take, so the rows are kept as indexes into the calls, and the search compares
// keys made once per call (the number's normal form, the name's case-folded text).
class TCallListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum TColumn { Datum, Art, Name, Rufnummer, EigeneRufnummer, Dauer, ColumnCount };

    explicit TCallListModel(callmonitor::TNumberNormalizer normalizer, QObject *parent = nullptr);

    // The calls, newest first as the history gives them; the sort and the filter stay.
    void SetCalls(const QList<callmonitor::THistoryCall> &calls);
    void SetFilter(const TCallFilter &filter);
    const TCallFilter &Filter() const { return FFilter; }

    // The call in a shown row, and the shown calls in their order.
    const callmonitor::THistoryCall &CallAt(int row) const;
    QList<callmonitor::THistoryCall> ShownCalls() const;
    int TotalCount() const { return static_cast<int>(FCalls.size()); }
    // The shown row of a call equal to this one, or -1.
    int RowOf(const callmonitor::THistoryCall &call) const;
    // The own numbers among the calls, each once, in order.
    QStringList OwnNumbers() const;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

private:
    // What the search and the sort compare, made once per call.
    struct TKeys {
        QByteArray number; // normal form
        QString name;      // case-folded
    };

    void MakeKeys();
    void SortOrder();
    void ApplyFilter();

    callmonitor::TNumberNormalizer FNormalizer;
    QList<callmonitor::THistoryCall> FCalls; // newest first
    std::vector<TKeys> FKeys;                // per call
    std::vector<qint64> FStarts;             // per call, once sorted by date
    std::vector<int> FOrder;                 // every call, in the sort order
    std::vector<int> FShown;                 // the calls that pass the filter, in that order
    TCallFilter FFilter;
    QIcon FIcons[3]; // by TCallKind
    int FSortColumn = Datum;
    Qt::SortOrder FSortOrder = Qt::DescendingOrder;
};

// A call's duration as m:ss, or h:mm:ss from an hour on.
QString FormatCallDuration(int seconds);

} // namespace app
