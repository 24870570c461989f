#pragma once
// The process-wide text log. Callers never touch the file: an entry is one locked copy
// into a memory buffer, and the logger's writer thread writes the buffers out, rolls the
// file by size and at local midnight, and has the files of earlier days zipped.
//
//   VRK::Util::CVRKLog::Log("connect failed: ", errno, "VRK::Net::CVRKClientImpl::ConnectLoop", __LINE__);
//   VRK::Util::CVRKLog::Print("Master #C loaded, #i records", true, path, count);

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace VRK::Platform {
class CSingleInstanceLock;
}
namespace VRK::Base {
class CLockedBuffer;
}

namespace VRK::Util {

// Thread: any writes entries: the append buffer under its own lock, the buffer queue under
// m_queueLock. While running, the writer thread alone uses the file (m_fileLock only keeps
// the destructor and tests off it). The zip thread and its workers share their work set
// under that set's lock and read m_running without a lock.
class CVRKLog {
public:
    // The time source: the current UTC time. Names, rolls and entry times all follow it.
    using Clock = std::function<std::chrono::system_clock::time_point()>;

    static constexpr int kDefaultLevel = 3;
    static constexpr int kMaxLevel = 15;
    static constexpr int kPrintLevel = 0;  // Print, LogText, start and exit lines
    static constexpr int kErrorLevel = 2;  // Log and Write
    static constexpr std::int32_t kSizeLimit = 200000000;
    static constexpr std::size_t kBufferSize = 1 << 20;
    static constexpr std::size_t kPoolBuffers = 4;
    static constexpr std::size_t kPrefixLength = 15;  // digit, TAB, HH:MM:SS.mmm, TAB
    static constexpr int kMaxRollNumber = 99;
    static constexpr int kZipWorkers = 4;
    static constexpr std::chrono::milliseconds kZipWaitAtRoll{10000};
    // How often a writer without its file retries it. A writer with its file sleeps until an
    // entry comes or the day's roll is due.
    static constexpr std::chrono::milliseconds kWakeInterval{1000};
    // While busy, the writer lets entries gather this long between passes.
    static constexpr std::chrono::milliseconds kGatherInterval{1};
    // Beyond this many bytes of queued buffers, entries are dropped and counted.
    static constexpr std::size_t kQueueLimit = std::size_t{256} << 20;
    static constexpr const char* kFolderName = "Log";
    static constexpr const char* kExtension = ".log";
    static constexpr const char* kBinaryLogExtension = ".qrf";
    static constexpr const char* kAlreadyOpenText = "Application is already open.";

    CVRKLog();
    explicit CVRKLog(Clock clock);
    virtual ~CVRKLog();
    CVRKLog(const CVRKLog&) = delete;
    CVRKLog& operator=(const CVRKLog&) = delete;

    // today's local date as YYYYMMDD
    virtual void MakeDateName(std::string& out);
    // the next free numbered name of today's file, or an empty text after part 99
    virtual void NextRolledFileName(std::string& out);
    // (re)builds the path when asked and opens the file for appending
    virtual bool OpenFile(bool rebuild);
    // Writes bytes to the open file; the count the file took (short on a full disk).
    virtual std::size_t WriteOut(const void* data, std::size_t size);

    // Opens "<base>/Log/<caption>_<date>.log" (base: the current directory) and starts the
    // writer and zip threads. False when another process (or logger) holds the folder's log.
    bool Initialize(const char* caption);
    bool Initialize(const char* caption, const std::string& baseFolder);
    // A lock on this log's lock file that the process already holds (its single-instance
    // lock, taken before the log starts): Initialize then takes no second lock of its own.
    // The holder keeps it alive until the log stops.
    void UseInstanceLock(const Platform::CSingleInstanceLock* held) { m_heldInstanceLock = held; }
    // Initialize, or tell the user "Application is already open." and end the process (1).
    void Start(const char* caption);

    void WriteEntry(int level, bool echo, const char* text);
    void WriteEntry(int level, bool echo, const char* text, std::size_t length);
    void Write(const char* text);
    void PrintV(const char* format, bool echo, std::va_list args);

    void SetLevel(int value);
    int Level() const { return m_level.load(std::memory_order_relaxed); }
    void SetSizeLimit();
    void SetSizeLimit(std::int32_t bytes);
    void SetNextRollTime();
    void SetNextRollTime(std::int64_t utcSeconds);
    void SetConsoleEcho(bool on) { m_consoleEcho.store(on, std::memory_order_relaxed); }
    // Entry times as UTC now minus the offset (100-ns units) instead of local time.
    void SetServerTime(bool on, std::int64_t offset100ns);
    std::tm GetServerTime() const;

    // Shortenable intervals and bounds (tests).
    void SetWakeInterval(std::chrono::milliseconds interval);
    void SetGatherInterval(std::chrono::milliseconds interval);
    void SetQueueLimit(std::size_t bytes);

    bool IsRunning() const { return m_running.load(std::memory_order_acquire); }
    std::string FilePath() const;
    std::string Folder() const;
    std::uint64_t LostEntries() const { return m_lostEntries.load(std::memory_order_relaxed); }
    // Wakes the writer and returns once it has written and flushed all that was queued
    // before the call (at most the given time). Without a writer: false at once. False
    // also when the file refused a write (a full disk): the entries wait in memory, up to
    // the queue limit, and what does not fit is counted and told as "N log entries lost"
    // once the file takes entries again.
    bool Flush(std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));
    // What was written but not yet handed to the file (a logger that never started keeps
    // everything here): lets tests of other subsystems read what they logged.
    std::string PendingText() const;
    // Runs one archiving pass now and waits for it (tests; Initialize and rolls start their own).
    void ArchiveOldFiles();

