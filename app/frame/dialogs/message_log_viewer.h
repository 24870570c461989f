#pragma once
// Command "Message Log": starts the one configured viewer program. The path comes from
// config.ini [COMMON] "MessageLogViewer" (a bare name lives in the application folder); the
// file must be a regular executable owned by the user or root that neither group nor others
// may change, nor its folder; it starts through posix_spawn with an argument vector, at most
// one at a time, and every refusal is reported.

#include <sys/types.h>

#include <functional>
#include <string>

namespace VRK::KORV {

inline constexpr const char* kMessageLogViewerKey = "MessageLogViewer";
inline constexpr const char* kMessageLogViewerDefault = "Dravenquil64";

// What the checks look at, read from the file system (or made up by tests).
struct ViewerFileFacts {
    bool exists = false;
    bool regular = false;
    uid_t owner = 0;
    mode_t mode = 0;  // the file's permission bits
    uid_t folderOwner = 0;
    mode_t folderMode = 0;  // its folder's permission bits
};

enum class ViewerCheck {
    Ok,
    Missing,
    NotRegular,
    NotExecutable,
    ForeignOwner,
    WritableByOthers,
    FolderWritableByOthers,
};

// Thread: UI (the command's); no lock.
class CMessageLogViewer {
public:
    // Starts the program, returns its process id or -1 with the error text.
    using Spawn = std::function<pid_t(const std::string& path, std::string& error)>;
    // Whether a started process still runs (reaps it when it ended).
    using Running = std::function<bool(pid_t pid)>;
    using Report = std::function<void(const std::string& text)>;

    CMessageLogViewer(Spawn spawn = {}, Running running = {});

    // A bare name (no '/') names a file in the application folder; empty: the default.
    static std::string ResolvePath(const std::string& configured, const std::string& appFolder);
    static ViewerFileFacts ReadFacts(const std::string& path);
    static ViewerCheck Check(const ViewerFileFacts& facts, uid_t self);
    static std::string CheckText(ViewerCheck check, const std::string& path);

    // The command: true when a viewer was started. Refusals go to the report.
    bool Start(const std::string& path, const Report& report);
    pid_t RunningPid() const { return m_pid; }

private:
    Spawn m_spawn;
    Running m_running;
    pid_t m_pid = -1;
};

}  // namespace VRK::KORV
