// The settings object: its first values and ResetDefaults, the caption lookups, and its
// two files in a temporary application folder.
#include "app/settings/app_settings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "base/damaged_files.h"
#include "base/ini_file.h"
#include "base/tests/damaged_file_recorder.h"
#include "platform/file_util.h"
#include "platform/tests/temp_folder.h"
#include "ui/host_api_table.h"
#include "ui/xml/xml_settings.h"

using namespace VRK::KORV;
namespace fs = std::filesystem;

namespace {

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(AppSettings, FirstValuesAndResetDefaults)
{
    AppSettings settings;
    EXPECT_EQ(settings.m_dInterestRate, 10.0);
    EXPECT_TRUE(settings.m_bM2MToolbarShow);
    EXPECT_TRUE(settings.m_bDefaultwatchShow);
    EXPECT_TRUE(settings.m_bCustomTooltips);
    EXPECT_EQ(settings.m_strNetQtyShow.Get(), "Day");
    EXPECT_EQ(settings.m_Font.Get(), LOGFONTW{});
    EXPECT_EQ(settings.m_nPort, 0);

    settings.m_dInterestRate = 7.5;
    settings.ResetDefaults();
    EXPECT_EQ(settings.m_nLockWorkSpaceMinutes, 30);
    EXPECT_EQ(settings.m_nPort, 14005);
    EXPECT_EQ(settings.m_nRTDPort, 14004);
    EXPECT_EQ(settings.m_crBuyColor, 0xFF0000u);
    EXPECT_EQ(settings.m_crSellColor, 0x0000FFu);
    EXPECT_EQ(settings.m_strShortCutFileName.Get(), "Default");
    EXPECT_TRUE(settings.m_bShowTime && settings.m_bLocalTime && settings.m_bAutoSave);
    EXPECT_EQ(settings.m_dInterestRate, 7.5) << "kept";
    const LOGFONTW font = settings.m_Font.Get();
    EXPECT_EQ(font.lfHeight, -13);
    EXPECT_EQ(font.lfWeight, 400);
    EXPECT_EQ(font.lfPitchAndFamily, 0x22);
    EXPECT_EQ(std::u16string(font.lfFaceName), u"Tahoma");

    struct Case {
        std::int32_t before, after;
    } const looks[] = {{0, 4}, {9, 9}, {4, 4}};
    for (const auto& c : looks) {
        settings.m_nAppLook = c.before;
        settings.ResetDefaults();
        EXPECT_EQ(settings.m_nAppLook, c.after) << c.before;
    }
}

TEST(AppSettings, CaptionLookupsAreCaseSensitive)
{
    AppSettings s;
    s.m_bHeaderHide = true;
    s.m_bShowFilter = true;
    s.m_nColumnFreeze = 3;
    s.m_crFontSellColor = 0x123456;
    s.m_dUsdInr = 83.25;
    s.m_strQtyLot.Set("Lot");
    struct BoolCase {
        const char16_t* caption;
        bool expected;
    } const bools[] = {{u"Header Hide", true},
                       {u"header hide", false},
                       {u"ShowFilter", true},
                       {u"Whole Row Select", false},
                       {u"Nothing", false}};
    for (const auto& c : bools)
        EXPECT_EQ(GetDefualtPropertyBool(s, c.caption, false), c.expected);
    EXPECT_TRUE(GetDefualtPropertyBool(s, u"HEADER HIDE", true)) << "an unknown caption gives the default";
    EXPECT_EQ(GetDefualtPropertyInt(s, u"Column Freeze", -1), 3);
    EXPECT_EQ(GetDefualtPropertyInt(s, u"column freeze", -1), -1);
    EXPECT_EQ(GetDefualtPropertyColor(s, u"Font Sell Color", 1), 0x123456u);
    EXPECT_EQ(GetDefualtPropertyColor(s, u"Font sell Color", 1), 1u);
    EXPECT_EQ(GetDefualtPropertyDouble(s, u"USD/INR", 0.0), 83.25);
    EXPECT_EQ(GetDefualtPropertyDouble(s, u"Interest Rate", 0.0), 10.0);
    EXPECT_EQ(GetDefualtPropertyCString(s, u"Qty / Lot", u"x"), u"Lot");
    EXPECT_EQ(GetDefualtPropertyCString(s, u"NetQty Show", u"x"), u"Day");
    EXPECT_EQ(GetDefualtPropertyCString(s, u"Qty/Lot", u"x"), u"x");
    EXPECT_FALSE(GetDefualtPropertyBOOL(s, u"Header Hide", false));
    LOGFONTW fallback;
    fallback.lfWeight = 700;
    EXPECT_EQ(GetDefualtPropertyFont(s, u"font", fallback).lfWeight, 700);
    EXPECT_EQ(GetDefualtPropertyFont(s, u"Font", fallback).lfWeight, 0);
}

// ---- the files -----------------------------------------------------------------------

// The settings files' session: logged in as the test says, a type-13 user.
class SettingsFiles : public ::testing::Test, public ISettingsFileSession {
protected:
    bool LoggedIn() override { return loggedIn; }
    std::int32_t UserType() override { return 13; }

