// Quotix64R in a program linked as KORVU64R is: the host's loader takes the library from the
// runnable folder, the library binds the host's functions by name and writes to the host's
// logs; the settings functions reach the host's trees on the UI thread only; and the fake
// host's master answers as the host's own master questions do.
#include <dlfcn.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include "app/exports/host_api_world.h"
#include "app/exports/master_exports.h"
#include "base/master/master_index.h"
#include "base/wire/tag_value.h"
#include "base/tags.h"
#include "base/tests/master_fixture.h"
#include "base/text_util.h"
#include "base/log/vrk_log.h"
#include "base/log/vrk_log_bin.h"
#include "fake_host.h"
#include "korvu_version.h"
#include "platform/tests/temp_folder.h"
#include "plugins/elf_reader.h"
#include "plugins/plugin_dispatch.h"
#include "plugins/tests/plugin_host_access.h"
#include "plugins/plugin_host.h"
#include "ui/host_api_table.h"
#include "ui/xml/xml_settings.h"

// The host's own functions, as this program exports them.
extern "C" {
// These are declared by hand with C linkage, so the linker matches them by name alone. If a
// parameter type here drifts from the definition, the program still links and passes the wrong
// arguments.
std::int32_t KorvuSettingsWrite(const char*, std::uint32_t, const char*, std::int32_t, const void*, std::uint32_t);
std::int32_t KorvuSettingsRead(const char*, std::uint32_t, const char*, std::int32_t, KorvuRecordSink*);
}

