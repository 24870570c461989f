// The watch manager over the fake host, offscreen: names, the open-file table, a bar whose
// window fails, the workspace restore with its "~" file cases, recent files, the day's
// cut-off, the close path from every place a watch can sit, and saving (the save-due rule,
// Save-As retries, a write that fails).
#include <gtest/gtest.h>

#include <QApplication>
#include <QFocusEvent>
#include <QMainWindow>

#include <cstdlib>
#include <ctime>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>

#include "base/damaged_files.h"
#include "base/log/vrk_log.h"
#include "base/log/vrk_log_bin.h"
#include "fake_host.h"
#include "quotix/grid/watch_grid.h"
#include "quotix/shell/host_registry.h"
#include "quotix/shell/plugin_load.h"
#include "quotix/shell/watch_grid_hooks.h"
#include "quotix/grid/watch_grid_refresh.h"
#include "quotix/shell/watch_bar.h"
#include "quotix/shell/watch_data_hub.h"
#include "quotix/shell/watch_file_records.h"
#include "quotix/shell/watch_manager.h"
#include "quotix/shell/watch_manager_rules.h"
#include "quotix/shell/watch_profile.h"
#include "quotix/tests/watch_grid_fixture.h"
#include "ui/host_api_table.h"
#include "ui/message_box.h"
#include "ui/tests/test_application.h"

