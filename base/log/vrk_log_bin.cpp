#include "base/log/vrk_log_bin.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cstring>

#include "base/crash_handler.h"
#include "base/tags.h"
#include "base/text_util.h"
#include "base/wire/tag_value.h"

namespace VRK::Util {

using Base::CTagValueMessage;
using Thread::CScopedLock;

namespace {

// Process-wide for the text log's reason: CVRKLogBin::Write is called with no context from
// every floor and from the exports; the root (or the plug-in's host log) installs it.
std::atomic<CVRKLogBin*> g_processLogBin{nullptr};

// A text value of at most what one field can carry; a longer one leaves the field out.
void AddText(CTagValueMessage& message, std::uint16_t tag, std::string_view text)
{
    if (!text.empty())
        message.AddString(tag, text);
}

}  // namespace

CVRKLogBin::CVRKLogBin() : CVRKLogBin(Clock{}) {}

CVRKLogBin::CVRKLogBin(Clock clock)
    : m_clock(clock ? std::move(clock) : Clock([] { return std::chrono::system_clock::now(); })),
      m_header(std::make_unique<CTagValueMessage>()),
      m_entry(std::make_unique<CTagValueMessage>())
{
    Clock dates = m_clock;
    SetClock([dates] { return std::chrono::duration_cast<std::chrono::seconds>(dates().time_since_epoch()).count(); });
}

CVRKLogBin::~CVRKLogBin()
{
    if (g_processLogBin.load() == this)
        g_processLogBin.store(nullptr);
    {
        std::lock_guard<std::mutex> guard(m_wakeLock);
        m_stop = true;
    }
    m_wakeCv.notify_all();
    if (m_writer.joinable())
        m_writer.join();
    CScopedLock hold(m_logLock);
    m_running = false;
    Flush();
    Close();
}

std::uint8_t CVRKLogBin::AddVersion(const std::string& name, const std::string& version)
{
    CScopedLock hold(m_logLock);
    if (!m_pairs.emplace(name, version).second)
        return 0;
    m_sourceId = static_cast<std::uint8_t>(m_pairs.size());
    return m_sourceId;
}

bool CVRKLogBin::Open(const std::string& folder, const std::string& name, std::u16string_view product,
                      const std::string& extension)
{
    m_mayTakeEntries.store(true, std::memory_order_release);
    CScopedLock hold(m_logLock);
    m_logFolder = folder;
    m_logName = name;
    m_logExtension = extension;
    m_logDate = GetDateStamp(false);
    m_product = Utf16ToUtf8(product);
    WriteHeader();
    OpenNextFile();
    if (m_running) {
        StartWriter();
        PrepareAppendsBehind();
    }
    return IsOpen();
}

void CVRKLogBin::WriteHeader()
{
    m_header->ResetBody();
    m_header->Add(Tag::MessageCode, kCodeHeader);
    m_header->Add(Tag::LogFormatNumber, kHeaderFormatNumber);
    m_header->AddStdString(Tag::LogProduct, m_product);
    for (const auto& [component, version] : m_pairs) {
        m_header->AddStdString(Tag::LogComponent, component);
        m_header->AddStdString(Tag::LogVersion, version);
        m_header->AddEnd();
    }
    m_header->Finish();
    m_headerSize = m_header->GetSize();
}

void CVRKLogBin::OpenNextFile()
{
    int failures = 0;
    bool opened = false;
    for (int tries = 0; tries < kMaxFileSearch && failures < kMaxOpenFailures; ++tries) {
        ++m_fileNumber;
        SetFileName(m_logFolder, m_logName + m_logDate + "_" + std::to_string(m_fileNumber), false, m_logExtension);
        if (!Base::CVRKFileImpl::Open(true)) {
            ++failures;
            continue;
        }
        failures = 0;
        // Files held by another process, or left by an earlier run today, are passed over:
        // every run starts a file of its own.
        if (GetSize() == 0) {
            opened = true;
            break;
        }
        Close();
    }
    if (!opened) {
        // No file can be made here: the log stays without one rather than searching again
        // (and again failing) for every further entry.
        Close();
        m_running = false;
        return;
    }
    m_running = true;
    Write(m_header->GetData(), m_header->GetSize());
    m_currentSize = m_headerSize;
    MarkDirty();
}

void CVRKLogBin::StartWriter()
{
    if (m_writer.joinable())
        return;
    try {
        m_writer = std::thread([this] {
            pthread_setname_np(pthread_self(), "binary-log");
            WriterThread();
        });
    } catch (const std::system_error&) {
        m_running = false;
    }
}

// Only the first entry after a flush wakes the writer; the ones after it gather until the
// flush interval has passed. An idle writer sleeps until then.
void CVRKLogBin::MarkDirty()
{
    if (m_dirty)
        return;
    m_dirty = true;
    {
        std::lock_guard<std::mutex> guard(m_wakeLock);
        m_flushDue = true;
    }
    m_wakeCv.notify_all();
}

void CVRKLogBin::WriterThread()
{
    Base::CVRKExceptionHandler::SetThreadExceptionHandlers();
    std::unique_lock<std::mutex> wait(m_wakeLock);
    while (!m_stop) {
        m_wakeCv.wait(wait, [this] { return m_stop || m_flushDue; });
        m_wakeCv.wait_for(wait, std::chrono::milliseconds(m_flushMs.load()), [this] { return m_stop; });
        m_flushDue = false;
        wait.unlock();
        {
            CScopedLock hold(m_logLock);
            if (m_dirty) {
                Flush();
                m_dirty = false;
            }
        }
        wait.lock();
    }
}

bool CVRKLogBin::Open(bool create, const char* existingMode, const char* createMode, int share)
{
    m_mayTakeEntries.store(true, std::memory_order_release);
    return Base::CVRKFileImpl::Open(create, existingMode, createMode, share);
}

void CVRKLogBin::SetForwardCallback(LogForwardCallback callback, std::uint64_t user)
{
    if (callback != nullptr)
        m_mayTakeEntries.store(true, std::memory_order_release);
    CScopedLock hold(m_logLock);
    m_forward = callback;
    m_forwardUser = user;
}

void CVRKLogBin::SetFlushInterval(std::chrono::milliseconds interval)
{
    m_flushMs.store(std::max<std::int64_t>(1, interval.count()));
    m_wakeCv.notify_all();
}

void CVRKLogBin::SetSizeLimit(std::int64_t bytes) { m_sizeLimit.store(bytes); }

void CVRKLogBin::StampTime(std::uint8_t out[16]) const
{
    const auto units = std::chrono::duration_cast<std::chrono::nanoseconds>(m_clock().time_since_epoch()).count() / 100;
    const std::int64_t seconds = units / 10000000 - (units % 10000000 < 0 ? 1 : 0);
    const std::int64_t nanos = (units - seconds * 10000000) * 100;
    std::memcpy(out, &seconds, 8);
    std::memcpy(out + 8, &nanos, 8);
}

void CVRKLogBin::RollIfFull(std::int64_t size)
{
    if (m_running && m_currentSize + size > m_sizeLimit.load())
        OpenNextFile();
}

void CVRKLogBin::WriteRecord(CTagValueMessage& record)
{
    record.Finish();
    const std::int64_t size = record.GetSize();
    RollIfFull(size);
    // A running log's writer flushes it within its interval: the entry is handed to the
    // file's writing thread, so that whoever logs a download's messages does not wait for
    // the system's writes of them.
    if (IsOpen()) {
        if (m_running)
            AppendRecordBehind(record);
        else
            AppendRecordNoFlush(record);
    }
    m_currentSize += size;
}

struct CVRKLogBin::EntryFields {
    const std::uint8_t* time;  // 16 bytes
    std::uint16_t sourceKind;
    const std::int32_t* line;   // a paired entry's: with it go the function and the line
    std::string_view function;  // empty: no function field
    const std::uint8_t* data;
    std::uint32_t dataLength;  // 0: no data field
    std::string_view text;     // empty: no text field
};

template <typename Maker>
void CVRKLogBin::PutEntry(Maker& maker, const EntryFields& entry)
{
    maker.Add(Tag::MessageCode, kCodeEntry);
    maker.AddBytes(Tag::LogTime, entry.time, 16);
    maker.Add(Tag::LogSourceKind, entry.sourceKind);
    if (entry.line != nullptr) {
        if (!entry.function.empty())
            maker.AddString(Tag::LogFunction, entry.function);
        maker.Add(Tag::LogLine, *entry.line);
    }
    if (entry.dataLength > 0)
        maker.AddBytes(Tag::Data, entry.data, static_cast<std::uint16_t>(entry.dataLength));
    if (!entry.text.empty())
        maker.AddString(Tag::LogText, entry.text);
}

// WriteRecord of an entry made straight in the file's write block, where m_entry's bytes were
// copied: the thread that applies a download logs each of its messages, and this spares it a
// copy of each. The same roll to the next file and the same count. False, and nothing done,
// when a builder would not take every field: such an entry is m_entry's to make, field by
// field as it takes them.
bool CVRKLogBin::PlaceEntry(const EntryFields& entry)
{
    Base::CTagValueSize counted;
    PutEntry(counted, entry);
    if (!counted.FitsBuilder())
        return false;
    const auto size = static_cast<std::int64_t>(counted.GetSize());
    RollIfFull(size);
    // A roll leaves the log running on its next file, or without a file when it found none.
    if (IsOpen()) {
        AppendRecordBehindFilled(static_cast<std::uint64_t>(size), [&entry](std::uint8_t* bytes) {
            Base::CTagValuePlaced placed(bytes);
            PutEntry(placed, entry);
            placed.Finish();
            return true;
        });
    }
    m_currentSize += size;
    return true;
}

bool CVRKLogBin::WriteEntry(const char* functionName, const std::int32_t* line, std::uint32_t length, const void* data,
                            std::int32_t kind, const char* text, std::uint8_t source, bool pieces, bool forward)
{
    // No file to write to, none to open and no one to hand the entry to: it goes nowhere,
    // so it is not built (the process's default log until the shell opens its own).
    if (!m_running && !IsOpen() && !(forward && m_forward != nullptr))
        return false;
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    if (bytes == nullptr)
        length = 0;
    const std::size_t textLength = text != nullptr ? std::strlen(text) : 0;
    const std::size_t nameLength = functionName != nullptr ? std::strlen(functionName) : 0;
    std::uint8_t time[16];
    StampTime(time);

    std::uint32_t offset = 0;
    std::uint32_t rest = length;
    if (pieces) {
        while (rest > 0 && textLength + nameLength + rest > kEntryBudget) {
            const std::uint32_t piece = std::min(rest, kPieceSize);
            CTagValueMessage continuation;
            continuation.Add(Tag::MessageCode, kCodeContinuation);
            continuation.AddBytes(Tag::Data, bytes + offset, static_cast<std::uint16_t>(piece));
            WriteRecord(continuation);
            offset += piece;
            rest -= piece;
        }
    }
    const EntryFields entry{
        time,
        static_cast<std::uint16_t>(source | ((kind & 0xFF) << 8)),
        line,
        line != nullptr ? std::string_view(functionName != nullptr ? functionName : "", nameLength)
                        : std::string_view(),
        bytes + offset,
        rest > 0 && rest <= kEntryBudget ? rest : 0,
        textLength > 0 && textLength + nameLength + rest <= kEntryBudget ? std::string_view(text, textLength)
                                                                         : std::string_view(),
    };
    // A running log's entry of one piece goes straight into the file's write block; any other
    // (the last of pieces, a log not running) is made in m_entry and written from there.
    if (offset != 0 || !m_running || !PlaceEntry(entry)) {
        CTagValueMessage& record = *m_entry;
        record.ResetBody();
        PutEntry(record, entry);
        WriteRecord(record);
    }
    MarkDirty();
    if (forward && m_forward != nullptr)
        m_forward(length, bytes, m_forwardUser);
    return IsOpen();
}

bool CVRKLogBin::WriteMessage(std::uint32_t length, const void* data, std::int32_t kind, const char* text,
                              bool takeLock)
{
    if (!m_mayTakeEntries.load(std::memory_order_acquire))
        return false;
    CScopedLock hold(takeLock ? &m_logLock : nullptr);
    return WriteEntry(nullptr, nullptr, length, data, kind, text, m_sourceId, true, true);
}

bool CVRKLogBin::WriteMessagePair(const char* functionName, std::int32_t line, std::uint32_t length, const void* data,
                                  std::int32_t kind, const char* text, bool takeLock)
{
    CScopedLock hold(takeLock ? &m_logLock : nullptr);
    return WriteEntry(functionName, &line, length, data, kind, text, m_sourceId, true, false);
}

bool CVRKLogBin::WriteRaw(std::uint32_t length, std::uint8_t source, std::int32_t kind, const void* data)
{
    CScopedLock hold(m_logLock);
    if (length > kEntryBudget)
        return false;
    return WriteEntry(nullptr, nullptr, length, data, kind, nullptr, source, false, false);
}

void CVRKLogBin::BuildTypedEntry(CTagValueMessage& message, const char* format, std::va_list args)
{
    message.Add(Tag::MessageCode, kCodeTyped);
    for (const char* letter = format; letter != nullptr && *letter != '\0'; ++letter) {
        switch (*letter) {
        case 'C': {
            const char* text = va_arg(args, const char*);
            if (text != nullptr)
                AddText(message, Tag::LogTypedText, text);
            break;
        }
        case 'W': {
            const char16_t* text = va_arg(args, const char16_t*);
            if (text != nullptr)
                AddText(message, Tag::LogTypedText, Utf16ToUtf8(text));
            break;
        }
        case 'D':
        case 'd':
            message.Add(Tag::LogTypedDouble, va_arg(args, double));
            break;
        case 'F':
        case 'f':
            // A float arrives promoted to double; the entry keeps the float itself.
            message.Add(Tag::LogTypedFloat, static_cast<float>(va_arg(args, double)));
            break;
        case 'I':
            message.Add(Tag::LogTypedUInt, va_arg(args, std::uint32_t));
            break;
        case 'i':
            message.Add(Tag::LogTypedInt, va_arg(args, std::int32_t));
            break;
        case 'L':
        case 'Z':
            message.Add(Tag::LogTypedUInt64, va_arg(args, std::uint64_t));
            break;
        case 'l':
            message.Add(Tag::LogTypedInt64, va_arg(args, std::int64_t));
            break;
        case 'S':
            message.Add(Tag::LogTypedUShort, static_cast<std::uint16_t>(va_arg(args, int)));
            break;
        case 's':
            message.Add(Tag::LogTypedShort, static_cast<std::int16_t>(va_arg(args, int)));
            break;
        case 'T':
            message.Add(Tag::LogTypedUByte, static_cast<std::uint8_t>(va_arg(args, int)));
            break;
        case 't':
            message.Add(Tag::LogTypedByte, static_cast<std::int8_t>(va_arg(args, int)));
            break;
        case 'c':
            message.Add(Tag::LogTypedChar, static_cast<char>(va_arg(args, int)));
            break;
        default:
            break;  // an unknown letter takes no value
        }
    }
    message.Finish();
}

bool CVRKLogBin::WriteFormat(const char* format, ...)
{
    CScopedLock hold(m_logLock);
    CTagValueMessage typed;
    std::va_list args;
    va_start(args, format);
    BuildTypedEntry(typed, format, args);
    va_end(args);
    return WriteMessage(typed.GetSize(), typed.GetData(), kKindTyped, nullptr, false);
}

bool CVRKLogBin::WriteFormatEx(const char* format, const char* functionName, std::int32_t line, ...)
{
    CScopedLock hold(m_logLock);
    CTagValueMessage typed;
    std::va_list args;
    va_start(args, line);
    BuildTypedEntry(typed, format, args);
    va_end(args);
    return WriteMessagePair(functionName, line, typed.GetSize(), typed.GetData(), kKindTyped, nullptr, false);
}

CVRKLogBin& CVRKLogBin::Instance()
{
    CVRKLogBin* log = g_processLogBin.load(std::memory_order_acquire);
    if (log != nullptr)
        return *log;
    // Never destroyed, never opened: entries made before the shell opens its log go nowhere.
    static CVRKLogBin* fallback = new CVRKLogBin();
    return *fallback;
}

void CVRKLogBin::SetProcessLogBin(CVRKLogBin* log) { g_processLogBin.store(log, std::memory_order_release); }

}  // namespace VRK::Util