namespace VRK::Quotix {
namespace {

// The host outlives the test: its plug-in stays loaded and may still call it. Kept where
// the leak check at exit still reaches it.
void KeepForTheProgram(std::unique_ptr<Plugins::CPluginHost> host)
{
    // The vector is allocated and never deleted, so no static destructor takes the hosts apart at
    // exit while their plug-ins are still loaded.
    static auto* kept = new std::vector<std::unique_ptr<Plugins::CPluginHost>>;
    kept->push_back(std::move(host));
}

namespace fs = std::filesystem;

// The host's binary log, recording what reaches it.
class RecordingLogBin final : public Util::CVRKLogBin {
public:
    // The bytes are copied into the entry, so a test can read them after the caller's buffer is
    // gone. The two unnamed arguments are not recorded.
    bool WriteMessage(std::uint32_t length, const void* data, std::int32_t kind, const char*, bool) override
    {
        const auto* p = static_cast<const std::uint8_t*>(data);
        Entries.emplace_back(kind, std::vector<std::uint8_t>(p, p + length));
        return true;
    }
    // Each entry is the kind and the message bytes, in the order of arrival.
    std::vector<std::pair<std::int32_t, std::vector<std::uint8_t>>> Entries;
};

TEST(QuotixInTheHost, LoadsFromTheRunnableFolderBindsTheHostAndWritesToItsLogs)
{
    // This log is declared and installed before the load because the library writes its greeting
    // while LoadPlugin runs. Installed later, it would miss the entry looked for below.
    RecordingLogBin hostLog;
    Util::CVRKLogBin::SetProcessLogBin(&hostLog);
    auto host = std::make_unique<Plugins::CPluginHost>();
    Plugins::SetActivePluginHost(host.get());
    const fs::path library = KORVU_QUOTIX_PLUGIN;
    // The text log belongs to the process and may already hold lines from earlier tests. This
    // length marks where this test's own text starts, and the checks below read only from there
    // on.
    const std::size_t logged = Util::CVRKLog::Instance().PendingText().size();

    ASSERT_TRUE(host->LoadPlugin(library.parent_path().string(), library.filename().string(), 1));
    EXPECT_TRUE(host->NotLoaded().empty());

    // RTLD_NOLOAD loads nothing: it gives a handle only if this very file is already in the
    // process, so a non-null result confirms the loader's work. It still adds a reference, which
    // the dlclose below gives back without unloading the library.
    void* handle = ::dlopen(library.c_str(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(handle, nullptr);
    auto* version = reinterpret_cast<KorvuGetPluginVersionFn>(::dlsym(handle, "GetPluginVersion"));
    ASSERT_NE(version, nullptr);
    int values[5] = {};
    version(&values[0], &values[1], &values[2], &values[3], &values[4]);
    // The five numbers come back through pointers and are compared as one vector, so a failure
    // prints them all. They are written out here and must change together with the library's own.
    EXPECT_EQ(std::vector<int>(values, values + 5), (std::vector<int>{3, 315, 116, 312, 75}));
    // Only the entry points are the library's names.
    EXPECT_EQ(::dlsym(handle, "_ZN3VRK2UI14g_HostApiTableE"), nullptr);
    ::dlclose(handle);

    // The greeting's typed entry reached the host's binary log through the library's binding.
    bool typed = false;
    for (const auto& [kind, bytes] : hostLog.Entries) {
        Base::CTagValueReader reader(bytes.data(), bytes.size());
        // The order of the conditions matters. An entry of another kind is never framed, the code
        // is read only after Frame has succeeded, and once one entry matches the later ones are
        // not parsed.
        typed = typed || (kind == Util::CVRKLogBin::kKindTyped && reader.Frame() &&
                          reader.GetCode() == Util::CVRKLogBin::kCodeTyped);
    }
    EXPECT_TRUE(typed);
    // Its text line reached the host's text log through Log.
    const std::string text = Util::CVRKLog::Instance().PendingText().substr(logged);
    EXPECT_NE(text.find("Quotix: loaded"), std::string::npos) << text;
    EXPECT_EQ(text.find("Host function not found"), std::string::npos) << text;

    Plugins::SetActivePluginHost(nullptr);
    // The process's log must let go of hostLog before the test returns, since hostLog lives on
    // this stack frame and the library stays loaded and can still log.
    Util::CVRKLogBin::SetProcessLogBin(nullptr);
    KeepForTheProgram(std::move(host));  // a loaded plug-in is never unloaded; neither is its host's table
}

TEST(QuotixInTheHost, RegistersItsIdentityCommandsShortcutsAndCodesAndCarriesItsVersion)
{
    auto host = std::make_unique<Plugins::CPluginHost>();
    Plugins::SetActivePluginHost(host.get());
    const fs::path library = KORVU_QUOTIX_PLUGIN;
    ASSERT_TRUE(host->LoadPlugin(library.parent_path().string(), library.filename().string(), 1));
    EXPECT_TRUE(host->NotLoaded().empty());
    host->RegisterCommands();

    // The module id is the host's to give, so it is found by the registered name. Zero stands for
    // "not found" here, and the assertion after the loop stops the test before the tables are
    // indexed with it.
    Plugins::ModuleId module = 0;
    for (const auto& [id, identity] : Plugins::TablesOf(*host).Identities)
        if (std::string(identity.Name) == "Quotix")
            module = id;
    ASSERT_NE(module, 0u);
    EXPECT_EQ(Plugins::TablesOf(*host).Identities[module].IdentityOne, 1);
    EXPECT_EQ(Plugins::TablesOf(*host).Identities[module].IdentityTwo, 1001);
    EXPECT_STREQ(Plugins::TablesOf(*host).Identities[module].Description, "KORV Quotix DLL.");

    const auto& entries = Plugins::TablesOf(*host).MenuCommands[module][u"Quotix"];
    // This has to be an assertion that ends the test: the loop below indexes captions by entry,
    // and a fourth entry would read past the array. The checks after it also rely on the order,
    // with Create Watch at 0, Open Watch at 1 and Derivative Chain at 2.
    ASSERT_EQ(entries.size(), 3u);
    const std::u16string captions[] = {u"Create Watch", u"Open Watch", u"Derivative Chain"};
    for (std::size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(std::u16string(entries[i].Caption), captions[i]);
        EXPECT_EQ(std::u16string(entries[i].MenuName), u"&View");
        EXPECT_NE(entries[i].Callback, 0u) << "every handler resolves to a registered callback";
    }
    // Ctrl+N and F4 are the host's shortcuts now; "Derivative Chain" has none.
    const auto create = Plugins::TablesOf(*host).Accelerators.find(entries[0].CommandId);
    // A missing shortcut must end the test here, because the next lines read through the iterator.
    ASSERT_NE(create, Plugins::TablesOf(*host).Accelerators.end());
    EXPECT_TRUE(create->second.Ctrl != 0 && create->second.Alt == 0 && create->second.Shift == 0);
    // Keys are virtual-key codes: a letter is its upper-case character, so 'N' is 0x4E, while F4
    // below has to be written as the number 0x73.
    EXPECT_EQ(create->second.Key, 'N');
    const auto open = Plugins::TablesOf(*host).Accelerators.find(entries[1].CommandId);
    ASSERT_NE(open, Plugins::TablesOf(*host).Accelerators.end());
    EXPECT_TRUE(open->second.Ctrl == 0 && open->second.Key == 0x73);
    EXPECT_EQ(Plugins::TablesOf(*host).Accelerators.count(entries[2].CommandId), 0u);

    // A size of exactly 1 catches both mistakes: a code nobody registered gives an empty list and
    // 0, and a code registered twice gives 2. Server, broadcast and plug-in codes are kept in
    // separate tables, so a code registered in the wrong one fails too. A further code registered
    // beyond these lists would go unnoticed.
    for (const std::uint16_t code : {9101, 257})
        EXPECT_EQ(Plugins::TablesOf(*host).ServerCallbacks[code].size(), 1u) << code;
    for (const std::uint16_t code : {10, 5158})
        EXPECT_EQ(Plugins::TablesOf(*host).BroadcastCallbacks[code].size(), 1u) << code;
    for (const std::uint16_t code :
         {30019, 30025, 7010, 7011, 32022, 30024, 32033, 32034, 32036, 32056, 30020, 30021, 32076, 32080, 32074, 32024})
        EXPECT_EQ(Plugins::TablesOf(*host).PluginMessageCallbacks[code].size(), 1u) << code;

    // The inventory reads the version the library carries, so updates can be offered.
    Plugins::VersionNote note;
    // The version is read from the file on disk and not from the loaded library. It is compared
    // with the version this test was built with, so a library left from a build of another version
    // fails here.
    ASSERT_TRUE(Plugins::ReadVersionNoteFile(library.string(), note));
    EXPECT_EQ(note.ProductVersion, KORVU_VERSION_TEXT);

    Plugins::SetActivePluginHost(nullptr);
    KeepForTheProgram(std::move(host));  // its plug-in stays loaded
}

TEST(QuotixInTheHost, TheStartupNoticeSetsTheOneSecondTimer)
{
    auto host = std::make_unique<Plugins::CPluginHost>();
    Plugins::SetActivePluginHost(host.get());
    // A copy of its own: a loaded library keeps its start-up done for the process, and a new
    // file is a new load, as a program run is.
    const VRK::Test::CTempFolder folder;
    // With an empty folder path the copy would land in the working directory, under the library's
    // bare file name.
    ASSERT_FALSE(folder.Path().empty());
    const fs::path library = fs::path(folder.Path()) / fs::path(KORVU_QUOTIX_PLUGIN).filename();
    fs::copy_file(KORVU_QUOTIX_PLUGIN, library);
    ASSERT_TRUE(host->LoadPlugin(library.parent_path().string(), library.filename().string(), 1));

    Base::CTagValueMessage startup(Base::kTagValueModePlain);
    startup.Add(Tag::MessageCode, std::uint16_t{30025});
    // The notice goes in through the host and not straight to the library's callback, so the test
    // also covers the host passing code 30025 on to the plug-in that registered for it.
    host->HandlePluginData(startup);

    // The host numbers plug-in timers itself, from its first plug-in timer id on.
    ASSERT_EQ(Plugins::TablesOf(*host).PluginTimers.size(), 1u);
    EXPECT_EQ(Plugins::TablesOf(*host).PluginTimers.begin()->first, Plugins::kFirstPluginTimerId);
    EXPECT_NE(Plugins::TablesOf(*host).PluginTimers.begin()->second, 0u);

    Plugins::SetActivePluginHost(nullptr);
    KeepForTheProgram(std::move(host));  // its plug-in stays loaded
}

TEST(QuotixInTheHost, TheLoadersLineForTheLibraryEndsLoaded)
{
    // The process id keeps test programs running side by side out of each other's folder. The
    // remove_all that follows clears what an earlier run with the same id may have left, since
    // copy_file fails when its target exists.
    const fs::path root = fs::temp_directory_path() / ("quotix_loader_" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "Plugin");
    // The modes of the folder and the file are set outright, so the result does not depend on the
    // umask or on the mode of the built library, which copy_file carries over. Loading needs only
    // read permission, so 0644 is enough for the file.
    fs::permissions(root / "Plugin", fs::perms(0755));
    fs::copy_file(KORVU_QUOTIX_PLUGIN, root / "Plugin" / "Quotix64R.so");
    fs::permissions(root / "Plugin" / "Quotix64R.so", fs::perms(0644));
    auto host = std::make_unique<Plugins::CPluginHost>();
    Plugins::SetActivePluginHost(host.get());
    const std::size_t logged = Util::CVRKLog::Instance().PendingText().size();

    host->LoadPlugins((root / "Plugin").string());

    const std::string text = Util::CVRKLog::Instance().PendingText().substr(logged);
    // The line is matched to the character, including the missing space after "Filename :" and the
    // slash added after the folder. With /tmp as the temporary folder and process id 4321, the
    // path part reads "/tmp/quotix_loader_4321/Plugin/".
    const std::string line =
        "Plugin Filename :Quotix64R.so FilePath : " + (root / "Plugin").string() + "/, Ignore: False, Loaded";
    EXPECT_NE(text.find(line), std::string::npos) << text;
    Plugins::SetActivePluginHost(nullptr);
    // The binary log outlives this test, so its forward callback is cleared and later tests start
    // without one.
    Util::CVRKLogBin::Instance().SetForwardCallback(nullptr, 0);
    KeepForTheProgram(std::move(host));  // its plug-in stays loaded
    // The library is still loaded at this point. Linux keeps the contents of a removed file for as
    // long as it is mapped, so the folder can go.
    fs::remove_all(root);
}

TEST(QuotixInTheHost, TheProductionResolverFindsTheHostsOwnFunctions)
{
    // The same lookup the library makes at its load: the main program's dynamic symbols.
    UI::CHostApiTable table;
    table.BindExports();
    // A null name gives a handle on the main program itself. dlsym sees only the dynamic symbol
    // table, so this program has to be linked with its functions exported, or every lookup below
    // comes back null.
    void* program = ::dlopen(nullptr, RTLD_NOW);
    int found = 0;
    for (const char* name : UI::kHostApiExportNames) {
        void* own = ::dlsym(program, name);
        // M2MDisplay is the one listed name this program must not export. It is left out of the
        // count, and the table has to keep its member null, so code that calls through the table
        // must test that member first.
        if (std::strcmp(name, "M2MDisplay") == 0) {
            EXPECT_EQ(own, nullptr);
            continue;
        }
        EXPECT_NE(own, nullptr) << name;
        found += own != nullptr;
    }
    // The fixed count guards the list itself: a name dropped from it would only make the loop
    // shorter, and nothing else here would fail. Adding or removing an exported name means
    // changing this number as well.
    EXPECT_EQ(found, 57);
    EXPECT_EQ(table.Functions().M2MDisplay, nullptr);
    // Non-null members alone would not show that each one holds its own function. Comparing a few
    // addresses with a direct lookup catches a table whose members were filled in the wrong order.
    EXPECT_EQ(reinterpret_cast<void*>(table.Functions().GetWatch), ::dlsym(program, "GetWatch"));
    EXPECT_EQ(reinterpret_cast<void*>(table.Functions().GetDTEData), ::dlsym(program, "GetDTEData"));
    for (const char* name : UI::kHostApiFunctionNames)
        EXPECT_NE(::dlsym(program, name), nullptr) << name;
    EXPECT_EQ(reinterpret_cast<void*>(table.Functions().KorvuLogBinWriteMessage),
              ::dlsym(program, "KorvuLogBinWriteMessage"));
    ::dlclose(program);
}

void AppendBytes(void* context, const void* record, std::uint32_t size)
{
    // The size is in bytes and no terminator is looked for. The text is appended, so a string used
    // for a second successful read must be cleared first.
    static_cast<std::string*>(context)->append(static_cast<const char*>(record), size);
}

TEST(QuotixInTheHost, SettingsCallsReachTheHostsTreesOnTheirThreadOnly)
{
    UI::CVRKPXMLSettings::ResetTrees();
    // The trees accept calls only from the thread bound here. The worker thread further down is
    // refused because it is a different one.
    UI::CVRKPXMLSettings::BindToCurrentThread();
    // The spelling of the last part belongs to the key. Every call in this test has to use the
    // same path, or it would reach another key.
    const char* path = "PLUGINDLLS\\QuotixGlobalPropery";
    const std::int32_t autoSave = 1;
    // The value goes as raw bytes with its type and size, here 4 bytes for an int32. It is then
    // read back through the host's own class, which shows that the exported function and the class
    // work on the same tree.
    ASSERT_EQ(KorvuSettingsWrite(path, KORVU_SETTINGS_CREATE, "AutoSave", KORVU_SETTINGS_INT32, &autoSave, 4), 1);
    {
        UI::CVRKPXMLSettings registry(false, true);
        ASSERT_TRUE(registry.Open(path));
        std::int32_t read = 0;
        EXPECT_TRUE(registry.Read("AutoSave", read));
        EXPECT_EQ(read, 1);
    }
    {
        // This is the opposite direction: the class writes and the exported function reads. The
        // block ends before the read, so the class's object is already gone by then.
        UI::CVRKPXMLSettings registry(false, false);
        ASSERT_TRUE(registry.Open(path));
        EXPECT_TRUE(registry.Write("Name", "Watch 1"));
    }
    std::string name;
    KorvuRecordSink sink{&name, &AppendBytes};
    EXPECT_EQ(KorvuSettingsRead(path, 0, "Name", KORVU_SETTINGS_TEXT, &sink), 1);
    // Equality also shows that the text arrives without a terminator, because a std::string with a
    // trailing null character would compare as different.
    EXPECT_EQ(name, "Watch 1");
    // The admin tree is another tree.
    EXPECT_EQ(KorvuSettingsRead(path, KORVU_SETTINGS_ADMIN, "Name", KORVU_SETTINGS_TEXT, &sink), 0);

    const std::size_t logged = Util::CVRKLog::Instance().PendingText().size();
    // It starts at -1, a value neither outcome gives, so the 0 checked below can only have come
    // from the call on the worker.
    std::int32_t offThread = -1;
    std::thread worker([&] {
        const std::int32_t zero = 0;
        offThread = KorvuSettingsWrite(path, 0, "AutoSave", KORVU_SETTINGS_INT32, &zero, 4);
    });
    // The join comes before offThread and the log are read, so the worker's write is complete and
    // visible to this thread.
    worker.join();
    EXPECT_EQ(offThread, 0);
    EXPECT_NE(Util::CVRKLog::Instance().PendingText().substr(logged).find("off their thread, refused"),
              std::string::npos);
    UI::CVRKPXMLSettings registry(false, true);
    ASSERT_TRUE(registry.Open(path));
    std::int32_t read = 0;
    EXPECT_TRUE(registry.Read("AutoSave", read));
    // The worker tried to store 0, so a 1 here means the refused call left the tree as it was.
    EXPECT_EQ(read, 1);
    // The trees belong to the process, so what this test stored is dropped before another test
    // reads them.
    UI::CVRKPXMLSettings::ResetTrees();
}

// --- the fake host's master against the host's -----------------------------------------

struct MasterCase {
    // Kind and exchange have no default and are given in every case, while the other texts default
    // to empty so that a case names just what it asks with. Designated initialisers must follow
    // the order of these members, so a new one has to be placed with that in mind.
    int kind;
    const char* exchange;
    const char* type = "";
    const char* symbol = "";
    const char* expiry = "";
    const char* option = "";
    const char* strike = "";
    const char* filter = "";
    const char* securityId = "";
};

struct MasterAnswer {
    std::int32_t result = 0;
    // It stays empty when the answer has no record.
    std::string record;  // exchange|security id of Result
    std::vector<std::string> list;
    std::string securityId;
    bool operator==(const MasterAnswer&) const = default;
};

void AppendText(void* context, const char16_t* text, std::uint32_t length)
{
    // The length counts UTF-16 units, not bytes, and the text is taken by that length without
    // relying on a terminator.
    static_cast<std::vector<std::string>*>(context)->push_back(Util::Utf16ToUtf8(std::u16string(text, length)));
}

void SetText(char16_t* field, const char* text)
{
    const std::u16string wide = Util::Utf8ToUtf16(text);
    // The extra unit copies the terminator: "NSEFO" is 5 units, so 12 bytes are written. The size
    // of the field is not known here, so every text in the cases has to fit its field together
    // with the terminator.
    std::memcpy(field, wide.c_str(), (wide.size() + 1) * sizeof(char16_t));
}

// Both sides are asked through this one function, so they get identical requests and any
// difference in the answers comes from the side that was asked.
template <class Ask>
MasterAnswer AskWith(const MasterCase& c, Ask ask)
{
    KorvuMasterRequest request{};
    request.Kind = c.kind;
    SetText(request.Exchange, c.exchange);
    SetText(request.InstrumentType, c.type);
    SetText(request.Symbol, c.symbol);
    SetText(request.Expiry, c.expiry);
    SetText(request.OptionType, c.option);
    SetText(request.Strike, c.strike);
    SetText(request.Filter, c.filter);
    SetText(request.SecurityId, c.securityId);
    MasterAnswer answer;
    KorvuTextSink sink{&answer.list, &AppendText};
    const std::int32_t limit = 30;
    answer.result = ask(request, &sink, &limit);
    // Each side points Result at a record of its own, so the pointers can never be compared. The
    // exchange and security id are copied out in their place, for example "NSEFO|40002".
    if (request.Result != nullptr) {
        const auto* record = reinterpret_cast<const KORV::MasterRecord*>(request.Result);
        answer.record = std::string(record->Exchange) + "|" + record->SecurityID;
    }
    // This field goes in with the case's text and is read back afterwards, so for a request that
    // does not touch it the answer is simply what was sent.
    answer.securityId = Util::Utf16ToUtf8(request.SecurityId);
    return answer;
}

TEST(QuotixFakeHost, TheFakeMasterAnswersAsTheHostsDoes)
{
    const fs::path folder = fs::temp_directory_path() / ("quotix_fake_master_" + std::to_string(::getpid()));
    fs::create_directories(folder);
    constexpr std::int64_t kNow = 1'765'000'000;  // before both expiries
    // The stamp is one hour before the fixed time. The same value is written into the files and
    // handed to OpenMasterFile below, so the two have to stay equal.
    constexpr std::int64_t kStamp = kNow - 3600;
    std::vector<KORV::MasterRecord> fo, cm;
    // Whatever is not NSEFO falls into the NSECM file, so the fake's records must come from these
    // two exchanges only.
    for (const auto& record : Testing::FakeHost::MakeMasters())
        (std::string(record.Exchange) == "NSEFO" ? fo : cm).push_back(record);
    // Record numbers start at 1 and start again for the second file, so they are a record's place
    // within its own file and not in the fake's whole list.
    std::int32_t slot = 1;
    for (auto& record : fo)
        record.RecordNo = slot++;
    slot = 1;
    for (auto& record : cm)
        record.RecordNo = slot++;
    KORV::Testing::WriteMasterFile(folder / "NSEFO.qrf", kStamp, fo);
    KORV::Testing::WriteMasterFile(folder / "NSECM.qrf", kStamp, cm);
    KORV::MasterStoreMap masters;
    for (const char* segment : {"NSEFO", "NSECM"}) {
        KORV::CVRKMaster* master = masters.GetOrCreate(segment);
        // The clock is fixed so that the answers do not change once the expiries in the cases have
        // passed on the real calendar.
        master->SetClock([] { return kNow; });
        master->SetMasterFolder(folder.string());
        ASSERT_TRUE(master->OpenMasterFile(segment, kStamp));
    }
    Testing::FakeHost fake;
    fake.Exchanges = {"NSEFO", "NSECM"};
    KORV::Exports::HostApiWorld world;
    // The host reads the fake's list at the time of each question, so both sides work from the
    // same exchanges. The reference needs fake to outlive world, which the order of the
    // declarations gives.
    world.UserExchanges = [&] { return fake.Exchanges; };

    auto* fakeAsk = reinterpret_cast<GetMasterRequestFn>(Testing::FakeHost::FunctionNamed("GetMasterRequest"));
    // No expected answers are written down: the host's answer is the expectation. The cases
    // therefore mix plain questions with awkward ones, such as exchanges that have no master
    // (BSEFO, MCX), lower-case "optidx" and "nifty", the option type "XX", and the strike 26000.02
    // next to 26000.
    const MasterCase cases[] = {
        {.kind = 0, .exchange = "NSEFO", .securityId = "40002"},
        {.kind = 0, .exchange = "NSEFO", .securityId = "99999"},
        {.kind = 0, .exchange = "BSEFO", .securityId = "40002"},
        {.kind = 2, .exchange = ""},
        {.kind = 2, .exchange = "", .filter = "FO"},
        {.kind = 3, .exchange = "NSECM"},
        {.kind = 3, .exchange = "MCX"},
        {.kind = 4, .exchange = "NSEFO"},
        {.kind = 4, .exchange = "NSECM"},
        {.kind = 5, .exchange = "NSEFO", .type = "OPTIDX"},
        {.kind = 5, .exchange = "NSEFO", .type = "OPTSTK"},
        {.kind = 6, .exchange = "NSEFO", .type = "optidx"},
        {.kind = 6, .exchange = "NSECM", .type = "EQUITY", .filter = "T"},
        {.kind = 7, .exchange = "NSECM", .type = "EQUITY", .symbol = "TCS"},
        {.kind = 8, .exchange = "NSEFO", .type = "FUTIDX", .symbol = "NIFTY"},
        {.kind = 8, .exchange = "NSEFO", .type = "OPTIDX", .symbol = "nifty"},
        {.kind = 9, .exchange = "NSEFO", .type = "FUTIDX", .symbol = "NIFTY", .expiry = "29JAN2027"},
        {.kind = 9, .exchange = "NSECM", .type = "EQUITY", .symbol = "RELIANCE", .expiry = "EQ"},
        {.kind = 10, .exchange = "NSEFO", .type = "OPTIDX", .symbol = "NIFTY", .expiry = "25DEC2026"},
        {.kind = 11, .exchange = "NSEFO", .type = "OPTIDX", .symbol = "NIFTY", .expiry = "25DEC2026", .option = "PE"},
        {.kind = 11, .exchange = "NSEFO", .type = "OPTIDX", .symbol = "NIFTY", .expiry = "25DEC2026", .option = "XX"},
        {.kind = 12, .exchange = "NSEFO", .type = "OPTIDX", .symbol = "NIFTY", .expiry = "25DEC2026", .option = "CE"},
        {.kind = 12, .exchange = "NSEFO", .type = "OPTIDX", .symbol = "NIFTY", .expiry = "25DEC2026"},
        {.kind = 13,
         .exchange = "NSEFO",
         .type = "OPTIDX",
         .symbol = "NIFTY",
         .expiry = "25DEC2026",
         .option = "PE",
         .strike = "26000"},
        {.kind = 13,
         .exchange = "NSEFO",
         .type = "OPTIDX",
         .symbol = "NIFTY",
         .expiry = "25DEC2026",
         .option = "PE",
         .strike = "26000.02"},
        {.kind = 14,
         .exchange = "NSEFO",
         .type = "OPTIDX",
         .symbol = "NIFTY",
         .expiry = "25DEC2026",
         .option = "CE",
         .strike = "26100"},
        {.kind = 18,
         .exchange = "NSEFO",
         .type = "OPTIDX",
         .symbol = "NIFTY",
         .expiry = "25DEC2026",
         .option = "PE",
         .strike = "25900"},
        {.kind = 18, .exchange = "NSEFO", .type = "FUTIDX", .symbol = "NIFTY"},
    };
    for (const MasterCase& c : cases) {
        const MasterAnswer fromHost =
            AskWith(c, [&](KorvuMasterRequest& request, KorvuTextSink* list, const std::int32_t* limit) {
                return KORV::Exports::ServeMasterRequest(masters, &world, request, list, limit);
            });
        const MasterAnswer fromFake =
            AskWith(c, [&](KorvuMasterRequest& request, KorvuTextSink* list, const std::int32_t* limit) {
                return fakeAsk(&request, list, limit);
            });
        // The parts are compared one by one, with the kind in the message, so a failure names both
        // the case and the part that differs.
        EXPECT_EQ(fromFake.result, fromHost.result) << "kind " << c.kind << " " << c.exchange << " " << c.type;
        EXPECT_EQ(fromFake.record, fromHost.record) << "kind " << c.kind << " " << c.exchange << " " << c.type;
        EXPECT_EQ(fromFake.list, fromHost.list) << "kind " << c.kind << " " << c.exchange << " " << c.type;
        EXPECT_EQ(fromFake.securityId, fromHost.securityId) << "kind " << c.kind;
    }
    fs::remove_all(folder);
}

}  // namespace
}  // namespace VRK::Quotix