namespace VRK::Quotix {
namespace {

namespace fs = std::filesystem;
using Testing::FakeHost;

// 15 Dec 2026 02:00 IST and 16:00 IST.
constexpr std::int64_t k0200 = 1'797'280'200;
constexpr std::int64_t k1600 = k0200 + 14 * 3600;
constexpr std::int64_t kCutOff = k0200 + 13 * 3600;  // 15:00 IST the same day

void PinZone()
{
    ::setenv("TZ", "Asia/Kolkata", 1);
    ::tzset();
}

// ---- the decisions, without a window ----------------------------------------------------------

TEST(WatchManagerRules, NamesOpenWatchesAndRestores)
{
    const std::set<std::string> open{"New Watch 1", "New Watch 3"};
    EXPECT_EQ(NextNewWatchName([&](const std::string& n) { return open.count(n) != 0; }), "New Watch 2");
    EXPECT_EQ(NextNewWatchName([](const std::string&) { return false; }), "New Watch 1");

    struct OpenCase {
        bool force, open, sameFolder, fileOk;
        OpenWatchAction expected;
    };
    const OpenCase openCases[] = {
        {false, false, false, true, OpenWatchAction::Create},
        {false, false, false, false, OpenWatchAction::OpenFailed},
        {false, true, true, false, OpenWatchAction::BringForward},  // same folder: no file check
        {false, true, false, true, OpenWatchAction::AlreadyCreated},
        {false, true, false, false, OpenWatchAction::OpenFailed},  // the file check comes first
        {true, true, false, false, OpenWatchAction::BringForward},
        {true, false, false, true, OpenWatchAction::Create},
        {true, false, false, false, OpenWatchAction::OpenFailed},
    };
    for (const OpenCase& c : openCases)
        EXPECT_EQ(DecideOpenWatch(c.force, c.open, c.sameFolder, [&] { return c.fileOk; }), c.expected)
            << c.force << c.open << c.sameFolder << c.fileOk;

    struct RestoreCase {
        const char* name;
        bool file, temporary, whole;
        RestoreAction expected;
        // The files asked about, in order: f the watch file, t the "~" file, w it read whole.
        const char* asked;
    };
    const RestoreCase restoreCases[] = {
        {"W", true, true, true, RestoreAction::Create, "f"},
        {"W", false, true, true, RestoreAction::MoveTemporary, "ftw"},
        {"W", false, true, false, RestoreAction::KeepTemporary, "ftw"},
        {"W", false, false, false, RestoreAction::Nothing, "ft"},
        {"a/b", true, true, true, RestoreAction::BadName, ""},
        {"..", true, true, true, RestoreAction::BadName, ""},
        {"", true, true, true, RestoreAction::BadName, ""},
    };
    // The files' answers a case gives, and which questions were asked.
    struct CaseFiles final : IRestoreFiles {
        explicit CaseFiles(const RestoreCase& c) : answers(c) {}
        bool WatchFileOpens() override { return Asked('f', answers.file); }
        bool TemporaryOpens() override { return Asked('t', answers.temporary); }
        bool TemporaryWhole() override { return Asked('w', answers.whole); }
        bool Asked(char question, bool answer)
        {
            asked.push_back(question);
            return answer;
        }
        const RestoreCase& answers;
        std::string asked;
    };
    for (const RestoreCase& c : restoreCases) {
        CaseFiles files(c);
        EXPECT_EQ(DecideRestore(c.name, files), c.expected) << c.name << c.file << c.temporary << c.whole;
        // Each file only when the decision needs it: a bad name touches none.
        EXPECT_EQ(files.asked, c.asked) << c.name << c.file << c.temporary << c.whole;
    }
}

TEST(WatchManagerRules, SaveAsOpensWhereTheUserWentElseTheWatchFolderElseTheSavedFolder)
{
    struct Case {
        const char *before, *watch, *expected;
    };
    const Case cases[] = {
        {"", "", "/app/Data/Profile/Watch"},
        {"", "/w", "/w"},
        {"/x", "/w", "/x"},
        {"/x", "", "/x"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SaveAsStartFolder(c.before, c.watch, "/app/Data/Profile/Watch"), c.expected)
            << c.before << "|" << c.watch;
}

TEST(WatchManagerRules, TheCutOffIsThreeInTheAfternoonOfTheLocalDay)
{
    PinZone();
    // Before 05:30 IST the UTC date is still yesterday's; the local day holds.
    EXPECT_EQ(DayCutOffTime(k0200), kCutOff);
    EXPECT_EQ(DayCutOffTime(k1600), kCutOff);
}

TEST(WatchManagerRules, RecentFilesReadStopAtAGapSkipEmptyAndSaveInPathOrder)
{
    std::map<std::string, std::string> values{{"1", "/w/b.qrf"}, {"2", "/w/a.qrf"}, {"4", "/w/d.qrf"}};
    auto read = [&](const std::string& name, std::string& value) {
        const auto found = values.find(name);
        if (found == values.end())
            return false;
        value = found->second;
        return true;
    };
    EXPECT_EQ(ReadRecentFiles(read), (std::map<std::string, int>{{"/w/a.qrf", 2}, {"/w/b.qrf", 1}}));
    values = {{"1", "/w/b.qrf"}, {"2", ""}, {"3", "/w/c.qrf"}};
    EXPECT_EQ(ReadRecentFiles(read), (std::map<std::string, int>{{"/w/b.qrf", 1}, {"/w/c.qrf", 3}}));

    const auto saved = RecentFileValues({{"/w/c.qrf", 7}, {"/w/a.qrf", 0}, {"/w/b.qrf", 3}});
    const std::vector<std::pair<std::string, std::string>> expected{
        {"1", "/w/a.qrf"}, {"2", "/w/b.qrf"}, {"3", "/w/c.qrf"}};
    EXPECT_EQ(saved, expected);
}

TEST(WatchManagerRules, RecentFileMenuTextShortensALongFolder)
{
    std::string title;
    EXPECT_EQ(FormatRecentFileName("C:\\Data\\Watch\\Banks.qrf", 3, &title), "&QuotixList\\&3 Banks  C:/Data/Watch");
    EXPECT_EQ(title, "Banks");
    const std::string text = FormatRecentFileName(
        "/home/dealer/very/long/folder/names/that/go/on/and/on/Watch/Banks.qrf", 1);
    EXPECT_LE(text.size(), 64u);
    EXPECT_NE(text.find("/../"), std::string::npos);
    EXPECT_EQ(text.substr(text.size() - 5), "Watch");
}

TEST(WatchManagerRules, ASaveIsDueOnAChangeASortOrAColumnChange)
{
    for (int bits = 0; bits < 8; ++bits)
        EXPECT_EQ(SaveDue(bits & 1, bits & 2, bits & 4), bits != 0) << bits;
    EXPECT_EQ(DecidePlacement(LayoutAnswer::NotLoaded, true), BarPlacement::Wait);
    EXPECT_EQ(DecidePlacement(LayoutAnswer::Lacks, false), BarPlacement::MakeTabbed);
    EXPECT_EQ(DecidePlacement(LayoutAnswer::Shows, true), BarPlacement::Show);
    EXPECT_EQ(DecidePlacement(LayoutAnswer::Hides, true), BarPlacement::MakeTabbed);
    EXPECT_EQ(DecidePlacement(LayoutAnswer::Hides, false), BarPlacement::Leave);
    EXPECT_EQ(DecideAfterLayout(LayoutAnswer::Lacks), BarPlacement::MakeTabbed);
    EXPECT_EQ(DecideAfterLayout(LayoutAnswer::Shows), BarPlacement::Leave);
}

// ---- the manager with its windows -----------------------------------------------------------------

class FakeDocking final : public IWatchDocking {
public:
    LayoutAnswer Answer = LayoutAnswer::Lacks;
    std::vector<KorvuHandleId> Registered;
    std::set<KorvuHandleId> Tabbed;
    std::vector<std::u16string> Titles;
    LayoutAnswer RegisterBar(KorvuHandleId window) override
    {
        Registered.push_back(window);
        return Answer;
    }
    bool MakeTabbedDocument(KorvuHandleId window) override
    {
        Tabbed.insert(window);
        return true;
    }
    bool SetTabTitle(KorvuHandleId window, const std::u16string& title) override
    {
        Titles.push_back(title);
        return Tabbed.count(window) != 0;
    }
    bool IsTabbedDocument(KorvuHandleId window) override { return Tabbed.count(window) != 0; }
};

// The application folder ($KORVU_HOME) for one test.
class ScopedHome {
public:
    explicit ScopedHome(const fs::path& home)
    {
        const char* old = std::getenv("KORVU_HOME");
        m_old = old != nullptr ? old : "";
        ::setenv("KORVU_HOME", home.c_str(), 1);
    }
    ~ScopedHome()
    {
        if (m_old.empty())
            ::unsetenv("KORVU_HOME");
        else
            ::setenv("KORVU_HOME", m_old.c_str(), 1);
    }
    ScopedHome(const ScopedHome&) = delete;
    ScopedHome& operator=(const ScopedHome&) = delete;

private:
    std::string m_old;
};

// Answers the save dialog from a script: a path, or "" for Cancel.
class ScriptedChooser final : public IWatchSaveChooser {
public:
    std::deque<std::string> Paths;
    std::vector<std::string> Offered;
    std::vector<std::string> Folders;  // where each dialog opened
    bool ChooseSavePath(QWidget*, const std::string& folder, const std::string& previous, std::string& path) override
    {
        Folders.push_back(folder);
        Offered.push_back(previous);
        if (Paths.empty() || Paths.front().empty()) {
            if (!Paths.empty())
                Paths.pop_front();
            return false;
        }
        path = Paths.front();
        Paths.pop_front();
        return true;
    }
};

// The typed entries of the binary log, as their bytes.
class RecordingLogBin final : public Util::CVRKLogBin {
public:
    std::vector<std::string> Entries;
    bool WriteMessage(std::uint32_t length, const void* data, std::int32_t, const char*, bool) override
    {
        Entries.emplace_back(static_cast<const char*>(data), length);
        return true;
    }
    std::size_t Count(const std::string& text) const
    {
        return static_cast<std::size_t>(std::count_if(Entries.begin(), Entries.end(), [&](const std::string& entry) {
            return entry.find(text) != std::string::npos;
        }));
    }
};

class WatchManagerTest : public ::testing::Test, protected Testing::WatchGridHost {
protected:
    WatchManagerTest()
    {
        PinZone();
        // The host's logs and registry with the binding, as the plug-in binds at load.
        BindHost(table, host.Resolver());
        InstallHostRegistry(table);
        Util::CVRKLogBin::SetProcessLogBin(&logBin);
        host.Now = k1600;
        folder = fs::temp_directory_path() / ("watch_manager_" + std::to_string(::getpid()) + "_" +
                                              ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        fs::create_directories(folder);
        hub.SetBackupPurgePending(false);
        WatchManagerServices services;
        services.Host = &table;
        services.Hub = &hub;
        services.Docking = &docking;
        services.SaveChooser = &chooser;
        services.Windows = &windows;
        services.Clock = [this] {
            if (onClock)
                onClock();
            return clock;
        };
        manager = std::make_unique<CWatchManager>(std::move(services));
    }
    ~WatchManagerTest() override
    {
        manager.reset();
        Util::CVRKLog::SetForwardHook(nullptr);
        Util::CVRKLogBin::SetProcessLogBin(nullptr);
        // The host's damaged-file sink reports through this test's table, which goes now.
        Base::SetDamagedFileSink(nullptr);
        UI::CVRKPRegistrySP::SetRuntimeClass(&UI::CVRKPRegistrySP::MakeXMLSettings);
        std::error_code error;
        fs::remove_all(folder, error);
    }

    std::size_t Logged(const std::string& text) const
    {
        return static_cast<std::size_t>(std::count_if(host.LogLines.begin(), host.LogLines.end(), [&](const auto& l) {
            return l.find(text) != std::string::npos;
        }));
    }
    std::function<bool(const CWatchNameCheck&, std::u16string&)> askName;
    std::vector<std::string> BoxTexts() const
    {
        std::vector<std::string> texts;
        for (const UI::MessageBoxRequest& request : box.Shown())
            texts.push_back(request.text);
        return texts;
    }
    // A watch file of one settings record, written the way a save writes it.
    void MakeWatchFile(const std::string& name)
    {
        CWatchProfile profile(hub, [this] { return clock; });
        profile.SetBackupFolder((folder / "backup").string());
        ASSERT_TRUE(profile.Open(name, folder.string(), true));
        ASSERT_TRUE(profile.Backup());
        Base::CTagValueMessage settings(Base::kTagValueModePlain);
        ASSERT_TRUE(BuildSettingsRecord(settings, WatchSettings{}));
        ASSERT_TRUE(profile.WriteRecord(settings));
        ASSERT_TRUE(profile.ReOpen());
    }
    void SaveProfileEntry(const std::string& key, const std::string& name, const std::string& path)
    {
        CHostRegistry registry(table, false, false);
        ASSERT_TRUE(registry.CreateKey("PLUGINDLLS\\Quotix\\Profile\\" + key));
        registry.Write("WatchName", std::string_view(name));
        registry.Write("WatchFilePath", std::string_view(path));
    }
    void Restore(const std::string& key) { manager->RestoreWatches("PLUGINDLLS\\Quotix\\Profile\\" + key + "\\"); }

    // The test's own main window, bar windows that fail or come without their grid as a test
    // asks, and the "Watch Name" answers a test scripts (none: Cancel).
    struct TestWindows final : IWatchWindows {
        explicit TestWindows(WatchManagerTest& t) : test(t) {}
        QWidget* MainWindow() override { return &test.window; }
        int CreateBarWindow(CWatchBar& bar, std::int32_t id) override
        {
            if (test.failWindows)
                return -1;
            if (!test.gridFails)
                return bar.Create(id);
            // Without the options it reads the grid is not made; the window is, and is taken
            // as made, so a bar without a grid reaches the maps.
            auto& own = const_cast<WatchManagerServices&>(test.manager->Services());
            CWatchDataHub* const kept = std::exchange(own.Hub, nullptr);
            bar.Create(id);
            own.Hub = kept;
            return 0;
        }
        bool AskWatchName(const CWatchNameCheck& check, const std::u16string&, std::u16string& chosen) override
        {
            return test.askName ? test.askName(check, chosen) : false;
        }
        WatchManagerTest& test;
    };

    RecordingLogBin logBin;
    FakeDocking docking;
    ScriptedChooser chooser;
    QMainWindow window;
    TestWindows windows{*this};
    std::int64_t clock = k1600;
    std::function<void()> onClock;  // each reading of the clock
    bool failWindows = false;
    bool gridFails = false;
    fs::path folder;
    std::unique_ptr<CWatchManager> manager;
};

TEST_F(WatchManagerTest, NewWatchTakesTheFirstFreeNumberAndBecomesCurrentAsATab)
{
    ASSERT_NE(manager->CreateWatchBar("New Watch 1", "", true), nullptr);
    ASSERT_NE(manager->CreateWatchBar("New Watch 3", "", true), nullptr);
    CWatchBar* bar = manager->NewWatchBar();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->Name(), "New Watch 2");
    EXPECT_EQ(manager->CurrentBar(), bar);
    EXPECT_EQ(bar->property("controlId").toInt(), bar->BarId());
    EXPECT_EQ(manager->FindBarId(bar), bar->BarId());
    EXPECT_TRUE(manager->ContainsBar(bar));
    // Never saved: no file, no profile; the grid holds one empty row; a tab, since no
    // layout holds it.
    EXPECT_FALSE(bar->HasProfile());
    ASSERT_NE(bar->Grid(), nullptr);
    EXPECT_EQ(bar->Grid()->GetRowCount(), 1);
    EXPECT_TRUE(bar->Grid()->Rows().IsModified());
    EXPECT_EQ(docking.Tabbed.count(bar->WindowId()), 1u);
    EXPECT_EQ(manager->Grids().size(), 3u);
}

TEST_F(WatchManagerTest, TheHostsDockingCallsPlaceAndTitleTheBar)
{
    CHostWatchDocking hostDocking(table);
    const_cast<WatchManagerServices&>(manager->Services()).Docking = &hostDocking;
    host.LayoutAnswer = KORVU_LAYOUT_NOT_LOADED;
    CWatchBar* waiting = manager->NewWatchBar();
    EXPECT_EQ(host.DockedBars, std::vector<KorvuHandleId>{waiting->WindowId()});
    EXPECT_TRUE(host.TabbedBars.empty()) << "placed once the layout has loaded";
    host.LayoutAnswer = KORVU_LAYOUT_LACKS_BAR;
    manager->OnLayoutLoaded();
    EXPECT_TRUE(manager->IsTabbed(*waiting));
    EXPECT_TRUE(hostDocking.SetTabTitle(waiting->WindowId(), u"Mine"));
    EXPECT_EQ(host.TabTitles[waiting->WindowId()], u"Mine");
    host.LayoutAnswer = KORVU_LAYOUT_SHOWS_BAR;
    CWatchBar* shown = manager->NewWatchBar();
    EXPECT_FALSE(manager->IsTabbed(*shown));
    EXPECT_TRUE(shown->isVisible());
    const_cast<WatchManagerServices&>(manager->Services()).Docking = &docking;
}

TEST_F(WatchManagerTest, ABarWhoseWindowFailsIsGoneWithItsId)
{
    failWindows = true;
    EXPECT_EQ(manager->CreateWatchBar("Broken", "", true), nullptr);
    EXPECT_TRUE(manager->WatchesById().empty());
    EXPECT_TRUE(manager->WatchesByName().empty());
    EXPECT_EQ(manager->CurrentBar(), nullptr);
    EXPECT_EQ(host.FreeBarIds.size(), 1u) << "the id went back to the host";
    EXPECT_EQ(Logged("the window of watch Broken could not be made"), 1u);
    EXPECT_EQ(manager->CreateWatchBar("", "", true), nullptr);

    // The derivative chain likewise, and the watch that was current stays current.
    failWindows = false;
    CWatchBar* current = manager->NewWatchBar();
    ASSERT_NE(current, nullptr);
    failWindows = true;
    const std::int32_t chainId = table.GetPluginBarID(u"Quotix", u"DerivativeChain");
    EXPECT_EQ(manager->DerivativeChainWatch(chainId), nullptr);
    EXPECT_EQ(manager->ChainBar(), nullptr);
    EXPECT_EQ(manager->CurrentBar(), current);
    EXPECT_EQ(manager->CurrentWatch(), current);
    EXPECT_EQ(host.FreeBarIds.count(chainId), 1u);
    EXPECT_EQ(manager->WatchesById().size(), 1u);
}

TEST_F(WatchManagerTest, OpenWatchFocusesRefusesOrMakesByItsTable)
{
    MakeWatchFile("Banks");
    const std::string here = folder.string();
    fs::create_directories(folder / "other");
    MakeWatchFile("Lonely");
    fs::copy_file(folder / "Banks.qrf", folder / "other" / "Banks.qrf");

    manager->OpenWatch("Banks", here, false);
    ASSERT_EQ(manager->WatchesByName().count("Banks"), 1u);
    CWatchBar* banks = manager->WatchesByName().at("Banks");
    EXPECT_TRUE(banks->HasProfile());

    manager->OpenWatch("Banks", here, false);  // the same folder: brought forward
    manager->OpenWatch("Banks", (folder / "other").string(), false);
    manager->OpenWatch("Missing", here, false);
    manager->OpenWatch("Banks", (folder / "other").string(), true);  // forced: the open one comes forward
    EXPECT_EQ(BoxTexts(), (std::vector<std::string>{"Watch Already Created", "Watch Open Failed"}));
    EXPECT_EQ(manager->WatchesByName().size(), 1u);
    EXPECT_EQ(manager->WatchesByName().at("Banks"), banks);
}

TEST_F(WatchManagerTest, RestoreTakesTheFileOrAWholeTemporaryAndLeavesTheRest)
{
    const std::string here = folder.string();
    MakeWatchFile("Kept");
    MakeWatchFile("Moved");
    fs::rename(folder / "Moved.qrf", folder / "~Moved.qrf");
    {
        std::ofstream cut(folder / "~Cut.qrf", std::ios::binary);
        cut << "#\x01\x02";
    }
    SaveProfileEntry("Kept", "Kept", here);
    SaveProfileEntry("Moved", "Moved", here);
    SaveProfileEntry("Cut", "Cut", here);
    SaveProfileEntry("Gone", "Gone", here);
    SaveProfileEntry("Sly", "../Sly", here);

    for (const char* key : {"Kept", "Moved", "Cut", "Gone", "Sly"})
        Restore(key);

    EXPECT_EQ(manager->WatchNames(), (std::vector<std::string>{"Kept", "Moved"}));
    // Restored bars wait for 30025 to fill their grids.
    EXPECT_EQ(manager->WatchesByName().at("Kept")->Grid()->GetRowCount(), 0);
    EXPECT_TRUE(fs::exists(folder / "Moved.qrf"));
    EXPECT_FALSE(fs::exists(folder / "~Moved.qrf"));
    EXPECT_EQ(logBin.Count("Watch Rename Success : "), 1u);
    EXPECT_TRUE(fs::exists(folder / "~Cut.qrf")) << "a save cut short stays where it is";
    EXPECT_FALSE(fs::exists(folder / "Cut.qrf"));
    EXPECT_EQ(logBin.Count("Watch Rename Failed : "), 1u);
    EXPECT_EQ(Logged("the saved watch Gone has no file"), 1u);
    EXPECT_EQ(Logged("not a plain file name was not restored: \"../Sly\""), 1u);
    EXPECT_FALSE(fs::exists(folder.parent_path() / "Sly.qrf"));
}

TEST_F(WatchManagerTest, RestoredBarsTakeTheirPlaceOnceTheLayoutHasLoaded)
{
    MakeWatchFile("Kept");
    MakeWatchFile("Placed");
    SaveProfileEntry("Kept", "Kept", folder.string());
    SaveProfileEntry("Placed", "Placed", folder.string());
    docking.Answer = LayoutAnswer::NotLoaded;
    Restore("Kept");
    Restore("Placed");
    EXPECT_TRUE(docking.Tabbed.empty());

    // The layout holds "Placed" (the host shows it); "Kept" it lacks: a tab.
    const KorvuHandleId placed = manager->WatchesByName().at("Placed")->WindowId();
    docking.Registered.clear();
    // Only the answer for "Placed" differs.
    class Split final : public IWatchDocking {
    public:
        Split(FakeDocking& inner, KorvuHandleId shown) : m_inner(inner), m_shown(shown) {}
        LayoutAnswer RegisterBar(KorvuHandleId w) override
        {
            m_inner.RegisterBar(w);
            return w == m_shown ? LayoutAnswer::Shows : LayoutAnswer::Lacks;
        }
        bool MakeTabbedDocument(KorvuHandleId w) override { return m_inner.MakeTabbedDocument(w); }
        bool SetTabTitle(KorvuHandleId w, const std::u16string& t) override { return m_inner.SetTabTitle(w, t); }
        bool IsTabbedDocument(KorvuHandleId w) override { return m_inner.IsTabbedDocument(w); }

    private:
        FakeDocking& m_inner;
        KorvuHandleId m_shown;
    } split(docking, placed);
    const_cast<WatchManagerServices&>(manager->Services()).Docking = &split;
    manager->OnLayoutLoaded();
    EXPECT_EQ(docking.Registered.size(), 2u);
    EXPECT_EQ(docking.Tabbed, (std::set<KorvuHandleId>{manager->WatchesByName().at("Kept")->WindowId()}));
    manager->OnLayoutLoaded();  // nothing waits any more
    EXPECT_EQ(docking.Registered.size(), 2u);
    const_cast<WatchManagerServices&>(manager->Services()).Docking = &docking;
}

TEST_F(WatchManagerTest, CheckRollOversComputesTheCutOffOnceAndFillsOnlyEmptyGrids)
{
    MakeWatchFile("Kept");
    SaveProfileEntry("Kept", "Kept", folder.string());
    Restore("Kept");
    CWatchGrid* grid = manager->WatchesByName().at("Kept")->Grid();
    ASSERT_EQ(grid->GetRowCount(), 0);
    clock = k0200;
    manager->CheckRollOvers();
    EXPECT_EQ(manager->DayCutOff(), kCutOff);
    EXPECT_EQ(grid->GetRowCount(), 1) << "a file without rows gives one empty row";

    EXPECT_FALSE(grid->Rows().IsModified()) << "nothing rolled over";
    grid->Rows().AddBlankRow();
    clock = k1600 + 86400;
    manager->CheckRollOvers();
    EXPECT_EQ(manager->DayCutOff(), kCutOff);
    EXPECT_EQ(grid->GetRowCount(), 2);
}

TEST_F(WatchManagerTest, TheRowsOfTheFileGoInWhileTheGridIsLoadingAndNotRepainting)
{
    {
        CWatchProfile profile(hub, [this] { return clock; });
        profile.SetBackupFolder((folder / "backup").string());
        ASSERT_TRUE(profile.Open("Rows", folder.string(), true));
        ASSERT_TRUE(profile.Backup());
        Base::CTagValueMessage message(Base::kTagValueModePlain);
        ASSERT_TRUE(BuildSettingsRecord(message, WatchSettings{}));
        ASSERT_TRUE(profile.WriteRecord(message));
        WatchRow row;
        row.SetMaster(&host.Masters.front());
        row.Key = row.MasterKey;
        ASSERT_TRUE(profile.WriteRow(message, row, kCodeWatchRow));
        ASSERT_TRUE(profile.ReOpen());
    }
    SaveProfileEntry("Rows", "Rows", folder.string());
    Restore("Rows");
    CWatchGrid* grid = manager->WatchesByName().at("Rows")->Grid();
    ASSERT_EQ(grid->GetRowCount(), 0);
    ASSERT_NE(manager->WatchesByName().at("Rows")->Profile(), nullptr);
    ASSERT_EQ(manager->WatchesByName().at("Rows")->Profile()->RowList.size(), 1u);
    // A row going in reads the clock: the state then is the fill's.
    std::set<std::pair<bool, bool>> seen;  // loading, updates enabled
    onClock = [&] { seen.emplace(grid->Rows().IsLoading(), grid->updatesEnabled()); };
    manager->CheckRollOvers();
    onClock = nullptr;
    EXPECT_EQ(grid->GetRowCount(), 1);
    EXPECT_EQ(seen.count({true, false}), 1u);
    EXPECT_EQ(seen.count({true, true}) + seen.count({false, false}), 0u);
    EXPECT_FALSE(grid->Rows().IsLoading());
    EXPECT_TRUE(grid->updatesEnabled());
}

TEST_F(WatchManagerTest, RecentFilesAndGlobalOptionsGoToTheirSections)
{
    {
        CHostRegistry registry(table, false, false);
        ASSERT_TRUE(registry.CreateKey("PLUGINDLLS\\Quotix\\RecentFiles"));
        registry.Write("1", std::string_view("/w/b.qrf"));
        registry.Write("2", std::string_view("/w/a.qrf"));
        registry.Write("4", std::string_view("/w/d.qrf"));
        ASSERT_TRUE(registry.CreateKey("PLUGINDLLS\\DerivativeChain\\Profile"));
        registry.Write("DerivativeChain", UI::SettingsRect{10, 20, 310, 220});
    }
    manager->LoadRecentFiles();
    EXPECT_EQ(manager->RecentWatchFiles(), (std::map<std::string, int>{{"/w/a.qrf", 2}, {"/w/b.qrf", 1}}));
    EXPECT_EQ(manager->ChainRect().Left, 10);
    EXPECT_EQ(manager->ChainRect().Bottom, 220);

    manager->SetRecentWatchFile("/w/0.qrf", 0);
    hub.Options().MultipleAllow = true;
    hub.Options().SetInsertBefore(false);
    manager->SaveGlobalSettings();
    CHostRegistry registry(table, false, true);
    ASSERT_TRUE(registry.Open("PLUGINDLLS\\Quotix\\RecentFiles"));
    std::string value;
    for (const auto& [name, path] : std::vector<std::pair<const char*, const char*>>{
             {"1", "/w/0.qrf"}, {"2", "/w/a.qrf"}, {"3", "/w/b.qrf"}}) {
        ASSERT_TRUE(registry.Read(name, value));
        EXPECT_EQ(value, path);
    }
    EXPECT_FALSE(registry.Read("4", value));
    ASSERT_TRUE(registry.Open("PLUGINDLLS\\Quotix\\GlobalPropery"));
    std::int32_t number = -1;
    ASSERT_TRUE(registry.Read("MultipleAllow", number));
    EXPECT_EQ(number, 1);
    ASSERT_TRUE(registry.Read("GlobalInsertBefore", number));
    EXPECT_EQ(number, 0);
}

// Where a watch sits when it is closed, and what the user answers.
enum class Place { Docked, Floating, Tabbed };
// Yes with a file chosen, Yes and then Cancel in the save dialog; a bar without a grid is
// asked nothing.
enum class Answer { Cancel, No, Yes, YesNoFile, NotAsked };

TEST_F(WatchManagerTest, EveryCloseRunsOnePathThatCancelStops)
{
    int made = 0;
    for (const bool withGrid : {true, false}) {
        for (const Place place : {Place::Docked, Place::Floating, Place::Tabbed}) {
            const std::vector<Answer> answers = withGrid
                ? std::vector<Answer>{Answer::Cancel, Answer::No, Answer::Yes, Answer::YesNoFile}
                : std::vector<Answer>{Answer::NotAsked};
            for (const Answer answer : answers) {
                SCOPED_TRACE(std::to_string(withGrid) + " place " + std::to_string(static_cast<int>(place)) +
                             " answer " + std::to_string(static_cast<int>(answer)));
                gridFails = !withGrid;
                CWatchBar* bar = manager->NewWatchBar();
                gridFails = false;
                ASSERT_NE(bar, nullptr);
                ASSERT_EQ(bar->Grid() != nullptr, withGrid);
                ASSERT_TRUE(manager->ContainsBar(bar));
                if (place == Place::Docked) {
                    window.addDockWidget(Qt::LeftDockWidgetArea, bar);
                    bar->setFloating(false);
                    docking.Tabbed.erase(bar->WindowId());
                } else if (place == Place::Floating) {
                    bar->setFloating(true);
                    bar->show();
                    docking.Tabbed.erase(bar->WindowId());
                } else {
                    docking.Tabbed.insert(bar->WindowId());
                }
                const std::string name = bar->Name();
                const std::int32_t id = bar->BarId();
                const KorvuHandleId windowId = bar->WindowId();
                ASSERT_NE(id, 0);
                ASSERT_NE(windowId, 0u);
                const std::size_t shown = box.Shown().size();
                const std::size_t closed = host.ClosedBars.size();
                const fs::path file = folder / ("Closed " + std::to_string(++made) + ".qrf");
                if (withGrid)
                    box.Script(answer == Answer::Cancel ? UI::IDCANCEL
                               : answer == Answer::No   ? UI::IDNO
                                                        : UI::IDYES);
                chooser.Paths = {answer == Answer::Yes ? file.string() : std::string()};
                bar->close();
                if (withGrid) {
                    ASSERT_EQ(box.Shown().size(), shown + 1);
                    EXPECT_EQ(box.Shown().back().text, "Do you want to save quotix: " + name);
                } else {
                    EXPECT_EQ(box.Shown().size(), shown) << "a bar without a grid has nothing to save";
                }
                EXPECT_EQ(fs::exists(file), answer == Answer::Yes);
                if (answer == Answer::Cancel) {
                    EXPECT_TRUE(manager->ContainsBar(bar));
                    EXPECT_EQ(manager->WatchesByName().count(name), 1u);
                    EXPECT_EQ(host.ClosedBars.size(), closed);
                    EXPECT_EQ(host.FreeBarIds.count(id), 0u);
                    bar->setProperty("cancelled", true);
                    continue;
                }
                EXPECT_FALSE(manager->ContainsBar(bar));
                EXPECT_EQ(manager->WatchesByName().count(name), 0u);
                EXPECT_EQ(manager->WatchesByName().count(bar->Name()), 0u);
                EXPECT_EQ(manager->WatchesById().count(id), 0u);
                EXPECT_EQ(manager->CurrentBar(), nullptr);
                ASSERT_EQ(host.ClosedBars.size(), closed + 1);
                EXPECT_EQ(host.ClosedBars.back(), windowId);
                EXPECT_EQ(host.FreeBarIds.count(id), 1u);
                // A second close asks nothing and hands nothing over again.
                const std::size_t asked = box.Shown().size();
                bar->close();
                EXPECT_EQ(box.Shown().size(), asked);
                EXPECT_EQ(host.ClosedBars.size(), closed + 1);
                delete bar;  // the host's part
            }
        }
    }
}

TEST_F(WatchManagerTest, TheNameDialogRefusesOpenNamesAndOpensTheSavedWatchItAccepts)
{
    const ScopedHome home(folder / "app");
    CWatchBar* alpha = manager->CreateWatchBar("Alpha", folder.string(), true);
    ASSERT_NE(alpha, nullptr);

    // The dialog's check knows the open watches; Cancel opens nothing.
    WatchNameDecision refused;
    askName = [&](const CWatchNameCheck& check, std::u16string& chosen) {
        refused = check.Check(u"Alpha", chosen);
        return refused.Accepted;
    };
    EXPECT_FALSE(manager->OpenWatchByName());
    EXPECT_FALSE(refused.Accepted);
    EXPECT_EQ(refused.Message, kWatchNameOpenText);
    EXPECT_TRUE(manager->ChosenWatchName.empty());
    EXPECT_EQ(manager->WatchesByName().size(), 1u);

    // An accepted name is the chosen and last-opened name, and its watch opens from the
    // saved-watch folder.
    askName = [](const CWatchNameCheck& check, std::u16string& chosen) {
        return check.Check(u"Beta-2.x", chosen).Accepted;
    };
    EXPECT_TRUE(manager->OpenWatchByName());
    EXPECT_EQ(manager->ChosenWatchName, u"Beta-2.x");
    EXPECT_EQ(manager->LastOpenedName, "Beta-2.x");
    ASSERT_EQ(manager->WatchesByName().count("Beta-2.x"), 1u);
    EXPECT_EQ(manager->WatchesByName().at("Beta-2.x")->Folder(), manager->SavedWatchFolder());
    EXPECT_EQ(manager->SavedWatchFolder(), (folder / "app" / "Data" / "Profile" / "Watch").string());

    // ListSavedWatches on a last-opened name that is not open, while the chosen name is:
    // "Watch Already Created", nothing made.
    manager->ChosenWatchName = u"Alpha";
    manager->LastOpenedName = "Gamma";
    manager->ListSavedWatches();
    EXPECT_EQ(BoxTexts(), (std::vector<std::string>{"Watch Already Created"}));
    EXPECT_EQ(box.Shown().back().caption, "Quotix");
    EXPECT_EQ(manager->WatchesByName().count("Gamma"), 0u);
    // Once it is closed the last-opened name opens.
    manager->ChosenWatchName = u"Delta";
    manager->ListSavedWatches();
    EXPECT_EQ(manager->WatchesByName().count("Gamma"), 1u);
}

TEST_F(WatchManagerTest, EscapeClosesOnlyAFloatingWatch)
{
    CWatchBar* tabbed = manager->NewWatchBar();
    tabbed->CloseWatch();
    EXPECT_TRUE(manager->ContainsBar(tabbed));
    EXPECT_TRUE(box.Shown().empty());
    ASSERT_FALSE(host.FocusCalls.empty());
    EXPECT_EQ(host.FocusCalls.back().second, 1) << "out of the focus history";

    // The derivative chain, floating: closed, its rectangle kept, nothing asked of a file
    // it keeps itself.
    CWatchBar* chain = static_cast<CWatchBar*>(manager->DerivativeChainWatch(
        table.GetPluginBarID(u"Quotix", u"DerivativeChain")));
    ASSERT_NE(chain, nullptr);
    // No rectangle saved yet: it floats where the default one puts it.
    EXPECT_EQ(chain->geometry(), QRect(100, 100, 500, 300));
    EXPECT_TRUE(manager->IsDerivativeChain(chain));
    EXPECT_FALSE(manager->CanSaveWatch(*chain));
    EXPECT_FALSE(chain->Grid()->OnUpdateWatchCommand(ID_SAVE_WATCH));
    EXPECT_TRUE(tabbed->Grid()->OnUpdateWatchCommand(ID_SAVE_WATCH));
    chain->move(70, 80);
    box.Script(UI::IDNO);
    chain->CloseWatch();
    EXPECT_FALSE(manager->ContainsBar(chain));
    EXPECT_EQ(manager->ChainBar(), nullptr);
    EXPECT_EQ(manager->ChainRect().Left, chain->frameGeometry().left());
    EXPECT_EQ(host.ClosedBars.size(), 1u);
    delete chain;
}

TEST_F(WatchManagerTest, SaveAsRetriesUntilAUsableFileAndTheSaveWritesIt)
{
    // The saved-watch folder lies under the application folder, here the test's own.
    const ScopedHome home(folder / "app");
    const std::string savedFolder = (folder / "app" / "Data" / "Profile" / "Watch").string();

    CWatchBar* other = manager->CreateWatchBar("Taken", "", true);
    ASSERT_NE(other, nullptr);
    CWatchBar* bar = manager->NewWatchBar();
    bar->Grid()->Rows().AddBlankRow();
    fs::create_directories(folder / "dir~x");
    chooser.Paths = {(folder / "~Bad.qrf").string(), (folder / "dir~x" / "Bad.qrf").string(),
                     (folder / "Taken.qrf").string(), (folder / "Mine.qrf").string()};
    EXPECT_EQ(manager->SaveWatchPrompt(*bar, false), SaveResult::Saved);
    EXPECT_EQ(BoxTexts(), (std::vector<std::string>{"~ in watch name is not allow", "~ in watch name is not allow",
                                                    "Watch Already Created"}));
    EXPECT_EQ(chooser.Offered, (std::vector<std::string>{"", "~Bad.qrf", "Bad.qrf", "Taken.qrf"}));
    // A never-saved watch starts in the saved-watch folder (made when missing); a retry where
    // the user went before.
    EXPECT_EQ(chooser.Folders, (std::vector<std::string>{savedFolder, folder.string(), (folder / "dir~x").string(),
                                                         folder.string()}));
    EXPECT_TRUE(fs::is_directory(savedFolder));
    EXPECT_EQ(bar->Name(), "Mine");
    EXPECT_EQ(bar->Folder(), folder.string());
    EXPECT_EQ(bar->windowTitle(), "Mine");
    EXPECT_EQ(manager->WatchesByName().count("New Watch 1"), 0u);
    EXPECT_EQ(manager->WatchesByName().at("Mine"), bar);
    EXPECT_EQ(manager->RecentWatchFiles().count((folder / "Mine.qrf").string()), 1u);
    EXPECT_FALSE(bar->Grid()->Rows().IsModified());
    EXPECT_EQ(logBin.Count("Watch Saving : "), 1u);
    EXPECT_EQ(logBin.Count("Watch Save Complate : "), 1u);
    EXPECT_EQ(docking.Titles, (std::vector<std::u16string>{u"Mine"}));

    // Nothing changed since: nothing is written, nothing is asked.
    const std::size_t saving = logBin.Count("Watch Saving : ");
    EXPECT_EQ(manager->SaveWatchPrompt(*bar, true), SaveResult::NothingToSave);
    EXPECT_EQ(logBin.Count("Watch Saving : "), saving);
    // A change is written without a question, the watch has its file.
    bar->Grid()->Rows().MarkModified();
    EXPECT_EQ(manager->SaveWatchPrompt(*bar, true), SaveResult::Saved);
    EXPECT_EQ(box.Shown().size(), 3u);

    // Command 131 on a never-saved watch goes straight to the dialog.
    CWatchBar* fresh = manager->NewWatchBar();
    chooser.Paths = {""};
    const std::size_t asked = box.Shown().size();
    EXPECT_TRUE(fresh->Grid()->OnWatchCommand(ID_SAVE_WATCH));
    EXPECT_EQ(box.Shown().size(), asked);
    EXPECT_TRUE(chooser.Paths.empty());
    // Cancel in the dialog: the watch stays without a file, and true is given.
    chooser.Paths = {""};
    EXPECT_EQ(manager->SaveWatchPrompt(*fresh, false), SaveResult::Declined);
    EXPECT_FALSE(fresh->HasProfile());
    // A file already on the recent list is written after a warning.
    manager->SetRecentWatchFile((folder / "Again.qrf").string(), 0);
    chooser.Paths = {(folder / "Again.qrf").string()};
    EXPECT_EQ(manager->SaveWatchPrompt(*fresh, false), SaveResult::Saved);
    EXPECT_EQ(box.Shown().back().text, "Watch already exist at this location");
    EXPECT_TRUE(fs::exists(folder / "Again.qrf"));

    // Read back once the watch lets its file go: the rows and a column layout are there.
    delete bar;
    CWatchProfile reread(hub, [this] { return clock; });
    ASSERT_TRUE(reread.Open("Mine", folder.string(), false));
    EXPECT_EQ(reread.RowList.size(), 2u);
    EXPECT_FALSE(reread.ColumnLayouts.empty());
}

TEST_F(WatchManagerTest, FrozenColumnsComeBackWithTheirOrderAndWidthsAfterASaveAndReopen)
{
    // The grids load their settings as the plug-in's grids do.
    manager->SetGridWiring(MakeWatchGridWiring(hub, [this] { return manager.get(); }));
    // A watch saved before its columns could freeze: its count of 0 holds.
    MakeWatchFile("Frozen");
    manager->OpenWatch("Frozen", folder.string(), false);
    CWatchBar* bar = manager->WatchesByName().at("Frozen");
    CWatchGrid* grid = bar->Grid();
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->Settings().FrozenColumns, 0);
    window.addDockWidget(Qt::LeftDockWidgetArea, bar);
    window.resize(900, 400);
    window.show();
    for (int column : {WatchCol::StrikePrice, WatchCol::Option, WatchCol::Indicator, WatchCol::Separator})
        grid->SetColumnVisible(column, true);
    for (int column = 0; column < grid->GetColumnCount(); ++column)
        grid->SetColumnWidth(column, 43 + 5 * column);
    QCoreApplication::processEvents();
    const auto widths = [](CWatchGrid& g) {
        std::vector<int> all;
        for (int column = 0; column < g.GetColumnCount(); ++column)
            all.push_back(g.GetColumnWidth(column));
        return all;
    };
    const auto locked = [](CWatchGrid& g) {
        std::vector<int> all;
        for (int column = 0; column < g.GetColumnCount(); ++column)
            if (g.IsColumnLocked(column))
                all.push_back(column);
        return all;
    };
    const std::vector<int> order = grid->GetColumnOrderArray();
    const std::vector<int> width = widths(*grid);
    for (int count : {0, 4, 1, 0, 3}) {
        SCOPED_TRACE(count);
        grid->SetFrozenColumns(count);
        QCoreApplication::processEvents();
        EXPECT_EQ(grid->GetColumnOrderArray(), order);
        EXPECT_EQ(widths(*grid), width);
    }
    const std::vector<int> frozen = locked(*grid);
    EXPECT_EQ(frozen, (std::vector<int>{WatchCol::Exchange, WatchCol::SecurityType, WatchCol::SecurityID,
                                        WatchCol::Symbol, WatchCol::ExpiryDate, WatchCol::Indicator,
                                        WatchCol::Separator}));
    grid->Rows().MarkModified();
    ASSERT_EQ(manager->SaveWatchPrompt(*bar, true), SaveResult::Saved);
    bar->close();
    ASSERT_FALSE(manager->ContainsBar(bar));
    delete bar;

    // Reopened: the same columns frozen, in the same order, at the same widths.
    manager->OpenWatch("Frozen", folder.string(), false);
    CWatchBar* again = manager->WatchesByName().at("Frozen");
    window.addDockWidget(Qt::LeftDockWidgetArea, again);
    QCoreApplication::processEvents();
    CWatchGrid& reopened = *again->Grid();
    EXPECT_EQ(reopened.Settings().FrozenColumns, 3);
    EXPECT_EQ(reopened.GetColumnOrderArray(), order);
    EXPECT_EQ(widths(reopened), width);
    EXPECT_EQ(locked(reopened), frozen);
    // And they thaw as they were.
    reopened.SetFrozenColumns(0);
    EXPECT_EQ(reopened.GetColumnOrderArray(), order);
    EXPECT_EQ(widths(reopened), width);
}

TEST_F(WatchManagerTest, AFailedWriteKeepsTheWatchOpenAndChanged)
{
    MakeWatchFile("Stuck");
    manager->OpenWatch("Stuck", folder.string(), false);
    CWatchBar* bar = manager->WatchesByName().at("Stuck");
    bar->Grid()->Rows().AddBlankRow();
    // The save's new file cannot be made: its name is taken by a folder.
    fs::create_directories(folder / "~Stuck.qrf");
    const auto before = fs::file_size(folder / "Stuck.qrf");
    EXPECT_EQ(manager->SaveWatchPrompt(*bar, true), SaveResult::Failed);
    EXPECT_TRUE(bar->Grid()->Rows().IsModified());
    ASSERT_FALSE(box.Shown().empty());
    EXPECT_NE(box.Shown().back().text.find("Stuck"), std::string::npos);
    EXPECT_EQ(fs::file_size(folder / "Stuck.qrf"), before);

    bar->close();
    EXPECT_TRUE(manager->ContainsBar(bar)) << "a watch whose save failed stays open";
    EXPECT_TRUE(host.ClosedBars.empty());

    // At the host's close it is logged and left.
    manager->SaveAllWatches();
    EXPECT_EQ(Logged("watch Stuck was not saved at close"), 1u);
}

}  // namespace
}  // namespace VRK::Quotix

