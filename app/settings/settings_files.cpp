// AppSettings and its two files: "Settings.xml" (the "LOCAL_MACHINE" tree, with the twin
// "~Settings.xml" every save goes through) and the workspace path that "WorkSpace.xml"
// is loaded from and saved to.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <vector>

#include "app/settings/app_settings.h"
#include "base/damaged_files.h"
#include "base/ini_file.h"
#include "base/log/vrk_log.h"
#include "ui/xml/xml_settings.h"

namespace VRK::KORV {
namespace {

namespace fs = std::filesystem;

constexpr const char* kSettingsFile = "Settings.xml";
constexpr const char* kTempSettingsFile = "~Settings.xml";
constexpr const char* kWorkSpaceFolder = "WorkSpace";
constexpr const char* kWorkSpaceFile = "WorkSpace.xml";
constexpr const char* kEnvWorkSpace = "EnvWorkSpace\\";
constexpr const char* kEnvCommon = "EnvCommon\\";
constexpr const char* kTheme = "Theme\\";
constexpr const char* kPasswordKey = "PassWord";
constexpr std::int32_t kDefaultApiPort = 14005;
constexpr std::int32_t kDefaultRtdPort = 14004;
// A theme number of an older build that this one shows as 7.
constexpr std::int32_t kRetiredAppLook = 14;
constexpr std::int32_t kAppLookForRetired = 7;

void LogFile(const std::string& text, int error, const char* function, int line)
{
    Util::CVRKLog::Log(text.c_str(), error, function, line);
}

std::optional<std::int32_t> ReadInt(UI::CVRKPRegistry& store, std::string_view name)
{
    std::int32_t value = 0;
    if (!store.Read(name, value))
        return std::nullopt;
    return value;
}

// Flags are stored as 1 or 0 and read as true only for 1.
void ReadFlag(UI::CVRKPRegistry& store, std::string_view name, std::atomic<bool>& member,
              std::optional<bool> whenMissing)
{
    if (const auto value = ReadInt(store, name))
        member = *value == 1;
    else if (whenMissing)
        member = *whenMissing;
}

// The theme's flags: non-zero is true, a missing one keeps its own value.
void ReadThemeFlag(UI::CVRKPRegistry& store, std::string_view name, std::atomic<bool>& member)
{
    if (const auto value = ReadInt(store, name))
        member = *value != 0;
}

void ReadIntKept(UI::CVRKPRegistry& store, std::string_view name, std::atomic<std::int32_t>& member)
{
    if (const auto value = ReadInt(store, name))
        member = *value;
}

void ReadColor(UI::CVRKPRegistry& store, std::string_view name, std::atomic<COLORREF>& member)
{
    std::uint32_t value = 0;
    if (store.Read(name, value))
        member = value;
}

void ReadText(UI::CVRKPRegistry& store, std::string_view name, CLockedText& member)
{
    std::string value;
    store.Read(name, value);  // a missing value reads as empty
    member.Set(std::move(value));
}

void WriteFlag(UI::CVRKPRegistry& store, std::string_view name, bool value)
{
    store.Write(name, static_cast<std::int32_t>(value ? 1 : 0));
}

std::string ToSlashes(std::string path)
{
    for (char& c : path)
        if (c == '\\')
            c = '/';
    return path;
}

bool EndsWithXml(const std::string& path)
{
    const auto at = path.find(".xml");
    return at != std::string::npos && at + 4 == path.size();
}

bool IsDamaged(const std::string& path)
{
    std::error_code error;
    return fs::exists(path, error);
}

}  // namespace

std::string AppSettings::SettingsFilePath() const { return (fs::path(m_files.appFolder) / kSettingsFile).string(); }

std::string AppSettings::TempSettingsFilePath() const
{
    return (fs::path(m_files.appFolder) / kTempSettingsFile).string();
}

void AppSettings::LoadSettingsFiles()
{
    static constexpr const char* kFunction = "VRK::KORV::AppSettings::LoadSettingsFiles";
    const std::string settingsFile = SettingsFilePath();
    const std::string tempFile = TempSettingsFilePath();
    std::string folder;
    std::string fileName = kWorkSpaceFile;

    ResetDefaults();
    bool loaded = UI::CVRKPXMLSettings::LoadFromFile(true, settingsFile);
    if (!loaded && IsDamaged(settingsFile)) {
        // Kept for a look by hand, each under its own dated name: the next save writes a
        // new "Settings.xml".
        const std::string kept = Base::MoveToDamagedCopy(settingsFile);
        const int error = kept.empty() ? errno : 0;
        LogFile("Settings.xml cannot be read; kept as " + kept + ": ", error, kFunction, __LINE__);
        Base::ReportDamagedFile({settingsFile, kept,
                                 "it cannot be read, so the settings start from their last save (~Settings.xml) "
                                 "or their defaults"});
    }
    if (!loaded) {
        loaded = UI::CVRKPXMLSettings::LoadFromFile(true, tempFile);
        if (loaded) {
            if (std::rename(tempFile.c_str(), settingsFile.c_str()) != 0)
                LogFile("~Settings.xml cannot replace Settings.xml: ", errno, kFunction, __LINE__);
        } else if (IsDamaged(tempFile)) {
            LogFile("~Settings.xml cannot be read either; the settings start from their defaults", 0, kFunction,
                    __LINE__);
        }
    }

    if (loaded) {
        ReadSettings();
        // Paths are kept with '/'; an absolute one stands where a drive letter stood.
        const std::string path = ToSlashes(m_strWorkSpacePath.Get());
        const bool absolute = !path.empty() && path.front() == '/';
        const auto slash = path.rfind('/');
        if (!absolute && EndsWithXml(path) && slash != std::string::npos) {
            fileName = path.substr(slash + 1);
            folder = (fs::path(m_files.appFolder) / path.substr(0, slash)).string();
        } else if (absolute && EndsWithXml(path) && slash != std::string::npos) {
            fileName = path.substr(slash + 1);
            folder = path.substr(0, slash);
        } else if (absolute && !EndsWithXml(path)) {
            folder = path;
            while (folder.size() > 1 && folder.back() == '/')
                folder.pop_back();
        }
    }
    if (folder.empty())
        folder = (fs::path(m_files.appFolder) / kWorkSpaceFolder).string();

    std::error_code error;
    fs::create_directories(folder, error);  // a folder that cannot be made fails the workspace's own load
    m_strWorkSpacePath.Set((fs::path(folder) / fileName).string());
}

bool LoadWorkspaceFile(const std::string& path)
{
    if (UI::CVRKPXMLSettings::LoadFromFile(false, path))
        return true;
    std::error_code error;
    const bool regular = fs::is_regular_file(path, error);
    const bool present = fs::exists(fs::symlink_status(path, error));
    if (!present || (regular && fs::file_size(path, error) == 0))
        return false;
    // Moved aside, so the save at exit writes a new workspace beside it, not over it.
    const std::string kept = Base::MoveToDamagedCopy(path);
    LogFile("the workspace file cannot be read; kept as " + kept + ": ", kept.empty() ? errno : 0,
            "VRK::KORV::LoadWorkspaceFile", __LINE__);
    Base::ReportDamagedFile({path, kept, "the workspace cannot be read, so the windows start from their defaults"});
    return false;
}

void AppSettings::ReadSettings()
{
    static constexpr const char* kFunction = "VRK::KORV::AppSettings::ReadSettings";
    UI::CVRKPRegistrySP holder;
    UI::CVRKPRegistry& store = holder.Create(true, true);

    if (store.Open(kEnvWorkSpace)) {
        ReadFlag(store, "Retain", m_bPasswordRetain, true);
        ReadFlag(store, "DefaultPathAtStartUp", m_bDefaultPathAtStartUp, false);
        ReadFlag(store, "ShowHideTime", m_bShowTime, false);
        ReadFlag(store, "LocalTime", m_bLocalTime, false);
        ReadFlag(store, "ExchangeTime", m_bExchangeTime, false);
        ReadText(store, "Exchange", m_strTimeExchange);
        // A shown time always has a clock to follow.
        if (m_bShowTime && !m_bLocalTime && !m_bExchangeTime)
            m_bLocalTime = true;
    }

    bool appLookShowStored = false;
    if (store.Open(kEnvCommon)) {
        const bool loggedIn = m_files.session != nullptr && m_files.session->LoggedIn();
        if (!loggedIn) {
            if (const auto count = ReadInt(store, "Terms_ConditionCount")) {
                m_nTermsConditionCount = *count;
                if (*count != 0)
                    m_bDefaultwatchShow = false;
            }
        }
        std::vector<std::uint8_t> font;
        if (store.Read("Font", font)) {
            if (font.size() == sizeof(LOGFONTW)) {
                LOGFONTW value;
                std::memcpy(&value, font.data(), sizeof value);
                m_Font.Set(value);
            } else {
                LogFile("the stored Font block has " + std::to_string(font.size()) +
                            " bytes instead of 92; the font stays as it was",
                        0, kFunction, __LINE__);
            }
        }
        ReadColor(store, "Buy Color", m_crBuyColor);
        ReadColor(store, "Sell Color", m_crSellColor);
        ReadColor(store, "Font Buy Color", m_crFontBuyColor);
        ReadColor(store, "Font Sell Color", m_crFontSellColor);
        ReadFlag(store, "Whole Row Select", m_bWholeRowSelect, true);
        ReadFlag(store, "Show Grid Line", m_bShowGridLine, true);
        ReadIntKept(store, "Column Freeze", m_nColumnFreeze);
        ReadFlag(store, "AutoSave", m_bAutoSave, true);
        ReadFlag(store, "SaveWorkSpaceMsg", m_bSaveWorkSpaceMsg, false);
        if (const auto retain = ReadInt(store, "Password Retain")) {
            m_bPasswordRetain = *retain == 1;
            if (*retain != 1)
                Util::WriteIniString(m_files.configIni, Util::kCommonSection, kPasswordKey, "");
        }
        ReadFlag(store, "LockWorkSpace", m_bLockWorkSpace, false);
        ReadIntKept(store, "LockWorkSpaceMinutes", m_nLockWorkSpaceMinutes);
        ReadFlag(store, "Enable Order Place", m_bEnableOrderPlace, false);
        ReadIntKept(store, "Port", m_nPort);
        if (m_nPort == 0)
            m_nPort = kDefaultApiPort;
        ReadFlag(store, "EnableRTD", m_bEnableRTD, false);
        ReadIntKept(store, "RTDPort", m_nRTDPort);
        if (m_nRTDPort == 0)
            m_nRTDPort = kDefaultRtdPort;
        double rate = 0.0;
        if (store.Read("Interest Rate", rate))
            m_dInterestRate = rate;
        ReadFlag(store, "LocalDataFeedServerHost", m_bLocalDataFeedServerHost, false);
        ReadText(store, "DataFeeed LocalHost", m_strDataFeedLocalHost);
        appLookShowStored = ReadInt(store, "AppLookShow").has_value();
        ReadFlag(store, "AppLookShow", m_bAppLookShow, false);
        ReadText(store, "ShortCutFileName", m_strShortCutFileName);
        ReadText(store, "Trade Request", m_strTradeRequest);
    }

    if (store.Open(kTheme)) {
        if (const auto look = ReadInt(store, "AppLook"))
            m_nAppLook = *look == kRetiredAppLook ? kAppLookForRetired : *look;
        // An older file keeps the start-up choice of the appearance dialog here only.
        if (!appLookShowStored) {
            if (const auto show = ReadInt(store, "ShowAppLookAtStartup"))
                m_bAppLookShow = *show != 0;
        }
        ReadThemeFlag(store, "OneNoteTabs", m_bOneNoteTabs);
        ReadThemeFlag(store, "DockTabColors", m_bDockTabColors);
        ReadThemeFlag(store, "RoundedTabs", m_bRoundedTabs);
        ReadThemeFlag(store, "CustomTooltips", m_bCustomTooltips);
        ReadIntKept(store, "AppStyle", m_nAppStyle);
        ReadIntKept(store, "AppStyle2010", m_nAppStyle2010);
        ReadIntKept(store, "AppStyle2013", m_nAppStyle2013);
        ReadIntKept(store, "AppStyle2016", m_nAppStyle2016);
        ReadIntKept(store, "AppStyleVS2012", m_nAppStyleVS2012);
        ReadThemeFlag(store, "GrayIcons", m_bGrayIcons);
        ReadIntKept(store, "AccentColor", m_nAccentColor);
        ReadThemeFlag(store, "MaximizeFloatingPanes", m_bMaximizeFloatingPanes);
        ReadThemeFlag(store, "DblClickMaximizeFloatingPanes", m_bDblClickMaximizeFloatingPanes);
        ReadIntKept(store, "AppLookId", m_nAppLookId);
    }
}

void AppSettings::WriteSettings()
{
    UI::CVRKPRegistrySP holder;
    UI::CVRKPRegistry& store = holder.Create(true, false);

    if (store.CreateKey(kEnvWorkSpace)) {
        // A workspace in the application's own WorkSpace folder is kept relative to it,
        // so the folder can move.
        const std::string path = ToSlashes(m_strWorkSpacePath.Get());
        const std::string workspaceFolder = (fs::path(m_files.appFolder) / kWorkSpaceFolder).string();
        const auto slash = path.rfind('/');
        if (!path.empty() && path.front() == '/' && EndsWithXml(path) && path.size() > m_files.appFolder.size() &&
            slash != std::string::npos && path.substr(0, slash) == workspaceFolder)
            m_strWorkSpacePath.Set(path.substr(m_files.appFolder.size() + 1));
        store.Write("DefaultWorkSpacePath", m_strWorkSpacePath.Get());
        WriteFlag(store, "DefaultPathAtStartUp", m_bDefaultPathAtStartUp);
        WriteFlag(store, "ShowHideTime", m_bShowTime);
        WriteFlag(store, "LocalTime", m_bLocalTime);
        WriteFlag(store, "ExchangeTime", m_bExchangeTime);
        store.Write("Exchange", m_strTimeExchange.Get());
    }

    if (store.CreateKey(kEnvCommon)) {
        store.Write("Terms_ConditionCount", m_nTermsConditionCount.load());
        store.Write("Terminal", m_files.session != nullptr ? m_files.session->UserType() : std::int32_t{3});
        const LOGFONTW font = m_Font.Get();
        store.Write("Font", reinterpret_cast<const std::uint8_t*>(&font), sizeof font);
        store.Write("Buy Color", static_cast<std::uint32_t>(m_crBuyColor));
        store.Write("Sell Color", static_cast<std::uint32_t>(m_crSellColor));
        WriteFlag(store, "Whole Row Select", m_bWholeRowSelect);
        WriteFlag(store, "Show Grid Line", m_bShowGridLine);
        store.Write("Column Freeze", m_nColumnFreeze.load());
        WriteFlag(store, "AutoSave", m_bAutoSave);
        WriteFlag(store, "SaveWorkSpaceMsg", m_bSaveWorkSpaceMsg);
        WriteFlag(store, "Password Retain", m_bPasswordRetain);
        WriteFlag(store, "LockWorkSpace", m_bLockWorkSpace);
        if (m_nLockWorkSpaceMinutes != 0)
            store.Write("LockWorkSpaceMinutes", m_nLockWorkSpaceMinutes.load());
        WriteFlag(store, "Enable Order Place", m_bEnableOrderPlace);
        if (m_nPort == 0)
            m_nPort = kDefaultApiPort;
        store.Write("Port", m_nPort.load());
        WriteFlag(store, "EnableRTD", m_bEnableRTD);
        if (m_nRTDPort == 0)
            m_nRTDPort = kDefaultRtdPort;
        store.Write("RTDPort", m_nRTDPort.load());
        store.Write("Interest Rate", m_dInterestRate.load());
        WriteFlag(store, "LocalDataFeedServerHost", m_bLocalDataFeedServerHost);
        store.Write("DataFeeed LocalHost", m_strDataFeedLocalHost.Get());
        WriteFlag(store, "AppLookShow", m_bAppLookShow);
        store.Write("ErrorCode", "");
        store.Write("ShortCutFileName", m_strShortCutFileName.Get());
        store.Write("Trade Request", m_strTradeRequest.Get());
    }

    if (store.CreateKey(kTheme)) {
        store.Write("AppLook", m_nAppLook.load());
        WriteFlag(store, "OneNoteTabs", m_bOneNoteTabs);
        WriteFlag(store, "DockTabColors", m_bDockTabColors);
        WriteFlag(store, "RoundedTabs", m_bRoundedTabs);
        WriteFlag(store, "CustomTooltips", m_bCustomTooltips);
        store.Write("AppStyle", m_nAppStyle.load());
        store.Write("AppStyle2010", m_nAppStyle2010.load());
        store.Write("AppStyle2013", m_nAppStyle2013.load());
        store.Write("AppStyle2016", m_nAppStyle2016.load());
        store.Write("AppStyleVS2012", m_nAppStyleVS2012.load());
        WriteFlag(store, "GrayIcons", m_bGrayIcons);
        store.Write("AccentColor", m_nAccentColor.load());
        WriteFlag(store, "MaximizeFloatingPanes", m_bMaximizeFloatingPanes);
        WriteFlag(store, "DblClickMaximizeFloatingPanes", m_bDblClickMaximizeFloatingPanes);
        // Ours, after the values every file holds.
        store.Write("AppLookId", m_nAppLookId.load());
    }
}

bool AppSettings::SaveSettingsFile()
{
    static constexpr const char* kFunction = "VRK::KORV::AppSettings::SaveSettingsFile";
    WriteSettings();
    const std::string settingsFile = SettingsFilePath();
    const std::string tempFile = TempSettingsFilePath();
    if (!UI::CVRKPXMLSettings::SaveToFile(true, tempFile)) {
        std::remove(tempFile.c_str());
        return false;
    }
    // One rename: "Settings.xml" is either the old file or the whole new one.
    if (std::rename(tempFile.c_str(), settingsFile.c_str()) != 0) {
        LogFile("~Settings.xml cannot replace Settings.xml; it stays as the newest copy: ", errno, kFunction, __LINE__);
        return false;
    }
    return true;
}

void OpenSettingsRoot()
{
    UI::CVRKPRegistrySP holder;
    holder.Create(true, true).Open("");
}

}  // namespace VRK::KORV
