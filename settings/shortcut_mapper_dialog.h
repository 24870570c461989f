#pragma once
// The "Shortcut Mapper" dialog and its "Create File" (Save As) dialog: widgets over
// ShortcutSchemeModel, which makes every decision; they show its state after each event
// and forward the user's events to it.

#include <functional>
#include <memory>
#include <string>

#include "settings/shortcut_scheme_model.h"
#include "settings/shortcut_type_ahead.h"
#include "ui/korvu_dialog.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace VRK::Settings {

class CKeyAssign;
class CPluginPropPageGrid;

// Thread: the UI thread.
class ShortCutSaveAsFile final : public VRK::UI::CKORVUDialog {
    Q_OBJECT
public:
    // `onOk` gets the typed name and says whether the dialog may close; `onEmpty` runs after
    // an empty name was refused.
    ShortCutSaveAsFile(QWidget* parent, std::function<bool(const std::string&)> onOk, std::function<void()> onEmpty);

    QLineEdit* Edit() const { return m_edit; }
    QPushButton* OkButton() const { return m_ok; }
    void OnBnClickedOk();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    std::function<bool(const std::string&)> m_onOk;
    std::function<void()> m_onEmpty;
    QLineEdit* m_edit;
    QPushButton* m_ok;
};

struct ShortcutMapperServices {
    VRK::KORV::CShortcutTables* tables = nullptr;
    VRK::KORV::CShortCutFile* store = nullptr;
    std::shared_ptr<const IShortcutCommandTable> commands;
    IShortcutAccelerators* accelerators = nullptr;
    VRK::UI::IMessageBox* box = nullptr;
    ShortcutModelServices model;
    // Where the export is proposed and the import starts.
    std::string appFolder;
    // Today as yyyyMMdd; unset: the local date.
    std::function<std::string()> today;
    // The chosen file, "" when cancelled; unset: the system's file dialogs.
    std::function<std::string(QWidget* parent, const std::string& proposed)> chooseExportFile;
    std::function<std::string(QWidget* parent, const std::string& folder)> chooseImportFile;
    // Runs the Save As dialog; unset: modally.
    std::function<void(ShortCutSaveAsFile& dialog)> runSaveAs;
    // The type-ahead's clock; unset: a steady clock.
    CTypeAheadSearch::Clock clock;
};

// Thread: the UI thread.
class CPropDlgShortcutMapper final : public VRK::UI::CKORVUDialog {
    Q_OBJECT
public:
    CPropDlgShortcutMapper(ShortcutMapperServices services, QWidget* parent = nullptr);
    ~CPropDlgShortcutMapper() override;

    ShortcutSchemeModel& Model() { return *m_model; }
    QComboBox* SchemeSelector() const { return m_scheme; }
    CPluginPropPageGrid* Grid() const { return m_grid; }
    QListWidget* CurrentKeys() const { return m_keys; }
    CKeyAssign* KeyField() const { return m_keyField; }
    QLabel* AssignedToLabel() const { return m_assignedToLabel; }
    QLabel* AssignedTo() const { return m_assignedTo; }
    QPushButton* Button(const QString& caption) const;

    void OnClickedSaveAs();
    void OnClickedExport();
    void OnClickedImport();

    void reject() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Runs one of the model's handlers, then shows its state; closes when it is done.
    void Forward(const std::function<void()>& action);
    void Sync();
    bool SchemeKey(QKeyEvent* event);

    ShortcutMapperServices m_services;
    std::unique_ptr<VRK::UI::IMessageBox> m_box;
    std::unique_ptr<ShortcutSchemeModel> m_model;
    QComboBox* m_scheme = nullptr;
    CPluginPropPageGrid* m_grid = nullptr;
    QListWidget* m_keys = nullptr;
    CKeyAssign* m_keyField = nullptr;
    QLabel* m_assignedToLabel = nullptr;
    QLabel* m_assignedTo = nullptr;
    QPushButton* m_saveAs = nullptr;
    QPushButton* m_remove = nullptr;
    QPushButton* m_reset = nullptr;
    QPushButton* m_assign = nullptr;
    QPushButton* m_resetAll = nullptr;
    QPushButton* m_ok = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_export = nullptr;
    QPushButton* m_import = nullptr;
    bool m_syncing = false;
    bool m_applying = false;
};

}  // namespace VRK::Settings
