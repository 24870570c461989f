#pragma once

// The user's keyboard shortcuts, one record file per shortcut scheme under "Data/ShortCut",
// and the shortcut tables that loading fills for the shortcut mapper and the plug-in host.

#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>

#include "base/records/record_file.h"

namespace VRK::KORV {

inline constexpr std::uint16_t kShortcutRecordCode = 9249;
inline constexpr const char* kShortcutFolder = "Data/ShortCut";
inline constexpr const char* kDefaultShortcutScheme = "Default";
// The widest scheme name a record's scheme field holds.
inline constexpr std::size_t kMaxShortcutSchemeName = 95;

// Ctrl flag, Alt flag, Shift flag, virtual-key code.
using ShortcutKeyBytes = std::array<std::uint8_t, 4>;

// One stored key of a command in a scheme.
struct ShortcutRecord {
    std::int32_t RecordNo = 0;  // the record's number in its scheme, and its slot in the file
    char CommandName[65] = {};  // the plug-in command's item name
    char SchemeName[97] = {};
    char KeyText[97] = {};    // the key as the user reads it ("Ctrl+N")
    char GroupName[97] = {};  // the menu the command is listed under
    std::uint8_t Removed = 0;  // the key was taken from the command; dropped at the next save
    ShortcutKeyBytes Key = {};
};

// Records by number.
using ShortcutRecordsByNo = std::map<std::int32_t, ShortcutRecord>;
// Scheme name -> records by number.
using ShortcutSchemeRecords = std::map<std::string, ShortcutRecordsByNo>;

// The application's shortcut tables: what loading reads, what the mapper edits and what the
// plug-in host gives its commands. The program's root owns the one set of a run and lends
// it to the frame's shortcut file and the plug-in frame services. Thread: the UI thread only.
class CShortcutTables {
public:
    std::set<std::string> SchemeNames;
    std::string CurrentScheme;
    ShortcutSchemeRecords AllRecords;       // every record read
    ShortcutSchemeRecords ActiveRecords;    // the records of the current scheme not removed
    ShortcutSchemeRecords PendingChanges;   // what the open mapper changed, until OK or Cancel
    std::map<std::string, std::map<std::int32_t, ShortcutKeyBytes>> CommandKeys;  // command -> no -> key
    // The number the store gave the last record read; 0 before each scheme file is read.
    std::int32_t RecordCounter = 0;
    // The number last given to a record the mapper made.
    std::int32_t NextRecordNo = 0;
    bool ShortcutsChanged = false;
};

// A scheme name may become a file name: letters, digits, blank, '_' and '-', at most
// kMaxShortcutSchemeName characters, not empty.
bool IsValidShortcutSchemeName(std::string_view name);

// Thread: the UI thread only; the record-file base guards its positioned writes.
class CShortCutFile : public VRK::Base::CVRKFileImpl {
public:
    // folder: where the scheme files live (the application's "Data/ShortCut" when empty).
    // The tables outlive the file.
    explicit CShortCutFile(CShortcutTables& tables, std::string folder = {});
    ~CShortCutFile() override;

    bool OnRecord(VRK::Base::CTagValueReader& reader) override;

    // Lists the scheme files and reads the current scheme's file into the tables.
    void LoadAll();
    // Rewrites every scheme's file from the store's table, renumbered without removed records.
    void SaveAll();
    // Writes the record into its slot of the open scheme file and keeps it in the store's table.
    void SetShortcut(const ShortcutRecord& record, const ShortcutKeyBytes& key);
    bool WriteRecord(VRK::Base::CTagValueMessage& message, const ShortcutRecord& record, const ShortcutKeyBytes& key);
    // The record's fields under `code` into `message`, its body replaced.
    static void EncodeRecord(VRK::Base::CTagValueMessage& message, const ShortcutRecord& record,
                             const ShortcutKeyBytes& key, std::uint16_t code);
    void DecodeRecord(VRK::Base::CTagValueReader& reader);

    const ShortcutSchemeRecords& Schemes() const { return m_schemes; }
    const std::string& Folder() const { return m_shortcutFolder; }
    CShortcutTables& Tables() { return m_tables; }

private:
    // Opens the scheme's file; false (and a log line) for a name that is not a plain file name.
    bool OpenScheme(const std::string& scheme, const std::string& extension);
    bool WriteSchemeFile(const std::string& scheme, const ShortcutRecordsByNo& records);

    CShortcutTables& m_tables;
    std::string m_shortcutFolder;
    ShortcutSchemeRecords m_schemes;
    // While a file is read: the records in file order, and whether one lay off its slot.
    ShortcutRecordsByNo m_loaded;
    bool m_offSlot = false;
    std::size_t m_skipped = 0;  // records of the file read that were left out
    std::string m_reading;
};

}  // namespace VRK::KORV
