/*
 * Answers watch requests while there is no watch manager: nothing is opened or restored, and each
 * request goes to Note, which logs it once per operation.
 */
#include "quotix/shell/watch_commands_port.h"

#include "base/vrk_log.h"

namespace VRK::Quotix {

void CStandInWatchCommands::Note(const char* operation, const std::string& detail)
{
    {
        // The inner block releases the lock before the text is built and logged.
        std::lock_guard guard(m_lock);
        // insert reports false for an operation already noted, so a second OpenWatch stays silent
        // even when it names another file.
        if (!m_logged.insert(operation).second)
            return;
    }
    const std::string text = std::string("Quotix: no watch manager yet; ") + operation + " not done" +
                             (detail.empty() ? std::string() : " (" + detail + ")");
    Util::CVRKLog::Log(text.c_str(), 0, "VRK::Quotix::CStandInWatchCommands", __LINE__);
}

void CStandInWatchCommands::OpenWatch(const std::string& name, const std::string& folder, bool)
{
    Note("OpenWatch", folder + name);
}

void CStandInWatchCommands::SetRecentWatchFile(const std::string& path, int) { Note("SetRecentWatchFile", path); }

void CStandInWatchCommands::RestoreWatches(const std::string& key) { Note("RestoreWatches", key); }

void CStandInWatchCommands::OpenSavedWatch(const std::string& name) { Note("OpenSavedWatch", name); }

IWatchGridCommands* CStandInWatchCommands::DerivativeChainWatch(std::int32_t barId, int, int, int, int)
{
    Note("DerivativeChainWatch", "bar " + std::to_string(barId));
    return nullptr;
}

}  // namespace VRK::Quotix