    void SetUp() override
    {
        VRK::UI::CVRKPXMLSettings::BindToCurrentThread();
        VRK::UI::CVRKPXMLSettings::ResetTrees();
        Fresh();
    }
    void TearDown() override { VRK::UI::CVRKPXMLSettings::ResetTrees(); }

    // A new settings object and empty trees, as a new run of the program has.
    void Fresh()
    {
        VRK::UI::CVRKPXMLSettings::ResetTrees();
        settings = std::make_unique<AppSettings>();
        SettingsFileContext context;
        context.appFolder = folder.Path();
        context.configIni = folder.File("config.ini");
        context.session = this;
        settings->SetFileContext(context);
    }

    // Writes a settings file holding the given values under one key.
    void WriteSettingsFile(const std::string& name, const std::string& key,
                           const std::vector<std::pair<std::string, std::int32_t>>& values)
    {
        Fresh();
        VRK::UI::CVRKPRegistrySP holder;
        auto& store = holder.Create(true, false);
        ASSERT_TRUE(store.CreateKey(key));
        for (const auto& [value, number] : values)
            ASSERT_TRUE(store.Write(value, number));
        ASSERT_TRUE(VRK::UI::CVRKPXMLSettings::SaveToFile(true, folder.File(name)));
        Fresh();
    }

    VRK::Test::CTempFolder folder;
    std::unique_ptr<AppSettings> settings;
    bool loggedIn = false;
};

TEST_F(SettingsFiles, FirstStartMakesTheWorkSpaceFolderAndSavesThroughTheTwin)
{
    settings->LoadSettingsFiles();
    EXPECT_EQ(settings->m_strWorkSpacePath.Get(), folder.File("WorkSpace/WorkSpace.xml"));
    EXPECT_TRUE(fs::is_directory(folder.File("WorkSpace")));
    EXPECT_EQ(settings->m_nPort, 14005);
    ASSERT_TRUE(settings->SaveSettingsFile());
    EXPECT_TRUE(fs::exists(folder.File("Settings.xml")));
    EXPECT_FALSE(fs::exists(folder.File("~Settings.xml")));
    const std::string text = ReadFile(folder.File("Settings.xml"));
    for (const char* piece :
         {"<EnvWorkSpace>", "<DefaultWorkSpacePath>\"WorkSpace/WorkSpace.xml\"<", "<Terminal>\"13\"<",
          "<Port>\"14005\"<", "<RTDPort>\"14004\"<", "<AppLook>\"4\"<", "<AppLookShow>\"0\"<"})
        EXPECT_NE(text.find(piece), std::string::npos) << piece;
    EXPECT_EQ(text.find("ShowAppLookAtStartup"), std::string::npos);

    // The next run reads what this one saved.
    settings->m_nColumnFreeze = 2;
    settings->m_nTermsConditionCount = 2;
    ASSERT_TRUE(settings->SaveSettingsFile());
    Fresh();
    settings->LoadSettingsFiles();
    EXPECT_EQ(settings->m_nColumnFreeze, 2);
    EXPECT_EQ(settings->m_nTermsConditionCount, 2) << "the terms count lasts across runs";
    EXPECT_FALSE(settings->m_bDefaultwatchShow);
    EXPECT_EQ(settings->m_strWorkSpacePath.Get(), folder.File("WorkSpace/WorkSpace.xml"));
}

using VRK::Testing::RecordingDamagedFiles;

// The dated copies of a damaged file beside it, by name.
std::map<std::string, std::string> DamagedCopies(const std::string& folder, const std::string& name)
{
    std::map<std::string, std::string> copies;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string file = entry.path().filename().string();
        if (file.rfind(name + ".", 0) == 0 && file.size() > 8 && file.substr(file.size() - 8) == ".damaged")
            copies.emplace(entry.path().string(), ReadFile(entry.path().string()));
    }
    return copies;
}

