#pragma once
// CPluginLoader: finds the plug-in libraries of a folder, checks each before it is mapped
// (a file only its owner may write, its imports, the widget library it was built against)
// and after (its version), greets it, reads its registration into the registry and numbers
// the commands it brought. It keeps the list of loaded libraries with their code ranges, so
// an address names the plug-in it lies in (the exports' caller, the crash handler's faulting
// frame), and the list of files that did not load with why. A library that passed its
// checks is never unmapped: its code may be referenced from the registry or from a stack.
//
// Thread: loading and registration on the UI thread; GetCallerPluginModule on any thread
// (the library list has a lock of its own); the crash report in signal context (it reads
// fixed tables with no lock).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <shared_mutex>
#include <string>
#include <vector>

#include "plugins/handle_registry.h"
#include "plugins/plugin_file_inventory.h"
#include "plugins/plugin_host_services.h"
#include "plugins/plugin_registry.h"

namespace VRK::Base {
class CTagValueReader;
struct CrashContext;
}  // namespace VRK::Base

namespace VRK::Plugins {

// The five numbers of GetPluginVersion and the check of them; "" when they pass.
struct PluginVersion {
    int Major = 0, ComponentVersion = 0, MfcVersion = 0, MinHostComponentVersion = 0, MinHostMfcVersion = 0;
};
std::string CheckPluginVersion(const PluginVersion& version);

// Set by each export for its duration: the return address into the calling plug-in.
// Thread: the calling plug-in's; the address is kept per thread, so needs no lock.
class CallerScope {
public:
    explicit CallerScope(const void* returnAddress);
    ~CallerScope();
    static const void* Current();

private:
    const void* m_previous;
};

class CPluginLoader {
public:
    using CallbackSet = PluginTables::CallbackSet;

    CPluginLoader(CPluginRegistry& registry, CHandleRegistry& handles, IPluginHostServices& services);
    ~CPluginLoader();
    CPluginLoader(const CPluginLoader&) = delete;
    CPluginLoader& operator=(const CPluginLoader&) = delete;

    // ---- loading (UI thread)
    // Every "*.so" of the folder, by file name (byte order); then commands, shortcuts and
    // the start-up replies. The folder is created when missing (and nothing is loaded).
    void LoadPlugins(const std::string& pluginFolder);
    // One library; false when it was not loaded (the reason is logged and kept).
    bool LoadPlugin(const std::string& folder, const std::string& fileName, int loadValue);
    // file name -> why it was not loaded, for the not-loaded list.
    const std::map<std::string, std::string>& NotLoaded() const { return m_notLoaded; }

    // ---- plug-in files around the loading (UI thread; set before LoadPlugins)
    // The inventory asked which files are ignored, told of staged files moved into place,
    // and shown the not-loaded list; it must outlive the loading. Unset: no file is ignored,
    // nothing is registered or shown.
    void SetFileInventory(IPluginFileInventory& inventory) { m_files = &inventory; }
    // Moves every safe file of the staging folder over the file of the same name in the
    // plug-in folder and registers it; unsafe files stay where they are (logged).
    void MoveStagedPlugins(const std::string& stagingFolder, const std::string& pluginFolder);

    // ---- commands and shortcuts (UI thread)
    // Numbers the plug-ins' menu commands (or the items they added to the host's menus)
    // and gives the frame's keyboard manager their shortcuts.
    void RegisterCommands();
    void UpdateAccelerators();

    // ---- which plug-in an address lies in (any thread)
    // The module holding the address; for null, the plug-in that called the current export
    // (the return address the facade captured), else the host's own module. Returns
    // kNoModule when the address lies in no module the host knows.
    ModuleId GetCallerPluginModule(const void* address) const;
    static constexpr ModuleId kNoModule = 0xFFFFFFFFu;
    // The binary log's handle in greetings (30002).
    HandleId LogBinHandle();

    // ---- the crash handler's side
    // Where "Crash" is written (the application folder); set before any plug-in loads.
    static void SetCrashFilePath(const std::string& path);
    // The pre-dump callback: names the faulting plug-in in "Crash" (signal context).
    static void PluginFaultReport(const VRK::Base::CrashContext* context);

private:
    struct Library;

    void Log(const std::string& text) const;
    bool ReportEntryPointException(const std::string& fileName, const char* entry);
    // Notes the library's mapped segments, here and in the crash handler's table.
    void AddLibraryRanges(Library& library);
    // Names the module's library in the crash handler's table once its identity is known.
    void NameLibrary(ModuleId module, const char* name);

    // ---- registration (plugin_registration.cpp)
    void ProcessDllInfo(const std::uint8_t* bytes, std::size_t length, ModuleId module);
    void OnRegistrationMessage(VRK::Base::CTagValueReader& reader, PluginIdentity& identity, ModuleId module);
    void MergeAccelerators(CPluginRegistry::Shortcuts& shortcuts);
    void SendStartupData(std::uint16_t code, const CallbackSet& callbacks);

    CPluginRegistry& m_registry;
    CHandleRegistry& m_handles;
    IPluginHostServices& m_services;

    IPluginFileInventory* m_files = nullptr;

    // Guards m_libraries (loading adds; any thread finds a caller's module).
    mutable std::shared_mutex m_libraryLock;
    std::vector<Library*> m_libraries;
    std::map<std::string, std::string> m_notLoaded;
    std::map<std::string, int> m_dllOrder;  // "DLLOrder.csv": file name -> its number
    std::string m_componentLibraryName;     // the widget library plug-ins must match
};

}  // namespace VRK::Plugins
