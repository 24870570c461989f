/*
 * Implements the watch port with methods that have no effect on any watch. Commands go through one
 * private helper, which logs an operation the first time it is seen and drops the repeats. Lookups
 * give null and lists come back empty, so a caller has to take its path for an absent watch. The
 * only state is the set of names already logged, kept per object, so a new object logs each
 * operation once more.
 */
#pragma once
// Watches that keep nothing, for the tests and fuzz targets that drive the plug-in's
// messages without a watch manager: the first call of each kind is logged, no window is
// found.

#include <mutex>
#include <set>
#include <string>

#include "base/log/vrk_log.h"
#include "quotix/shell/watch_commands_port.h"

namespace VRK::Quotix {

// Thread: any; the logged set is guarded.
class CStandInWatchCommands final : public IWatchCommands {
public:
    // Folder and name are joined with no separator, so the folder must end in its own: "a/" and
    // "b" are logged as "a/b".
    void OpenWatch(const std::string& name, const std::string& folder, bool) override { Note("OpenWatch", folder + name); }
    void SetRecentWatchFile(const std::string& path, int) override { Note("SetRecentWatchFile", path); }
    void LoadRecentFiles() override { Note("LoadRecentFiles"); }
    void RestoreWatches(const std::string& key) override { Note("RestoreWatches", key); }
    void ReportWatchFocus(int) override { Note("ReportWatchFocus"); }
    void SaveGlobalSettings() override { Note("SaveGlobalSettings"); }
    void SaveAllWatches() override { Note("SaveAllWatches"); }
    void ApplyColorThemes() override { Note("ApplyColorThemes"); }
    void CheckRollOvers() override { Note("CheckRollOvers"); }
    int UpdateHighlights() override
    {
        Note("UpdateHighlights");
        return 0;
    }
    void ListSavedWatches() override { Note("ListSavedWatches"); }
    void OpenSavedWatch(const std::string& name) override { Note("OpenSavedWatch", name); }
    void OnMasterRecord(const MasterRecord&) override { Note("OnMasterRecord"); }
    void QueueRecord(const BroadCastRecord&) override { Note("QueueRecord"); }
    void OnBroadCast(const BroadCastRecord&) override { Note("OnBroadCast"); }
    void SendScriptValue(const ScriptKey&) override { Note("SendScriptValue"); }
    // This and the other queries that skip Note leave no trace in the log; DerivativeChainWatch
    // also returns null but is logged.
    IWatchGridCommands* FindWatchByWindow(KorvuHandleId) override { return nullptr; }
    IWatchGridCommands* FindWatchByName(const std::string&) override { return nullptr; }
    std::vector<std::string> WatchNames() override { return {}; }
    IWatchGridCommands* CurrentWatch() override { return nullptr; }
    bool IsDerivativeChain(const IWatchGridCommands*) const override { return false; }
    IWatchGridCommands* DerivativeChainWatch(std::int32_t) override
    {
        Note("DerivativeChainWatch");
        return nullptr;
    }
    std::vector<std::shared_ptr<ExcelGridState>> ExcelStates() override { return {}; }

private:
    // Repeats are judged by operation alone: a second OpenWatch with another name is not logged,
    // and a thousand OnBroadCast calls give one line.
    void Note(const char* operation, const std::string& detail = {})
    {
        {
            // The inner block ends the lock before the text is built and logged, so m_lock is not
            // held during the call into the logger.
            std::lock_guard guard(m_lock);
            if (!m_logged.insert(operation).second)
                return;
        }
        const std::string text = std::string("Quotix: no watches here; ") + operation + " not done" +
                                 (detail.empty() ? std::string() : " (" + detail + ")");
        Util::CVRKLog::Log(text.c_str(), 0, "VRK::Quotix::CStandInWatchCommands", __LINE__);
    }

    std::mutex m_lock;
    std::set<std::string> m_logged;
};

}  // namespace VRK::Quotix
