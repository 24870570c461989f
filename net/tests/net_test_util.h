#pragma once
// Helpers shared by the net tests.

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/log/vrk_log_bin.h"
#include "base/tags.h"
#include "base/wire/tag_value.h"

namespace VRK::Net::Test {

// Polls until the condition holds or the time passes; the result of the last check.
template <class F>
bool WaitUntil(F condition, std::chrono::milliseconds timeout = std::chrono::milliseconds(5000))
{
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) {
            return condition();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// The values of a typed binary-log entry (code 20) as texts, numbers in decimal; empty
// when the bytes are not a typed entry.
inline std::vector<std::string> TypedEntryValues(const std::uint8_t* data, std::size_t size)
{
    VRK::Base::CTagValueReader reader(data, size);
    std::vector<std::string> values;
    if (!reader.Frame() || reader.GetCode() != VRK::Util::CVRKLogBin::kCodeTyped)
        return values;
    while (reader.NextTag()) {
        switch (reader.GetTag()) {
        case Tag::LogTypedText: {
            std::string text;
            reader.GetStdString(text);
            values.push_back(text);
            break;
        }
        case Tag::LogTypedInt: {
            std::int32_t value = 0;
            reader.Get(value);
            values.push_back(std::to_string(value));
            break;
        }
        case Tag::LogTypedUInt: {
            std::uint32_t value = 0;
            reader.Get(value);
            values.push_back(std::to_string(value));
            break;
        }
        default:
            values.push_back("<tag " + std::to_string(reader.GetTag()) + ">");
            break;
        }
    }
    return values;
}

// A binary log without a file that keeps what is written to it; the process's log while
// it lives.
class CRecordingLogBin : public VRK::Util::CVRKLogBin {
public:
    struct Entry {
        std::string function;  // WriteFormatEx and WriteMessagePair only
        std::int32_t kind = 0;
        std::string data;
        std::vector<std::string> values;  // of a typed entry
    };

    CRecordingLogBin() { SetProcessLogBin(this); }
    ~CRecordingLogBin() override { SetProcessLogBin(nullptr); }

    bool WriteMessage(std::uint32_t length, const void* data, std::int32_t kind, const char* text,
                      bool takeLock) override
    {
        Record("", kind, data, length);
        return CVRKLogBin::WriteMessage(length, data, kind, text, takeLock);
    }
    bool WriteMessagePair(const char* functionName, std::int32_t line, std::uint32_t length, const void* data,
                          std::int32_t kind, const char* text, bool takeLock) override
    {
        Record(functionName ? functionName : "", kind, data, length);
        return CVRKLogBin::WriteMessagePair(functionName, line, length, data, kind, text, takeLock);
    }

    std::vector<Entry> Entries()
    {
        std::lock_guard guard(m_lock);
        return m_entries;
    }
    // True when a typed entry with exactly these values was written.
    bool Has(const std::vector<std::string>& values)
    {
        std::lock_guard guard(m_lock);
        for (const Entry& entry : m_entries)
            if (entry.values == values)
                return true;
        return false;
    }

private:
    void Record(const char* function, std::int32_t kind, const void* data, std::uint32_t length)
    {
        std::lock_guard guard(m_lock);
        const auto* bytes = static_cast<const std::uint8_t*>(data);
        m_entries.push_back({function, kind, std::string(bytes, bytes + length), TypedEntryValues(bytes, length)});
    }

    std::mutex m_lock;
    std::vector<Entry> m_entries;
};

}  // namespace VRK::Net::Test
