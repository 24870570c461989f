#include "quotix/shell/host_log.h"

#include "base/damaged_files.h"
#include "base/log/vrk_log.h"
#include "ui/host_api_table.h"

namespace VRK::Quotix {

namespace {

// Process-wide because the process's log hooks are plain function pointers (the text log's
// forward hook, the damaged-file sink's report) that carry no context, and the log objects
// must outlive every static destructor that may still write a line.
CHostLogBin* g_hostLog = nullptr;
const UI::CHostApiTable* g_textHost = nullptr;

void ForwardLine(const char* text)
{
    if (g_textHost != nullptr)
        g_textHost->Log(text);
}

// The plug-in's damaged files join the host's notice, through the table installed last.
class CHostDamagedFiles final : public Base::IDamagedFileSink {
public:
    void OnDamagedFile(const Base::DamagedFileReport& report) override
    {
        if (g_textHost != nullptr)
            g_textHost->ReportDamagedFile(report.File, report.KeptAs, report.What);
    }
};

}  // namespace

bool CHostLogBin::WriteMessage(std::uint32_t length, const void* data, std::int32_t kind, const char*, bool)
{
    const KorvuHandleId handle = GetHandle();
    const auto write = m_host.load(std::memory_order_acquire)->Functions().KorvuLogBinWriteMessage;
    if (handle == 0 || write == nullptr || data == nullptr)
        return false;
    return write(handle, data, length, kind) == 1;
}

bool CHostLogBin::WriteMessagePair(const char*, std::int32_t, std::uint32_t length, const void* data, std::int32_t kind,
                                   const char* text, bool takeLock)
{
    return WriteMessage(length, data, kind, text, takeLock);
}

CHostLogBin& InstallHostLogs(const UI::CHostApiTable& host)
{
    // Never destroyed: code may log from static destructors at the process's end.
    static CHostLogBin* log = new CHostLogBin(host);
    // The one log object, bound to this table: the first table may be gone.
    log->Bind(host);
    g_hostLog = log;
    g_textHost = &host;
    Util::CVRKLogBin::SetProcessLogBin(log);
    Util::CVRKLog::SetForwardHook(&ForwardLine);
    static CHostDamagedFiles* damaged = new CHostDamagedFiles();
    Base::SetDamagedFileSink(damaged);
    return *log;
}

void SetHostLogHandle(KorvuHandleId handle)
{
    if (g_hostLog != nullptr)
        g_hostLog->SetHandle(handle);
}

}  // namespace VRK::Quotix
