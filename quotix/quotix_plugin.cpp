// Quotix64R: the quote-watch plug-in's entry points, the only names the library exports,
// and the library's one set of global objects, built in a fixed order while it loads.
#include <QApplication>
#include <QCoreApplication>
#include <QObject>

#include <dlfcn.h>

#include <memory>
#include <mutex>

#include "base/log/vrk_log.h"
#include "korvu_version.h"
#include "base/plugin_api/korvu_plugin_api.h"
#include "quotix/grid/excel_link.h"
#include "quotix/shell/plugin_commands.h"
#include "quotix/shell/plugin_load.h"
#include "quotix/shell/plugin_messages.h"
#include "quotix/shell/plugin_registration.h"
#include "quotix/shell/watch_commands_port.h"
#include "quotix/shell/watch_manager.h"
#include "quotix/shell/watch_data_hub.h"
#include "quotix/shell/watch_worker.h"
#include "ui/host_api_table.h"
#include "ui/message_box_xml.h"

KORVU_PLUGIN_DECLARE_VERSION()
KORVU_DECLARE_VERSION_NOTE(KORVU_VERSION_TEXT, "Quotix quote watch");

KORVU_PLUGIN_EXPORT int OnPluginMessage(KorvuMessageView* message);

namespace {

using namespace VRK::Quotix;

void OnDataHubTimer(unsigned timerId);
void OnWatchRecord(const KorvuBroadCastRecord* record);
void FillPropertySheetCallback(void* propertyList, void* context);
void PropertyChangedCallback(void* property, void* context);
int OnServerMessage(KorvuMessageView* message);

bool ModuleLoaded(const char* module)
{
    // RTLD_NOLOAD finds a library already in the process without loading it.
    void* handle = ::dlopen(module, RTLD_NOW | RTLD_NOLOAD);
    if (handle == nullptr)
        return false;
    ::dlclose(handle);
    return true;
}

// The spreadsheet copies of every open watch, flushed by the worker.
void FlushExcel(IWatchCommands& watches)
{
    for (const std::shared_ptr<ExcelGridState>& state : watches.ExcelStates())
        if (state != nullptr)
            FlushExcelState(*state);
}

// Everything the library keeps, in the order it is built: the host's table is bound before
// this (see g_loaded); then the data hub over that table, the global lock, the watches, the
// object that carries work to the UI thread, the worker, the messages and the commands.
// Thread: built on the thread that loads the library (the host's UI thread).
class CQuotixPlugin final : private IPluginEnvironment {
public:
    CQuotixPlugin()
        : Hub(VRK::UI::g_HostApiTable),
          Watches(*Hub.Watches()),
          Worker([this] { FlushExcel(Watches); }),
          Messages(VRK::UI::g_HostApiTable, Hub, Watches, WatchLock, Worker, Callbacks(), *this),
          Commands(VRK::UI::g_HostApiTable, Hub, Watches, Messages, Chooser, Windows)
    {
        // Boxes need a widget application; a host without one gets none shown (and no crash).
        if (VRK::UI::g_HostApiTable.GetMessageBox() == nullptr &&
            qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr)
            VRK::UI::g_HostApiTable.SetMessageBox(&Box);
        // The worker ends before the host destroys its windows.
        Watches.SetGridCallbacks(&::OnPluginMessage, &OnWatchRecord);
        if (QCoreApplication* application = QCoreApplication::instance())
            QObject::connect(application, &QCoreApplication::aboutToQuit, &UiObject, [this] {
                StopSheets();
                Worker.Stop();
            });
    }
    // A worker waiting for an office to start would hold the unload for its whole bound.
    ~CQuotixPlugin() override { StopSheets(); }

