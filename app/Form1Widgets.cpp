// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/Form1Widgets.h"

#include "app/TImage.h"
#include "app/TrayIcon.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>

namespace app {

TForm1Widgets::TForm1Widgets(platform::TDesktop &desktop) {
    setObjectName(QStringLiteral("Form1Client"));
    resize(567, 291);
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(11);
    setFont(font);

    auto label = [this](const char *name, int x, int y, const QString &text) {
        auto *l = new QLabel(text, this);
        l->setObjectName(QString::fromLatin1(name));
        l->setTextFormat(Qt::PlainText);
        l->move(x, y);
        l->adjustSize();
        return l;
    };
    // The labels of the router's values stay empty until their value comes; the captions
    // beside them are fixed.
    dns1 = label("dns1", 8, 12, QString());
    DNS2 = label("DNS2", 8, 32, QString());
    WAN = label("WAN", 8, 51, QString());
    Label1 = label("Label1", 8, 66, QStringLiteral("Empfangen:"));
    Empfangen = label("Empfangen", 24, 79, QString());
    Label2 = label("Label2", 8, 117, QStringLiteral("Gesendet"));
    Gesendet = label("Gesendet", 24, 130, QString());

    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setGeometry(150, 31, 409, 137);
    Memo1->setReadOnly(true);
    Memo1->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff); // it wraps
    // A tab stop that shows its focus: the frame takes the highlight colour, one pixel wide
    // either way, so that focus never changes the width the text wraps at.
    Memo1->setFocusPolicy(Qt::StrongFocus);
    Memo1->setStyleSheet(
        QStringLiteral("QPlainTextEdit { border: 1px solid palette(mid); }"
                       "QPlainTextEdit:focus { border: 1px solid palette(highlight); }"));
    // Read-only and kept for months: an undo history would hold a record of every entry.
    Memo1->setUndoRedoEnabled(false);

    Image1 = new TImage(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setGeometry(8, 160, 93, 105);
    Image1->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    model = label("model", 107, 176, QStringLiteral("Modell:"));
    modellnumber = label("modellnumber", 107, 200, QString());
    boxstarts = label("boxstarts", 107, 219, QString());
    ExterneIP = label("ExterneIP", 105, 245, QString());
    ExterneIP->setVisible(false);

    auto button = [this](const char *name, int y, const QString &text) {
        auto *b = new QPushButton(text, this);
        b->setObjectName(QString::fromLatin1(name));
        b->setGeometry(472, y, 75, 25);
        return b;
    };
    Button2 = button("Button2", 174, QStringLiteral("&About"));
    Button3 = button("Button3", 240, QStringLiteral("&Beenden"));
    Button5 = button("Button5", 207, QStringLiteral("Anruf&liste"));
    Button4 = button("Button4", 240, QStringLiteral("&Einstellungen \u2026"));
    Button4->setGeometry(380, 240, 87, 25); // beside Beenden, wide enough for its text
    setTabOrder(Memo1, Button2);
    setTabOrder(Button2, Button5);
    setTabOrder(Button5, Button4);
    setTabOrder(Button4, Button3);

    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setGeometry(0, 272, 567, 19); // along the bottom edge, the window's width
    StatusBar1->setSizeGripEnabled(false);
    StatusPanel0 = new QLabel(StatusBar1);
    StatusPanel0->setObjectName(QStringLiteral("StatusPanel0"));
    StatusPanel0->setTextFormat(Qt::PlainText);
    StatusPanel0->setMinimumWidth(50);
    StatusBar1->addWidget(StatusPanel0, 1);

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    Anrufliste1 = PopupMenu1->addAction(QStringLiteral("Anrufliste"));
    Anrufliste1->setObjectName(QStringLiteral("Anrufliste1"));
    Einstellungen1 = PopupMenu1->addAction(QStringLiteral("Einstellungen \u2026"));
    Einstellungen1->setObjectName(QStringLiteral("Einstellungen1"));
    N3 = PopupMenu1->addSeparator();
    N3->setObjectName(QStringLiteral("N3"));
    Fritzboxrestartscript1 = PopupMenu1->addAction(QStringLiteral("Fritzbox restart (script)"));
    Fritzboxrestartscript1->setObjectName(QStringLiteral("Fritzboxrestartscript1"));
    N1 = PopupMenu1->addSeparator();
    N1->setObjectName(QStringLiteral("N1"));
    N2 = PopupMenu1->addAction(QStringLiteral("Beenden"));
    N2->setObjectName(QStringLiteral("N2"));

    JvTrayIcon1 = new TTrayIcon(this, desktop);
    JvTrayIcon1->setObjectName(QStringLiteral("JvTrayIcon1"));
    JvTrayIcon1->SetPopupMenu(PopupMenu1);
    // The tray icon is active from the window's creation on.
    JvTrayIcon1->SetActive(true);
}

} // namespace app
