#include "plugins/plugin_host.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <unistd.h>

#include <cstring>
#include <mutex>
#include <shared_mutex>

#include "base/crash_handler.h"
#include "base/log/vrk_log.h"
#include "base/log/vrk_log_bin.h"
#include "base/wire/tag_value.h"
#include "plugins/plugin_codes.h"
#include "plugins/plugin_library.h"

namespace VRK::Plugins {

namespace {

std::atomic<CPluginHost*> g_activeHost{nullptr};
thread_local const void* t_callerAddress = nullptr;

// ---- what the crash handler reads in signal context: fixed arrays, no locks, no allocation.
// A range is published by bumping the count after its fields are written; a name is
// published by its flag after its bytes are written.
struct FaultRange {
    std::uintptr_t Begin = 0, End = 0;
    std::uint32_t Library = 0;
};
struct FaultName {
    char Text[kPluginNameChars + 2] = {};
    std::atomic<bool> Named{false};
};
constexpr int kMaxFaultRanges = 512;
constexpr int kMaxFaultLibraries = 100;
FaultRange g_faultRanges[kMaxFaultRanges];
std::atomic<int> g_faultRangeCount{0};
FaultName g_faultNames[kMaxFaultLibraries];
char g_crashPath[4096] = "Crash";
std::mutex g_faultWriteLock;  // writers only (loading); the reader takes no lock

// The program's own code ranges, for telling host frames from plug-in frames.
struct HostRanges {
    std::vector<std::pair<std::uintptr_t, std::uintptr_t>> Ranges;
};

int CollectMainProgram(dl_phdr_info* info, size_t, void* data)
{
    auto* ranges = static_cast<HostRanges*>(data);
    // The first object is the program itself.
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& segment = info->dlpi_phdr[i];
        if (segment.p_type == PT_LOAD)
            ranges->Ranges.emplace_back(info->dlpi_addr + segment.p_vaddr,
                                        info->dlpi_addr + segment.p_vaddr + segment.p_memsz);
    }
    return 1;
}

const HostRanges& MainProgramRanges()
{
    static const HostRanges ranges = [] {
        HostRanges collected;
        ::dl_iterate_phdr(&CollectMainProgram, &collected);
        return collected;
    }();
    return ranges;
}

struct LibraryMatch {
    std::uintptr_t Base = 0;
    const char* Name = nullptr;
    std::vector<std::pair<std::uintptr_t, std::uintptr_t>>* Ranges = nullptr;
};

int CollectLibrary(dl_phdr_info* info, size_t, void* data)
{
    auto* match = static_cast<LibraryMatch*>(data);
    if (info->dlpi_addr != match->Base || info->dlpi_name == nullptr || std::strcmp(info->dlpi_name, match->Name) != 0)
        return 0;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& segment = info->dlpi_phdr[i];
        if (segment.p_type == PT_LOAD)
            match->Ranges->emplace_back(info->dlpi_addr + segment.p_vaddr,
                                        info->dlpi_addr + segment.p_vaddr + segment.p_memsz);
    }
    return 1;
}

void WriteAll(int fd, const char* text, std::size_t length)
{
    while (length > 0) {
        const ssize_t n = ::write(fd, text, length);
        if (n <= 0)
            return;
        text += n;
        length -= static_cast<std::size_t>(n);
    }
}

}  // namespace

std::string CheckPluginVersion(const PluginVersion& v)
{
    auto text = [](const char* message, int found, int required) {
        return std::string(message) + " Found:" + std::to_string(found) + ", Requred:" + std::to_string(required);
    };
    if (v.Major != KORVU_PLUGIN_MAJOR_VERSION)
        return text("Dll Major version not Match", v.Major, KORVU_PLUGIN_MAJOR_VERSION);
    if (v.MinHostComponentVersion > KORVU_HOST_COMPONENT_VERSION)
        return text("KORVU VRK version not match", KORVU_HOST_COMPONENT_VERSION, v.MinHostComponentVersion);
    if (v.ComponentVersion < KORVU_MIN_PLUGIN_COMPONENT_VERSION)
        return text("Dll VRK version not match", v.ComponentVersion, KORVU_MIN_PLUGIN_COMPONENT_VERSION);
    if (v.MinHostMfcVersion > KORVU_HOST_MFC_VERSION)
        return text("KORVU MFC version not match", KORVU_HOST_MFC_VERSION, v.MinHostMfcVersion);
    if (v.MfcVersion < KORVU_MIN_PLUGIN_MFC_VERSION)
        return text("Dll MFC version not match", v.MfcVersion, KORVU_MIN_PLUGIN_MFC_VERSION);
    return {};
}

