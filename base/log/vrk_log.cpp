#include "base/log/vrk_log.h"

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <new>

#include "base/containers/locked_buffer.h"
#include "base/crash_handler.h"
#include "base/vrk_string.h"
#include "platform/single_instance.h"

namespace VRK::Util {

namespace {

constexpr char kLineEnd[] = "\r\n";
constexpr std::size_t kLineEndLength = 2;
constexpr std::size_t kEntryOverhead = 20;  // a lone big entry's buffer: text + this
constexpr std::size_t kMaxErrorText = 512;

// Process-wide: CVRKLog::Log is called from every floor, from Qt's message handler, from the
// crash handler and from plug-in exports, none with a context; the root installs its log.
std::atomic<CVRKLog*> g_processLog{nullptr};
std::atomic<CVRKLog::ForwardHook> g_forwardHook{nullptr};

// Local time of day without taking the C library's time-zone lock on every entry: each
// thread keeps the zone offset of the current quarter hour (zones change on such bounds).
struct ZoneCache {
    std::int64_t from = 1;
    std::int64_t until = 0;
    std::int64_t offset = 0;
};

std::int64_t LocalOffsetAt(std::int64_t utcSeconds)
{
    thread_local ZoneCache cache;
    if (utcSeconds < cache.from || utcSeconds >= cache.until) {
        std::time_t t = static_cast<std::time_t>(utcSeconds);
        std::tm local{};
        localtime_r(&t, &local);
        constexpr std::int64_t kQuarter = 900;
        cache.from = utcSeconds - ((utcSeconds % kQuarter) + kQuarter) % kQuarter;
        cache.until = cache.from + kQuarter;
        cache.offset = local.tm_gmtoff;
    }
    return cache.offset;
}

void PutTwo(char* out, unsigned value)
{
    out[0] = static_cast<char>('0' + value / 10);
    out[1] = static_cast<char>('0' + value % 10);
}

std::tm LocalCalendar(std::int64_t utcSeconds)
{
    std::time_t t = static_cast<std::time_t>(utcSeconds);
    std::tm local{};
    localtime_r(&t, &local);
    return local;
}

}  // namespace

using Base::CLockedBuffer;

namespace {

CLockedBuffer* NewBuffer(std::size_t capacity)
{
    auto* buffer = new (std::nothrow) CLockedBuffer(false);
    if (buffer != nullptr && !buffer->Allocate(static_cast<std::uint32_t>(capacity))) {
        delete buffer;
        buffer = nullptr;
    }
    return buffer;
}

bool AppendTo(CLockedBuffer* buffer, const char* prefix, const char* text, std::size_t length)
{
    return buffer->AppendEntry(prefix, text, static_cast<std::int64_t>(length), kLineEnd,
                               static_cast<std::int64_t>(kLineEndLength), true);
}

void AppendUnreadTo(CLockedBuffer* buffer, std::string& out)
{
    std::uint32_t count = 0;
    const std::uint8_t* data = nullptr;
    buffer->Peek(count, data);
    if (count != 0)
        out.append(reinterpret_cast<const char*>(data), count);
}

}  // namespace

// --- construction -------------------------------------------------------------------

CVRKLog::CVRKLog() : CVRKLog(Clock{}) {}

CVRKLog::CVRKLog(Clock clock)
    : m_clock(clock ? std::move(clock) : Clock([] { return std::chrono::system_clock::now(); }))
{
    m_nextRollTime.store(NextLocalMidnight());
    MakeDateName(m_date);
    CLockedBuffer* first = NewBuffer(kBufferSize);
    m_drainBuffer = first;
    m_appendBuffer.store(first);
}

CVRKLog::~CVRKLog()
{
    if (g_processLog.load() == this)
        g_processLog.store(nullptr);
    const bool wasRunning = m_running.load();
    if (wasRunning)
        WriteEntry(kPrintLevel, true, "\t\tExit logger.");
    m_stopping.store(true);  // also stops the zip workers between files
    if (wasRunning) {
        m_running.store(false);
        Wake();
        if (m_writer.joinable())
            m_writer.join();
    }
    {
        std::lock_guard<std::mutex> guard(m_fileLock);
        if (FinishLossLine()) {
            DrainAll();
            ReportLoss();
        }
        CloseFile();
    }
    JoinZipThread(std::chrono::milliseconds::max());
    FreeRetired(true);
    for (CLockedBuffer* buffer : m_queue)
        delete buffer;
    m_queue.clear();
    for (CLockedBuffer* buffer : m_pool)
        delete buffer;
    m_pool.clear();
    delete m_drainBuffer;
    m_drainBuffer = nullptr;
    m_appendBuffer.store(nullptr);
}

// --- names and the file ----------------------------------------------------------------

std::int64_t CVRKLog::NowSeconds() const
{
    return std::chrono::duration_cast<std::chrono::seconds>(m_clock().time_since_epoch()).count();
}

std::int64_t CVRKLog::NextLocalMidnight() const
{
    std::tm local = LocalCalendar(NowSeconds());
    local.tm_mday += 1;
    local.tm_hour = local.tm_min = local.tm_sec = 0;
    local.tm_isdst = -1;
    return static_cast<std::int64_t>(std::mktime(&local));
}

void CVRKLog::MakeDateName(std::string& out)
{
    const std::tm local = LocalCalendar(NowSeconds());
    char text[32];
    std::snprintf(text, sizeof text, "%04d%02d%02d", (local.tm_year + 1900) % 10000, local.tm_mon + 1, local.tm_mday);
    out = text;
}

std::string CVRKLog::BuildPath() const { return m_folder + m_prefix + "_" + m_date + m_extension; }

void CVRKLog::NextRolledFileName(std::string& out)
{
    std::lock_guard<std::mutex> guard(m_nameLock);
    out.clear();
    while (m_rollCounter < kMaxRollNumber) {
        ++m_rollCounter;
        char number[16];
        std::snprintf(number, sizeof number, "_%02d", m_rollCounter);
        std::string name = m_folder + m_prefix + "_" + m_date + number + m_extension;
        if (::access(name.c_str(), F_OK) != 0) {
            out = std::move(name);
            return;
        }
    }
}

bool CVRKLog::OpenFile(bool rebuild)
{
    std::string path;
    {
        std::lock_guard<std::mutex> guard(m_nameLock);
        if (rebuild)
            m_filePath = BuildPath();
        path = m_filePath;
    }
    CloseFile();
    m_file = std::fopen(path.c_str(), "ab");
    if (m_file == nullptr)
        return false;
    // The entry buffers are the log's buffer: a write goes straight to the system, so what
    // the writer counts as written is what the file took. A stdio buffer would accept
    // entries and lose them when its own flush failed (a full disk).
    std::setvbuf(m_file, nullptr, _IONBF, 0);
    std::fseek(m_file, 0, SEEK_END);
    m_currentSize = std::ftell(m_file);
    return true;
}

void CVRKLog::CloseFile()
{
    if (m_file != nullptr) {
        std::fclose(m_file);
        m_file = nullptr;
    }
}

std::string CVRKLog::FilePath() const
{
    std::lock_guard<std::mutex> guard(m_nameLock);
    return m_filePath;
}

std::string CVRKLog::Folder() const
{
    std::lock_guard<std::mutex> guard(m_nameLock);
    return m_folder;
}

// --- start ---------------------------------------------------------------------------

bool CVRKLog::Initialize(const char* caption)
{
    std::error_code error;
    const std::string current = std::filesystem::current_path(error).string();
    return Initialize(caption, current);
}

bool CVRKLog::Initialize(const char* caption, const std::string& baseFolder)
{
    static constexpr const char* kFunction = "VRK::Util::CVRKLog::Initialize";
    if (m_running.load())
        return true;
    std::string folder = baseFolder;
    if (!folder.empty() && folder.back() != '/')
        folder += '/';
    folder += kFolderName;
    folder += '/';
    {
        std::lock_guard<std::mutex> guard(m_nameLock);
        m_folder = folder;
        m_prefix = caption != nullptr ? caption : "";
    }
    std::error_code error;
    std::filesystem::create_directories(folder, error);

    // The folder's log belongs to one process: a second copy started in the same folder
    // must not write into (or archive under) the first one's files.
    const std::string lockPath = folder + m_prefix + ".lock";
    std::unique_ptr<Platform::CSingleInstanceLock> lock;
    if (m_heldInstanceLock == nullptr || !m_heldInstanceLock->IsHeld() || m_heldInstanceLock->Path() != lockPath) {
        lock = std::make_unique<Platform::CSingleInstanceLock>();
        if (!lock->Acquire(lockPath))
            return false;
    }

    {
        std::lock_guard<std::mutex> guard(m_fileLock);
        if (!OpenFile(true)) {
            const int code = errno;
            Log("Open log file failed: ", code, kFunction, __LINE__);
            return false;
        }
    }
    m_instanceLock = std::move(lock);
    m_stopping.store(false);
    m_running.store(true);
    try {
        m_writer = std::thread([this] {
            pthread_setname_np(pthread_self(), "text-log");
            WriterThread();
        });
    } catch (const std::system_error& failure) {
        Log("Start Thread Failed: ", failure.code().value(), kFunction, __LINE__);
        m_running.store(false);
        return false;
    }
    StartZipThread();
    return true;
}

void CVRKLog::Start(const char* caption)
{
    if (!Initialize(caption)) {
        Base::ShowErrorBox(kAlreadyOpenText, caption);
        std::_Exit(1);
    }
    WriteEntry(kPrintLevel, true, "\t\tInitialize logger.");
}

// --- settings ------------------------------------------------------------------------

void CVRKLog::SetLevel(int value) { m_level.store(std::min(value, kMaxLevel), std::memory_order_relaxed); }

void CVRKLog::SetSizeLimit() { m_sizeLimit.store(kSizeLimit); }

void CVRKLog::SetSizeLimit(std::int32_t bytes) { m_sizeLimit.store(bytes); }

void CVRKLog::SetNextRollTime() { m_nextRollTime.store(NextLocalMidnight()); }

void CVRKLog::SetNextRollTime(std::int64_t utcSeconds) { m_nextRollTime.store(utcSeconds); }

void CVRKLog::SetServerTime(bool on, std::int64_t offset100ns)
{
    m_serverOffset.store(offset100ns);
    m_serverTime.store(on);
}

std::tm CVRKLog::GetServerTime() const
{
    const auto now = m_clock().time_since_epoch();
    const std::int64_t units =
        std::chrono::duration_cast<std::chrono::nanoseconds>(now).count() / 100 - m_serverOffset.load();
    std::time_t t = static_cast<std::time_t>(units / 10000000);
    std::tm out{};
    gmtime_r(&t, &out);
    return out;
}

void CVRKLog::SetWakeInterval(std::chrono::milliseconds interval)
{
    m_wakeIntervalMs.store(std::max<std::int64_t>(1, interval.count()));
    Wake();
}

void CVRKLog::SetGatherInterval(std::chrono::milliseconds interval)
{
    m_gatherMs.store(std::max<std::int64_t>(0, interval.count()));
}

void CVRKLog::SetQueueLimit(std::size_t bytes) { m_queueLimit.store(bytes); }

// --- entries -------------------------------------------------------------------------

void CVRKLog::FormatPrefix(int level, std::chrono::system_clock::time_point now, char* out) const
{
    std::int64_t ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    if (m_serverTime.load(std::memory_order_relaxed))
        ms -= m_serverOffset.load(std::memory_order_relaxed) / 10000;
    else
        ms += LocalOffsetAt(ms / 1000) * 1000;
    constexpr std::int64_t kDayMs = 86400000;
    const auto ofDay = static_cast<unsigned>(((ms % kDayMs) + kDayMs) % kDayMs);
    const unsigned seconds = ofDay / 1000;
    const unsigned millis = ofDay % 1000;
    out[0] = static_cast<char>('0' + (static_cast<unsigned>(level) % 10));
    out[1] = '\t';
    PutTwo(out + 2, seconds / 3600);
    out[4] = ':';
    PutTwo(out + 5, seconds / 60 % 60);
    out[7] = ':';
    PutTwo(out + 8, seconds % 60);
    out[10] = '.';
    out[11] = static_cast<char>('0' + millis / 100);
    PutTwo(out + 12, millis % 100);
    out[14] = '\t';
}

void CVRKLog::WriteEntry(int level, bool echo, const char* text)
{
    if (text != nullptr)
        WriteEntry(level, echo, text, std::strlen(text));
}

void CVRKLog::WriteEntry(int level, bool echo, const char* text, std::size_t length)
{
    if (text == nullptr || length == 0)
        return;
    if (const ForwardHook hook = g_forwardHook.load(std::memory_order_acquire)) {
        hook(std::string(text, length).c_str());
        return;
    }
    length = std::min<std::size_t>(length, 0x7FFFFFFF);
    char prefix[kPrefixLength];
    FormatPrefix(level, m_clock(), prefix);
    Append(prefix, text, length);
    Wake();
    if (echo && m_consoleEcho.load(std::memory_order_relaxed)) {
        flockfile(stdout);
        std::fwrite(prefix, 1, kPrefixLength, stdout);
        std::fwrite(text, 1, length, stdout);
        std::fputc('\n', stdout);
        funlockfile(stdout);
    }
}

void CVRKLog::Append(const char* prefix, const char* text, std::size_t length)
{
    m_inFlight.fetch_add(1);
    CLockedBuffer* buffer = m_appendBuffer.load();
    if (buffer == nullptr || !AppendTo(buffer, prefix, text, length))
        AppendSlow(prefix, text, length);
    m_inFlight.fetch_sub(1);
}

void CVRKLog::AppendSlow(const char* prefix, const char* text, std::size_t length)
{
    std::lock_guard<std::mutex> guard(m_queueLock);
    // Another thread may have moved on to a fresh buffer meanwhile: use it if it has room.
    CLockedBuffer* current = m_appendBuffer.load();
    if (current != nullptr && AppendTo(current, prefix, text, length))
        return;
    const std::size_t capacity = std::max(length + kEntryOverhead, kBufferSize);
    if (m_queuedBytes + capacity > m_queueLimit.load()) {
        m_lostEntries.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    CLockedBuffer* fresh = nullptr;
    if (capacity == kBufferSize && !m_pool.empty()) {
        fresh = m_pool.back();  // already touched memory: no page faults on the hot path
        m_pool.pop_back();
    } else if (capacity <= 0xFFFFFFFFu) {
        fresh = NewBuffer(capacity);
    }
    if (fresh == nullptr || !AppendTo(fresh, prefix, text, length)) {
        delete fresh;
        m_lostEntries.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    m_queue.push_back(fresh);
    m_queuedBytes += capacity;
    m_appendBuffer.store(fresh);
}

void CVRKLog::Wake()
{
    // A plain read first: while the writer is busy nobody needs to touch the flag's line.
    if (!m_signalled.load(std::memory_order_relaxed) && !m_signalled.exchange(true)) {
        std::lock_guard<std::mutex> guard(m_wakeLock);
        m_wakeCv.notify_one();
    }
}

void CVRKLog::Write(const char* text) { WriteEntry(kErrorLevel, true, text); }

void CVRKLog::PrintV(const char* format, bool echo, std::va_list args)
{
    Base::CVRKString text;
    text.AppendFormatV(format, args);
    WriteEntry(kPrintLevel, echo, text.GetString(), text.GetLength());
}

std::string CVRKLog::PendingText() const
{
    std::string out;
    std::lock_guard<std::mutex> queueGuard(m_queueLock);
    if (m_drainBuffer != nullptr)
        AppendUnreadTo(m_drainBuffer, out);
    for (CLockedBuffer* buffer : m_queue)
        AppendUnreadTo(buffer, out);
    return out;
}

// --- the writer ----------------------------------------------------------------------

void CVRKLog::WriterThread()
{
    static constexpr const char* kFunction = "VRK::Util::CVRKLog::StartThread";
    Base::CVRKExceptionHandler::SetThreadExceptionHandlers();
    bool failedOpen = false;
    while (true) {
        {
            std::unique_lock<std::mutex> wait(m_wakeLock);
            const auto woken = [this] { return m_signalled.load() || m_stopping.load(); };
            const std::int64_t roll = m_nextRollTime.load();
            if (!m_lastPassWhole.load())
                m_wakeCv.wait_for(wait, std::chrono::milliseconds(m_wakeIntervalMs.load()), woken);
            else if (roll == 0)
                m_wakeCv.wait(wait, woken);
            else
                m_wakeCv.wait_for(wait, std::chrono::seconds(std::max<std::int64_t>(1, roll - NowSeconds())), woken);
        }
        const bool stop = m_stopping.load();
        m_signalled.store(false);
        bool wrote = false;
        {
            std::lock_guard<std::mutex> guard(m_fileLock);
            m_passFailed = false;
            const long passStart = m_file != nullptr ? std::ftell(m_file) : 0;
            if (m_file == nullptr) {
                // The file could not be reopened after a roll: keep trying; meanwhile the
                // queued buffers are bounded and what does not fit is counted as lost.
                const bool opened = OpenFile(true);  // the dated name is also the name after a size roll
                if (!opened && !failedOpen) {
                    failedOpen = true;
                    Log("Reopen log file failed: ", errno, kFunction, __LINE__);
                }
                failedOpen = !opened;
            }
            DailyRoll();
            // A loss line the file cut short is finished before anything newer reaches it.
            const bool lineWhole = FinishLossLine();
            while (lineWhole && m_file != nullptr && DrainOnce())
                FreeRetired(false);
            // Losses are told once the file takes entries again, after those kept.
            if (lineWhole && !m_passFailed)
                ReportLoss();
            FreeRetired(false);
            wrote = m_file != nullptr && std::ftell(m_file) != passStart;
            m_lastPassWhole.store(m_file != nullptr && !m_passFailed);
        }
        {
            std::lock_guard<std::mutex> guard(m_wakeLock);
            ++m_batches;
        }
        m_batchCv.notify_all();
        if (stop)
            break;
        if (wrote) {
            // Busy: let entries gather for a moment with the event left signalled, so
            // writers append without waking anyone; an idle writer sleeps on the event.
            std::unique_lock<std::mutex> wait(m_wakeLock);
            m_wakeCv.wait_for(wait, std::chrono::milliseconds(m_gatherMs.load()), [this] { return m_stopping.load(); });
            m_signalled.store(true);
        }
    }
}

// Writes what came late into retired buffers, then the drain buffer (rolling by day and
// size first); moves on to the next queued buffer. True when there is a further buffer.
//
// An entry made before another is never written after it: the unread bytes are taken
// from the newest buffer back to the oldest, so whatever was made before the last byte
// taken is in the pieces, and they are written oldest first. The roll check follows the
// taking, so an entry stamped after midnight never goes into the old day's file.
bool CVRKLog::DrainOnce()
{
    if (m_drainBuffer == nullptr)
        return false;
    struct Piece {
        CLockedBuffer* buffer;
        std::uint32_t count;
        const std::uint8_t* data;  // a fixed buffer's bytes do not move while it lives
    };
    std::vector<Piece> pieces;
    pieces.reserve(m_retired.size() + 1);
    pieces.push_back({m_drainBuffer, 0, nullptr});
    m_drainBuffer->Peek(pieces.front().count, pieces.front().data);
    for (auto it = m_retired.rbegin(); it != m_retired.rend(); ++it) {
        Piece piece{*it, 0, nullptr};
        (*it)->Peek(piece.count, piece.data);
        if (piece.count != 0)
            pieces.push_back(piece);
    }
    DailyRoll();
    if (pieces.front().count != 0)
        SizeRoll();  // at the next batch, never into an empty part
    if (m_file == nullptr)
        return false;
    for (auto it = pieces.rbegin(); it != pieces.rend(); ++it) {
        if (it->count == 0)
            continue;
        const std::size_t written = WriteOut(it->data, it->count);
        // Only what reached the file counts as read, so a failed write loses nothing.
        it->buffer->Consume(static_cast<std::uint32_t>(written));
        if (m_sizeLimit.load() != 0)
            m_currentSize += static_cast<std::int64_t>(written);
        if (written != it->count) {
            // The file refused the rest (a full disk): it waits in memory for a later pass,
            // and nothing newer may reach the file before it.
            std::clearerr(m_file);
            m_passFailed = true;
            return false;
        }
    }
    std::lock_guard<std::mutex> guard(m_queueLock);
    if (m_queue.empty()) {
        // All taken, and no newer buffer: the next entries start this one again, so the log
        // keeps using the pages its bursts have touched rather than touching the rest of its
        // megabyte a little more with every pass (a process's resident memory would creep
        // up by what each log-in logs, until the buffer filled). A slow appender holds the
        // queue's lock to move on, so none can meanwhile open a newer buffer.
        if (m_drainBuffer == m_appendBuffer.load())
            m_drainBuffer->RewindIfRead();
        return false;
    }
    m_retired.push_back(m_drainBuffer);
    m_drainBuffer = m_queue.front();
    m_queue.pop_front();
    return true;
}

// No appender is left: everything unread, oldest buffer first.
void CVRKLog::DrainAll()
{
    for (CLockedBuffer* buffer : m_retired)
        buffer->WriteToFile(m_file);
    if (m_drainBuffer != nullptr)
        m_drainBuffer->WriteToFile(m_file);
    std::lock_guard<std::mutex> guard(m_queueLock);
    for (CLockedBuffer* buffer : m_queue)
        buffer->WriteToFile(m_file);
}

void CVRKLog::ReportLoss()
{
    const std::uint64_t lost = m_lostEntries.load();
    if (m_file == nullptr || !m_lossLine.empty() || lost == m_lostReported)
        return;
    char line[kPrefixLength + 96];
    FormatPrefix(kErrorLevel, m_clock(), line);
    const int n = std::snprintf(line + kPrefixLength, sizeof line - kPrefixLength,
                                "VRK::Util::CVRKLog::WriteEntry\t%llu log entries lost\r\n",
                                static_cast<unsigned long long>(lost - m_lostReported));
    m_lossLine.assign(line, kPrefixLength + static_cast<std::size_t>(n));
    m_lossLineUpTo = lost;
    FinishLossLine();
}

bool CVRKLog::FinishLossLine()
{
    if (m_lossLine.empty())
        return true;
    if (m_file == nullptr)
        return false;
    const std::size_t written = WriteOut(m_lossLine.data(), m_lossLine.size());
    if (m_sizeLimit.load() != 0)
        m_currentSize += static_cast<std::int64_t>(written);
    m_lossLine.erase(0, written);
    if (!m_lossLine.empty()) {
        // The file took part of it (a full disk): the rest goes first in a later pass, so
        // the line is never cut by what follows it.
        std::clearerr(m_file);
        m_passFailed = true;
        return false;
    }
    m_lostReported = m_lossLineUpTo;
    return true;
}

std::size_t CVRKLog::WriteOut(const void* data, std::size_t size) { return std::fwrite(data, 1, size, m_file); }

void CVRKLog::FreeRetired(bool force)
{
    if (m_retired.empty() || (!force && (m_file == nullptr || m_inFlight.load() != 0)))
        return;
    // No appender can still hold one of these. What came late into them goes out with the
    // next drain, in order: until then they stay.
    if (!force) {
        for (CLockedBuffer* buffer : m_retired)
            if (buffer->GetAvailable() != 0)
                return;
    }
    std::size_t freed = 0;
    std::vector<CLockedBuffer*> reusable;
    for (CLockedBuffer* buffer : m_retired) {
        buffer->WriteToFile(m_file);
        const std::size_t capacity = buffer->GetCapacity();
        freed += capacity;
        if (!force && capacity == kBufferSize && buffer->GetAvailable() == 0 && reusable.size() < kPoolBuffers) {
            buffer->Rewind();
            reusable.push_back(buffer);
        } else {
            delete buffer;
        }
    }
    m_retired.clear();
    std::lock_guard<std::mutex> guard(m_queueLock);
    m_queuedBytes -= std::min(m_queuedBytes, freed);
    for (CLockedBuffer* buffer : reusable) {
        if (m_pool.size() < kPoolBuffers)
            m_pool.push_back(buffer);
        else
            delete buffer;
    }
}

void CVRKLog::DailyRoll()
{
    const std::int64_t next = m_nextRollTime.load();
    if (next == 0 || next > NowSeconds())
        return;
    m_currentSize = 0;
    CloseFile();
    m_nextRollTime.store(NextLocalMidnight());
    {
        std::string date;
        MakeDateName(date);
        std::lock_guard<std::mutex> guard(m_nameLock);
        m_date = std::move(date);
        m_rollCounter = 0;
    }
    if (!OpenFile(true))
        Log("Reopen log file failed: ", errno, "VRK::Util::CVRKLog::StartThread", __LINE__);
    if (m_running.load())
        StartZipThread();
}

void CVRKLog::SizeRoll()
{
    const std::int32_t limit = m_sizeLimit.load();
    if (limit == 0 || m_currentSize <= limit || m_file == nullptr)
        return;
    m_currentSize = 0;
    std::string rolled;
    NextRolledFileName(rolled);
    if (rolled.empty())
        return;  // part 99 is taken: the file grows on, checked again after another limit
    CloseFile();
    const std::string current = FilePath();
    if (std::rename(current.c_str(), rolled.c_str()) != 0)
        Log("Rename log file failed: ", errno, "VRK::Util::CVRKLog::StartThread", __LINE__);
    if (!OpenFile(false))
        Log("Reopen log file failed: ", errno, "VRK::Util::CVRKLog::StartThread", __LINE__);
}

bool CVRKLog::Flush(std::chrono::milliseconds timeout)
{
    if (!m_running.load() || !m_writer.joinable())
        return false;
    std::unique_lock<std::mutex> wait(m_wakeLock);
    // Two full passes: the one running now may have missed entries made before this call.
    const std::uint64_t target = m_batches + 2;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (m_batches < target) {
        // The writer is asked again after every pass it makes. A request made while it is
        // between waking and clearing the event is taken by the pass it is starting, and
        // that pass alone may not reach the target: without asking again it would sleep.
        const std::uint64_t seen = m_batches;
        wait.unlock();
        m_signalled.store(true);
        {
            std::lock_guard<std::mutex> guard(m_wakeLock);
            m_wakeCv.notify_one();
        }
        wait.lock();
        if (!m_batchCv.wait_until(wait, deadline, [&] { return m_batches != seen; }))
            return false;
    }
    return m_lastPassWhole.load();
}

// --- the process's logger --------------------------------------------------------------

CVRKLog& CVRKLog::Instance()
{
    CVRKLog* log = g_processLog.load(std::memory_order_acquire);
    if (log != nullptr)
        return *log;
    // Never destroyed: code that logs from static destructors must still find a logger.
    static CVRKLog* fallback = [] {
        auto* made = new CVRKLog();
        made->SetQueueLimit(std::size_t{8} << 20);
        return made;
    }();
    return *fallback;
}

void CVRKLog::SetProcessLog(CVRKLog* log) { g_processLog.store(log, std::memory_order_release); }

void CVRKLog::SetForwardHook(ForwardHook hook) { g_forwardHook.store(hook, std::memory_order_release); }

void CVRKLog::Log(const char* message, int errorCode, const char* functionName, int line)
{
    std::string text;
    text.reserve(160);
    if (functionName != nullptr)
        text += functionName;
    text += '\t';
    text += std::to_string(static_cast<unsigned>(line));
    text += '\t';
    if (message != nullptr)
        text += message;
    if (errorCode != 0) {
        text += "ErrorNo: ";
        text += std::to_string(static_cast<unsigned>(errorCode));
        text += ", ";
        AppendErrorText(text, errorCode);
    }
    Instance().WriteEntry(kErrorLevel, true, text.data(), text.size());
}

void CVRKLog::Print(const char* format, int echo, ...)
{
    std::va_list args;
    va_start(args, echo);
    Instance().PrintV(format, echo != 0, args);
    va_end(args);
}

void CVRKLog::LogText(const char* text, bool echo) { Instance().WriteEntry(kPrintLevel, echo, text); }

std::uint64_t CVRKLog::SteadyTickMs()
{
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

void CVRKLog::LogElapsedTime(std::uint64_t startTickMs, const char* text)
{
    std::string format = text != nullptr ? text : "";
    // A '#' of the caller's text must reach the line as itself.
    std::string escaped;
    for (char c : format) {
        escaped += c;
        if (c == '#')
            escaped += '#';
    }
    escaped += " >>>>> TIME +(#d)";
    Print(escaped.c_str(), 1, static_cast<double>(SteadyTickMs() - startTickMs));
}

void AppendErrorText(std::string& text, int errorCode)
{
    char buffer[kMaxErrorText + 1];
    const char* message = strerror_r(errorCode, buffer, sizeof buffer);
    if (message == nullptr || std::strncmp(message, "Unknown error", 13) == 0)
        return;
    std::size_t n = std::min(std::strlen(message), kMaxErrorText);
    for (std::size_t i = 0; i < n; ++i)
        text += (message[i] == '\r' || message[i] == '\n') ? ' ' : message[i];
}

}  // namespace VRK::Util