TEST_F(SettingsFiles, DamagedFileWithAGoodTwinAndBothDamaged)
{
    RecordingDamagedFiles notices;
    WriteSettingsFile("~Settings.xml", "EnvCommon\\", {{"Column Freeze", 5}});
    ASSERT_TRUE(VRK::Platform::WriteFileAtomic(folder.File("Settings.xml"), "<LOCAL_MACHINE><broken"));
    settings->LoadSettingsFiles();
    EXPECT_EQ(settings->m_nColumnFreeze, 5);
    EXPECT_FALSE(fs::exists(folder.File("~Settings.xml")));
    EXPECT_NE(ReadFile(folder.File("Settings.xml")).find("<ColumnFreeze>\"5\"<"), std::string::npos);
    auto copies = DamagedCopies(folder.Path(), "Settings.xml");
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(copies.begin()->second, "<LOCAL_MACHINE><broken");
    ASSERT_EQ(notices.reports.size(), 1u);
    EXPECT_EQ(notices.reports[0].File, folder.File("Settings.xml"));
    EXPECT_EQ(notices.reports[0].KeptAs, copies.begin()->first);

    // A second damage keeps its own copy beside the first.
    ASSERT_TRUE(VRK::Platform::WriteFileAtomic(folder.File("Settings.xml"), "<LOCAL_MACHINE><broken again"));
    ASSERT_TRUE(VRK::Platform::WriteFileAtomic(folder.File("~Settings.xml"), "<x>"));
    Fresh();
    settings->LoadSettingsFiles();
    EXPECT_EQ(settings->m_nColumnFreeze, 0) << "the reset values";
    EXPECT_EQ(settings->m_nPort, 14005);
    EXPECT_EQ(settings->m_strWorkSpacePath.Get(), folder.File("WorkSpace/WorkSpace.xml"));
    copies = DamagedCopies(folder.Path(), "Settings.xml");
    ASSERT_EQ(copies.size(), 2u);
    std::set<std::string> contents;
    for (const auto& [path, text] : copies)
        contents.insert(text);
    EXPECT_EQ(contents, (std::set<std::string>{"<LOCAL_MACHINE><broken", "<LOCAL_MACHINE><broken again"}));
    ASSERT_EQ(notices.reports.size(), 2u);
    EXPECT_NE(notices.reports[1].KeptAs, notices.reports[0].KeptAs);
    EXPECT_NE(VRK::Base::DamagedFileNoticeText(notices.reports[1]).find(notices.reports[1].KeptAs), std::string::npos);
    ASSERT_TRUE(settings->SaveSettingsFile());
    EXPECT_NE(ReadFile(folder.File("Settings.xml")).find("<EnvCommon>"), std::string::npos);
}

// A workspace file that does not load is moved aside before the save at exit could write
// over it; a missing or empty one is no damage.
TEST_F(SettingsFiles, ADamagedWorkspaceIsKeptAndReported)
{
    RecordingDamagedFiles notices;
    const std::string path = folder.File("WorkSpace.xml");
    EXPECT_FALSE(LoadWorkspaceFile(path));
    ASSERT_TRUE(VRK::Platform::WriteFileAtomic(path, ""));
    EXPECT_FALSE(LoadWorkspaceFile(path));
    EXPECT_TRUE(notices.reports.empty());

    ASSERT_TRUE(VRK::Platform::WriteFileAtomic(path, "<CURRENT_USER><half"));
    EXPECT_FALSE(LoadWorkspaceFile(path));
    EXPECT_FALSE(fs::exists(path));
    const auto copies = DamagedCopies(folder.Path(), "WorkSpace.xml");
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(copies.begin()->second, "<CURRENT_USER><half");
    ASSERT_EQ(notices.reports.size(), 1u);
    EXPECT_EQ(notices.reports[0].KeptAs, copies.begin()->first);

    // The save at exit writes a new file; the kept copy stays.
    VRK::UI::CVRKPRegistrySP holder;
    ASSERT_TRUE(holder.Create(false, false).CreateKey("Layout"));
    ASSERT_TRUE(VRK::UI::CVRKPXMLSettings::SaveToFile(false, path));
    EXPECT_TRUE(LoadWorkspaceFile(path));
    EXPECT_EQ(DamagedCopies(folder.Path(), "WorkSpace.xml"), copies);
}