    CWatchDataHub Hub;
    std::recursive_mutex WatchLock;
    CWatchManager& Watches;
    QObject UiObject;
    CWatchWorker Worker;
    CPluginMessages Messages;
    CWatchFileDialog Chooser;
    CApplicationCommandWindows Windows;
    CPluginCommands Commands;
    VRK::UI::CQtMessageBox Box;

private:
    void StopSheets()
    {
        if (VRK::Quotix::IWatchGridWiring* wiring = Watches.GridWiring())
            wiring->StopSheets();
    }
    static PluginCallbacks Callbacks()
    {
        PluginCallbacks callbacks;
        callbacks.OnMessage = &OnServerMessage;
        callbacks.OnPluginMessage = &::OnPluginMessage;
        callbacks.OnDataHubTimer = &OnDataHubTimer;
        callbacks.OnWatchRecord = &OnWatchRecord;
        callbacks.FillPropertySheet = &FillPropertySheetCallback;
        callbacks.PropertyChanged = &PropertyChangedCallback;
        return callbacks;
    }
    // IPluginEnvironment.
    void PostToUiThread(std::function<void()> work) override
    {
        if (QCoreApplication::instance() == nullptr) {
            work();
            return;
        }
        QMetaObject::invokeMethod(&UiObject, std::move(work), Qt::QueuedConnection);
    }
    bool ModuleLoaded(const char* module) override { return ::ModuleLoaded(module); }
};

// The plug-in's root object. Kept process-wide because the entry points and the callbacks
// the host calls through plain function pointers take no context to find it by.
CQuotixPlugin& ThePlugin()
{
    static CQuotixPlugin plugin;
    return plugin;
}

// The load: the host's functions first (the logs among them), then the plug-in, its hub
// first.
[[maybe_unused]] const bool g_loaded = [] {
    BindHostAtLoad();
    ThePlugin();
    return true;
}();

int OnServerMessage(KorvuMessageView* message) { return ThePlugin().Messages.OnMessage(message); }
void OnDataHubTimer(unsigned timerId) { ThePlugin().Messages.OnDataHubTimer(timerId); }
void OnWatchRecord(const KorvuBroadCastRecord* record) { ThePlugin().Messages.OnWatchRecord(record); }
void FillPropertySheetCallback(void* propertyList, void* context)
{
    ThePlugin().Messages.FillPropertySheet(propertyList, context);
}
void PropertyChangedCallback(void* property, void* context) { ThePlugin().Messages.PropertyChanged(property, context); }
void OnCreateWatchCommand() { ThePlugin().Commands.OnCreateWatchCommand(); }
void OnOpenWatchCommand() { ThePlugin().Commands.OnOpenWatchCommand(); }
void OnDerivativeChainCommand() { ThePlugin().Commands.OnDerivativeChainCommand(); }

}  // namespace

KORVU_PLUGIN_ENTRY(GetDllInfo)(KorvuByteSink* buffer, std::uint8_t* flag)
{
    try {
        const VRK::UI::CHostApiTable& host = VRK::UI::g_HostApiTable;
        RegistrationIds ids;
        ids.OnMessage = host.RegisterCallback(reinterpret_cast<const void*>(&OnServerMessage));
        ids.OnPluginMessage = host.RegisterCallback(reinterpret_cast<const void*>(&::OnPluginMessage));
        ids.CreateWatch = host.RegisterCallback(reinterpret_cast<const void*>(&OnCreateWatchCommand));
        ids.OpenWatch = host.RegisterCallback(reinterpret_cast<const void*>(&OnOpenWatchCommand));
        ids.DerivativeChain = host.RegisterCallback(reinterpret_cast<const void*>(&OnDerivativeChainCommand));
        AppendDllInfo(buffer, flag, ids);
    } catch (...) {
        VRK::Util::CVRKLog::Log("exception", 0, "GetDllInfo", __LINE__);
    }
}

KORVU_PLUGIN_ENTRY(OnMessage)(KorvuMessageView* message) { return OnServerMessage(message); }

KORVU_PLUGIN_EXPORT int OnPluginMessage(KorvuMessageView* message)
{
    return ThePlugin().Messages.OnPluginMessage(message);
}
