#include "base/damaged_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <mutex>
#include <vector>

#include "base/log/vrk_log.h"
#include "platform/file_util.h"

namespace VRK::Base {

namespace {

constexpr int kMaxCopiesPerSecond = 1000;

struct SinkState {
    std::mutex lock;
    IDamagedFileSink* sink = nullptr;
    std::vector<DamagedFileReport> held;
};

// Process-wide like the logs: every file reader below the shell reports here, and the
// program installs the one sink that shows the notices.
SinkState& State()
{
    static SinkState state;
    return state;
}

bool Exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0 || errno != ENOENT; }

}  // namespace

void ReportDamagedFile(const DamagedFileReport& report)
{
    VRK::Util::CVRKLog::Log(DamagedFileNoticeText(report).c_str(), 0, "VRK::Base::ReportDamagedFile", __LINE__);
    PassDamagedFileReport(report);
}

std::string ReportDamagedFileWithCopy(const std::string& path, const std::string& what)
{
    const std::string kept = CopyToDamagedCopy(path);
    if (kept.empty())
        VRK::Util::CVRKLog::Log(("no copy of the damaged file could be kept: " + path).c_str(), errno,
                                "VRK::Base::ReportDamagedFileWithCopy", __LINE__);
    ReportDamagedFile({path, kept, what});
    return kept;
}

void PassDamagedFileReport(const DamagedFileReport& report)
{
    SinkState& state = State();
    std::lock_guard guard(state.lock);
    if (state.sink == nullptr) {
        state.held.push_back(report);
        return;
    }
    state.sink->OnDamagedFile(report);
}

void SetDamagedFileSink(IDamagedFileSink* sink)
{
    SinkState& state = State();
    std::lock_guard guard(state.lock);
    state.sink = sink;
    if (sink == nullptr)
        return;
    std::vector<DamagedFileReport> held;
    held.swap(state.held);
    for (const DamagedFileReport& report : held)
        sink->OnDamagedFile(report);
}

std::string CountText(std::uint64_t count, const char* one, const char* many)
{
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

std::string DamagedFileNoticeText(const DamagedFileReport& report)
{
    std::string text = report.File + " is damaged: " + report.What + ".";
    // A file that is not read (a FIFO under the file's name) stays where it is: no copy is made.
    if (report.KeptAs == report.File)
        text += " It is left in place, untouched.";
    else
        text += report.KeptAs.empty() ? " No copy of the old file could be kept."
                                      : " The old file is kept as " + report.KeptAs + ".";
    return text;
}

std::string DamagedCopyName(const std::string& path)
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d_%H%M%S", &local);
    const std::string base = path + "." + stamp;
    for (int n = 0; n < kMaxCopiesPerSecond; ++n) {
        const std::string candidate = base + (n == 0 ? std::string() : "_" + std::to_string(n)) + ".damaged";
        if (!Exists(candidate))
            return candidate;
    }
    return {};
}

std::string MoveToDamagedCopy(const std::string& path)
{
    const std::string kept = DamagedCopyName(path);
    if (kept.empty()) {
        errno = EEXIST;
        return {};
    }
    // A hard link first: it never replaces a file that appeared in the meantime.
    if (::link(path.c_str(), kept.c_str()) == 0) {
        ::unlink(path.c_str());
        return kept;
    }
    if (errno == EEXIST)
        return {};
    return ::rename(path.c_str(), kept.c_str()) == 0 ? kept : std::string();
}

std::string CopyToDamagedCopy(const std::string& path)
{
    std::string bytes;
    if (!VRK::Platform::ReadWholeFile(path, bytes))
        return {};
    // The copy is finished under a name of its own, then linked to a free dated name: a link
    // never replaces a copy that took the name meanwhile (another store's, in the same second).
    const std::string finished = path + ".damaged.tmp";
    if (!VRK::Platform::WriteFileAtomic(finished, bytes))
        return {};
    std::string kept;
    for (int attempt = 0; attempt < kMaxCopiesPerSecond && kept.empty(); ++attempt) {
        const std::string name = DamagedCopyName(path);
        if (name.empty()) {
            errno = EEXIST;
            break;
        }
        if (::link(finished.c_str(), name.c_str()) == 0) {
            kept = name;
        } else if (errno != EEXIST) {
            // A file system without hard links: the name was free a moment ago.
            if (::rename(finished.c_str(), name.c_str()) == 0)
                return name;
            break;
        }
    }
    const int error = errno;
    ::unlink(finished.c_str());
    errno = error;
    return kept;
}

}  // namespace VRK::Base
