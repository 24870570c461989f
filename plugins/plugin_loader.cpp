// Finding, checking and loading plug-in libraries.
#include <dirent.h>
#include <dlfcn.h>
#include <link.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <iterator>
#include <vector>

#include "base/crash_handler.h"
#include "base/log/vrk_log.h"
#include "base/log/vrk_log_bin.h"
#include "base/wire/tag_value.h"
#include "platform/file_util.h"
#include "plugins/elf_reader.h"
#include "plugins/plugin_codes.h"
#include "plugins/plugin_library.h"
#include "plugins/plugin_loader_rules.h"

namespace VRK::Plugins {

namespace {

constexpr const char* kStagingFolderName = "Plugins";
constexpr const char* kDllOrderFile = "DLLOrder.csv";

std::string ParentFolder(const std::string& folder)
{
    std::string trimmed = folder;
    while (trimmed.size() > 1 && trimmed.back() == '/')
        trimmed.pop_back();
    const std::size_t slash = trimmed.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : trimmed.substr(0, slash);
}

std::set<std::string> ListFolder(const std::string& path, bool& ok)
{
    std::set<std::string> names;
    DIR* folder = ::opendir(path.c_str());
    ok = folder != nullptr;
    if (folder == nullptr)
        return names;
    while (const dirent* entry = ::readdir(folder)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.insert(name);
    }
    ::closedir(folder);
    return names;
}

// The symbol of that name defined by the library itself; dlsym on a library's handle also
// searches what the library depends on, and those names are not the library's entries.
void* OwnSymbol(void* handle, const char* name)
{
    void* symbol = ::dlsym(handle, name);
    if (symbol == nullptr)
        return nullptr;
    Dl_info info{};
    link_map* map = nullptr;
    if (::dladdr(symbol, &info) == 0 || ::dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr)
        return nullptr;
    return info.dli_fname != nullptr && map->l_name != nullptr && std::strcmp(info.dli_fname, map->l_name) == 0
               ? symbol
               : nullptr;
}

struct VectorSink {
    std::vector<std::uint8_t> Bytes;
    static int Append(void* context, const void* bytes, std::uint32_t length)
    {
        auto* self = static_cast<VectorSink*>(context);
        if (bytes == nullptr && length != 0)
            return 0;
        const auto* p = static_cast<const std::uint8_t*>(bytes);
        self->Bytes.insert(self->Bytes.end(), p, p + length);
        return 1;
    }
};

}  // namespace

bool CPluginHost::ReportEntryPointException(const std::string& fileName, const char* entry)
{
    Log("Plugin Load Error: " + fileName + ": exception from " + entry);
    Base::VRKStackWalker walker;
    walker.WriteCrashReport();
    return false;
}

bool CPluginHost::LoadPlugin(const std::string& folder, const std::string& fileName, int loadValue)
{
    const std::string path = folder + "/" + fileName;
    // A file others could have written is never run as our code.
    std::string unsafe;
    if (!IsSafeFileToRun(path, unsafe)) {
        Log("Plugin Load Error: " + unsafe + ": File: " + fileName);
        m_notLoaded[fileName] = unsafe;
        return false;
    }
    ImportScanner scanner;
    if (!scanner.Scan(path)) {
        Log("Plugin Load Error: Corruped dll: File: " + fileName);
        m_notLoaded[fileName] = "Corruped dll";
        return false;
    }
    if (m_componentLibraryName.empty())
        m_componentLibraryName = HostWidgetLibraryName();
    // A second copy of the widget toolkit in one process breaks both; such a library is
    // refused before it is mapped.
    if (const std::string mismatch = CheckWidgetLibrary(scanner.Matching(), m_componentLibraryName); !mismatch.empty()) {
        Log("Plugin Load Error: " + mismatch + ": File: " + fileName);
        m_notLoaded[fileName] = mismatch;
        return false;
    }
    // The library is bound now, so a missing symbol refuses it here instead of ending the
    // program later; its own names stay its own.
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* error = ::dlerror();
        Log("Plugin Error no. :" + std::to_string(errno) + (error != nullptr ? std::string(", ") + error : ""));
        m_notLoaded[fileName] = error != nullptr ? error : "not loaded";
        return false;
    }

