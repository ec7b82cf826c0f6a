// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "support/Configuration.h"
#include "support/TimeLimits.h"

#include <QByteArray>
#include <QDialog>
#include <QList>
#include <QPair>
#include <QString>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace app {

class TConnectionCheck;
class TKeyring;

// Why value is refused for key of fritz_config.cfg, as one German line; empty when it is fine.
// Keys that take any text are always fine.
QString SettingFault(const QString &key, const QString &value);

// Whether no configuration was saved yet at path: there is none, or it still holds exactly the
// sample that an install brings (the one built in, or the one the first start copies).
bool IsUnsavedConfiguration(const QString &path);

// The settings window: every key of fritz_config.cfg that a user sets, grouped, each with one
// line that says what it does. A wrong value is refused in its field with the reason, and
// Speichern waits until none is left. Saving changes only the window's keys in the file as it was
// read (comments, order and other keys stay), and is refused when the file changed meanwhile.
// The router password goes to the keyring when one answers, and then out of the file.
class TSettingsWindow : public QDialog {
    Q_OBJECT
public:
    TSettingsWindow(const QString &configPath, TKeyring &keyring,
                    const support::TTimeLimits &limits, QWidget *parent = nullptr);
    ~TSettingsWindow() override;

    static const QString Title;

    // Writes the fields; false with the reason in the window's message line.
    bool Save();
    // The connection check with the values in the fields, saved or not.
    void StartCheck();
    bool IsChecking() const { return FCheck != nullptr; }

    // The fields as a configuration; an empty password field gives the stored password.
    support::TConfiguration FieldValues() const;
    // The line beside the buttons: why saving was refused, or how the check went.
    QString Message() const;

signals:
    // fritz_config.cfg (and the keyring) hold the window's values now.
    void Saved();
    void CheckFinished(bool allOk);

protected:
    void done(int result) override;

private:
    struct TField {
        QString key;
        QLineEdit *edit = nullptr;
        QComboBox *combo = nullptr; // the router user: editable, offers the router's users
        QLabel *fault = nullptr;
    };
    void Build(const support::TConfiguration &config, const QString &anrufen,
               const QString &zielPfad);
    TField &AddField(QWidget *group, const QString &key, const QString &label, const QString &value,
                     const QString &description, bool secret = false);
    QString FieldText(const TField &field) const;
    // Marks the field with its fault; true when it has none.
    bool CheckField(TField &field);
    bool CheckFields();
    void UpdateButtons();
    void SetMessage(const QString &text, bool fault);
    // The keys the window writes, with the fields' values, in the file's order.
    QList<QPair<QString, QString>> FileValues() const;
    void OnCheckLine(bool ok, const QString &text);
    void OnCheckFinished(bool allOk);
    void StopCheck();

    QString FPath;
    TKeyring &FKeyring;
    support::TTimeLimits FLimits;
    QByteArray FAsRead;
    bool FReadable = true;
    QString FStoredPassword; // from the file or the keyring; never shown
    bool FAutostartWas = false;
    QList<TField> FFields;
    QLineEdit *FPassword = nullptr;
    QCheckBox *FMedienpause = nullptr;
    QCheckBox *FAutostart = nullptr;
    QListWidget *FResults = nullptr;
    QLabel *FMessage = nullptr;
    QPushButton *FCheckButton = nullptr;
    QPushButton *FSaveButton = nullptr;
    QPushButton *FCancelButton = nullptr;
    TConnectionCheck *FCheck = nullptr;
};

} // namespace app