namespace {

// A host made without the program (a test's or a benchmark's): no session to name, no frame
// to reach, no shortcut saved, no password check passed.
class CDetachedHostServices final : public IPluginHostServices {
public:
    std::vector<std::string> EnabledExchanges() override { return {}; }
    std::vector<std::string> TradableExchanges() override { return {}; }
    std::string LoginId() override { return {}; }
    std::string TypedUserId() override { return {}; }
    std::int32_t UserType() override { return 0; }
    void EnableChat() override {}
    std::vector<AcceleratorRow> FrameAccelerators() override { return {}; }
    bool HasKeyboardManager() override { return false; }
    void UpdateAcceleratorTable(const std::vector<AcceleratorRow>&) override {}
    void KillTimer(int) override {}
    bool HasSavedShortcuts() override { return false; }
    bool FindSavedShortcuts(const std::string&, std::vector<ShortcutBytes>&) override { return false; }
    bool VerifyPassword() override { return false; }
};

}  // namespace

CPluginHost::CPluginHost(IPluginHostServices* services)
    : m_detachedServices(services == nullptr ? std::make_unique<CDetachedHostServices>() : nullptr),
      m_services(services != nullptr ? services : m_detachedServices.get())
{}

CPluginHost::~CPluginHost()
{
    CPluginHost* self = this;
    g_activeHost.compare_exchange_strong(self, nullptr);
    // The process's log outlives the host: it must not forward to a host that is gone.
    if (m_forwardsLog)
        Util::CVRKLogBin::Instance().SetForwardCallback(nullptr, 0);
    // Libraries stay loaded: their code may still be on a stack or in a table elsewhere.
    for (Library* library : m_libraries)
        delete library;
}

void CPluginHost::Log(const std::string& text) const { Util::CVRKLog::LogText(text.c_str(), false); }

