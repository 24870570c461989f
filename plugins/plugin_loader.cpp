/*
 * Brings plug-in libraries into the process, runs their entry points and afterwards tells which
 * plug-in a code address belongs to. LoadPlugins drives the start: staged files are moved in, each
 * file that is not ignored goes through LoadPlugin, and then commands are registered and the
 * start-up requests answered. LoadPlugin checks the file before mapping it and the version before
 * keeping it; from then on the library is never unloaded. Its mapped segments are kept twice: in
 * the library record, under m_libraryLock, for GetCallerPluginModule, and in fixed process-wide
 * arrays that PluginFaultReport can read inside a signal handler.
 */
#include "plugins/plugin_loader.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <iterator>
#include <mutex>
#include <set>
#include <vector>

#include "base/crash_handler.h"
#include "base/log/vrk_log.h"
#include "base/log/vrk_log_bin.h"
#include "base/plugin_api/korvu_plugin_api.h"
#include "base/wire/tag_value.h"
#include "platform/file_util.h"
#include "plugins/elf_reader.h"
#include "plugins/plugin_codes.h"
#include "plugins/plugin_loader_rules.h"

namespace VRK::Plugins {

namespace {

// The return address of the export running on this thread (GetCallerPluginModule): the
// exports are C functions whose only context is the caller's stack, so per thread it is.
thread_local const void* t_callerAddress = nullptr;

// ---- what the crash handler reads in signal context: fixed arrays, no locks, no allocation.
// A range is published by bumping the count after its fields are written; a name is
// published by its flag after its bytes are written.
struct FaultRange {
    // Half-open: End is the first address past the segment. Library is the row in g_faultNames.
    std::uintptr_t Begin = 0, End = 0;
    std::uint32_t Library = 0;
};
struct FaultName {
    // NameLibrary copies at most kPluginNameChars bytes into the zeroed buffer, so the text always
    // ends in a zero.
    char Text[kPluginNameChars + 2] = {};
    std::atomic<bool> Named{false};
};
// Libraries or segments beyond these limits still load and run; they are just not named in a crash
// report.
constexpr int kMaxFaultRanges = 512;
constexpr int kMaxFaultLibraries = 100;
FaultRange g_faultRanges[kMaxFaultRanges];
std::atomic<int> g_faultRangeCount{0};
FaultName g_faultNames[kMaxFaultLibraries];
// A relative name, used until SetCrashFilePath replaces it.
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
        // Segment addresses are relative to the load address: with a load address of
        // 0x7f0000000000, a segment at 0x1000 of size 0x500 covers 0x7f0000001000 up to, not
        // including, 0x7f0000001500. p_memsz also takes in the zero-filled data that is not in the
        // file.
        const ElfW(Phdr)& segment = info->dlpi_phdr[i];
        if (segment.p_type == PT_LOAD)
            ranges->Ranges.emplace_back(info->dlpi_addr + segment.p_vaddr,
                                        info->dlpi_addr + segment.p_vaddr + segment.p_memsz);
    }
    // A non-zero result ends dl_iterate_phdr, so no library after the program is visited.
    return 1;
}

const HostRanges& MainProgramRanges()
{
    // Collected at the first call only; the program's own segments stay in place while it runs.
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
    // Zero lets the iteration go on to the next object. Both address and name must match the link
    // map's entry for the handle.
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

// Runs in signal context, so it uses plain write. The loop carries on after a partial write and
// gives up on an error.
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

constexpr const char* kStagingFolderName = "Plugins";
constexpr const char* kDllOrderFile = "DLLOrder.csv";

// "/opt/app/Plugin/" gives "/opt/app", "/Plugin" gives "/", and a bare "Plugin" gives ".".
// Trailing slashes go first, or the result would be the folder itself.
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

// Tells a folder that could not be opened (ok false) from an empty one (ok true); both return an
// empty set. Names of subfolders are included.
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
    // dladdr names the object that holds the symbol and the link map names the object behind the
    // handle. If they differ, the symbol came from a dependency, and null is returned as if the
    // entry were absent.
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
        // A null pointer is accepted only with length 0; otherwise 0 is returned and nothing is
        // appended.
        if (bytes == nullptr && length != 0)
            return 0;
        const auto* p = static_cast<const std::uint8_t*>(bytes);
        self->Bytes.insert(self->Bytes.end(), p, p + length);
        return 1;
    }
};

}  // namespace

// Returns the first mismatch as text, or an empty string when the plug-in is accepted. The major
// version must be equal; the other four are minimums. Where the plug-in sets the minimum, "Found"
// is the host's number: a host at 4 and a plug-in asking for 5 give "Found:4, Requred:5".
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