namespace VRK::Quotix {
namespace {

// A tab page may delete the bar's client widget, and the grid with it, before the bar; the
// manager, the plug-in's requests and the bar's own events still reach the bar, which then
// has no grid to touch. Either way the grid goes: with its client, or alone.
TEST_F(WatchManagerTest, ABarWhoseGridIsGoneAnswersEveryRequestWithoutIt)
{
    manager->SetGridWiring(MakeWatchGridWiring(hub, [this] { return manager.get(); }));
    for (const bool withClient : {true, false}) {
        SCOPED_TRACE(withClient ? "the client widget deleted" : "the grid deleted alone");
        CWatchBar* bar = manager->NewWatchBar();
        ASSERT_NE(bar, nullptr);
        ASSERT_NE(bar->Grid(), nullptr);
        WatchRow row;
        const MasterRecord* master = host.FindById("NSEFO", "35002");
        ASSERT_NE(master, nullptr);
        row.Key = ScriptKey(master->Exchange, master->SecurityID);
        row.SetMaster(master);
        bar->Grid()->Rows().AddScriptRow(row, false, false);
        ASSERT_TRUE(bar->HasScript(row.Key));
        bar->SelectRow(0);
        ASSERT_EQ(bar->SelectedPosition(), 0);
        bar->setFloating(true);
        bar->show();
        docking.Tabbed.erase(bar->WindowId());

        if (withClient)
            delete bar->widget();
        else
            delete bar->Grid();
        EXPECT_EQ(bar->Grid(), nullptr);
        EXPECT_TRUE(manager->Grids().empty());

        // Every request the bar answers after its grid went.
        EXPECT_FALSE(bar->HasScript(row.Key));
        EXPECT_EQ(bar->SelectedPosition(), -1);
        bar->SelectRow(0);
        int position = 7;
        bar->InsertEmptyRow(position, false);
        bar->InsertScriptRow(row, position, false);
        EXPECT_EQ(position, 7) << "no row goes in without a grid";
        Base::CTagValueMessage reply(Base::kTagValueModePlain);
        bar->FillSelectedScriptReply(reply);
        bar->RedrawRows();
        bar->MarkChanged();
        bar->RewriteExcelWhenOn();
        bar->SendScriptsTo(0);
        bar->SendSelectedBlock(0);
        bar->FillPropertyList(nullptr);
        bar->ApplyProperty(nullptr);
        bar->RemoveAllScripts();
        bar->ApplySelectionColors();
        bar->LoadWatchRegistry(QStringLiteral("Watch"));
        bar->SaveWatchRegistry(QStringLiteral("Watch"));
        bar->ShowAndFocus();
        QFocusEvent focus(QEvent::FocusIn);
        QApplication::sendEvent(bar, &focus);
        manager->SetNetQty(row.Key, 150);

        // Escape on a floating watch closes it: a bar without a grid has nothing to save.
        const std::size_t asked = box.Shown().size();
        bar->CloseWatch();
        EXPECT_EQ(box.Shown().size(), asked);
        bar->close();
        EXPECT_FALSE(manager->ContainsBar(bar));
        EXPECT_EQ(box.Shown().size(), asked);
        delete bar;  // the host's part
    }
}

// The hub's wiring joins the grids' own parts: a net quantity the manager
// fans out reaches the rows of that script in every open watch, and nothing else; one
// watch's "SecurityID Editable" reaches the option and every watch's rows.
TEST_F(WatchManagerTest, TheJoinedHooksReachEveryWatch)
{
    manager->SetGridWiring(MakeWatchGridWiring(hub, [this] { return manager.get(); }));
    const ScriptKey key("NSEFO", "35002");
    std::vector<CWatchBar*> bars{manager->NewWatchBar(), manager->NewWatchBar()};
    for (CWatchBar* bar : bars) {
        ASSERT_NE(bar, nullptr);
        ASSERT_NE(bar->Grid(), nullptr);
        for (const char* id : {"35002", "35001"}) {
            WatchRow row;
            const MasterRecord* master = host.FindById("NSEFO", id);
            ASSERT_NE(master, nullptr) << id;
            row.Key = ScriptKey(master->Exchange, master->SecurityID);
            row.SetMaster(master);
            bar->Grid()->Rows().AddScriptRow(row, false, false);
        }
    }
    manager->SetNetQty(key, 150);
    for (CWatchBar* bar : bars) {
        std::vector<std::int32_t> quantities;
        for (const auto& [number, row] : bar->Grid()->Rows().Tables().RowTable())
            if (row.Master != nullptr)
                quantities.push_back(row.NetQty);
        EXPECT_EQ(quantities, (std::vector<std::int32_t>{150, 0})) << bar->Name();
    }

    ASSERT_FALSE(hub.Options().SecurityIdEditable);
    EXPECT_TRUE(bars[0]->Grid()->OnWatchCommand(ID_SECURITY_ID_EDITABLE));
    EXPECT_TRUE(hub.Options().SecurityIdEditable);
    for (CWatchBar* bar : bars)
        for (int position = 0; position < bar->Grid()->GetRowCount(); ++position)
            EXPECT_TRUE(bar->Grid()->GetRow(position)->GetItem(WatchCol::SecurityID)->editable)
                << bar->Name() << " row " << position;
}

// The sheet as openpyxl reads it: its sheet names, then "A1" -> value of its first sheet.
std::pair<std::vector<std::string>, std::map<std::string, std::string>> ReadSheet(const fs::path& path)
{
    const std::string command = "/usr/bin/python3 -c 'import sys, openpyxl\n"
                                "wb = openpyxl.load_workbook(sys.argv[1])\n"
                                "print(*wb.sheetnames, sep=\"\\x1f\")\n"
                                "for row in wb.worksheets[0].iter_rows():\n"
                                "    for c in row:\n"
                                "        if c.value is not None: print(c.coordinate, c.value, sep=\"\\x1f\")\n' '" +
                                path.string() + "' 2>&1";
    std::pair<std::vector<std::string>, std::map<std::string, std::string>> book;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr)
        return book;
    std::string out;
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
        out.append(buffer, n);
    if (::pclose(pipe) != 0) {
        ADD_FAILURE() << "read back failed: " << out;
        return book;
    }
    std::istringstream lines(out);
    std::string line;
    std::getline(lines, line);
    for (std::size_t start = 0, at = 0; at != std::string::npos; start = at + 1)
        book.first.push_back(line.substr(start, (at = line.find('\x1f', start)) - start));
    while (std::getline(lines, line))
        if (const std::size_t at = line.find('\x1f'); at != std::string::npos)
            book.second[line.substr(0, at)] = line.substr(at + 1);
    return book;
}

// "Excel Open" (138) on a joined watch: the worker's next tick writes the watch's sheet
// through the factory's sink (the snapshot file in the application folder, no office
// here), and the tick after a quote writes the new price; the user's "Watch.xlsx" is
// never made.
TEST_F(WatchManagerTest, ExcelOpenWritesTheWatchSheetEachTick)
{
    const char* before = std::getenv("KORVU_HOME");
    const std::string kept = before != nullptr ? before : "";
    ::setenv("KORVU_HOME", folder.c_str(), 1);
    manager->SetGridWiring(MakeWatchGridWiring(hub, [this] { return manager.get(); }));
    CWatchBar* bar = manager->NewWatchBar();
    if (before != nullptr)
        ::setenv("KORVU_HOME", kept.c_str(), 1);
    else
        ::unsetenv("KORVU_HOME");
    ASSERT_NE(bar, nullptr);
    CWatchGrid& grid = *bar->Grid();
    for (const char* id : {"35002", "35001"}) {
        WatchRow row;
        const MasterRecord* master = host.FindById("NSEFO", id);
        ASSERT_NE(master, nullptr) << id;
        row.Key = ScriptKey(master->Exchange, master->SecurityID);
        row.SetMaster(master);
        grid.Rows().AddScriptRow(row, false, false);
    }
    const std::shared_ptr<ExcelGridState> state = grid.ExcelState();
    ASSERT_NE(state, nullptr);
    const fs::path snapshot = folder / ("Watch-" + bar->Name() + ".xlsx");

    FlushExcelState(*state);
    EXPECT_FALSE(fs::exists(snapshot)) << "nothing is written before Excel Open";
    ASSERT_TRUE(grid.OnWatchCommand(ID_EXCEL_OPEN));
    EXPECT_FALSE(fs::exists(snapshot)) << "the UI thread only queues the sheet";
    FlushExcelState(*state);
    ASSERT_TRUE(fs::exists(snapshot));
    auto [sheets, cells] = ReadSheet(snapshot);
    EXPECT_EQ(sheets, std::vector<std::string>{bar->Name()});
    EXPECT_EQ(cells["A1"], "Exchange");
    // The new watch's empty key row stays an empty sheet row; the scripts follow in grid order.
    EXPECT_EQ(cells.count("A2"), 0u);
    std::map<std::string, std::string> columnOf;  // header -> column letter
    for (const auto& [cell, value] : cells)
        if (cell.size() == 2 && cell[1] == '1')
            columnOf[value] = cell.substr(0, 1);
    ASSERT_EQ(columnOf["Exchange"], "A");
    ASSERT_TRUE(columnOf.count("LTP") && columnOf.count("Ser/Exp"));
    EXPECT_EQ(cells["A3"], "NSEFO");
    EXPECT_EQ(cells[columnOf["Ser/Exp"] + "3"], "29JAN2027");  // 35002
    EXPECT_EQ(cells[columnOf["Ser/Exp"] + "4"], "25DEC2026");  // 35001
    EXPECT_EQ(cells[columnOf["LTP"] + "4"], "0");
    EXPECT_EQ(columnOf.count("SecurityID"), 0u) << "a hidden column stays out of the sheet";

    BroadCastRecord quote;
    quote.SetKey(ScriptKey("NSEFO", "35001"));
    quote.SetLastPrice(123.45);
    grid.QuoteRefresh()->OnBroadCast(quote);
    FlushExcelState(*state);
    cells = ReadSheet(snapshot).second;
    EXPECT_EQ(cells[columnOf["LTP"] + "4"], "123.45");
    EXPECT_EQ(cells[columnOf["LTP"] + "3"], "0");

    // Added scripts (32033) rewrite the sheet at the next tick, the new row included.
    WatchRow added;
    const MasterRecord* tcs = host.FindById("NSECM", "11536");
    ASSERT_NE(tcs, nullptr);
    added.Key = ScriptKey(tcs->Exchange, tcs->SecurityID);
    added.SetMaster(tcs);
    grid.Rows().AddScriptRow(added, false, false);
    grid.RewriteExcelWhenOn();
    FlushExcelState(*state);
    cells = ReadSheet(snapshot).second;
    EXPECT_EQ(cells["A5"], "NSECM");
    EXPECT_EQ(cells[columnOf["Symbol"] + "5"], "TCS");
    EXPECT_EQ(cells[columnOf["LTP"] + "4"], "123.45") << "the rewrite keeps the last quote";
    EXPECT_FALSE(fs::exists(folder / "Watch.xlsx"));
}

// "Excel Open" where no office can be used (no Calc module here, or no office and no
// display): the sheets go to their snapshot files, and the user is told once in the run, in
// a box the UI thread shows after the tick, with the reason and the file; a second watch and a
// second command add nothing on screen.
TEST_F(WatchManagerTest, AnExcelOpenWithoutAnOfficeIsToldOnScreenOncePerRun)
{
    const ScopedHome home(folder);
    manager->SetGridWiring(MakeWatchGridWiring(hub, [this] { return manager.get(); }));
    const MasterRecord* master = host.FindById("NSEFO", "35001");
    ASSERT_NE(master, nullptr);
    auto told = [this] {
        std::vector<std::string> texts;
        for (const std::string& text : BoxTexts())
            if (text.rfind("Excel Open: ", 0) == 0)
                texts.push_back(text);
        return texts;
    };
    std::vector<CWatchBar*> bars{manager->NewWatchBar(), manager->NewWatchBar()};
    for (CWatchBar* bar : bars) {
        ASSERT_NE(bar, nullptr);
        WatchRow row;
        row.Key = ScriptKey(master->Exchange, master->SecurityID);
        row.SetMaster(master);
        bar->Grid()->Rows().AddScriptRow(row, false, false);
        ASSERT_TRUE(bar->Grid()->OnWatchCommand(ID_EXCEL_OPEN));
        FlushExcelState(*bar->Grid()->ExcelState());
        ASSERT_TRUE(fs::exists(folder / ("Watch-" + bar->Name() + ".xlsx")));
    }
    EXPECT_TRUE(told().empty()) << "the box waits for the UI thread's queue";
    QCoreApplication::processEvents();
    const std::vector<std::string> texts = told();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_NE(texts[0].find((folder / ("Watch-" + bars[0]->Name() + ".xlsx")).string()), std::string::npos) << texts[0];
    EXPECT_NE(texts[0].find("LibreOffice Calc could not be used ("), std::string::npos) << texts[0];

    ASSERT_TRUE(bars[0]->Grid()->OnWatchCommand(ID_EXCEL_OPEN));
    FlushExcelState(*bars[0]->Grid()->ExcelState());
    QCoreApplication::processEvents();
    EXPECT_EQ(told().size(), 1u);
}

// Save As renames a watch whose sheet is open: the next tick writes the sheet under the new
// name, and the rule for a watch named "TBT" holds for it at once.
TEST_F(WatchManagerTest, SaveAsNamesTheOpenSheetAndTheTbtRule)
{
    const ScopedHome home(folder);
    manager->SetGridWiring(MakeWatchGridWiring(hub, [this] { return manager.get(); }));
    CWatchBar* bar = manager->NewWatchBar();
    ASSERT_NE(bar, nullptr);
    CWatchGrid& grid = *bar->Grid();
    WatchRow row;
    const MasterRecord* master = host.FindById("NSEFO", "35001");
    ASSERT_NE(master, nullptr);
    row.Key = ScriptKey(master->Exchange, master->SecurityID);
    row.SetMaster(master);
    grid.Rows().AddScriptRow(row, false, false);
    const std::shared_ptr<ExcelGridState> state = grid.ExcelState();
    ASSERT_NE(state, nullptr);
    ASSERT_TRUE(grid.OnWatchCommand(ID_EXCEL_OPEN));
    FlushExcelState(*state);
    ASSERT_TRUE(fs::exists(folder / ("Watch-" + bar->Name() + ".xlsx")));
    hub.SetUserKind(14);
    EXPECT_FALSE(grid.Rows().SubscribesByOwnKey());

    chooser.Paths = {(folder / "TBT.qrf").string()};
    ASSERT_EQ(manager->SaveWatchPrompt(*bar, false), SaveResult::Saved);
    ASSERT_EQ(bar->Name(), "TBT");
    EXPECT_EQ(grid.WatchName(), u"TBT");
    FlushExcelState(*state);
    const fs::path renamed = folder / "Watch-TBT.xlsx";
    ASSERT_TRUE(fs::exists(renamed)) << "the sheet goes by the new name from the next tick";
    const auto [sheets, cells] = ReadSheet(renamed);
    EXPECT_EQ(sheets, std::vector<std::string>{"TBT"});
    EXPECT_EQ(cells.at("A3"), "NSEFO");
    EXPECT_TRUE(grid.Rows().SubscribesByOwnKey());
    hub.SetUserKind(0);
}

}  // namespace
}  // namespace VRK::Quotix
