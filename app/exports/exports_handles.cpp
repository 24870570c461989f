// Host functions that turn addresses into the ids messages carry, and write the binary log
// a greeting names.
#include <type_traits>

#include "app/exports/export_support.h"
#include "base/vrk_log_bin.h"

using VRK::Plugins::HandleEntry;
using VRK::Plugins::HandleKind;

KORVU_HOST_EXPORT KorvuHandleId KorvuRegisterCallback(const void* callback)
{
    KORVU_EXPORT_CALLER();
    VRK::Plugins::CPluginHost* host = VRK::Plugins::ActivePluginHost();
    if (host == nullptr || callback == nullptr)
        return 0;
    return VRK::KORV::Exports::Guarded("KorvuRegisterCallback", KorvuHandleId{0}, [&] {
        // The callback's module is noted now, from where its code lies.
        return host->Handles().Register(HandleKind::Callback, callback, host->GetCallerPluginModule(callback));
    });
}

KORVU_HOST_EXPORT KorvuHandleId KorvuRegisterWindow(KorvuWindow window)
{
    KORVU_EXPORT_CALLER();
    VRK::Plugins::CPluginHost* host = VRK::Plugins::ActivePluginHost();
    if (host == nullptr || window == nullptr)
        return 0;
    return VRK::KORV::Exports::Guarded("KorvuRegisterWindow", KorvuHandleId{0}, [&] {
        return host->Handles().Register(HandleKind::Window, window, host->GetCallerPluginModule(nullptr));
    });
}

namespace {

VRK::Util::CVRKLogBin* LogOf(KorvuHandleId id)
{
    VRK::Plugins::CPluginHost* host = VRK::Plugins::ActivePluginHost();
    HandleEntry entry;
    if (host == nullptr || !host->Handles().Resolve(id, HandleKind::LogBin, entry))
        return nullptr;
    return static_cast<VRK::Util::CVRKLogBin*>(const_cast<void*>(entry.Address));
}

}  // namespace

KORVU_HOST_EXPORT int KorvuLogBinWriteMessage(KorvuHandleId log, const void* bytes, std::uint32_t length,
                                              std::int32_t kind)
{
    KORVU_EXPORT_CALLER();
    VRK::Util::CVRKLogBin* target = LogOf(log);
    if (target == nullptr || bytes == nullptr)
        return 0;
    return VRK::KORV::Exports::Guarded("KorvuLogBinWriteMessage", 0,
                                       [&] { return target->WriteMessage(length, bytes, kind) ? 1 : 0; });
}

KORVU_HOST_EXPORT int KorvuLogBinWriteText(KorvuHandleId log, const char* text)
{
    KORVU_EXPORT_CALLER();
    VRK::Util::CVRKLogBin* target = LogOf(log);
    if (target == nullptr || text == nullptr)
        return 0;
    return VRK::KORV::Exports::Guarded("KorvuLogBinWriteText", 0,
                                       [&] { return target->WriteFormat("C", text) ? 1 : 0; });
}

static_assert(std::is_same_v<decltype(&KorvuRegisterCallback), KorvuRegisterCallbackFn>);
static_assert(std::is_same_v<decltype(&KorvuRegisterWindow), KorvuRegisterWindowFn>);
static_assert(std::is_same_v<decltype(&KorvuLogBinWriteMessage), KorvuLogBinWriteMessageFn>);
static_assert(std::is_same_v<decltype(&KorvuLogBinWriteText), KorvuLogBinWriteTextFn>);
