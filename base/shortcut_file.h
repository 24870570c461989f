#pragma once

// The user's keyboard shortcuts, one record file per shortcut profile under
// "Data/ShortCut", and the shortcut tables that loading fills for the settings dialogs.

#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>

#include "base/record_file.h"

namespace VRK::KORV {

inline constexpr std::uint16_t kShortcutRecordCode = 9249;
inline constexpr const char* kShortcutFolder = "Data/ShortCut";
inline constexpr const char* kDefaultShortcutProfile = "Default";

// Ctrl flag, Alt flag, Shift flag, virtual-key code.
using ShortcutKey = std::array<std::uint8_t, 4>;

struct ShortcutEntry {
    std::int32_t RecordNumber = 0;  // the record's slot in its profile's file
    char Name[65] = {};             // the command's name
    std::uint8_t Deleted = 0;       // dropped at the next save
    char Profile[97] = {};
    char Text55149[97] = {};
    char Text55177[97] = {};  // a change of it marks the shortcuts as changed
    ShortcutKey Key = {};
};

// The keyboard shortcut mapper's tables: what the settings dialogs show and edit. One per
// application (ShortcutMapper()). Thread: the UI thread only.
class CPropDlgShortcutMapper {
public:
    using NumberedKey = std::pair<std::string, std::int32_t>;  // text and record number

    // The number of the next loaded shortcut.
    std::int32_t NextShortcutNumber() { return ++m_shortcutCounter; }

    std::map<NumberedKey, ShortcutEntry> CurrentProfileShortcuts;  // by profile and number
    std::map<NumberedKey, ShortcutKey> ShortcutKeys;               // by name and number
    std::map<NumberedKey, ShortcutEntry> AllProfileShortcuts;      // by profile and number
    std::set<std::string> ProfileNames;
    std::string CurrentProfileName;
    bool ShortcutsChanged = false;

private:
    std::int32_t m_shortcutCounter = 0;
};

// The application's mapper, made on first use.
CPropDlgShortcutMapper& ShortcutMapper();

// Thread: the UI thread only; the record-file base guards its positioned writes.
class CShortCutFile : public VRK::Base::CVRKFileImpl {
public:
    using ProfileEntries = std::map<std::int32_t, ShortcutEntry>;
    using ProfileMap = std::map<std::string, ProfileEntries>;

    // folder: where the profile files live (the application's "Data/ShortCut" when empty).
    // Registers this object as the application's shortcut file.
    explicit CShortCutFile(CPropDlgShortcutMapper& mapper = ShortcutMapper(), std::string folder = {});
    ~CShortCutFile() override;

    bool OnRecord(VRK::Base::CTagValueReader& reader) override;

    // Reads the current profile's file into the mapper's tables.
    void LoadAll();
    // Rewrites every profile's file from the profile map, renumbered without deleted ones.
    void SaveAll();
    void SetShortcut(const ShortcutEntry& entry, const ShortcutKey& key);
    bool WriteRecord(VRK::Base::CTagValueMessage& message, const ShortcutEntry& entry, const ShortcutKey& key);
    void DecodeRecord(VRK::Base::CTagValueReader& reader);

    const ProfileMap& Profiles() const { return m_profiles; }
    const std::string& Folder() const { return m_shortcutFolder; }

    // The application's shortcut file, or none.
    static CShortCutFile* Application();

private:
    // Opens the profile's file; false (and a log line) for a name that is not a plain file name.
    bool OpenProfile(const std::string& profile, const std::string& extension);
    bool WriteProfileFile(const std::string& profile, const ProfileEntries& entries);

    CPropDlgShortcutMapper& m_mapper;
    std::string m_shortcutFolder;
    ProfileMap m_profiles;
};

}  // namespace VRK::KORV
