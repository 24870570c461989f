// Host functions that turn addresses into the ids messages carry, and write the binary log
// a greeting names.
#include <QApplication>
#include <QThread>
#include <QWidget>
#include <type_traits>

#include "app/exports/export_support.h"
#include "app/exports/host_api_world.h"
#include "app/frame/layout/frame_layout_rules.h"
#include "base/log/vrk_log_bin.h"
#include "base/wire/tag_value.h"
#include "platform/message_target.h"
#include "plugins/plugin_message.h"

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

namespace {

// The widget at the address, when it is one alive now; only known on the UI thread, where
// widgets live (elsewhere the address is kept as given).
QWidget* LiveWidget(const void* address)
{
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr ||
        QThread::currentThread() != QCoreApplication::instance()->thread())
        return nullptr;
    for (QWidget* live : QApplication::allWidgets()) {
        if (static_cast<const void*>(live) == address)
            return live;
    }
    return nullptr;
}

}  // namespace

KORVU_HOST_EXPORT KorvuHandleId KorvuRegisterWindow(KorvuWindow window)
{
    KORVU_EXPORT_CALLER();
    VRK::Plugins::CPluginHost* host = VRK::Plugins::ActivePluginHost();
    if (host == nullptr || window == nullptr)
        return 0;
    return VRK::KORV::Exports::Guarded("KorvuRegisterWindow", KorvuHandleId{0}, [&] {
        const VRK::Plugins::ModuleId module = host->GetCallerPluginModule(nullptr);
        // A widget alive now ends its id with it: a message for a closed bar then meets
        // nobody, and a new window at the same address gets a new id.
        if (QWidget* widget = LiveWidget(window))
            return host->Handles().RegisterWindow(widget, module);
        return host->Handles().Register(HandleKind::Window, window, module);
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

KORVU_HOST_EXPORT std::int32_t KorvuCallReply(KorvuHandleId callback, KorvuMessage* reply)
{
    KORVU_EXPORT_CALLER();
    VRK::Plugins::CPluginHost* host = VRK::Plugins::ActivePluginHost();
    if (host == nullptr || reply == nullptr)
        return 0;
    return VRK::KORV::Exports::Guarded("KorvuCallReply", std::int32_t{0}, [&] {
        HandleEntry entry;
        if (!host->Handles().Resolve(callback, HandleKind::Callback, entry))
            return std::int32_t{0};
        VRK::Base::CTagValueReader reader;
        if (!VRK::Plugins::FinishPluginMessage(reply, reader))
            return std::int32_t{0};
        KorvuMessageView view{reader.GetData(), reader.GetEnd(), reader.GetPosition(), reader.GetCode(), {}};
        reinterpret_cast<KorvuMessageCallback>(const_cast<void*>(entry.Address))(&view);
        return std::int32_t{1};
    });
}

KORVU_HOST_EXPORT std::int32_t KorvuCloseDockingBar(KorvuHandleId window)
{
    KORVU_EXPORT_CALLER();
    VRK::KORV::Exports::HostApiWorld* world = VRK::KORV::Exports::ActiveHostApiWorld();
    if (world == nullptr || world->MainFrame == nullptr || window == 0)
        return 0;
    // The frame resolves the id itself when the message arrives: a bar already gone by then
    // is simply not found.
    return world->MainFrame->PostMessage(VRK::KORV::WM_CLOSE_DOCKING_BAR, 0, static_cast<VRK::Platform::LPARAM>(window))
               ? 1
               : 0;
}

static_assert(std::is_same_v<decltype(&KorvuRegisterCallback), KorvuRegisterCallbackFn>);
static_assert(std::is_same_v<decltype(&KorvuRegisterWindow), KorvuRegisterWindowFn>);
static_assert(std::is_same_v<decltype(&KorvuLogBinWriteMessage), KorvuLogBinWriteMessageFn>);
static_assert(std::is_same_v<decltype(&KorvuLogBinWriteText), KorvuLogBinWriteTextFn>);
static_assert(std::is_same_v<decltype(&KorvuCallReply), KorvuCallReplyFn>);
static_assert(std::is_same_v<decltype(&KorvuCloseDockingBar), KorvuCloseDockingBarFn>);