TEST_F(SettingsFiles, ReadRulesTable)
{
    struct Case {
        const char* key;
        std::vector<std::pair<std::string, std::int32_t>> values;
        std::function<void(const AppSettings&)> check;
    };
    const Case cases[] = {
        {"EnvCommon\\",
         {{"Port", 0}, {"RTDPort", 0}},
         [](const AppSettings& s) {
             EXPECT_EQ(s.m_nPort, 14005);
             EXPECT_EQ(s.m_nRTDPort, 14004);
         }},
        {"EnvCommon\\", {{"Port", 15000}}, [](const AppSettings& s) { EXPECT_EQ(s.m_nPort, 15000); }},
        {"EnvWorkSpace\\",
         {{"ShowHideTime", 1}, {"LocalTime", 0}, {"ExchangeTime", 0}},
         [](const AppSettings& s) { EXPECT_TRUE(s.m_bLocalTime); }},
        {"EnvWorkSpace\\",
         {{"ShowHideTime", 1}, {"LocalTime", 0}, {"ExchangeTime", 1}},
         [](const AppSettings& s) { EXPECT_FALSE(s.m_bLocalTime); }},
        {"EnvWorkSpace\\",
         {{"ShowHideTime", 0}},
         [](const AppSettings& s) {
             EXPECT_FALSE(s.m_bShowTime);
             EXPECT_FALSE(s.m_bLocalTime) << "missing reads as false";
             EXPECT_TRUE(s.m_bPasswordRetain) << "a missing Retain keeps the password";
         }},
        {"EnvCommon\\",
         {{"Whole Row Select", 2}},
         [](const AppSettings& s) {
             EXPECT_FALSE(s.m_bWholeRowSelect) << "only 1 is true";
             EXPECT_TRUE(s.m_bShowGridLine) << "missing reads as true";
         }},
        {"Theme\\",
         {{"AppLook", 14}, {"GrayIcons", 2}},
         [](const AppSettings& s) {
             EXPECT_EQ(s.m_nAppLook, 7);
             EXPECT_TRUE(s.m_bGrayIcons) << "theme flags: non-zero is true";
             EXPECT_TRUE(s.m_bCustomTooltips) << "a missing theme flag keeps its default";
             EXPECT_TRUE(s.m_bMaximizeFloatingPanes);
             EXPECT_FALSE(s.m_bRoundedTabs);
         }},
        {"Theme\\",
         {{"CustomTooltips", 0}, {"ShowAppLookAtStartup", 1}},
         [](const AppSettings& s) {
             EXPECT_FALSE(s.m_bCustomTooltips);
             EXPECT_TRUE(s.m_bAppLookShow) << "read only when AppLookShow is missing";
         }},
        {"EnvCommon\\",
         {{"LockWorkSpaceMinutes", 12}, {"Terms_ConditionCount", 0}},
         [](const AppSettings& s) {
             EXPECT_EQ(s.m_nLockWorkSpaceMinutes, 12);
             EXPECT_TRUE(s.m_bDefaultwatchShow);
         }},
    };
    for (const auto& c : cases) {
        WriteSettingsFile("Settings.xml", c.key, c.values);
        settings->LoadSettingsFiles();
        SCOPED_TRACE(c.key + std::string(" ") + c.values.front().first);
        c.check(*settings);
    }
}

TEST_F(SettingsFiles, PasswordRetainZeroEmptiesThePasswordEveryStart)
{
    const std::string ini = folder.File("config.ini");
    for (const auto& [retain, password] : {std::pair{0, ""}, std::pair{1, "ciphered"}}) {
        ASSERT_TRUE(VRK::Platform::WriteFileAtomic(ini, "[COMMON]\nPassWord=ciphered\nLoginId=U1\n"));
        WriteSettingsFile("Settings.xml", "EnvCommon\\", {{"Password Retain", retain}});
        settings->LoadSettingsFiles();
        EXPECT_EQ(settings->m_bPasswordRetain, retain == 1);
        EXPECT_EQ(VRK::Util::ReadIniString(ini, "COMMON", "PassWord"), password);
        EXPECT_EQ(VRK::Util::ReadIniString(ini, "COMMON", "LoginId"), "U1");
    }
}

TEST_F(SettingsFiles, TermsCountIsNotReadWhileLoggedIn)
{
    WriteSettingsFile("Settings.xml", "EnvCommon\\", {{"Terms_ConditionCount", 2}});
    loggedIn = true;
    settings->m_nTermsConditionCount = 1;
    ASSERT_TRUE(VRK::UI::CVRKPXMLSettings::LoadFromFile(true, folder.File("Settings.xml")));
    settings->ReadSettings();
    EXPECT_EQ(settings->m_nTermsConditionCount, 1);
    EXPECT_TRUE(settings->m_bDefaultwatchShow);
}