void CPluginHost::AddLibraryRanges(Library& library)
{
    link_map* map = nullptr;
    if (::dlinfo(library.Handle, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr)
        return;
    LibraryMatch match{map->l_addr, map->l_name, &library.Ranges};
    ::dl_iterate_phdr(&CollectLibrary, &match);

    std::lock_guard<std::mutex> guard(g_faultWriteLock);
    static int nextSlot = 0;
    if (nextSlot >= kMaxFaultLibraries)
        return;
    library.FaultSlot = nextSlot++;
    for (const auto& [begin, end] : library.Ranges) {
        const int at = g_faultRangeCount.load(std::memory_order_relaxed);
        if (at >= kMaxFaultRanges)
            return;
        g_faultRanges[at] = FaultRange{begin, end, static_cast<std::uint32_t>(library.FaultSlot)};
        g_faultRangeCount.store(at + 1, std::memory_order_release);
    }
}

ModuleId CPluginHost::GetCallerPluginModule(const void* address) const
{
    const void* probe = address != nullptr ? address : CallerScope::Current();
    if (probe == nullptr)
        return kHostModule;
    const auto at = reinterpret_cast<std::uintptr_t>(probe);
    {
        std::shared_lock<std::shared_mutex> guard(m_libraryLock);
        for (const Library* library : m_libraries)
            for (const auto& [begin, end] : library->Ranges)
                if (at >= begin && at < end)
                    return library->Id;
    }
    for (const auto& [begin, end] : MainProgramRanges().Ranges)
        if (at >= begin && at < end)
            return kHostModule;
    // A captured return address outside every plug-in came from the host's own code.
    return address != nullptr ? kNoModule : kHostModule;
}

void CPluginHost::SetCrashFilePath(const std::string& path)
{
    std::lock_guard<std::mutex> guard(g_faultWriteLock);
    const std::size_t n = std::min(path.size(), sizeof g_crashPath - 1);
    std::memcpy(g_crashPath, path.data(), n);
    g_crashPath[n] = 0;
}

void CPluginHost::PluginFaultReport(const Base::CrashContext* context)
{
    if (context == nullptr || context->context == nullptr)
        return;
    const auto pc = static_cast<std::uintptr_t>(context->context->uc_mcontext.gregs[REG_RIP]);
    const int count = g_faultRangeCount.load(std::memory_order_acquire);
    for (int i = 0; i < count; ++i) {
        const FaultRange& range = g_faultRanges[i];
        if (pc < range.Begin || pc >= range.End)
            continue;
        FaultName& name = g_faultNames[range.Library];
        if (!name.Named.load(std::memory_order_acquire))
            return;
        const int fd = ::open(g_crashPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0)
            return;
        WriteAll(fd, name.Text, ::strnlen(name.Text, kPluginNameChars));
        WriteAll(fd, "\n", 1);
        ::close(fd);
        return;
    }
}

void CPluginHost::ForwardLogRecord(std::uint32_t length, const std::uint8_t* data, std::uint64_t user)
{
    // A handler that writes to the binary log would be forwarded its own entry, and so on.
    static thread_local bool forwarding = false;
    CPluginHost* host = user != 0 ? reinterpret_cast<CPluginHost*>(user) : ActivePluginHost();
    if (forwarding || host == nullptr || data == nullptr || length > Base::kTagValueMaxBodyLength)
        return;
    Base::CTagValueMessage message;
    message.Add(Tag::MessageCode, kCodeLogRecord);
    if (!message.AddBytes(Tag::Data, data, static_cast<std::uint16_t>(length)))
        return;
    Base::CTagValueReader reader(message);
    forwarding = true;
    try {
        host->OfferPluginMessage(reader);
    } catch (...) {
        // The log's writer must never be unwound by a plug-in's handler.
    }
    forwarding = false;
}

int CPluginHost::OfferPluginMessage(Base::CTagValueReader& reader)
{
    CallbackModules callbacks;
    if (!m_registry.FindMessageCallbacks(reader.GetCode(), callbacks))
        return 1;
    const std::uint16_t start = reader.GetPosition();
    for (const auto& [id, module] : callbacks) {
        HandleEntry entry;
        if (!m_handles.Resolve(id, HandleKind::Callback, entry))
            continue;
        KorvuMessageView view{reader.GetData(), reader.GetEnd(), start, reader.GetCode(), {}};
        if (reinterpret_cast<KorvuMessageCallback>(const_cast<void*>(entry.Address))(&view) == 0)
            return 0;
    }
    return 1;
}

void CPluginHost::KillPluginTimers()
{
    for (const int id : m_registry.TimerIds())
        m_services->KillTimer(id);
}

bool CPluginHost::IsPluginRequestCode(std::uint16_t code) const { return m_registry.IsRequestCode(code); }

std::map<std::uint16_t, std::uint16_t>& CPluginHost::GetPluginMessageCodes(
    std::map<std::uint16_t, std::uint16_t>& codes) const
{
    codes = m_registry.ResponseCodes();
    return codes;
}

bool CPluginHost::IsCallbackEnabled(HandleId callback) const { return m_registry.IsEnabled(callback); }

std::string CPluginHost::PluginName(ModuleId module) const { return m_registry.PluginName(module); }

HandleId CPluginHost::LogBinHandle()
{
    return m_handles.Register(HandleKind::LogBin, &Util::CVRKLogBin::Instance(), kHostModule);
}

// ---- what the program asks of the tables

std::map<ModuleId, std::map<std::u16string, std::vector<PluginMenuEntry>>> CPluginHost::CopyMenuCommands() const
{
    return m_registry.CopyMenuCommands();
}

void CPluginHost::AddMenuCommands(ModuleId module, const std::u16string& menu, std::vector<PluginMenuEntry> entries)
{
    m_registry.AddMenuCommands(module, menu, std::move(entries));
}

HostMenuMap CPluginHost::CopyHostMenuItems() const { return m_registry.CopyHostMenuItems(); }

std::size_t CPluginHost::LoadedModuleCount() const { return m_registry.LoadedModuleCount(); }

// Names the library in the crash table once its identity is known.
void NoteFaultName(int faultSlot, const char* name)
{
    if (faultSlot < 0 || faultSlot >= kMaxFaultLibraries)
        return;
    std::lock_guard<std::mutex> guard(g_faultWriteLock);
    FaultName& entry = g_faultNames[faultSlot];
    entry.Named.store(false, std::memory_order_release);
    std::memset(entry.Text, 0, sizeof entry.Text);
    std::memcpy(entry.Text, name, ::strnlen(name, kPluginNameChars));
    entry.Named.store(entry.Text[0] != 0, std::memory_order_release);
}

CPluginHost* ActivePluginHost() { return g_activeHost.load(std::memory_order_acquire); }
void SetActivePluginHost(CPluginHost* host) { g_activeHost.store(host, std::memory_order_release); }

CallerScope::CallerScope(const void* returnAddress) : m_previous(t_callerAddress) { t_callerAddress = returnAddress; }
CallerScope::~CallerScope() { t_callerAddress = m_previous; }
const void* CallerScope::Current() { return t_callerAddress; }

}  // namespace VRK::Plugins
