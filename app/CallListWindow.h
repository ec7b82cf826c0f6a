// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "callmonitor/CallHistory.h"
#include "callmonitor/NumberForm.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QTableView;
namespace platform {
class TDesktop;
}

namespace app {

class TCallListModel;

// The window "Anrufliste": the call history as a table to search, filter, export and call back
// from. It follows the history: a new call appears at once, and the selected call stays selected.
class TCallListWindow : public QWidget {
    Q_OBJECT
public:
    // callBack dials a number through the router; empty: Zurückrufen is not offered.
    using TCallBack = std::function<void(const QString &number)>;
    TCallListWindow(callmonitor::TCallHistory &history, callmonitor::TNumberNormalizer normalizer,
                    TCallBack callBack, platform::TDesktop &desktop, QWidget *parent = nullptr);
    ~TCallListWindow() override;

    // Shown, raised and given the focus.
    void Open();

    // Where "Exportieren …" writes; the file dialog unless a test sets another way to ask. An
    // empty answer exports nothing.
    void SetExportPathAsker(std::function<QString()> ask) { FAskExportPath = std::move(ask); }
    // The shown rows as CSV into path; false (and an error box) when it cannot be written.
    bool ExportTo(const QString &path);

    TCallListModel &Model() { return *FModel; }
    QTableView *Table() const { return FTable; }
    QLineEdit *Search() const { return FSearch; }
    QComboBox *KindFilter() const { return FKind; }
    QComboBox *OwnFilter() const { return FOwn; }
    QPushButton *ExportButton() const { return FExport; }
    QPushButton *CallBackButton() const { return FCallBackButton; }
    QPushButton *CopyButton() const { return FCopyButton; }
    QLabel *CountLabel() const { return FCount; }
    // The context menu of the current row, as a right click shows it.
    QMenu *RowMenu() const { return FRowMenu; }
    QAction *CallBackAction() const { return FCallBackAction; }
    QAction *CopyAction() const { return FCopyAction; }

private:
    void BuildLayout();
    void OnHistoryChanged();
    void OnFilterEdited();
    void OnExportClicked();
    void CallBackCurrent();
    void CopyCurrent();
    // Zurückrufen and Nummer kopieren for the current row.
    void UpdateRowActions();
    void UpdateCount();
    void FillOwnNumbers();
    std::optional<callmonitor::THistoryCall> CurrentCall() const;
    void Select(const std::optional<callmonitor::THistoryCall> &call);

    callmonitor::TCallHistory &FHistory;
    TCallBack FCallBack;
    platform::TDesktop &FDesktop;
    std::function<QString()> FAskExportPath;
    TCallListModel *FModel = nullptr;
    QTableView *FTable = nullptr;
    QLineEdit *FSearch = nullptr;
    QComboBox *FKind = nullptr;
    QComboBox *FOwn = nullptr;
    QPushButton *FExport = nullptr;
    QPushButton *FCallBackButton = nullptr;
    QPushButton *FCopyButton = nullptr;
    QLabel *FCount = nullptr;
    QMenu *FRowMenu = nullptr;
    QAction *FCallBackAction = nullptr;
    QAction *FCopyAction = nullptr;
};

} // namespace app
