#pragma once
// CPluginProfile: the plug-in inventory. For the program file, the dependency package in
// "Updates" and every library of "Plugin" it keeps the product version, MD5 check sum and
// modification time, with the user's update settings (Ignore, ReminderDate), in memory by
// file name and in "Data/PluginProfile.qrf" as fixed 348-byte slots.
//
// Thread: made and initialised on the UI thread; registration also runs on the access
// session's work-pool thread. m_lock guards the map, the slot counter and the owed check
// sums; record writes take the store's own lock as well. Callers get copies, never pointers
// into the map. With HashInBackground, Initialize leaves the check sums of the files it
// registers to a hashing thread of the store's own (the program's own executable alone is
// hundreds of megabytes with its debug information, and the start must not wait on it); a
// caller that reads an entry whose sum is still owed waits for it.

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/records/record_file.h"

namespace VRK::Plugins {

inline constexpr std::size_t kDllNameChars = 260;
inline constexpr std::size_t kVersionChars = 16;
inline constexpr std::size_t kPluginProfileSlotBytes = 348;
inline constexpr std::int64_t kReminderBackSeconds = 86'400;

struct PluginInventoryEntry {
    std::string DllName;
    std::int64_t ReminderDate = 0;
    std::uint8_t Ignore = 0;
    std::string Version;
    std::string ServerVersion;  // memory only
    std::int32_t Slot = 0;
    std::array<std::uint8_t, 16> Checksum{};
    std::int64_t FileTime = 0;
    std::uint8_t Present = 0;  // memory only
};

// One file's checks: MD5, and the product version and description of the file's version
// note (KORVU_DECLARE_VERSION_NOTE; both "" without one).
struct FILEDETAILS {
    std::string Path;
    std::string ProductVersion;
    std::string FileDescription;
    std::uint64_t FileSize = 0;
    std::int64_t FileTime = 0;
    std::array<std::uint8_t, 16> Md5{};
};
bool ProcessMD5(FILEDETAILS* details);
bool ProcessVersionDetails(FILEDETAILS* details);

class CPluginProfile : public Base::CVRKFileImpl {
public:
    CPluginProfile();
    ~CPluginProfile() override;

    // Opens or rebuilds the store under dataFolder and registers the program file, the
    // package in updatesFolder and every "*.so" of pluginFolder. A record not whole, not of
    // this file's code or not on a slot's bounds is left out; a damaged file is kept as its
    // dated copy and reported before the rebuild lays it out anew.
    void Initialize(const std::string& dataFolder, const std::string& programPath, const std::string& updatesFolder,
                    const std::string& pluginFolder);
    // Adds or refreshes one file's entry and writes its slot; an unchanged file writes nothing.
    void RegisterFile(const std::string& name, const std::string& path);
    void SaveEntry(const PluginInventoryEntry& entry);
    void AddMissingEntry(const std::string& name);
    bool IsPluginUpdateIgnored(const std::string& name) const;
    bool FindPluginFileEntry(const std::string& name, PluginInventoryEntry& out) const;
    std::uint8_t IsPluginFilePresent(const std::string& name) const;
    // Stores the server's version text of a file (update lists); false without an entry.
    bool SetServerVersion(const std::string& name, const std::string& version);
    std::map<std::string, PluginInventoryEntry> Snapshot() const;

    // Whether a file name's extension may be registered: none, or one beginning with
    // "exe", "dll" (3 characters at least) or exactly "so".
    static bool IsRegisteredExtension(const std::string& name);

    // Seconds since 1970; tests fix it.
    Base::FileClock Clock = Base::SystemClockSeconds;
    // Set before Initialize: its files are hashed on a thread of their own (see above).
    bool HashInBackground = false;
    // The program is closing: whoever waits for a sum still owed goes on without it (a
    // session thread asking for the inventory must not hold the close up for the hash of a
    // large library), and sums not yet begun are dropped.
    void StopHashing();
    std::uint64_t RecordsWritten() const { return m_written; }

    bool OnRecord(Base::CTagValueReader& reader) override;

private:
    // A file whose entry is refreshed once its check sum is taken.
    struct HashJob {
        std::string Key;
        std::string Path;
        std::int64_t Modified = 0;
        PluginInventoryEntry Entry;
    };
    bool WriteEntry(const PluginInventoryEntry& entry);
    // The registration up to the hashing: false when there is nothing to refresh.
    bool PrepareEntry(const std::string& name, const std::string& path, HashJob& job);
    // Takes the job's check sum and version, then stores and writes its entry.
    void Complete(HashJob& job);
    void HashOwed(std::vector<HashJob> jobs);
    // Waits while the key's check sum (any key's, for an empty key) is owed.
    void WaitUntilHashed(std::unique_lock<std::mutex>& guard, const std::string& key) const;

    mutable std::mutex m_lock;
    mutable std::condition_variable m_hashed;
    std::set<std::string> m_owed;
    std::atomic<bool> m_stopHashing{false};
    std::thread m_hasher;
    std::map<std::string, PluginInventoryEntry> m_entries;
    std::int32_t m_slotCounter = 0;
    bool m_busy = false;
    std::atomic<std::uint64_t> m_written{0};
    std::uint64_t m_leftOut = 0;  // while Initialize reads the file
};

}  // namespace VRK::Plugins
