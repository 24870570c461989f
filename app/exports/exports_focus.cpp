// Host functions: the focus history. Windows are the host's widgets, passed as opaque handles.
#include <QCoreApplication>
#include <QThread>
#include <QWidget>

#include <type_traits>

#include "app/exports/export_support.h"
#include "app/exports/host_api_world.h"
#include "ui/focus_history.h"

namespace {

// The history belongs to the UI thread; a call from elsewhere is refused (and logged once).
bool OnUiThread(const char* exportName)
{
    // Without an application object there is no UI thread to compare with, so the call is refused
    // too.
    const QCoreApplication* app = QCoreApplication::instance();
    if (app != nullptr && QThread::currentThread() == app->thread())
        return true;
    // Both exports share this key, so the log names only the export that was refused first. With
    // no plug-in host each refusal is logged.
    if (VRK::KORV::Exports::FirstExportNotice("focus history: off the UI thread"))
        VRK::KORV::Exports::LogExportFailure(exportName, "called off the UI thread; ignored");
    return false;
}

}  // namespace

// Any nonzero remove takes the window out of the history, zero pushes it. Without an installed
// world or its history the call does nothing.
KORVU_HOST_EXPORT void ApplicationFocus(KorvuWindow window, std::uint8_t remove)
{
    KORVU_EXPORT_CALLER();
    if (!OnUiThread("ApplicationFocus"))
        return;
    VRK::KORV::Exports::GuardedVoid("ApplicationFocus", [&] {
        const VRK::KORV::Exports::HostApiWorld* world = VRK::KORV::Exports::ActiveHostApiWorld();
        if (world == nullptr || world->Focus == nullptr)
            return;
        QWidget* widget = reinterpret_cast<QWidget*>(window);
        if (remove != 0)
            world->Focus->Remove(widget);
        else
            world->Focus->Push(widget);
    });
}

// Null is also the answer for a refused thread, a missing history or an exception, so a caller
// cannot tell these apart from a null out of the history.
KORVU_HOST_EXPORT KorvuWindow GetPrevFocus(KorvuWindow window)
{
    KORVU_EXPORT_CALLER();
    if (!OnUiThread("GetPrevFocus"))
        return nullptr;
    return VRK::KORV::Exports::Guarded("GetPrevFocus", KorvuWindow{nullptr}, [&] {
        const VRK::KORV::Exports::HostApiWorld* world = VRK::KORV::Exports::ActiveHostApiWorld();
        if (world == nullptr || world->Focus == nullptr)
            return KorvuWindow{nullptr};
        return reinterpret_cast<KorvuWindow>(world->Focus->GetPrevFocus(reinterpret_cast<QWidget*>(window)));
    });
}

// Changing a parameter or return type here without its function type stops the build.
static_assert(std::is_same_v<decltype(&ApplicationFocus), ApplicationFocusFn>);
static_assert(std::is_same_v<decltype(&GetPrevFocus), GetPrevFocusFn>);