TEST_F(SettingsFiles, FontBlockOfOtherThan92BytesIsNotUsed)
{
    for (const std::size_t size : {std::size_t{40}, std::size_t{92}, std::size_t{100}}) {
        Fresh();
        std::vector<std::uint8_t> block(size, 0);
        block[0] = 0xF0;  // lfHeight -16
        block[1] = 0xFF;
        block[2] = 0xFF;
        block[3] = 0xFF;
        {
            VRK::UI::CVRKPRegistrySP holder;
            auto& store = holder.Create(true, false);
            ASSERT_TRUE(store.CreateKey("EnvCommon\\"));
            ASSERT_TRUE(store.Write("Font", block.data(), block.size()));
            ASSERT_TRUE(VRK::UI::CVRKPXMLSettings::SaveToFile(true, folder.File("Settings.xml")));
        }
        Fresh();
        settings->LoadSettingsFiles();
        EXPECT_EQ(settings->m_Font.Get().lfHeight, size == 92 ? -16 : -13) << size;
    }
}

TEST_F(SettingsFiles, WorkSpacePathRules)
{
    const std::string app = folder.Path();
    struct Case {
        std::string stored;
        std::string resolved;
    } const cases[] = {
        {"", app + "/WorkSpace/WorkSpace.xml"},
        {"WorkSpace\\day.xml", app + "/WorkSpace/day.xml"},
        {"Other/night.xml", app + "/Other/night.xml"},
        {"day.xml", app + "/WorkSpace/WorkSpace.xml"},
        {app + "/Abs/x.xml", app + "/Abs/x.xml"},
        {app + "/AbsFolder//", app + "/AbsFolder/WorkSpace.xml"},
        {app + "/a.xml.bak", app + "/a.xml.bak/WorkSpace.xml"},
        {"rel/a.xml.bak", app + "/WorkSpace/WorkSpace.xml"},
    };
    for (const auto& c : cases) {
        WriteSettingsFile("Settings.xml", "EnvCommon\\", {{"Column Freeze", 1}});
        settings->m_strWorkSpacePath.Set(c.stored);
        // ResetDefaults keeps the path: the load resolves what the member holds.
        settings->LoadSettingsFiles();
        EXPECT_EQ(settings->m_strWorkSpacePath.Get(), c.resolved) << c.stored;
        EXPECT_TRUE(fs::is_directory(fs::path(c.resolved).parent_path())) << c.stored;
    }

    // A workspace in the application's WorkSpace folder is saved relative to it.
    struct Saved {
        std::string member;
        std::string stored;
    } const saves[] = {
        {app + "/WorkSpace/day.xml", "WorkSpace/day.xml"},
        {app + "/Elsewhere/day.xml", app + "/Elsewhere/day.xml"},
        {app + "/WorkSpace/sub/day.xml", app + "/WorkSpace/sub/day.xml"},
    };
    for (const auto& s : saves) {
        settings->m_strWorkSpacePath.Set(s.member);
        settings->WriteSettings();
        EXPECT_EQ(settings->m_strWorkSpacePath.Get(), s.stored);
        VRK::UI::CVRKPRegistrySP holder;
        auto& store = holder.Create(true, true);
        ASSERT_TRUE(store.Open("EnvWorkSpace\\"));
        std::string value;
        ASSERT_TRUE(store.Read("DefaultWorkSpacePath", value));
        EXPECT_EQ(value, s.stored);
    }
}

TEST_F(SettingsFiles, LockMinutesZeroLeavesTheStoredValue)
{
    WriteSettingsFile("Settings.xml", "EnvCommon\\", {{"LockWorkSpaceMinutes", 45}});
    settings->LoadSettingsFiles();
    settings->m_nLockWorkSpaceMinutes = 0;
    ASSERT_TRUE(settings->SaveSettingsFile());
    EXPECT_NE(ReadFile(folder.File("Settings.xml")).find("<LockWorkSpaceMinutes>\"45\"<"), std::string::npos);
}

TEST_F(SettingsFiles, FailedSaveLeavesSettingsXmlUntouched)
{
    settings->LoadSettingsFiles();
    ASSERT_TRUE(settings->SaveSettingsFile());
    const std::string before = ReadFile(folder.File("Settings.xml"));
    // A folder where the twin should be: the save cannot write it.
    fs::create_directory(folder.File("~Settings.xml"));
    settings->m_nColumnFreeze = 9;
    EXPECT_FALSE(settings->SaveSettingsFile());
    EXPECT_EQ(ReadFile(folder.File("Settings.xml")), before);
}

}  // namespace