    std::string failure;
    auto* getVersion = reinterpret_cast<KorvuGetPluginVersionFn>(OwnSymbol(handle, KORVU_PLUGIN_ENTRY_NAME(GetPluginVersion)));
    if (getVersion == nullptr) {
        failure = "GetPluginVersion not find in dll";
    } else {
        PluginVersion version;
        try {
            getVersion(&version.Major, &version.ComponentVersion, &version.MfcVersion, &version.MinHostComponentVersion,
                       &version.MinHostMfcVersion);
            failure = CheckPluginVersion(version);
        } catch (...) {
            ReportEntryPointException(fileName, "GetPluginVersion");
            failure = "GetPluginVersion failed";
        }
    }
    if (!failure.empty()) {
        Log("Plugin PATH " + fileName + ", Version Error: " + failure);
        m_notLoaded[fileName] = failure;
        ::dlclose(handle);
        return false;
    }

    auto* library = new Library;
    library->Handle = handle;
    library->FileName = fileName;
    {
        std::unique_lock<std::shared_mutex> guard(m_libraryLock);
        library->Id = static_cast<ModuleId>(m_libraries.size() + 1);
        m_libraries.push_back(library);
    }
    m_registry.AddLoadedModule(library->Id);
    AddLibraryRanges(*library);
    const ModuleId module = library->Id;

    // From here on the library stays loaded whatever happens: its code may already be
    // referenced from the table.
    if (auto* onMessage = reinterpret_cast<KorvuOnMessageFn>(OwnSymbol(handle, KORVU_PLUGIN_ENTRY_NAME(OnMessage)))) {
        Base::CTagValueMessage greeting(Base::kTagValueModePlain);
        greeting.Add(Tag::MessageCode, kCodeHostInit);
        greeting.Add(Tag::PluginLogHandle, static_cast<std::uint64_t>(LogBinHandle()));
        greeting.Add(Tag::PluginLoadValue, static_cast<std::int32_t>(loadValue));
        greeting.Add(Tag::UserType, static_cast<std::int32_t>(m_services->UserType()));
        Base::CTagValueReader reader(greeting);
        KorvuMessageView view{reader.GetData(), reader.GetEnd(), reader.GetPosition(), reader.GetCode(), {}};
        try {
            onMessage(&view);
        } catch (...) {
            return ReportEntryPointException(fileName, "OnMessage");
        }
    }

    if (auto* getDllInfo = reinterpret_cast<KorvuGetDllInfoFn>(OwnSymbol(handle, KORVU_PLUGIN_ENTRY_NAME(GetDllInfo)))) {
        VectorSink buffer;
        KorvuByteSink sink{&buffer, &VectorSink::Append, 0, {}};
        std::uint8_t flag = 0;
        try {
            getDllInfo(&sink, &flag);
        } catch (...) {
            return ReportEntryPointException(fileName, "GetDllInfo");
        }
        ProcessDllInfo(buffer.Bytes.data(), buffer.Bytes.size(), module);
    }

    m_registry.KeepEntryPoints(
        module,
        reinterpret_cast<KorvuOnPluginLoadCompleteFn>(OwnSymbol(handle, KORVU_PLUGIN_ENTRY_NAME(OnPluginLoadComplete))),
        reinterpret_cast<KorvuOnApplicaionLogoutFn>(OwnSymbol(handle, KORVU_PLUGIN_ENTRY_NAME(OnApplicaionLogout))),
        reinterpret_cast<KorvuOnApplicaionCloseFn>(OwnSymbol(handle, KORVU_PLUGIN_ENTRY_NAME(OnApplicaionClose))));

    if (auto* createBar = reinterpret_cast<KorvuCreateDllBarFn>(OwnSymbol(handle, KORVU_PLUGIN_ENTRY_NAME(CreateDllBar)))) {
        try {
            createBar();
        } catch (...) {
            return ReportEntryPointException(fileName, "CreateDllBar");
        }
    }
    return true;
}

