// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// Phone books and call lists in the router's XML format, made for tests and benchmarks.

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

namespace routerdata {

inline QByteArray Esc(const QString &text) {
    return text.toHtmlEscaped().toUtf8();
}

// Contact i of the big phone book: a name with umlauts and three numbers, each written in
// another way (normal forms 0302000000+i, 01713000000+i, 0894000000+i).
inline QString BigName(int i) {
    static const char *const first[] = {"Jörg", "Änne", "Süleyman", "Zoë", "Björn", "Günther"};
    static const char *const last[] = {"Müller", "Schäfer", "Köhler", "Weiß", "Groß", "Öztürk"};
    return QStringLiteral("%1 %2-Lüdenscheidt %3")
        .arg(QString::fromUtf8(first[i % 6]), QString::fromUtf8(last[(i / 6) % 6]))
        .arg(i);
}
inline QStringList BigNumbers(int i) {
    return {QStringLiteral("030 %1").arg(2000000 + i),
            QStringLiteral("+49 171 %1").arg(3000000 + i),
            QStringLiteral("+49 (0)89 %1").arg(4000000 + i)};
}

// A phone book document as the router sends it (phonebooks/phonebook/contact).
inline QByteArray Phonebook(const QList<QPair<QString, QStringList>> &contacts,
                            const QString &bookName = QStringLiteral("Telefonbuch")) {
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<phonebooks>\n"
                     "<phonebook owner=\"1\" name=\"" +
                     Esc(bookName) + "\">\n<timestamp>1765700000</timestamp>\n";
    int id = 0;
    for (const auto &[name, numbers] : contacts) {
        xml += "<contact>\n<category>0</category>\n<person><realName>" + Esc(name) +
               "</realName></person>\n<uniqueid>" + QByteArray::number(++id) +
               "</uniqueid>\n<telephony nid=\"" + QByteArray::number(numbers.size()) + "\">\n";
        static const char *const types[] = {"home", "mobile", "work", "fax_work"};
        for (qsizetype n = 0; n < numbers.size(); ++n)
            xml += QByteArray("<number type=\"") + types[n % 4] + "\" prio=\"" +
                   (n == 0 ? "1" : "0") + "\" id=\"" + QByteArray::number(n) + "\">" +
                   Esc(numbers[n]) + "</number>\n";
        xml += "</telephony>\n<services/>\n<setup/>\n<mod_time>1765700000</mod_time>\n</contact>\n";
    }
    return xml + "</phonebook>\n</phonebooks>\n";
}

inline QByteArray BigPhonebook(int contacts) {
    QList<QPair<QString, QStringList>> list;
    list.reserve(contacts);
    for (int i = 0; i < contacts; ++i)
        list.append({BigName(i), BigNumbers(i)});
    return Phonebook(list);
}

struct TCall {
    int type;       // 1 incoming, 2 missed, 3 outgoing, 10 rejected
    QString other;  // the other side's number
    QDateTime when; // written to the minute
    QString name = {};
    QString duration = QStringLiteral("0:00"); // "h:mm"
};

// A call list document as the router sends it (root/Call), newest first as the router lists it.
inline QByteArray CallList(const QList<TCall> &calls) {
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<root>\n<timestamp>" +
                     QByteArray::number(QDateTime::currentSecsSinceEpoch()) + "</timestamp>\n";
    int id = 1000;
    for (const TCall &c : calls) {
        const bool outgoing = c.type == 3 || c.type == 11;
        xml += "<Call>\n<Id>" + QByteArray::number(id--) + "</Id>\n<Type>" +
               QByteArray::number(c.type) + "</Type>\n";
        if (outgoing)
            xml += "<Caller>SIP: 888888</Caller>\n<CallerNumber>888888</CallerNumber>\n<Called>" +
                   Esc(c.other) + "</Called>\n";
        else
            xml += "<Caller>" + Esc(c.other) +
                   "</Caller>\n<Called>SIP: 888888</Called>\n<CalledNumber>888888</CalledNumber>\n";
        xml += "<Name>" + Esc(c.name) +
               "</Name>\n<Numbertype>sip</Numbertype>\n<Device />\n"
               "<Port>10</Port>\n<Date>" +
               c.when.toString(QStringLiteral("dd.MM.yy HH:mm")).toLatin1() +
               "</Date>\n<Duration>" + c.duration.toLatin1() +
               "</Duration>\n<Count></Count>\n<Path />\n</Call>\n";
    }
    return xml + "</root>\n";
}

} // namespace routerdata
