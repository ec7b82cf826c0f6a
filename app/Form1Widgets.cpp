// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/Form1Widgets.h"

#include "app/TImage.h"
#include "app/TrayIcon.h"

#include <QAction>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QVBoxLayout>

namespace app {

// The window's design, in pixels at the default font: the grid's rows and columns, and the room
// each label takes. A larger font makes a row, a label or a button as large as its text needs,
// and the window grows with them.
namespace {
constexpr int Margin = 8; // left and right
constexpr int Top = 12;   // above the first label
constexpr int Bottom = 7; // below the picture and the buttons, above the status bar
// Rows: labels only; labels and event log; event log and picture; picture, box and buttons.
constexpr int RowHeights[] = {19, 129, 8, 97};
// Columns: picture; gap; labels above, box details below; event log (its width).
constexpr int ColumnWidths[] = {93, 6, 43, 409};
constexpr int Indent = 16;   // the counters under their captions
constexpr int BoxTop = 8;    // the box details below the event log
constexpr int ButtonTop = 6; // the buttons below the event log
constexpr int ButtonRight = 7;
constexpr int ButtonHeight = 25;
constexpr int ButtonWidth = 75; // the least; the style may ask for more
constexpr int ButtonGap = 6;
} // namespace

TForm1Widgets::TForm1Widgets(platform::TDesktop &desktop) {
    setObjectName(QStringLiteral("Form1Client"));
    // No font of its own: the window follows the desktop's (the application font).

    // A label takes at least the height the design gives it, with its text at the top.
    auto label = [this](const char *name, const QString &text, int height) {
        auto *l = new QLabel(text, this);
        l->setObjectName(QString::fromLatin1(name));
        l->setTextFormat(Qt::PlainText);
        l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        l->setMinimumHeight(height);
        // Never taller than that: spare room stays below the last label.
        l->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        return l;
    };
    auto indented = [](QWidget *widget) {
        auto *row = new QHBoxLayout;
        row->addSpacing(Indent);
        row->addWidget(widget);
        return row;
    };
    // The labels of the router's values stay empty until their value comes; the captions
    // beside them are fixed.
    auto *values = new QVBoxLayout;
    values->setSpacing(0);
    values->addWidget(dns1 = label("dns1", QString(), 20));
    values->addWidget(DNS2 = label("DNS2", QString(), 19));
    values->addWidget(WAN = label("WAN", QString(), 15));
    values->addWidget(Label1 = label("Label1", QStringLiteral("Empfangen:"), 13));
    values->addLayout(indented(Empfangen = label("Empfangen", QString(), 38))); // two lines
    values->addWidget(Label2 = label("Label2", QStringLiteral("Gesendet"), 13));
    values->addLayout(indented(Gesendet = label("Gesendet", QString(), 0)));
    values->addStretch(1);

    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    // The design's size at least, and whatever room the others leave; its text scrolls.
    Memo1->setMinimumSize(ColumnWidths[3], RowHeights[1] + RowHeights[2]);
    Memo1->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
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
    Image1->setFixedSize(ColumnWidths[0], RowHeights[2] + RowHeights[3]);
    Image1->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    // Below the event log: the box details, with About beside the first and Beenden, with the
    // call list and the settings, under the last. The details run on under About, and further
    // right, where no button is beside them.
    auto *lower = new QGridLayout;
    lower->setContentsMargins(0, 0, ButtonRight, 0);
    lower->setHorizontalSpacing(ButtonGap); // the box details keep off About
    lower->setVerticalSpacing(0);
    auto below = [](int top, QWidget *widget) {
        auto *column = new QVBoxLayout;
        column->setSpacing(0);
        column->addSpacing(top);
        column->addWidget(widget);
        return column;
    };
    auto button = [this](const char *name, const QString &text) {
        auto *b = new QPushButton(text, this);
        b->setObjectName(QString::fromLatin1(name));
        b->setMinimumSize(ButtonWidth, ButtonHeight);
        return b;
    };
    model = label("model", QStringLiteral("Modell:"), 24);
    Button2 = button("Button2", QStringLiteral("&About"));
    lower->addLayout(below(BoxTop, model), 0, 0);
    lower->addLayout(below(ButtonTop, Button2), 0, 1);
    lower->addWidget(modellnumber = label("modellnumber", QString(), 19), 1, 0, 1, 2);
    lower->addWidget(boxstarts = label("boxstarts", QString(), 21), 2, 0, 1, 2);
    lower->setRowStretch(2, 1); // the buttons stay at the bottom
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(ButtonGap);
    buttons->addStretch(1);
    buttons->addWidget(Button5 = button("Button5", QStringLiteral("Anruf&liste")));
    buttons->addWidget(Button4 = button("Button4", QStringLiteral("&Einstellungen \u2026")));
    lower->addLayout(buttons, 3, 0);
    lower->addWidget(Button3 = button("Button3", QStringLiteral("&Beenden")), 3, 1);
    setTabOrder(Memo1, Button2);
    setTabOrder(Button2, Button5);
    setTabOrder(Button5, Button4);
    setTabOrder(Button4, Button3);

    // Never shown: it only holds the address caption (the tray's tooltip), so it takes no room.
    ExterneIP = new QLabel(this);
    ExterneIP->setObjectName(QStringLiteral("ExterneIP"));
    ExterneIP->setTextFormat(Qt::PlainText);
    ExterneIP->move(105, 245);
    ExterneIP->setVisible(false);

    auto *grid = new QGridLayout;
    grid->setContentsMargins(Margin, Top, Margin, Bottom);
    grid->setSpacing(0);
    for (int row = 0; row < 4; ++row)
        grid->setRowMinimumHeight(row, RowHeights[row]);
    for (int column = 0; column < 4; ++column)
        grid->setColumnMinimumWidth(column, ColumnWidths[column]);
    grid->setColumnStretch(3, 1); // a wider text widens the event log
    grid->setRowStretch(1, 1);    // and a taller one makes it taller
    grid->addLayout(values, 0, 0, 2, 3);
    grid->addWidget(Memo1, 1, 3, 2, 1);
    grid->addWidget(Image1, 2, 0, 2, 1, Qt::AlignLeft | Qt::AlignTop);
    grid->addLayout(lower, 3, 2, 1, 2);

    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setSizeGripEnabled(false);
    StatusPanel0 = new QLabel(StatusBar1);
    StatusPanel0->setObjectName(QStringLiteral("StatusPanel0"));
    StatusPanel0->setTextFormat(Qt::PlainText);
    StatusPanel0->setMinimumWidth(50);
    StatusBar1->addWidget(StatusPanel0, 1);

    // The status bar along the whole bottom edge.
    auto *client = new QVBoxLayout(this);
    client->setContentsMargins(0, 0, 0, 0);
    client->setSpacing(0);
    client->addLayout(grid);
    client->addWidget(StatusBar1);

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