    // --- the process's logger -------------------------------------------------------
    // Until the shell installs its logger, a default one collects entries in memory
    // (bounded) and echoes them to the console.
    static CVRKLog& Instance();
    static void SetProcessLog(CVRKLog* log);  // null: back to the default logger
    // Hands every entry's text to another log instead of this process's (a plug-in's lines
    // go to the host's text log through its Log function); null: written here again.
    using ForwardHook = void (*)(const char* text);
    static void SetForwardHook(ForwardHook hook);
    // functionName TAB line TAB message [ErrorNo: code, system text] at level 2 with echo.
    static void Log(const char* message, int errorCode, const char* functionName, int line);
    // '#'-placeholders of CVRKString, level 0.
    static void Print(const char* format, int echo, ...);
    static void LogText(const char* text, bool echo);
    // text + " >>>>> TIME +(<ms>)" with the milliseconds since startTickMs (SteadyTickMs).
    static void LogElapsedTime(std::uint64_t startTickMs, const char* text);
    static std::uint64_t SteadyTickMs();

    // The 15-byte prefix of an entry made at the given time.
    void FormatPrefix(int level, std::chrono::system_clock::time_point now, char* out) const;

private:
    struct ZipItem;
    struct ZipWorkSet;

    void Append(const char* prefix, const char* text, std::size_t length);
    void AppendSlow(const char* prefix, const char* text, std::size_t length);
    void Wake();
    void WriterThread();
    bool DrainOnce();
    void DrainAll();
    void ReportLoss();
    bool FinishLossLine();
    void DailyRoll();
    void SizeRoll();
    void CloseFile();
    void StartZipThread();
    void JoinZipThread(std::chrono::milliseconds timeout);
    void ZipThread();
    void CollectZipWork(ZipWorkSet& work, const char* extension, bool byPrefix);
    void ZipWorker(ZipWorkSet& work);
    void FreeRetired(bool force);
    std::int64_t NowSeconds() const;
    std::int64_t NextLocalMidnight() const;
    std::string BuildPath() const;

    Clock m_clock;
    std::atomic<int> m_level{kDefaultLevel};
    std::atomic<bool> m_consoleEcho{true};
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_stopping{false};

    // The path parts change only on the writer thread (or before it starts); m_nameLock
    // lets other threads read them.
    mutable std::mutex m_nameLock;
    std::string m_filePath;
    std::string m_folder;
    std::string m_prefix;
    std::string m_extension{kExtension};
    std::string m_date;
    int m_rollCounter = 0;

    std::atomic<std::int64_t> m_nextRollTime{0};
    std::atomic<std::int32_t> m_sizeLimit{kSizeLimit};
    std::int64_t m_currentSize = 0;
    std::atomic<bool> m_serverTime{false};
    std::atomic<std::int64_t> m_serverOffset{0};

    mutable std::mutex m_fileLock;
    std::FILE* m_file = nullptr;
    std::unique_ptr<Platform::CSingleInstanceLock> m_instanceLock;
    const Platform::CSingleInstanceLock* m_heldInstanceLock = nullptr;

    // Entry buffers. Appenders count themselves in m_inFlight while they may hold a
    // pointer to an older append buffer; a drained buffer is freed only once none does,
    // so a late entry is neither lost nor written into freed memory.
    std::atomic<Base::CLockedBuffer*> m_appendBuffer{nullptr};
    std::atomic<int> m_inFlight{0};
    Base::CLockedBuffer* m_drainBuffer = nullptr;  // writer thread (or destructor)
    std::vector<Base::CLockedBuffer*> m_retired;   // writer thread (or destructor)
    mutable std::mutex m_queueLock;
    std::deque<Base::CLockedBuffer*> m_queue;
    std::vector<Base::CLockedBuffer*> m_pool;  // m_queueLock: written buffers kept for reuse
    std::size_t m_queuedBytes = 0;             // m_queueLock
    std::atomic<std::size_t> m_queueLimit{kQueueLimit};
    std::atomic<std::uint64_t> m_lostEntries{0};
    std::uint64_t m_lostReported = 0;         // writer thread
    std::string m_lossLine;                   // writer thread: the loss line's part not yet written
    std::uint64_t m_lossLineUpTo = 0;         // writer thread: the loss count that line tells
    bool m_passFailed = false;                // writer thread: a write of this pass fell short
    std::atomic<bool> m_lastPassWhole{true};  // the last pass wrote all it found

    // Wake event: manual reset; only the first entry after a reset pays for the notify.
    std::atomic<bool> m_signalled{false};
    std::mutex m_wakeLock;
    std::condition_variable m_wakeCv;
    std::atomic<std::int64_t> m_wakeIntervalMs{kWakeInterval.count()};
    std::atomic<std::int64_t> m_gatherMs{kGatherInterval.count()};
    std::uint64_t m_batches = 0;  // m_wakeLock: completed drain passes
    std::condition_variable m_batchCv;

    std::thread m_writer;
    std::thread m_zipThread;
    std::atomic<bool> m_zipRunning{false};
    std::mutex m_zipLock;  // guards m_zipThread handle between writer and ArchiveOldFiles
};

// Appends the system's message text for an error code (one line, at most 512 bytes);
// nothing when the system has no text for it.
void AppendErrorText(std::string& text, int errorCode);

}  // namespace VRK::Util