void CPluginHost::LoadPlugins(const std::string& pluginFolder)
{
    {
        PluginIdentity host;
        std::memcpy(host.Name, "KORVU", 5);
        m_registry.SetIdentity(kHostModule, host);
    }
    Base::CVRKExceptionHandler::Instance().SetPreDumpCallback(&CPluginHost::PluginFaultReport);
    Util::CVRKLogBin::Instance().SetForwardCallback(&CPluginHost::ForwardLogRecord,
                                                    reinterpret_cast<std::uintptr_t>(this));
    m_forwardsLog = true;

    const std::string programFolder = ParentFolder(pluginFolder);
    {
        std::ifstream order(Platform::JoinPath(programFolder, kDllOrderFile), std::ios::binary);
        if (order) {
            const std::string text((std::istreambuf_iterator<char>(order)), std::istreambuf_iterator<char>());
            for (const auto& [name, number] : ParseDllOrder(text))
                m_dllOrder[name] = number;
        }
    }
    if (!Platform::IsDirectory(pluginFolder)) {
        Platform::CreateFolderPath(pluginFolder);
        return;
    }
    MoveStagedPlugins(Platform::JoinPath(programFolder, kStagingFolderName), pluginFolder);
    bool listed = false;
    const std::set<std::string> listing = ListFolder(pluginFolder, listed);
    if (!listed) {
        Util::CVRKLog::Log(("Plugin folder not readable: " + pluginFolder).c_str(), errno,
                           "VRK::Plugins::CPluginHost::LoadPlugins", __LINE__);
        return;
    }
    if (m_componentLibraryName.empty())
        m_componentLibraryName = HostWidgetLibraryName();
    // By file name compared byte by byte: upper-case letters before lower-case ones.
    const std::set<std::string> files = OrderPluginFiles(listing);

    for (const std::string& file : files) {
        m_registry.AddPluginFile(file);
        const bool ignore = IsPluginIgnored && IsPluginIgnored(file.substr(0, 260));
        bool loaded = false;
        if (!ignore) {
            const std::uint64_t start = Util::CVRKLog::SteadyTickMs();
            try {
                loaded = LoadPlugin(pluginFolder, file, kPluginLoadValue);
            } catch (const std::exception& error) {
                // The host's own failure while loading one file: the next file goes on.
                Log("Plugin Load Error: " + file + ": " + error.what());
            }
            Util::CVRKLog::LogElapsedTime(start, (file + " Load Time ").c_str());
        }
        Log("Plugin Filename :" + file + " FilePath : " + pluginFolder + "/, Ignore: " + (ignore ? "True" : "False") +
            (ignore   ? std::string()
             : loaded ? ", Loaded"
                      : ", Not loaded: " + m_notLoaded[file]));
    }
    if (!m_notLoaded.empty() && ShowNotLoaded)
        ShowNotLoaded(m_notLoaded);

    RegisterCommands();
    const std::map<std::uint16_t, CallbackSet> requests = m_registry.TakeStartupRequests();
    try {
        for (const auto& [code, callbacks] : requests)
            SendStartupData(code, callbacks);
    } catch (...) {
        // Start-up reply callbacks have no guard of their own: the first that throws ends the
        // replies, as a failure in the message pump would.
        Base::VRKStackWalker2 walker;
        walker.WriteDumpLog();
        Log("Plugin start-up reply failed: the remaining replies are not sent");
    }
}

void CPluginHost::MoveStagedPlugins(const std::string& stagingFolder, const std::string& pluginFolder)
{
    bool listed = false;
    const std::set<std::string> staged = ListFolder(stagingFolder, listed);
    for (const std::string& name : staged) {
        const std::string from = Platform::JoinPath(stagingFolder, name);
        const std::string to = Platform::JoinPath(pluginFolder, name);
        std::string unsafe;
        if (!IsSafeFileToRun(from, unsafe)) {
            Log("Staged plugin not moved: " + unsafe + ": " + from);
            m_notLoaded[name] = unsafe;
            continue;
        }
        // rename replaces the old file whole: a running copy keeps its mapped file.
        if (std::rename(from.c_str(), to.c_str()) != 0) {
            Util::CVRKLog::Log(("Staged plugin not moved: " + from).c_str(), errno,
                               "VRK::Plugins::CPluginHost::MoveStagedPlugins", __LINE__);
            continue;
        }
        if (RegisterPluginFile)
            RegisterPluginFile(name, to);
    }
}

}  // namespace VRK::Plugins
