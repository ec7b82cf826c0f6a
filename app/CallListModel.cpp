// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/CallListModel.h"

#include <QColor>
#include <QIcon>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QSet>

#include <algorithm>
#include <numeric>
#include <string_view>

using namespace callmonitor;

namespace app {

namespace {

// An arrow across a square of side size, from one corner (0..1 coordinates) to the other.
QPixmap ArrowPixmap(int size, QPointF from, QPointF to, const QColor &color, bool bent) {
    QPixmap pixmap(size, size);
    // A new pixmap's contents are undefined until it is filled, and the arrow covers only part of
    // it.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // All measures scale with the side: at size 16 the pen is 2 wide and each arm of the head 6.08
    // long.
    const qreal s = size;
    const qreal width = s / 8;
    QPen pen(color, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    const QPointF a = from * s, b = to * s;
    QLineF shaft(b, a); // from the arrow's point back along it
    if (bent) {         // missed: the call came in and turned away again
        // From (0.12, 0.25) to (0.88, 0.8) the line bends at (0.5, 0.8) and ends at (0.88, 0.25).
        // The tip is therefore not the point passed as to, and shaft is set anew so that the head
        // follows the last leg.
        const QPointF turn((a.x() + b.x()) / 2, std::max(a.y(), b.y()));
        const QPointF end(b.x(), std::min(a.y(), b.y()));
        painter.drawPolyline(QList<QPointF>{a, turn, end});
        shaft = QLineF(end, turn);
    } else {
        painter.drawLine(a, b);
    }
    const qreal length = s * 0.38;
    for (qreal turn : {-35.0, 35.0}) {
        // Each arm is a copy of the shaft. QLineF keeps the first point when its length or angle
        // is set, so both arms start at the tip and lean 35 degrees to either side of the shaft.
        QLineF side = shaft;
        side.setLength(length);
        side.setAngle(shaft.angle() + turn);
        painter.drawLine(side);
    }
    return pixmap;
}

// A theme's icon where the desktop has one, otherwise one drawn here.
QIcon KindIcon(TCallKind kind) {
    // The kind's numeric value picks the row, so the rows must stay in the order of TCallKind.
    // Within a row the plain name is tried before the symbolic one.
    static const char *const themeNames[][2] = {{"call-incoming", "call-incoming-symbolic"},
                                                {"call-missed", "call-missed-symbolic"},
                                                {"call-outgoing", "call-outgoing-symbolic"}};
    for (const char *name : themeNames[static_cast<int>(kind)])
        if (QIcon::hasThemeIcon(QString::fromLatin1(name)))
            return QIcon::fromTheme(QString::fromLatin1(name));
    QIcon icon;
    for (int size : {16, 24, 32, 48}) {
        switch (kind) {
        case TCallKind::Incoming:
            icon.addPixmap(
                ArrowPixmap(size, {0.85, 0.15}, {0.2, 0.8}, QColor(0x2e, 0x7d, 0x32), false));
            break;
        case TCallKind::Missed:
            icon.addPixmap(
                ArrowPixmap(size, {0.12, 0.25}, {0.88, 0.8}, QColor(0xc6, 0x28, 0x28), true));
            break;
        case TCallKind::Outgoing:
            icon.addPixmap(
                ArrowPixmap(size, {0.2, 0.8}, {0.85, 0.15}, QColor(0x15, 0x65, 0xc0), false));
            break;
        }
    }
    return icon;
}

// The cheap fields first: comparing local times costs a time-zone conversion.
bool SameCall(const THistoryCall &a, const THistoryCall &b) {
    return a.kind == b.kind && a.duration_s == b.duration_s && a.number == b.number &&
           a.own == b.own && a.name == b.name && a.start == b.start;
}

// A query that is written like a telephone number: digits and what people write between them.
bool IsNumberQuery(QStringView text) {
    // Separators alone are no number: "+49 171" passes, while "-" has no digit and "Haus 12" fails
    // at its first letter.
    bool digit = false;
    for (QChar c : text) {
        if (c.isDigit())
            digit = true;
        else if (!QStringView(u" +-/().").contains(c))
            return false;
    }
    return digit;
}

} // namespace

QString FormatCallDuration(int seconds) {
    seconds = std::max(seconds, 0);
    // 3725 seconds give h = 1, m = 62 % 60 = 2 and s = 5, shown as 1:02:05; 65 seconds give 1:05.
    // A negative duration was raised to 0 above and shows as 0:00.
    const int h = seconds / 3600, m = seconds / 60 % 60, s = seconds % 60;
    if (h > 0)
        return QStringLiteral("%1:%2:%3")
            .arg(h)
            .arg(m, 2, 10, QLatin1Char('0'))
            .arg(s, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1:%2").arg(m).arg(s, 2, 10, QLatin1Char('0'));
}

TCallListModel::TCallListModel(TNumberNormalizer normalizer, QObject *parent)
    : QAbstractTableModel(parent), FNormalizer(std::move(normalizer)) {
    // The slots must match the numeric values of TCallKind, because data() picks the icon by
    // casting the kind to an index.
    FIcons[0] = KindIcon(TCallKind::Incoming);
    FIcons[1] = KindIcon(TCallKind::Missed);
    FIcons[2] = KindIcon(TCallKind::Outgoing);
}

void TCallListModel::SetCalls(const QList<THistoryCall> &calls) {
    // FOrder and FShown hold indexes into FCalls, so they are rebuilt before the reset ends and
    // views read again. The order of the steps matters: SortOrder compares the keys, and
    // ApplyFilter walks FOrder and reads the keys.
    beginResetModel();
    FCalls = calls;
    // SortOrder tells by the size alone whether the start times are there. Without this, a new
    // list of the same length would be sorted by the old list's times.
    FStarts.clear();
    // Made now rather than at the first keystroke, which has less time to spare.
    MakeKeys();
    SortOrder();
    ApplyFilter();
    endResetModel();
}

void TCallListModel::SetFilter(const TCallFilter &filter) {
    beginResetModel();
    FFilter = filter;
    // The sort order does not depend on the filter, so FOrder is reused and only the shown rows
    // are picked again.
    ApplyFilter();
    endResetModel();
}

// The row must be a shown one; at() throws for any other. The reference points into FCalls, so a
// caller that needs the call beyond the next SetCalls has to copy it.
const THistoryCall &TCallListModel::CallAt(int row) const {
    return FCalls[FShown.at(static_cast<size_t>(row))];
}

QList<THistoryCall> TCallListModel::ShownCalls() const {
    QList<THistoryCall> shown;
    shown.reserve(static_cast<qsizetype>(FShown.size()));
    for (int i : FShown)
        shown.append(FCalls[i]);
    return shown;
}

// Searches the shown rows from the top. Of several equal calls the first row is returned, and a
// call that the filter hides counts as not found.
int TCallListModel::RowOf(const THistoryCall &call) const {
    for (size_t row = 0; row < FShown.size(); ++row)
        if (SameCall(FCalls[FShown[row]], call))
            return static_cast<int>(row);
    return -1;
}

QStringList TCallListModel::OwnNumbers() const {
    QSet<QString> seen;
    QStringList own;
    for (const THistoryCall &call : FCalls)
        if (!call.own.isEmpty() && !seen.contains(call.own)) {
            seen.insert(call.own);
            own.append(call.own);
        }
    // The set only weeds out repeats. The sorted list has the same order for the same numbers,
    // whatever the order of the calls, so two results can be compared directly.
    std::sort(own.begin(), own.end());
    return own;
}

int TCallListModel::rowCount(const QModelIndex &parent) const {
    // In a table only the invisible root has children; a valid parent is a cell and has none.
    return parent.isValid() ? 0 : static_cast<int>(FShown.size());
}

int TCallListModel::columnCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant TCallListModel::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const THistoryCall &call = CallAt(index.row());
    if (role == Qt::DisplayRole) {
        switch (index.column()) {
        case Datum:
            return call.start.toString(QStringLiteral("dd.MM.yyyy HH:mm"));
        case Art:
            return CallKindText(call.kind);
        case Name:
            return call.name;
        case Rufnummer:
            return call.number.isEmpty() ? QStringLiteral("Unbekannt") : call.number;
        case EigeneRufnummer:
            return call.own;
        case Dauer:
            // A missed call was never connected: no duration, not 0:00.
            return call.kind == TCallKind::Missed ? QString() : FormatCallDuration(call.duration_s);
        }
    } else if (role == Qt::DecorationRole && index.column() == Art) {
        return FIcons[static_cast<int>(call.kind)];
    } else if (role == Qt::TextAlignmentRole && index.column() == Dauer) {
        return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
    }
    return {};
}

QVariant TCallListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    // A header view asks for this role to learn which way the first click on a column sorts.
    if (orientation == Qt::Horizontal && role == Qt::InitialSortOrderRole)
        return section == Datum ? Qt::DescendingOrder : Qt::AscendingOrder; // newest first
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    static const char *const titles[ColumnCount] = {
        "Datum", "Art", "Name", "Rufnummer", "Eigene Rufnummer", "Dauer"};
    return section >= 0 && section < ColumnCount ? QString::fromUtf8(titles[section]) : QVariant();
}

void TCallListModel::sort(int column, Qt::SortOrder order) {
    // A column outside the table, such as the -1 that Qt uses for no sorting, leaves the present
    // order and rows alone.
    if (column < 0 || column >= ColumnCount)
        return;
    // A reset spares the mapping of persistent indexes that a layout change would need, but views
    // lose their selection and have to restore it themselves.
    beginResetModel();
    FSortColumn = column;
    FSortOrder = order;
    SortOrder();
    ApplyFilter();
    endResetModel();
}

void TCallListModel::MakeKeys() {
    // One fresh, empty key per call, at the call's own index: the sort and the filter read FKeys
    // and FCalls with the same index.
    FKeys.assign(static_cast<size_t>(FCalls.size()), TKeys());
    for (qsizetype i = 0; i < FCalls.size(); ++i) {
        TKeys &keys = FKeys[static_cast<size_t>(i)];
        const THistoryCall &call = FCalls[i];
        FNormalizer.NormalInto(call.number, keys.number);
        keys.name = call.name.toCaseFolded();
    }
}

void TCallListModel::SortOrder() {
    FOrder.resize(static_cast<size_t>(FCalls.size()));
    // Every sort starts again from the history's order. As the sorts below are stable, equal calls
    // stay newest first, whatever column was sorted before.
    std::iota(FOrder.begin(), FOrder.end(), 0);
    // The history gives the calls newest first: the usual order costs nothing.
    if (FSortColumn == Datum && FSortOrder == Qt::DescendingOrder)
        return;
    // The times are made at the first sort that needs them and reused until SetCalls clears them.
    if (FSortColumn == Datum && FStarts.size() != FKeys.size()) {
        // Local times compare through a time-zone conversion each: convert once.
        FStarts.resize(FKeys.size());
        for (size_t i = 0; i < FStarts.size(); ++i)
            FStarts[i] = FCalls[static_cast<qsizetype>(i)].start.toMSecsSinceEpoch();
    }
    // The arguments are indexes into FCalls, not shown rows.
    auto less = [this](int a, int b) {
        const TKeys &ka = FKeys[static_cast<size_t>(a)], &kb = FKeys[static_cast<size_t>(b)];
        const THistoryCall &ca = FCalls[a], &cb = FCalls[b];
        switch (FSortColumn) {
        case Datum:
            return FStarts[static_cast<size_t>(a)] < FStarts[static_cast<size_t>(b)];
        case Art:
            return ca.kind < cb.kind;
        case Name:
            return ka.name < kb.name;
        case Rufnummer:
            return ka.number < kb.number;
        case EigeneRufnummer:
            return ca.own < cb.own;
        case Dauer:
            return ca.duration_s < cb.duration_s;
        }
        return false;
    };
    // Descending swaps the arguments instead of reversing an ascending result, which would turn
    // ties round too: two calls of the same name at indexes 3 and 7 stay in that order both ways.
    if (FSortOrder == Qt::AscendingOrder)
        std::stable_sort(FOrder.begin(), FOrder.end(), less);
    else
        std::stable_sort(FOrder.begin(), FOrder.end(), [&](int a, int b) { return less(b, a); });
}

void TCallListModel::ApplyFilter() {
    const QString search = FFilter.search.trimmed();
    // The kind worked out next has a meaning only when byKind is true; for All it falls through to
    // Outgoing and is not looked at.
    const bool byKind = FFilter.kind != TCallFilter::TKind::All;
    const TCallKind kind = FFilter.kind == TCallFilter::TKind::Missed     ? TCallKind::Missed
                           : FFilter.kind == TCallFilter::TKind::Incoming ? TCallKind::Incoming
                                                                          : TCallKind::Outgoing;
    if (!byKind && FFilter.own.isEmpty() && search.isEmpty()) {
        FShown = FOrder;
        return;
    }
    const QString name = search.toCaseFolded();
    // A number in any written form is compared in its normal form, as a part of the calls'
    // normal forms. Its start decides: "+49 171", "0049 171" and "0171" are the same; digits
    // without a leading 0 are a part anywhere and get no area code.
    QByteArray digits;
    if (IsNumberQuery(search)) {
        // IsNumberQuery has found at least one digit, so firstDigit is a valid position in search.
        const qsizetype firstDigit =
            std::find_if(search.begin(), search.end(), [](QChar c) { return c.isDigit(); }) -
            search.begin();
        // "(0171) 2" starts with a bracket, but its first digit is 0, so it goes to the
        // normalizer; "171-2" is taken as the plain digits 1712.
        if (search.startsWith(u'+') || search[firstDigit] == u'0')
            FNormalizer.NormalInto(search, digits);
        else
            for (QChar c : search)
                if (c.isDigit())
                    digits += char(c.unicode());
    }
    // This view borrows the bytes of digits, which must not change from here on. It is empty when
    // the query is not written like a number.
    const std::string_view wanted(digits.constData(), static_cast<size_t>(digits.size()));
    FShown.clear();
    // Walking FOrder keeps the sort order, so the shown rows need no sort of their own. The kind
    // and the own number are checked before the costlier text search.
    for (int i : FOrder) {
        const THistoryCall &call = FCalls[i];
        if (byKind && call.kind != kind)
            continue;
        if (!FFilter.own.isEmpty() && call.own != FFilter.own)
            continue;
        if (!search.isEmpty()) {
            const TKeys &keys = FKeys[static_cast<size_t>(i)];
            // An empty text is a part of every number, so a query without a number form has to be
            // ruled out first. A number query is still looked for in the names as well: "24" also
            // finds a caller named "Haus 24".
            const bool byNumber =
                !wanted.empty() &&
                std::string_view(keys.number.constData(), static_cast<size_t>(keys.number.size()))
                        .find(wanted) != std::string_view::npos;
            if (!byNumber && !keys.name.contains(name))
                continue;
        }
        FShown.push_back(i);
    }
}

} // namespace app
