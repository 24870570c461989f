#pragma once
// The shortcut mapper's decisions, without its widgets: the schemes, the command grid's
// texts, the Current Keys list, the key field and "Assigned To:", Assign, Remove, Reset,
// Reset All with their conflicts and prompts, OK and Cancel, the CSV export and import, and
// the working accelerator table it applies to the main window at every change.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/records/shortcut_file.h"
#include "plugins/plugin_host_services.h"
#include "settings/shortcut_commands.h"
#include "ui/message_box.h"

namespace VRK::Settings {

// The main window's accelerator table. Thread: the UI thread.
class IShortcutAccelerators {
public:
    virtual ~IShortcutAccelerators() = default;
    // The table in force, in table order.
    virtual std::vector<VRK::Plugins::AcceleratorRow> Current() = 0;
    // Replaces the table; it is in force at once.
    virtual void Apply(const std::vector<VRK::Plugins::AcceleratorRow>& rows) = 0;
};

// What the program does for the mapper's model. Thread: the UI thread.
class IShortcutModelHost {
public:
    virtual ~IShortcutModelHost() = default;
    // The main frame's restart question (after Reset or Reset All).
    virtual void PromptRestart() = 0;
    // The current scheme changed: the settings keep it.
    virtual void SetCurrentScheme(const std::string& scheme) = 0;
    // A pop-up notification of a few seconds.
    virtual void Notify(const std::string& text) = 0;
};

inline constexpr const char* kMapperCaption = "ShortCut Mapper";
inline constexpr const char* kResetCaption = "ShortCutMapper";
inline constexpr const char* kUnassigned = "[Unassigned]";
inline constexpr const char* kCsvHeader = "Dll Name,ShortCuts";

// What an import did.
struct ShortcutImportResult {
    bool Imported = false;
    std::string Error;                       // why nothing was imported
    std::vector<std::string> Skipped;        // commands this run does not list
    std::vector<std::string> ChangedCommands;
};

// Thread: the UI thread; one per open mapper.
class ShortcutSchemeModel {
public:
    ShortcutSchemeModel(VRK::KORV::CShortcutTables& tables, VRK::KORV::CShortCutFile& store,
                        const IShortcutCommandTable& commands, IShortcutAccelerators& accelerators,
                        VRK::UI::IMessageBox& box, IShortcutModelHost* host = nullptr);

    // ---- opening, schemes, OK and Cancel
    void Open();
    const std::vector<std::string>& SchemeItems() const { return m_schemeItems; }
    const std::string& SchemeText() const { return m_schemeText; }
    // The selector's text as typed (OnSchemeEditChange).
    void OnSchemeEditChange(const std::string& text);
    // The selector lost the focus, or a scheme was chosen: switches to or creates the
    // scheme of the selector's text. False when the name was refused.
    bool ApplyScheme();
    void OnSchemeSelChange(const std::string& item);
    // The "Create File" dialog's OK: false (with a message) when the dialog stays open.
    bool SaveAs(const std::string& name);
    void OnClickedOk();
    void OnClickedCancel();
    bool Closed() const { return m_closed; }

    // ---- the command grid
    const std::vector<ShortcutGridRow>& Rows() const { return m_list.Rows(); }
    const CShortcutCommandList& CommandList() const { return m_list; }
    int SelectedRow() const { return m_selectedRow; }
    // A click on a row (-1: none).
    void SelectRow(int row);
    // The texts of the command's keys as column 1 shows them.
    std::string RowKeys(const std::string& command) const;

    // ---- the key field, "Assigned To:" and the Current Keys list
    void SetNewKey(std::uint8_t flags, std::uint16_t virtualKey);
    void ClearNewKey();
    const std::string& NewKeyText() const { return m_newKeyText; }
    struct KeyLine {
        std::string Text;
        std::optional<VRK::Plugins::AcceleratorRow> Entry;  // the working-table entry bound to it
    };
    const std::vector<KeyLine>& KeyLines() const { return m_lines; }
    void OnCurrentKeysSelChange(int line);
    int SelectedLine() const { return m_selectedLine; }

    bool AssignEnabled() const { return m_assignEnabled; }
    bool RemoveEnabled() const { return m_removeEnabled; }
    bool KeyFieldEnabled() const { return m_keyFieldEnabled; }
    bool AssignedToVisible() const { return m_assignedToVisible; }
    const std::string& AssignedTo() const { return m_assignedTo; }
    bool OkEnabled() const { return m_okEnabled; }
    bool GridVisible() const { return m_gridVisible; }
    bool RestartOffered() const { return m_restartOffered; }