// The loader's record of one library it loaded.
struct CPluginLoader::Library {
    ModuleId Id = kHostModule;
    void* Handle = nullptr;
    std::string FileName;
    std::vector<std::pair<std::uintptr_t, std::uintptr_t>> Ranges;  // its mapped segments
    // Stays -1 when the crash handler's table had no free row.
    int FaultSlot = -1;  // its row in the crash handler's table, unique in the process
};

CPluginLoader::CPluginLoader(CPluginRegistry& registry, CHandleRegistry& handles, IPluginHostServices& services)
    : m_registry(registry), m_handles(handles), m_services(services)
{}

// The rows in the crash handler's table are process-wide and outlive this object, which fits
// libraries that stay mapped.
CPluginLoader::~CPluginLoader()
{
    // Libraries stay loaded: their code may still be on a stack or in a table elsewhere.
    for (Library* library : m_libraries)
        delete library;
}

void CPluginLoader::Log(const std::string& text) const { Util::CVRKLog::LogText(text.c_str(), false); }

// Meant for use inside a catch block. It always returns false, so LoadPlugin can return it
// directly as its own result.
bool CPluginLoader::ReportEntryPointException(const std::string& fileName, const char* entry)
{
    Log("Plugin Load Error: " + fileName + ": exception from " + entry);
    Base::VRKStackWalker walker;
    walker.WriteCrashReport();
    return false;
}

// Up to the version check, a refusal leaves its reason in m_notLoaded and nothing mapped. After
// it, a false result means an entry point threw: the library stays mapped and listed, but its
// remaining steps are skipped.
bool CPluginLoader::LoadPlugin(const std::string& folder, const std::string& fileName, int loadValue)
{
    const std::string path = folder + "/" + fileName;
    // A file others could have written is never run as our code.
    std::string unsafe;
    if (!IsSafeFileToRun(path, unsafe)) {
        Log("Plugin Load Error: " + unsafe + ": File: " + fileName);
        m_notLoaded[fileName] = unsafe;
        return false;
    }
    // Reads the file without mapping it as code. This has to come before dlopen, which already
    // runs the library's static initialisers.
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
        // dlerror clears its message when read, so the one result is kept for both the log and
        // m_notLoaded.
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
            // The result is not needed here: the failure text set next leads to the dlclose below.
            ReportEntryPointException(fileName, "GetPluginVersion");
            failure = "GetPluginVersion failed";
        }
    }
    // Closing is possible only at this point, while no record, registry entry or address range
    // refers to the library yet.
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
        // Ids follow the position in the list: the first library gets 1 and sits at index 0.
        // NameLibrary looks up module - 1, so records must not be removed or reordered.
        library->Id = static_cast<ModuleId>(m_libraries.size() + 1);
        m_libraries.push_back(library);
    }
    m_registry.AddLoadedModule(library->Id);
    // Has to come before OnMessage, GetDllInfo and CreateDllBar: when these call back into the
    // host, GetCallerPluginModule finds the plug-in by these ranges.
    AddLibraryRanges(*library);
    const ModuleId module = library->Id;

    // From here on the library stays loaded whatever happens: its code may already be
    // referenced from the table.
    if (auto* onMessage = reinterpret_cast<KorvuOnMessageFn>(OwnSymbol(handle, KORVU_PLUGIN_ENTRY_NAME(OnMessage)))) {
        Base::CTagValueMessage greeting(Base::kTagValueModePlain);
        greeting.Add(Tag::MessageCode, kCodeHostInit);
        greeting.Add(Tag::PluginLogHandle, static_cast<std::uint64_t>(LogBinHandle()));
        greeting.Add(Tag::PluginLoadValue, static_cast<std::int32_t>(loadValue));
        greeting.Add(Tag::UserType, static_cast<std::int32_t>(m_services.UserType()));
        // The view's pointers come from this local reader, so they hold only until OnMessage
        // returns.
        Base::CTagValueReader reader(greeting);
        KorvuMessageView view{reader.GetData(), reader.GetEnd(), reader.GetPosition(), reader.GetCode(), {}};
        try {
            onMessage(&view);
        } catch (...) {
            // Leaving here skips KeepEntryPoints too, so this plug-in's load-complete, logout and
            // close entries are not kept.
            return ReportEntryPointException(fileName, "OnMessage");
        }
    }

    if (auto* getDllInfo = reinterpret_cast<KorvuGetDllInfoFn>(OwnSymbol(handle, KORVU_PLUGIN_ENTRY_NAME(GetDllInfo)))) {
        // The plug-in hands its bytes over through the callback and they are copied into the
        // host's own vector, so neither side frees the other's memory.
        VectorSink buffer;
        KorvuByteSink sink{&buffer, &VectorSink::Append, 0, {}};
        std::uint8_t flag = 0;
        try {
            getDllInfo(&sink, &flag);
        } catch (...) {
            return ReportEntryPointException(fileName, "GetDllInfo");
        }
        // Outside the try block: an exception here is the host's own and is caught per file in
        // LoadPlugins.
        ProcessDllInfo(buffer.Bytes.data(), buffer.Bytes.size(), module);
    }

    // An entry the library does not define is passed as null. This comes before CreateDllBar, so a
    // throw there leaves these three kept.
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

