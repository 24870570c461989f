#pragma once
// The file of one watch: its settings record, its rows and its column layouts. Opening
// reads the file (rolling saved rows over to a later expiry when asked; a damaged file's
// whole records are loaded, the rest left out, and the file copied and reported); a save writes a
// whole new file beside it ("~<name>.qrf") that takes the watch file's name only once it
// is complete and on the disk, after the old file was copied into a dated backup. Old
// backups are removed once per process.

#include "quotix/shell/shell_floor.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "base/records/record_file.h"
#include "quotix/grid/watch_grid_hub.h"
#include "quotix/model/watch_settings.h"
#include "quotix/model/watch_row.h"

namespace VRK::Quotix {

class CWatchDataHub;

// Thread: the UI thread (one profile per watch bar).
class CWatchProfile : public Base::CVRKFileImpl, public IWatchGridFile {
public:
    using Sleeper = std::function<void(std::chrono::milliseconds)>;
    using HostClock = std::function<std::int64_t()>;  // seconds since 1970

    static constexpr int kBackupAttempts = 21;
    static constexpr std::chrono::milliseconds kBackupRetryDelay{500};
    static constexpr int kBackupKeepDays = 7;

    // hub: the master questions of roll-over; clock: the host's time (backup names and
    // their clean-up).
    CWatchProfile(CWatchDataHub& hub, HostClock clock);
    ~CWatchProfile() override;

    // The record file's own open stays callable beside the one by name.
    using Base::CVRKFileImpl::Open;
    // Removes old backups when this is the hub's first open; then opens
    // folder/name.qrf (creating it when asked) and reads every record. A name that is not
    // a plain file name is refused and logged.
    bool Open(const std::string& name, const std::string& folder, bool create);
    // Starts a save: every record written from now on goes to the new file.
    bool Backup() override;
    // One finished record to the save's new file; outside a save nothing is written
    // (logged) and false is returned.
    bool WriteRecord(Base::CTagValueMessage& message);
    // One row record with its roll-over index; the builder's body is reset first.
    bool WriteRow(Base::CTagValueMessage& builder, const WatchRow& row, std::uint16_t code);
    // Ends a save: the new file, whole on the disk, takes the watch file's place (the old
    // one kept as a backup) and is read on from then. False, with the old file unchanged,
    // when any step fails or no save was begun.
    bool ReOpen();
    // Gives up a save begun: the new file goes, the watch file stays as it was.
    void AbandonSave();

    // The record callback of ReadAll.
    bool OnRecord(Base::CTagValueReader& reader) override { return ProcessRecord(reader); }
    bool ProcessRecord(Base::CTagValueReader& reader);
    void LoadRow(Base::CTagValueReader& reader);

    // What the file held, after roll-over.
    std::vector<WatchRow> RowList;
    std::map<std::string, ColumnLayout> ColumnLayouts;
    // The stored settings (their start values until a settings record is read), and
    // whether one was read.
    WatchSettings Stored = WatchSettings::StoredStart();
    bool SettingsRead = false;
    bool RolledOver = false;

    // --- the file as the watch's grid writes it ---------------------------------------------
    std::map<std::string, ColumnLayout>& GridColumnLayouts() override { return ColumnLayouts; }
    const WatchSettings* StoredSettings() const override { return SettingsRead ? &Stored : nullptr; }
    bool IsSaving() const override { return IsRewriting(); }
    bool WriteColumnRecord(const ColumnLayout& layout) override;
    bool WriteSettingsRecord(const WatchSettings& settings) override;

    // True when the file's bytes are whole records back to back, the last complete: a
    // leftover "~" file is only an unfinished save unless this holds.
    static bool FramesWhole(const std::string& path);
    // The save's new file of a watch.
    static std::string TemporaryPath(const std::string& folder, const std::string& name);

    // Removes, from the folder, the backups whose names are exactly as Backup writes them
    // and whose date is more than seven local calendar days before now's. Returns the
    // paths removed.
    static std::vector<std::string> PurgeBackups(const std::string& folder, std::int64_t now);
    // The backup name of a watch at a local time: name_ddMMMyyyy_HHMMSS.qrf, English
    // month names whatever the locale.
    static std::string BackupFileName(const std::string& name, std::int64_t now);

    // Tests: the backup folder (default Data/WatchBackup under the program's folder) and
    // what waits between backup attempts.
    void SetBackupFolder(std::string folder) { m_backupFolder = std::move(folder); }
    void SetSleeper(Sleeper sleeper) { m_sleep = std::move(sleeper); }

protected:
    std::string GetRewritePath() const override;
    bool KeepRewriteBackup(int originalDescriptor) override;

private:
    // The row's index of its expiry among the symbol's expiries; -1 when it does not roll.
    std::int32_t RollOverIndex(const WatchRow& row);
    // The symbol's expiries, for an 'M' row only those of monthly contracts.
    std::vector<std::string> RollOverExpiries(const std::string& exchange, const std::string& type,
                                              const std::string& symbol, const WatchRow& row);
    const MasterRecord* ContractAt(const std::string& exchange, const std::string& type, const std::string& symbol,
                                   const std::string& expiry, const WatchRow& row);
    std::string BackupFolder() const;
    // After a read: a damaged file is copied beside itself and reported (existed: the file
    // was there before this open).
    void ReportDamage(bool existed);

    CWatchDataHub& m_hub;
    HostClock m_clock;
    Sleeper m_sleep;
    // The name and folder the file was opened under, for its own log lines and backups; the
    // watch's name is its bar's.
    std::string m_watchName;
    std::string m_watchFolder;
    std::string m_backupFolder;
    bool m_opening = false;
    // Records of the last read that were left out as not whole.
    std::size_t m_rowsLeftOut = 0;
    std::size_t m_columnsLeftOut = 0;
};

}  // namespace VRK::Quotix
