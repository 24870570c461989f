// Finding, checking and loading plug-in libraries.
#include <dirent.h>
#include <dlfcn.h>
#include <link.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <vector>

#include "base/crash_handler.h"
#include "base/tag_value.h"
#include "base/vrk_log.h"
#include "base/vrk_log_bin.h"
#include "platform/file_util.h"
#include "plugins/plugin_codes.h"
#include "plugins/plugin_library.h"

namespace VRK::Plugins {

namespace {

constexpr const char* kPluginSuffix = ".so";

bool EndsWith(const std::string& text, const std::string& suffix)
{
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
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
    auto* getVersion = reinterpret_cast<KorvuGetPluginVersionFn>(OwnSymbol(handle, "GetPluginVersion"));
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
        std::unique_lock<std::shared_mutex> guard(m_tableLock);
        library->Id = static_cast<ModuleId>(m_libraries.size() + 1);
        m_libraries.push_back(library);
        LoadedModules[library->Id] = 0;
    }
    AddLibraryRanges(*library);
    const ModuleId module = library->Id;

    // From here on the library stays loaded whatever happens: its code may already be
    // referenced from the table.
    if (auto* onMessage = reinterpret_cast<KorvuOnMessageFn>(OwnSymbol(handle, "OnMessage"))) {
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

    if (auto* getDllInfo = reinterpret_cast<KorvuGetDllInfoFn>(OwnSymbol(handle, "GetDllInfo"))) {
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

    {
        std::unique_lock<std::shared_mutex> guard(m_tableLock);
        if (auto* loadComplete =
                reinterpret_cast<KorvuOnPluginLoadCompleteFn>(OwnSymbol(handle, "OnPluginLoadComplete")))
            LoadCompleteEntries[module] = loadComplete;
        if (auto* logout = reinterpret_cast<KorvuOnApplicaionLogoutFn>(OwnSymbol(handle, "OnApplicaionLogout")))
            LogoutEntries[module] = {logout, static_cast<int>(LogoutEntries.size())};
        if (auto* close = reinterpret_cast<KorvuOnApplicaionCloseFn>(OwnSymbol(handle, "OnApplicaionClose")))
            CloseEntries[module] = {close, static_cast<int>(CloseEntries.size())};
    }

    if (auto* createBar = reinterpret_cast<KorvuCreateDllBarFn>(OwnSymbol(handle, "CreateDllBar"))) {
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
        std::unique_lock<std::shared_mutex> guard(m_tableLock);
        Identities[kHostModule] = host;
    }
    Base::CVRKExceptionHandler::Instance().SetPreDumpCallback(&CPluginHost::PluginFaultReport);
    Util::CVRKLogBin::Instance().SetForwardCallback(&CPluginHost::ForwardLogRecord,
                                                    reinterpret_cast<std::uintptr_t>(this));
    m_forwardsLog = true;

    if (!Platform::IsDirectory(pluginFolder)) {
        Platform::CreateFolderPath(pluginFolder);
        return;
    }
    DIR* folder = ::opendir(pluginFolder.c_str());
    if (folder == nullptr) {
        Util::CVRKLog::Log(("Plugin folder not readable: " + pluginFolder).c_str(), errno,
                           "VRK::Plugins::CPluginHost::LoadPlugins", __LINE__);
        return;
    }
    // By file name compared byte by byte: upper-case letters before lower-case ones.
    std::set<std::string> files;
    while (const dirent* entry = ::readdir(folder)) {
        const std::string name = entry->d_name;
        if (EndsWith(name, kPluginSuffix) && name.size() > std::strlen(kPluginSuffix))
            files.insert(name);
    }
    ::closedir(folder);

    for (const std::string& file : files) {
        {
            std::unique_lock<std::shared_mutex> guard(m_tableLock);
            PluginFiles.emplace(file, std::string());
        }
        const std::uint64_t start = Util::CVRKLog::SteadyTickMs();
        bool loaded = false;
        try {
            loaded = LoadPlugin(pluginFolder, file, kPluginLoadValue);
        } catch (const std::exception& error) {
            // The host's own failure while loading one file: the next file goes on.
            Log("Plugin Load Error: " + file + ": " + error.what());
        }
        Util::CVRKLog::LogElapsedTime(start, (file + " Load Time ").c_str());
        Log("Plugin Filename :" + file + " FilePath : " + pluginFolder + "/, Ignore: False, " +
            (loaded ? "Loaded" : "Not loaded: " + m_notLoaded[file]));
    }

    RegisterCommands();
    std::map<std::uint16_t, CallbackSet> requests;
    {
        std::unique_lock<std::shared_mutex> guard(m_tableLock);
        requests.swap(StartupRequests);
    }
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

}  // namespace VRK::Plugins
