#include "net/access/access_globals.h"

#include <strings.h>
#include <atomic>
#include <cstdarg>
#include <memory>
#include <mutex>

#include "base/ini_file.h"
#include "base/log/vrk_log_bin.h"
#include "base/wire/tag_value.h"

namespace VRK::Net {

namespace {

// Process-wide because they are the process's logs, which any session's code writes to
// without a session at hand. g_stateLock guards everything in this block but
// g_binaryLogSet.
std::mutex g_stateLock;
// Shared so that a writer holds the lock only to take its own reference: one is written
// for each received message, and a copy of the function each time costs more than the check.
std::shared_ptr<const BinaryLogWriteFn> g_binaryLog;
// Whether g_binaryLog is set, read without the lock: with no writer bound (the usual case)
// an entry goes straight to the process's binary log.
std::atomic<bool> g_binaryLogSet{false};

}  // namespace

bool ParseSslSetting(const std::string& text) { return strcasecmp(text.c_str(), "TRUE") == 0; }

AccessSettings ReadAccessSettings(const std::string& configIni)
{
    AccessSettings settings;
    settings.sslRequired = ParseSslSetting(VRK::Util::ReadCommonIniString(configIni, kKeySsl, kDefaultSsl));
    settings.caFile = VRK::Util::ReadCommonIniString(configIni, kKeySslCaFile);
    return settings;
}

void SetAccessBinaryLog(BinaryLogWriteFn write)
{
    std::shared_ptr<const BinaryLogWriteFn> bound =
        write ? std::make_shared<const BinaryLogWriteFn>(std::move(write)) : nullptr;
    std::lock_guard guard(g_stateLock);
    g_binaryLog.swap(bound);
    g_binaryLogSet.store(g_binaryLog != nullptr, std::memory_order_release);
    // The old writer, if any, goes when the last call that took it returns.
}

void WriteAccessBinaryLog(int kind, const std::uint8_t* data, std::size_t size)
{
    if (g_binaryLogSet.load(std::memory_order_acquire)) {
        std::shared_ptr<const BinaryLogWriteFn> write;
        {
            std::lock_guard guard(g_stateLock);
            write = g_binaryLog;
        }
        if (write) {
            (*write)(kind, data, size);
            return;
        }
    }
    VRK::Util::CVRKLogBin::Instance().WriteMessage(static_cast<std::uint32_t>(size), data, kind);
}

void WriteAccessBinaryLogFormat(const char* format, ...)
{
    VRK::Base::CTagValueMessage typed;
    std::va_list args;
    va_start(args, format);
    VRK::Util::CVRKLogBin::BuildTypedEntry(typed, format, args);
    va_end(args);
    WriteAccessBinaryLog(VRK::Util::CVRKLogBin::kKindTyped, typed.GetData(), typed.GetSize());
}

}  // namespace VRK::Net
