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

// What the Save As dialog tells the mapper that opened it.
class IShortcutSaveAsTarget {
public:
    virtual ~IShortcutSaveAsTarget() = default;
    // The typed name; true when the dialog may close.
    virtual bool OnSaveAsName(const std::string& name) = 0;
    // An empty name was refused.
    virtual void OnEmptySaveAsName() = 0;
};

// Thread: the UI thread.
class ShortCutSaveAsFile final : public VRK::UI::CKORVUDialog {
    Q_OBJECT
public:
    // The target outlives the dialog.
    ShortCutSaveAsFile(QWidget* parent, IShortcutSaveAsTarget& target);

    QLineEdit* Edit() const { return m_edit; }
    QPushButton* OkButton() const { return m_ok; }
    void OnBnClickedOk();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    IShortcutSaveAsTarget& m_target;
    QLineEdit* m_edit;
    QPushButton* m_ok;
};

// The desktop around the mapper: the date, the file dialogs and the Save As dialog's run.
// Tests answer them; without one the mapper uses the local date, the system's file dialogs
// and runs Save As modally.
class IShortcutMapperDesktop {
public:
    virtual ~IShortcutMapperDesktop() = default;
    // Today as yyyyMMdd.
    virtual std::string Today() = 0;
    // The chosen file, "" when cancelled.
    virtual std::string ChooseExportFile(QWidget* parent, const std::string& proposed) = 0;
    virtual std::string ChooseImportFile(QWidget* parent, const std::string& folder) = 0;
    virtual void RunSaveAs(ShortCutSaveAsFile& dialog) = 0;
};

struct ShortcutMapperServices {
    VRK::KORV::CShortcutTables* tables = nullptr;
    VRK::KORV::CShortCutFile* store = nullptr;
    std::shared_ptr<const IShortcutCommandTable> commands;
    IShortcutAccelerators* accelerators = nullptr;
    VRK::UI::IMessageBox* box = nullptr;
    IShortcutModelHost* model = nullptr;
    // Where the export is proposed and the import starts.
    std::string appFolder;
    // Null: the system's (see IShortcutMapperDesktop).
    IShortcutMapperDesktop* desktop = nullptr;
    // The type-ahead's clock; unset: a steady clock.
    CTypeAheadSearch::Clock clock;
};

// Thread: the UI thread.
class CPropDlgShortcutMapper final : public VRK::UI::CKORVUDialog, private IShortcutSaveAsTarget {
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
    bool OnSaveAsName(const std::string& name) override;
    void OnEmptySaveAsName() override;
    // Runs one of the model's handlers, then shows its state; closes when it is done.
    void Forward(const std::function<void()>& action);
    void Sync();
    bool SchemeKey(QKeyEvent* event);

    ShortcutMapperServices m_services;
    IShortcutMapperDesktop* m_desktop = nullptr;  // m_services.desktop, else the system's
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