void CPluginLoader::LoadPlugins(const std::string& pluginFolder)
{
    {
        PluginIdentity host;
        std::memcpy(host.Name, "KORVU", 5);
        m_registry.SetIdentity(kHostModule, host);
    }
    // Set before the first library is mapped, so that faults during loading reach
    // PluginFaultReport too.
    Base::CVRKExceptionHandler::Instance().SetPreDumpCallback(&CPluginLoader::PluginFaultReport);

    // The order file and the staging folder lie beside the plug-in folder, not in it.
    const std::string programFolder = ParentFolder(pluginFolder);
    {
        std::ifstream order(Platform::JoinPath(programFolder, kDllOrderFile), std::ios::binary);
        if (order) {
            const std::string text((std::istreambuf_iterator<char>(order)), std::istreambuf_iterator<char>());
            // These numbers only fill m_dllOrder; the load order below comes from the file names
            // alone.
            for (const auto& [name, number] : ParseDllOrder(text))
                m_dllOrder[name] = number;
        }
    }
    // With no plug-in folder yet, an empty one is made and all later steps are skipped, so staged
    // files stay where they are until the next call.
    if (!Platform::IsDirectory(pluginFolder)) {
        Platform::CreateFolderPath(pluginFolder);
        return;
    }
    // Done before the folder is listed, so a staged file is loaded in this same run.
    MoveStagedPlugins(Platform::JoinPath(programFolder, kStagingFolderName), pluginFolder);
    bool listed = false;
    const std::set<std::string> listing = ListFolder(pluginFolder, listed);
    if (!listed) {
        Util::CVRKLog::Log(("Plugin folder not readable: " + pluginFolder).c_str(), errno,
                           "VRK::Plugins::CPluginLoader::LoadPlugins", __LINE__);
        return;
    }
    if (m_componentLibraryName.empty())
        m_componentLibraryName = HostWidgetLibraryName();
    // By file name compared byte by byte: upper-case letters before lower-case ones.
    const std::set<std::string> files = OrderPluginFiles(listing);

    for (const std::string& file : files) {
        m_registry.AddPluginFile(file);
        // Without m_files no file counts as ignored. Only the first 260 bytes of the name are used
        // for the lookup.
        const bool ignore = m_files != nullptr && m_files->IsPluginUpdateIgnored(file.substr(0, 260));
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
        // Indexing m_notLoaded adds an empty reason for a file that failed without recording one,
        // such as after a throwing entry point, so ShowNotLoaded is given that file as well.
        Log("Plugin Filename :" + file + " FilePath : " + pluginFolder + "/, Ignore: " + (ignore ? "True" : "False") +
            (ignore   ? std::string()
             : loaded ? ", Loaded"
                      : ", Not loaded: " + m_notLoaded[file]));
    }
    if (!m_notLoaded.empty() && m_files != nullptr)
        m_files->ShowNotLoaded(m_notLoaded);

    RegisterCommands();
    // Taken after every file has been tried, so requests from all plug-ins are in. The map is
    // ordered, so replies go out by ascending code.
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

// A missing staging folder lists as empty, and nothing is moved. A refused file stays in staging
// and its reason joins those of failed loads; a failed rename is only logged.
void CPluginLoader::MoveStagedPlugins(const std::string& stagingFolder, const std::string& pluginFolder)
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
                               "VRK::Plugins::CPluginLoader::MoveStagedPlugins", __LINE__);
            continue;
        }
        // Registered under its final path, and only once the move has succeeded.
        if (m_files != nullptr)
            m_files->RegisterPluginFile(name, to);
    }
}

// ---- the library list and the crash handler's table

CallerScope::CallerScope(const void* returnAddress) : m_previous(t_callerAddress) { t_callerAddress = returnAddress; }
// Restoring the earlier address instead of clearing it lets scopes nest: when a host export leads
// to plug-in code that calls another export, the outer caller is valid again once the inner scope
// ends.
CallerScope::~CallerScope() { t_callerAddress = m_previous; }
const void* CallerScope::Current() { return t_callerAddress; }

