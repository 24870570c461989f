// Host functions that dock a plug-in's bar in the main window, the bar named by the window id
// KorvuRegisterWindow gave it: registered with the dock manager (and what the loaded layout
// says of it), made a tabbed document, its tab's title, whether it is one.
#include <QCoreApplication>
#include <QThread>
#include <string>
#include <type_traits>

#include "app/exports/export_support.h"
#include "app/exports/host_api_world.h"

using VRK::KORV::Exports::IPluginBarDocking;

namespace {

// The frame's docking and the address the id names, for a call on the UI thread; null when
// there is no world, no main window, no such window, or the call came from another thread.
IPluginBarDocking* DockingFor(const char* exportName, KorvuHandleId window, const void*& bar)
{
    const QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr || QThread::currentThread() != app->thread()) {
        VRK::KORV::Exports::LogExportFailure(exportName, "called off the UI thread; refused");
        return nullptr;
    }
    VRK::KORV::Exports::HostApiWorld* world = VRK::KORV::Exports::ActiveHostApiWorld();
    VRK::Plugins::CPluginHost* host = VRK::Plugins::ActivePluginHost();
    if (world == nullptr || world->Docking == nullptr || host == nullptr || window == 0)
        return nullptr;
    VRK::Plugins::HandleEntry entry;
    if (!host->Handles().Resolve(window, VRK::Plugins::HandleKind::Window, entry))
        return nullptr;
    bar = entry.Address;
    return world->Docking;
}

}  // namespace

KORVU_HOST_EXPORT std::int32_t KorvuRegisterDockingBar(KorvuHandleId window)
{
    KORVU_EXPORT_CALLER();
    return VRK::KORV::Exports::Guarded("KorvuRegisterDockingBar", std::int32_t{KORVU_LAYOUT_LACKS_BAR}, [&] {
        const void* bar = nullptr;
        IPluginBarDocking* docking = DockingFor("KorvuRegisterDockingBar", window, bar);
        return docking != nullptr ? docking->RegisterDockingBar(bar) : std::int32_t{KORVU_LAYOUT_LACKS_BAR};
    });
}

KORVU_HOST_EXPORT std::int32_t KorvuMakeTabbedDocument(KorvuHandleId window)
{
    KORVU_EXPORT_CALLER();
    return VRK::KORV::Exports::Guarded("KorvuMakeTabbedDocument", std::int32_t{0}, [&] {
        const void* bar = nullptr;
        IPluginBarDocking* docking = DockingFor("KorvuMakeTabbedDocument", window, bar);
        return docking != nullptr && docking->MakeTabbedDocument(bar) ? 1 : 0;
    });
}

KORVU_HOST_EXPORT std::int32_t KorvuSetTabbedDocumentTitle(KorvuHandleId window, const char16_t* title)
{
    KORVU_EXPORT_CALLER();
    if (title == nullptr)
        return 0;
    return VRK::KORV::Exports::Guarded("KorvuSetTabbedDocumentTitle", std::int32_t{0}, [&] {
        const void* bar = nullptr;
        IPluginBarDocking* docking = DockingFor("KorvuSetTabbedDocumentTitle", window, bar);
        return docking != nullptr && docking->SetTabbedDocumentTitle(bar, std::u16string(title)) ? 1 : 0;
    });
}

KORVU_HOST_EXPORT std::int32_t KorvuIsTabbedDocument(KorvuHandleId window)
{
    KORVU_EXPORT_CALLER();
    return VRK::KORV::Exports::Guarded("KorvuIsTabbedDocument", std::int32_t{0}, [&] {
        const void* bar = nullptr;
        IPluginBarDocking* docking = DockingFor("KorvuIsTabbedDocument", window, bar);
        return docking != nullptr && docking->IsTabbedDocument(bar) ? 1 : 0;
    });
}

static_assert(std::is_same_v<decltype(&KorvuRegisterDockingBar), KorvuRegisterDockingBarFn>);
static_assert(std::is_same_v<decltype(&KorvuMakeTabbedDocument), KorvuMakeTabbedDocumentFn>);
static_assert(std::is_same_v<decltype(&KorvuSetTabbedDocumentTitle), KorvuSetTabbedDocumentTitleFn>);
static_assert(std::is_same_v<decltype(&KorvuIsTabbedDocument), KorvuIsTabbedDocumentFn>);
