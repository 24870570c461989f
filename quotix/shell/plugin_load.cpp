#include "quotix/shell/plugin_load.h"

#include <dlfcn.h>

#include "base/log/vrk_log.h"
#include "base/log/vrk_log_bin.h"
#include "base/tags.h"
#include "base/wire/tag_value.h"
#include "quotix/shell/host_log.h"
#include "quotix/shell/host_registry.h"
#include "quotix/shell/watch_data_hub.h"

namespace VRK::Quotix {

void BindHost(UI::CHostApiTable& table, const UI::HostApiResolver& resolve)
{
    // The logs first, so what the binding tells already reaches the host's log.
    InstallHostLogs(table);
    table.Bind(resolve);
    InstallHostRegistry(table);
}

void BindHostAtLoad()
{
    // The main program's own exports: this library is loaded RTLD_LOCAL, so its names are
    // not in that scope, and -Bsymbolic keeps its calls its own anyway.
    void* program = ::dlopen(nullptr, RTLD_NOW);
    BindHost(UI::g_HostApiTable,
             [program](const char* name) -> void* { return program != nullptr ? ::dlsym(program, name) : nullptr; });
    if (program != nullptr)
        ::dlclose(program);
}

bool ReadHostGreeting(const KorvuMessageView& message, HostGreeting& greeting)
{
    Base::CTagValueReader reader(message.bytes, message.length);
    if (message.bytes == nullptr || !reader.Frame()) {
        Util::CVRKLog::Log("Host message does not frame; dropped", 0, "VRK::Quotix::ReadHostGreeting", __LINE__);
        return false;
    }
    if (reader.GetCode() != KORVU_CODE_HOST_INIT)
        return false;
    while (reader.NextTag()) {
        switch (reader.GetTag()) {
        case Tag::PluginLogHandle:
            reader.Get(greeting.LogHandle);
            break;
        case Tag::PluginLoadValue:
            reader.Get(greeting.LoadValue);
            break;
        case Tag::UserType:
            reader.Get(greeting.UserType);
            break;
        default:
            break;
        }
    }
    return true;
}

int OnHostMessage(CWatchDataHub& hub, KorvuMessageView* message)
{
    try {
        if (message == nullptr)
            return 1;
        if (message->code == kCodeBroadcastConnected) {
            // The market-data session is back: every snapshot asked for is asked again.
            hub.ResendQuoteRequests();
            return 1;
        }
        if (message->code == kCodeQuoteAnswer) {
            hub.StoreQuoteAnswer(message->bytes, message->length);
            return 1;
        }
        if (message->code != KORVU_CODE_HOST_INIT)
            return 1;
        HostGreeting greeting;
        if (!ReadHostGreeting(*message, greeting))
            return 1;
        SetHostLogHandle(greeting.LogHandle);
        Util::CVRKLogBin::Instance().WriteFormat("Ci", "Quotix: host greeting, user type ", greeting.UserType);
        Util::CVRKLog::Log("Quotix: loaded", 0, "VRK::Quotix::OnHostMessage", __LINE__);
    } catch (...) {
        Util::CVRKLog::Log("exception", 0, "VRK::Quotix::OnHostMessage", __LINE__);
    }
    return 1;
}

}  // namespace VRK::Quotix