void CPluginLoader::AddLibraryRanges(Library& library)
{
    link_map* map = nullptr;
    if (::dlinfo(library.Handle, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr)
        return;
    // The link map gives the load address and name by which CollectLibrary recognises this
    // handle's object among all those loaded.
    LibraryMatch match{map->l_addr, map->l_name, &library.Ranges};
    ::dl_iterate_phdr(&CollectLibrary, &match);

    std::lock_guard<std::mutex> guard(g_faultWriteLock);
    // The next free entry of g_faultNames, which the crash handler reads in signal context:
    // as process-wide as that array, and guarded by the same lock.
    static int nextSlot = 0;
    // The slot stays -1, and NameLibrary then does nothing for this library.
    if (nextSlot >= kMaxFaultLibraries)
        return;
    library.FaultSlot = nextSlot++;
    for (const auto& [begin, end] : library.Ranges) {
        // Relaxed is enough because only writers change the count and they hold the lock. With a
        // count of 4, a library of three segments fills entries 4 to 6 and leaves the count at 7.
        const int at = g_faultRangeCount.load(std::memory_order_relaxed);
        if (at >= kMaxFaultRanges)
            return;
        g_faultRanges[at] = FaultRange{begin, end, static_cast<std::uint32_t>(library.FaultSlot)};
        // The release store pairs with the acquire load in PluginFaultReport: a reader that sees
        // the new count also sees the finished range.
        g_faultRangeCount.store(at + 1, std::memory_order_release);
    }
}

// An unknown id, the host's id or a library without a slot is ignored. The list lock is released
// before the table lock is taken, so the two are never held together.
void CPluginLoader::NameLibrary(ModuleId module, const char* name)
{
    int faultSlot = -1;
    {
        std::shared_lock<std::shared_mutex> guard(m_libraryLock);
        if (module != kHostModule && module <= m_libraries.size())
            faultSlot = m_libraries[module - 1]->FaultSlot;
    }
    if (faultSlot < 0 || faultSlot >= kMaxFaultLibraries)
        return;
    std::lock_guard<std::mutex> guard(g_faultWriteLock);
    FaultName& entry = g_faultNames[faultSlot];
    // Lowered while the text is rewritten, so that a half-written name is not reported. It goes up
    // again only for a non-empty name.
    entry.Named.store(false, std::memory_order_release);
    std::memset(entry.Text, 0, sizeof entry.Text);
    std::memcpy(entry.Text, name, ::strnlen(name, kPluginNameChars));
    entry.Named.store(entry.Text[0] != 0, std::memory_order_release);
}

// A given address wins over the one held by CallerScope; with neither, the caller is the host.
// Plug-in ranges are searched first, then the program's own. An address in neither, say in the C
// library, gives kNoModule when passed in and kHostModule when it came from the scope.
ModuleId CPluginLoader::GetCallerPluginModule(const void* address) const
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

HandleId CPluginLoader::LogBinHandle()
{
    // Plug-ins get this id in the greeting instead of a pointer to the log object, which is
    // registered as the host's.
    return m_handles.Register(HandleKind::LogBin, &Util::CVRKLogBin::Instance(), kHostModule);
}

void CPluginLoader::SetCrashFilePath(const std::string& path)
{
    std::lock_guard<std::mutex> guard(g_faultWriteLock);
    // A path longer than 4095 bytes is cut, which leaves room for the closing zero.
    const std::size_t n = std::min(path.size(), sizeof g_crashPath - 1);
    std::memcpy(g_crashPath, path.data(), n);
    g_crashPath[n] = 0;
}

// Writes the name of the plug-in in whose code the fault happened. It runs in signal context, so
// it keeps to atomics, fixed arrays and the open, write and close calls. No file is written when
// the fault lies outside every recorded range or the library has no name yet.
void CPluginLoader::PluginFaultReport(const Base::CrashContext* context)
{
    if (context == nullptr || context->context == nullptr)
        return;
    // The instruction pointer at the fault, read from the x86-64 register set. Only this address
    // is tested, so a fault in a system library called by a plug-in is not put down to the
    // plug-in.
    const auto pc = static_cast<std::uintptr_t>(context->context->uc_mcontext.gregs[REG_RIP]);
    const int count = g_faultRangeCount.load(std::memory_order_acquire);
    for (int i = 0; i < count; ++i) {
        const FaultRange& range = g_faultRanges[i];
        if (pc < range.Begin || pc >= range.End)
            continue;
        FaultName& name = g_faultNames[range.Library];
        if (!name.Named.load(std::memory_order_acquire))
            return;
        // Truncation leaves just the latest name in the file.
        const int fd = ::open(g_crashPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0)
            return;
        WriteAll(fd, name.Text, ::strnlen(name.Text, kPluginNameChars));
        WriteAll(fd, "\n", 1);
        ::close(fd);
        return;
    }
}

}  // namespace VRK::Plugins
