// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/CallListWindow.h"

#include "app/CallListModel.h"
#include "platform/Desktop.h"

#include <QAction>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QPushButton>
#include <QSaveFile>
#include <QTableView>
#include <QVBoxLayout>

using namespace callmonitor;

namespace app {

// Shows the call history as a searchable table and acts on the selected call. A change of the
// history refills the model and then the list of own numbers; an edit of the search text or of
// either box passes a new filter to the model. A new list, filter or sort resets the model, and
// the handlers on its reset signals carry the selection across and refresh the count and the row
// actions. The first fill comes after BuildLayout, as it needs the widgets and these connections.
// The history has to outlive the window's use of it.
TCallListWindow::TCallListWindow(TCallHistory &history, TNumberNormalizer normalizer,
                                 TCallBack callBack, platform::TDesktop &desktop, QWidget *parent)
    : QWidget(parent, Qt::Window), FHistory(history), FCallBack(std::move(callBack)),
      FDesktop(desktop) {
    setObjectName(QStringLiteral("Anrufliste"));
    setWindowTitle(QStringLiteral("Lumora – Anrufliste"));
    FModel = new TCallListModel(std::move(normalizer), this);
    BuildLayout();
    connect(&FHistory, &TCallHistory::Changed, this, &TCallListWindow::OnHistoryChanged);
    OnHistoryChanged();
}

TCallListWindow::~TCallListWindow() = default;

void TCallListWindow::BuildLayout() {
    FSearch = new QLineEdit(this);
    FSearch->setObjectName(QStringLiteral("Suche"));
    FSearch->setPlaceholderText(QStringLiteral("Name oder Rufnummer suchen"));
    FSearch->setClearButtonEnabled(true);

    FKind = new QComboBox(this);
    FKind->setObjectName(QStringLiteral("Art"));
    using TKind = TCallFilter::TKind;
    // The filter kind travels as item data, so OnFilterEdited depends neither on the texts nor on
    // their positions.
    for (auto [text, kind] :
         {std::pair{"Alle", TKind::All}, std::pair{"Verpasst", TKind::Missed},
          std::pair{"Eingehend", TKind::Incoming}, std::pair{"Ausgehend", TKind::Outgoing}})
        FKind->addItem(QString::fromUtf8(text), static_cast<int>(kind));

    FOwn = new QComboBox(this);
    FOwn->setObjectName(QStringLiteral("EigeneRufnummer"));
    FOwn->setSizeAdjustPolicy(QComboBox::AdjustToContents);

    FExport = new QPushButton(QStringLiteral("&Exportieren …"), this);
    FExport->setObjectName(QStringLiteral("Exportieren"));

    FTable = new QTableView(this);
    FTable->setObjectName(QStringLiteral("Anrufe"));
    // This has to precede the column sizes and the selection connection below: the header has no
    // sections without a model, and setModel gives the table a new selection model.
    FTable->setModel(FModel);
    FTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    // CurrentCall takes the first selected row as the call to act on, which relies on whole rows
    // and a single selection.
    FTable->setSelectionMode(QAbstractItemView::SingleSelection);
    FTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    FTable->setAlternatingRowColors(true);
    FTable->setWordWrap(false);
    FTable->setShowGrid(false);
    // With this policy the table emits customContextMenuRequested, which is handled below, instead
    // of opening a menu itself.
    FTable->setContextMenuPolicy(Qt::CustomContextMenu);
    // Row heights and column widths are fixed: measuring 100,000 rows' contents would take
    // longer than opening the window may.
    QHeaderView *rows = FTable->verticalHeader();
    rows->hide();
    rows->setSectionResizeMode(QHeaderView::Fixed);
    rows->setDefaultSectionSize(fontMetrics().height() + 8);
    QHeaderView *columns = FTable->horizontalHeader();
    columns->setHighlightSections(false);
    columns->setSectionsMovable(false);
    columns->setStretchLastSection(false);
    const QFontMetrics metrics = fontMetrics();
    // Columns are sized from a sample text in the window's font plus 28 pixels. Art gets 20 more,
    // as its cells also hold an icon, and Name takes the width that is left.
    const auto width = [&](const QString &text) { return metrics.horizontalAdvance(text) + 28; };
    columns->resizeSection(TCallListModel::Datum, width(QStringLiteral("00.00.0000 00:00")));
    columns->resizeSection(TCallListModel::Art, width(QStringLiteral("ausgehend")) + 20);
    columns->resizeSection(TCallListModel::Rufnummer, width(QStringLiteral("+49 000 00000000")));
    columns->resizeSection(TCallListModel::EigeneRufnummer,
                           width(QStringLiteral("Eigene Rufnummer")));
    columns->resizeSection(TCallListModel::Dauer, width(QStringLiteral("00:00:00")));
    columns->setSectionResizeMode(TCallListModel::Name, QHeaderView::Stretch);
    // Enabling sorting sorts at once by the indicator's column and order. With the indicator set
    // first, that is the model's own default order, which needs no comparisons.
    columns->setSortIndicator(TCallListModel::Datum, Qt::DescendingOrder);
    FTable->setSortingEnabled(true);

    FCount = new QLabel(this);
    FCount->setObjectName(QStringLiteral("Anzahl"));
    FCallBackButton = new QPushButton(QStringLiteral("&Zurückrufen"), this);
    FCallBackButton->setObjectName(QStringLiteral("Zurueckrufen"));
    FCallBackButton->setVisible(bool(FCallBack));
    FCopyButton = new QPushButton(QStringLiteral("Nummer &kopieren"), this);
    FCopyButton->setObjectName(QStringLiteral("NummerKopieren"));

    FCallBackAction = new QAction(QStringLiteral("Zurückrufen"), this);
    FCopyAction = new QAction(QStringLiteral("Nummer kopieren"), this);
    FCopyAction->setShortcut(QKeySequence::Copy);
    // The shortcut works while the table has the focus. In the search field the copy key keeps
    // copying the field's own text.
    FCopyAction->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    FTable->addAction(FCopyAction);
    FRowMenu = new QMenu(this);
    if (FCallBack)
        FRowMenu->addAction(FCallBackAction);
    FRowMenu->addAction(FCopyAction);

    // Unlike a QDialog, a plain QWidget does not close on Escape by itself.
    auto *close = new QAction(this);
    close->setShortcut(Qt::Key_Escape);
    addAction(close);
    connect(close, &QAction::triggered, this, &QWidget::close);

    auto *filters = new QHBoxLayout;
    filters->addWidget(FSearch, 1);
    filters->addWidget(FKind);
    filters->addWidget(FOwn);
    filters->addWidget(FExport);
    auto *actions = new QHBoxLayout;
    actions->addWidget(FCount, 1);
    actions->addWidget(FCallBackButton);
    actions->addWidget(FCopyButton);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(filters);
    layout->addWidget(FTable, 1);
    layout->addLayout(actions);
    resize(880, 520);

    connect(FSearch, &QLineEdit::textChanged, this, &TCallListWindow::OnFilterEdited);
    // Connected after the kinds were added: the first item moves the index from -1 to 0, which
    // would otherwise run OnFilterEdited on a half-built window.
    connect(FKind, &QComboBox::currentIndexChanged, this, &TCallListWindow::OnFilterEdited);
    connect(FOwn, &QComboBox::currentIndexChanged, this, &TCallListWindow::OnFilterEdited);
    connect(FExport, &QPushButton::clicked, this, &TCallListWindow::OnExportClicked);
    connect(FCallBackButton, &QPushButton::clicked, this, &TCallListWindow::CallBackCurrent);
    connect(FCopyButton, &QPushButton::clicked, this, &TCallListWindow::CopyCurrent);
    connect(FCallBackAction, &QAction::triggered, this, &TCallListWindow::CallBackCurrent);
    connect(FCopyAction, &QAction::triggered, this, &TCallListWindow::CopyCurrent);
    // UpdateRowActions shows this action only when there is a callback and the selected call has a
    // number, so its visibility answers whether a double click may call.
    connect(FTable, &QTableView::doubleClicked, this, [this] {
        if (FCallBackAction->isVisible())
            CallBackCurrent();
    });
    connect(FTable, &QWidget::customContextMenuRequested, this, [this](const QPoint &pos) {
        const QModelIndex index = FTable->indexAt(pos);
        if (!index.isValid())
            return;
        // Selecting comes before the test below: it runs UpdateRowActions through
        // selectionChanged, so the menu's entries fit the clicked row and not the one selected
        // before.
        FTable->selectRow(index.row());
        // For a call without a number both entries are hidden, and no empty menu pops up.
        if (FCallBackAction->isVisible() || FCopyAction->isVisible())
            FRowMenu->popup(FTable->viewport()->mapToGlobal(pos));
    });
    connect(FTable->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &TCallListWindow::UpdateRowActions);
    // Every change of the rows (new calls, a filter, a sort) keeps the selected call selected.
    auto kept = std::make_shared<std::optional<THistoryCall>>();
    // The call has to be read before the reset: afterwards the selection is gone and the old row
    // may hold another call. CurrentCall returns a copy, which survives the replacement of the
    // model's list.
    connect(FModel, &QAbstractItemModel::modelAboutToBeReset, this,
            [this, kept] { *kept = CurrentCall(); });
    // The table connected to this signal in setModel, so its own reset, which clears the
    // selection, runs before this handler selects the row again.
    connect(FModel, &QAbstractItemModel::modelReset, this, [this, kept] {
        Select(*kept);
        kept->reset();
        UpdateCount();
        // A reset clears the selection without emitting selectionChanged, so the actions need this
        // call when the former call is no longer shown.
        UpdateRowActions();
    });
}

void TCallListWindow::Open() {
    show();
    // For a window that is already open, show() changes nothing; these two calls ask for it to
    // come to the front.
    raise();
    activateWindow();
    FSearch->setFocus();
}

void TCallListWindow::OnHistoryChanged() {
    // The model goes first, because FillOwnNumbers reads the own numbers from the calls it has
    // just been given.
    FModel->SetCalls(FHistory.Calls());
    FillOwnNumbers();
}

void TCallListWindow::FillOwnNumbers() {
    const QString chosen = FOwn->currentData().toString();
    const QStringList own = FModel->OwnNumbers();
    QStringList present;
    // Item 0 stands for all own numbers and carries no number, so the comparison starts at 1.
    for (int i = 1; i < FOwn->count(); ++i)
        present.append(FOwn->itemData(i).toString());
    // An unchanged list leaves the box alone. The count matters at the first run: without calls
    // both lists are empty and equal, yet the entry for all numbers is still to be added.
    if (FOwn->count() > 0 && present == own)
        return;
    // Clearing and refilling move the current index, and each move would otherwise filter the
    // whole list by a passing choice.
    const QSignalBlocker quiet(FOwn);
    FOwn->clear();
    FOwn->addItem(QStringLiteral("Alle eigenen Rufnummern"), QString());
    for (const QString &number : own)
        FOwn->addItem(number, number);
    // The chosen number may have moved, as when a smaller one is added before it, so it is looked
    // up by its data and not by its index.
    const int again = FOwn->findData(chosen);
    FOwn->setCurrentIndex(std::max(again, 0));
    // The chosen number no longer occurs, so the box has fallen back to all. With the box's
    // signals blocked, the model would keep filtering by the old number unless it is told here.
    if (again < 0 && !chosen.isEmpty())
        OnFilterEdited();
}

void TCallListWindow::OnFilterEdited() {
    // The filter is read from all three widgets each time, so it does not matter which of them
    // changed.
    TCallFilter filter;
    filter.kind = static_cast<TCallFilter::TKind>(FKind->currentData().toInt());
    filter.own = FOwn->currentData().toString();
    filter.search = FSearch->text();
    FModel->SetFilter(filter);
}

void TCallListWindow::UpdateCount() {
    const QLocale german(QLocale::German);
    const int shown = FModel->rowCount(), total = FModel->TotalCount();
    // With 1234 calls the label reads "1.234 Anrufe", or "12 von 1.234 Anrufen" when a filter
    // leaves 12. A filter that hides nothing reads like none.
    if (shown == total)
        FCount->setText(total == 1 ? QStringLiteral("1 Anruf")
                                   : QStringLiteral("%1 Anrufe").arg(german.toString(total)));
    else
        FCount->setText(QStringLiteral("%1 von %2 Anrufen")
                            .arg(german.toString(shown), german.toString(total)));
}

void TCallListWindow::UpdateRowActions() {
    const std::optional<THistoryCall> call = CurrentCall();
    // A withheld number can neither be dialled nor copied.
    const bool number = call && !call->number.isEmpty();
    // The menu's entries disappear, while the buttons are only greyed and the row of buttons keeps
    // its layout.
    FCallBackAction->setVisible(FCallBack && number);
    FCallBackButton->setEnabled(FCallBack && number);
    FCopyAction->setVisible(number);
    FCopyButton->setEnabled(number);
}

std::optional<THistoryCall> TCallListWindow::CurrentCall() const {
    const QModelIndexList rows = FTable->selectionModel()->selectedRows();
    if (rows.isEmpty())
        return std::nullopt;
    return FModel->CallAt(rows.first().row());
}

// A call that is gone or filtered out selects nothing, so after a reset the table is left without
// a selection.
void TCallListWindow::Select(const std::optional<THistoryCall> &call) {
    const int row = call ? FModel->RowOf(*call) : -1;
    if (row < 0)
        return;
    FTable->selectRow(row);
    FTable->scrollTo(FModel->index(row, 0));
}

void TCallListWindow::CallBackCurrent() {
    const std::optional<THistoryCall> call = CurrentCall();
    // The number is checked here as well, so the button, the menu and the double click can share
    // this method.
    if (FCallBack && call && !call->number.isEmpty())
        FCallBack(call->number);
}

void TCallListWindow::CopyCurrent() {
    const std::optional<THistoryCall> call = CurrentCall();
    if (call && !call->number.isEmpty())
        QGuiApplication::clipboard()->setText(call->number);
}

void TCallListWindow::OnExportClicked() {
    // FAskExportPath takes the place of the file dialog when it is set. An empty path, as from a
    // cancelled dialog, exports nothing.
    const QString path =
        FAskExportPath
            ? FAskExportPath()
            : QFileDialog::getSaveFileName(this, QStringLiteral("Anrufliste exportieren"),
                                           QDir::home().filePath(QStringLiteral("Anrufliste.csv")),
                                           QStringLiteral("CSV-Dateien (*.csv);;Alle Dateien (*)"));
    if (!path.isEmpty())
        ExportTo(path);
}

bool TCallListWindow::ExportTo(const QString &path) {
    // QSaveFile writes to a temporary file and puts it in the place of path only at commit, so a
    // failed export leaves an existing file as it was.
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly)) {
        // The export has the calls that pass the filter, in the order of the table, not the whole
        // history.
        WriteCallsCsv(FModel->ShownCalls(), file);
        // An earlier write error also makes commit fail, so the writing itself needs no check of
        // its own. Failures to open and to commit both end in the error box below.
        if (file.commit())
            return true;
    }
    FDesktop.ShowError(
        QStringLiteral("Anrufliste nicht exportiert: %1: %2").arg(path, file.errorString()));
    return false;
}

} // namespace app
