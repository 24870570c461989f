#pragma once
// The process-wide binary log: a record file of tag-value messages, each stamped to the
// 100 ns. It keeps a byte-exact trace of what went to and came from the servers and the
// plug-ins, and typed entries whose letters name the type of each value:
//
//   VRK::Util::CVRKLogBin::Instance().WriteFormat("CiC", "Reconnect attempt ", n, host);
//
// Entries are written at once on the caller's thread under the log's lock; a writer
// thread only flushes the file every few seconds.

#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "base/records/record_file.h"
#include "base/vrk_lock.h"

namespace VRK::Base {
class CTagValueMessage;
}

namespace VRK::Util {

// Hands every message entry on (the plug-in host fills it); runs on the writing thread
// with the log's lock held.
using LogForwardCallback = void (*)(std::uint32_t length, const std::uint8_t* data, std::uint64_t user);

// Thread: any writes; m_logLock (re-entrant, so a forwarded call may log again) guards the
// file, the entry fields and the callback. The writer thread only flushes, under that lock.
class CVRKLogBin : public Base::CVRKFileImpl {
public:
    using Clock = std::function<std::chrono::system_clock::time_point()>;

    static constexpr std::uint16_t kCodeHeader = 18;
    static constexpr std::uint16_t kCodeEntry = 19;
    static constexpr std::uint16_t kCodeTyped = 20;
    static constexpr std::uint16_t kCodeContinuation = 21;

    static constexpr std::int32_t kKindTyped = 0;
    static constexpr std::int32_t kKindSent = 1;      // to the access server
    static constexpr std::int32_t kKindReceived = 2;  // from the access server or a plug-in

    static constexpr std::int32_t kHeaderFormatNumber = 2;
    static constexpr std::int64_t kSizeLimit = 52428800;
    static constexpr std::chrono::milliseconds kFlushInterval{5000};
    // Data, text and function name of one entry record stay within this, so a record fits
    // the codec's 61,440-byte message; longer data goes ahead in continuation pieces.
    static constexpr std::uint32_t kEntryBudget = 60000;
    static constexpr std::uint32_t kPieceSize = 60000;
    // The search for a free file number gives up after this many numbers in one go, or
    // this many files in a row that could not be opened (an unwritable folder).
    static constexpr int kMaxFileSearch = 1000;
    static constexpr int kMaxOpenFailures = 16;

    // Holds the log for a run of entries that one thread writes one after another (a block
    // of received messages): each entry's lock is then entered again by the thread that holds
    // it, which takes no atomic operation, where taking and letting go of it took two and made
    // the thread wait for the stores of the entry before. Other writers wait for the run.
    class Run {
    public:
        explicit Run(CVRKLogBin& log) : m_hold(log.m_logLock) {}

    private:
        Thread::CScopedLock m_hold;
    };

    CVRKLogBin();
    explicit CVRKLogBin(Clock clock);
    ~CVRKLogBin() override;

    bool Open(bool create, const char* existingMode = "r+b", const char* createMode = "w+b",
              int share = Base::kShareDenyWrite) override;
    // Opens "<folder>/<name><YYYYMMDD>_<n><extension>" with the first n whose file is new
    // or empty, writes the header and starts the flusher.
    virtual bool Open(const std::string& folder, const std::string& name, std::u16string_view product,
                      const std::string& extension);
    // One code-19 record with the given source byte: no pieces, no text, no forwarding.
    virtual bool WriteRaw(std::uint32_t length, std::uint8_t source, std::int32_t kind, const void* data);
    // Registers a component's version for the header; its number becomes the source id.
    // 0 (and no change) when the name is registered already.
    virtual std::uint8_t AddVersion(const std::string& name, const std::string& version);
    virtual bool WriteMessagePair(const char* functionName, std::int32_t line, std::uint32_t length, const void* data,
                                  std::int32_t kind, const char* text = nullptr, bool takeLock = true);
    virtual bool WriteFormatEx(const char* format, const char* functionName, std::int32_t line, ...);
    virtual bool WriteMessage(std::uint32_t length, const void* data, std::int32_t kind, const char* text = nullptr,
                              bool takeLock = true);
    virtual bool WriteFormat(const char* format, ...);

    void SetForwardCallback(LogForwardCallback callback, std::uint64_t user);
    void SetFlushInterval(std::chrono::milliseconds interval);
    void SetSizeLimit(std::int64_t bytes);
    std::uint32_t GetFileNumber() const { return m_fileNumber; }
    std::uint8_t GetSourceId() const { return m_sourceId; }
    bool IsRunning() const { return m_running; }

    // Builds a typed entry (code 20) from the letters and values into the message.
    static void BuildTypedEntry(Base::CTagValueMessage& message, const char* format, std::va_list args);

    // --- the process's binary log ---------------------------------------------------
    // Until the shell opens its own, a default log that has no file takes the entries.
    static CVRKLogBin& Instance();
    static void SetProcessLogBin(CVRKLogBin* log);  // null: back to the default

private:
    void WriteHeader();
    void OpenNextFile();
    void StartWriter();
    void WriterThread();
    void MarkDirty();  // m_logLock held
    bool WriteEntry(const char* functionName, const std::int32_t* line, std::uint32_t length, const void* data,
                    std::int32_t kind, const char* text, std::uint8_t source, bool pieces, bool forward);
    void WriteRecord(Base::CTagValueMessage& record);
    // What one entry record holds, and its one layout for every maker of it: the builder, a
    // count of its size, and the file's write block.
    struct EntryFields;
    template <typename Maker>
    static void PutEntry(Maker& maker, const EntryFields& entry);
    bool PlaceEntry(const EntryFields& entry);
    // Opens the next file when `size` more bytes would take a running log past its limit.
    void RollIfFull(std::int64_t size);
    void StampTime(std::uint8_t out[16]) const;

    Clock m_clock;
    LogForwardCallback m_forward = nullptr;
    std::uint64_t m_forwardUser = 0;
    Thread::CVRKLock m_logLock;
    std::string m_product;
    std::uint32_t m_fileNumber = 0;
    std::atomic<std::int64_t> m_sizeLimit{kSizeLimit};
    std::int64_t m_currentSize = 0;
    std::int64_t m_headerSize = 0;
    std::string m_logFolder;
    std::string m_logName;
    std::string m_logDate;
    std::string m_logExtension;
    std::uint8_t m_sourceId = 0;
    bool m_dirty = false;
    bool m_running = false;
    // Set for good by the first open or forward callback, read without m_logLock: until
    // then an entry can go nowhere, and a message (one per received record during a
    // download) is passed over without the lock.
    std::atomic<bool> m_mayTakeEntries{false};
    std::unique_ptr<Base::CTagValueMessage> m_header;
    // The entry record, built again for every entry under m_logLock: a download logs one
    // entry per received record, and a fresh message each time costs an allocation of its
    // whole block.
    std::unique_ptr<Base::CTagValueMessage> m_entry;
    std::map<std::string, std::string> m_pairs;

    std::mutex m_wakeLock;
    std::condition_variable m_wakeCv;
    bool m_stop = false;      // m_wakeLock
    bool m_flushDue = false;  // m_wakeLock: written since the writer's last flush
    std::atomic<std::int64_t> m_flushMs{kFlushInterval.count()};
    std::thread m_writer;
};

}  // namespace VRK::Util
