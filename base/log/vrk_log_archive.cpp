// The log's archiving pass: every earlier day's log and binary-log files go into monthly
// folders, one zip archive per file, on a thread of its own with a few workers.

#include <cerrno>
#include <chrono>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "base/crash_handler.h"
#include "base/log/log_archive.h"
#include "base/log/vrk_log.h"
#include "platform/file_util.h"

namespace VRK::Util {

struct CVRKLog::ZipItem {
    std::string path;
    std::string targetFolder;
    std::string fileName;
};

struct CVRKLog::ZipWorkSet {
    std::mutex lock;
    std::map<std::string, std::deque<ZipItem>> byDate;  // "" (undated) first, then oldest day
};

// --- archiving -----------------------------------------------------------------------

void CVRKLog::StartZipThread()
{
    std::lock_guard<std::mutex> guard(m_zipLock);
    if (m_zipThread.joinable()) {
        if (m_zipRunning.load()) {
            // The previous pass still runs: give it up to kZipWaitAtRoll to end, then skip this one.
            const auto deadline = std::chrono::steady_clock::now() + kZipWaitAtRoll;
            while (m_zipRunning.load() && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (m_zipRunning.load()) {
                Log("Start Zip Thread Failed: ", 0, "VRK::Util::CVRKLog::StartThread", __LINE__);
                return;
            }
        }
        m_zipThread.join();
    }
    m_zipRunning.store(true);
    try {
        m_zipThread = std::thread([this] {
            ZipThread();
            m_zipRunning.store(false);
        });
    } catch (const std::system_error& failure) {
        m_zipRunning.store(false);
        Log("Start Zip Thread Failed: ", failure.code().value(), "VRK::Util::CVRKLog::Initialize", __LINE__);
    }
}

void CVRKLog::JoinZipThread(std::chrono::milliseconds)
{
    std::lock_guard<std::mutex> guard(m_zipLock);
    if (m_zipThread.joinable())
        m_zipThread.join();
}

void CVRKLog::ArchiveOldFiles()
{
    JoinZipThread(std::chrono::milliseconds::max());
    ZipThread();
}

void CVRKLog::ZipThread()
{
    Base::CVRKExceptionHandler::SetThreadExceptionHandlers();
    for (const bool binary : {false, true}) {
        ZipWorkSet work;
        CollectZipWork(work, binary ? kBinaryLogExtension : m_extension.c_str(), binary);
        std::vector<std::thread> workers;
        for (int i = 0; i < kZipWorkers; ++i) {
            try {
                workers.emplace_back([this, &work] { ZipWorker(work); });
            } catch (const std::system_error&) {
                break;  // fewer workers only make the pass slower
            }
        }
        if (workers.empty())
            ZipWorker(work);
        for (std::thread& worker : workers)
            worker.join();
    }
}

void CVRKLog::CollectZipWork(ZipWorkSet& work, const char* extension, bool byPrefix)
{
    std::string folder, prefix;
    {
        std::lock_guard<std::mutex> guard(m_nameLock);
        folder = m_folder;
        prefix = m_prefix;
    }
    if (folder.empty())
        return;
    std::vector<std::pair<std::string, ZipItem>> found;  // by date key
    std::error_code error;
    const std::string ext = extension;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        if (m_stopping.load())
            break;
        if (!entry.is_regular_file(error))
            continue;
        const std::string name = entry.path().filename().string();
        if (name.size() <= ext.size() || name.compare(name.size() - ext.size(), ext.size(), ext) != 0)
            continue;
        std::size_t at;
        if (byPrefix) {
            at = prefix.empty() ? std::string::npos : name.find(prefix);
            if (at != std::string::npos)
                at += prefix.size();
        } else {
            at = name.find('_');
            if (at != std::string::npos)
                ++at;
        }
        std::string date;
        std::string target;
        if (at == std::string::npos) {
            target = folder + "Other";
        } else {
            date = name.substr(at, 8);
            target = folder + date.substr(0, 6);
        }
        found.emplace_back(date, ZipItem{folder + name, target, name});
    }
    // Today is read after the listing: a daily roll sets the date before it creates the
    // new day's file, so a file the listing holds is never the one being written.
    std::string today;
    {
        std::lock_guard<std::mutex> guard(m_nameLock);
        today = m_date;
    }
    for (auto& [date, item] : found) {
        if (date != today)  // today's files stay as they are
            work.byDate[date].push_back(std::move(item));
    }
}

void CVRKLog::ZipWorker(ZipWorkSet& work)
{
    std::unique_lock<std::mutex> guard(work.lock);
    while (!m_stopping.load() && !work.byDate.empty()) {
        auto first = work.byDate.begin();
        if (first->second.empty()) {
            work.byDate.erase(first);
            continue;
        }
        ZipItem item = std::move(first->second.front());
        first->second.pop_front();
        guard.unlock();
        std::error_code error;
        if (!VRK::Platform::IsDirectory(item.targetFolder))
            std::filesystem::create_directories(item.targetFolder, error);
        const std::string title = item.fileName.substr(0, item.fileName.rfind('.'));
        const std::string archive = item.targetFolder + "/" + title + ".zip";
        std::string failure;
        // A file still held open (yesterday's binary log goes on after midnight) waits
        // for a later pass.
        if (Base::ArchiveFile(item.path, archive, item.fileName, failure) == Base::ArchiveResult::Failed) {
            const std::string message = "Zip Failed: " + item.path + ": " + failure + " ";
            Log(message.c_str(), errno, "VRK::Util::CVRKLog::StartWorkTHread", __LINE__);
        }
        guard.lock();
    }
}

}  // namespace VRK::Util
