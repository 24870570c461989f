#pragma once
// The plug-in's logs are the host's: typed and message entries go to the host's binary log
// named by the greeting, and text lines to the host's text log. The plug-in opens no log file.
// The files it finds damaged go to the host's notice of them.

#include "quotix/shell/shell_floor.h"

#include <atomic>
#include <cstdint>

#include "base/log/vrk_log_bin.h"
#include "base/plugin_api/korvu_plugin_api.h"

namespace VRK::UI {
class CHostApiTable;
}

namespace VRK::Quotix {

// The plug-in's binary log: each entry is built here (the typed entries by the shared
// builder) and written by the host into its own log. Until the greeting names the host's
// log, entries are dropped.
// Thread: any; the handle is atomic, the host's log locks itself.
class CHostLogBin final : public Util::CVRKLogBin {
public:
    explicit CHostLogBin(const UI::CHostApiTable& host) : m_host(&host) {}

    // Writes through another table from now on, with no log until its greeting names one.
    void Bind(const UI::CHostApiTable& host)
    {
        m_host.store(&host, std::memory_order_release);
        m_handle.store(0, std::memory_order_release);
    }

    void SetHandle(KorvuHandleId handle) { m_handle.store(handle, std::memory_order_release); }
    KorvuHandleId GetHandle() const { return m_handle.load(std::memory_order_acquire); }

    bool WriteMessage(std::uint32_t length, const void* data, std::int32_t kind, const char* text = nullptr,
                      bool takeLock = true) override;
    bool WriteMessagePair(const char* functionName, std::int32_t line, std::uint32_t length, const void* data,
                          std::int32_t kind, const char* text = nullptr, bool takeLock = true) override;

private:
    std::atomic<const UI::CHostApiTable*> m_host;
    std::atomic<KorvuHandleId> m_handle{0};
};

// Routes the plug-in's logs to the host through the table: the process binary log becomes
// a CHostLogBin, text lines go through the host's Log, damaged-file reports through the
// host's KorvuReportDamagedFile. Once, at the library's load; a later call binds them all to
// the table it is given.
CHostLogBin& InstallHostLogs(const UI::CHostApiTable& host);
// The greeting's log handle (tag 30002 of the host's 30026).
void SetHostLogHandle(KorvuHandleId handle);

}  // namespace VRK::Quotix