    // ---- editing
    void OnClickedAssign();
    void OnClickedRemove();
    void OnClickedReset();
    void OnClickedResetAll();

    // ---- the CSV file
    // "<folder>/SHORTCUT_MAPPER<yyyyMMdd>.CSV".
    static std::string ProposedExportPath(const std::string& folder, const std::string& yyyymmdd);
    // Writes the file; false with the reason when it could not be written whole.
    bool ExportShortcutsCsv(const std::string& path, std::string& error) const;
    // The Export button after the save dialog: the file, then the message.
    void OnClickedExport(const std::string& path);
    // Reads the file; changes nothing unless every line reads.
    ShortcutImportResult ImportShortcutsCsv(const std::string& path);
    // The Import button after the open dialog ("" when it was cancelled).
    void OnClickedImport(const std::string& path);

    // ---- the live table
    const std::vector<VRK::Plugins::AcceleratorRow>& Working() const { return m_working; }
    // The keys that fire the command now, as texts in table order.
    std::vector<std::string> LiveKeys(const std::string& command) const;

private:
    const std::string& Scheme() const { return m_tables.CurrentScheme; }
    VRK::KORV::ShortcutRecordsByNo& Active() { return m_tables.ActiveRecords[Scheme()]; }
    ShortcutGridRow* Row(int row);
    ShortcutGridRow* SelectedCommandRow();
    std::int32_t NewRecordNo();
    void Write(const VRK::KORV::ShortcutRecord& record);
    void Pend(const VRK::KORV::ShortcutRecord& record);
    VRK::KORV::ShortcutRecord MakeRecord(std::int32_t number, const ShortcutGridRow& row, const ShortcutKeyBytes& key,
                                         bool removed) const;
    void ShowRowKeys();
    void RefreshRowKeys(const std::string& command);
    void RewriteAllRowKeys();
    void RebuildCommandKeys();
    void RebuildWorkingFromKeys();
    void ApplyWorking();
    void AddWorking(const VRK::Plugins::AcceleratorRow& row);
    void DropWorking(const VRK::Plugins::AcceleratorRow& row);
    void UpdateAssignedTo();
    void AddLine(const std::string& text);
    std::string JoinedLines() const;
    bool CheckKeyConflict(bool reset);
    // Takes the key numbered `number` away from the command: its entry zeroed, its record
    // removed and written, its live entry dropped, its row's text rebuilt.
    void TakeKey(const std::string& command, std::int32_t number);
    // Gives the command a key under a free number of its own or a new one.
    void GiveKey(const ShortcutGridRow& row, const ShortcutKeyBytes& key);
    // The command's keys become exactly its default key.
    void ResetToDefault(const ShortcutGridRow& row, const ShortcutKeyBytes& key);
    int Ask(const std::string& caption, const std::string& text, int buttons, int icon);

    VRK::KORV::CShortcutTables& m_tables;
    VRK::KORV::CShortCutFile& m_store;
    const IShortcutCommandTable& m_commands;
    IShortcutAccelerators& m_accelerators;
    VRK::UI::IMessageBox& m_box;
    IShortcutModelHost* m_host;  // null: no restart question, nothing kept, no pop-up

    CShortcutCommandList m_list;
    std::vector<std::string> m_schemeItems;
    std::string m_schemeText;
    std::vector<VRK::Plugins::AcceleratorRow> m_working;
    std::vector<KeyLine> m_lines;
    int m_selectedLine = -1;
    int m_selectedRow = -1;
    std::optional<VRK::Plugins::AcceleratorRow> m_selectedEntry;
    std::string m_newKeyText;
    ShortcutKeyBytes m_newKey = {};
    bool m_keysFromGrid = false;
    bool m_replacing = false;
    bool m_restartOffered = false;
    bool m_resetAll = false;
    bool m_closed = false;
    bool m_assignEnabled = false;
    bool m_removeEnabled = false;
    bool m_keyFieldEnabled = false;
    bool m_assignedToVisible = false;
    std::string m_assignedTo = kUnassigned;
    bool m_okEnabled = true;
    bool m_gridVisible = true;
};

}  // namespace VRK::Settings
