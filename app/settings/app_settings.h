#pragma once
// The terminal's settings in memory (AppSettings): every value the settings pane, the
// settings file, the plug-in exports and the frame read, with its first value and the
// values ResetDefaults gives. The file operations are in settings_files.cpp.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "ui/settings/log_font.h"

namespace VRK::KORV {

// A colour as 0x00BBGGRR, as the settings file and the plug-ins keep it.
using COLORREF = std::uint32_t;
static_assert(sizeof(COLORREF) == 4);

constexpr COLORREF RGB(std::uint8_t red, std::uint8_t green, std::uint8_t blue)
{
    return static_cast<COLORREF>(red) | static_cast<COLORREF>(green) << 8 | static_cast<COLORREF>(blue) << 16;
}

// The font record is the settings store's (ui/settings/log_font.h).
using LOGFONTW = VRK::UI::LOGFONTW;

// A value other threads read as a whole copy while the UI thread may replace it.
// Thread: any; m_mutex guards the value.
template <typename T>
class CLockedValue {
public:
    CLockedValue() = default;
    explicit CLockedValue(T value) : m_value(std::move(value)) {}
    T Get() const
    {
        std::lock_guard hold(m_mutex);
        return m_value;
    }
    void Set(T value)
    {
        std::lock_guard hold(m_mutex);
        m_value = std::move(value);
    }

private:
    mutable std::mutex m_mutex;
    T m_value{};
};
using CLockedText = CLockedValue<std::string>;

// The session as the settings files see it. Thread: the UI thread.
class ISettingsFileSession {
public:
    virtual ~ISettingsFileSession() = default;
    // True while a user is logged in: the terms count is then not read from the file.
    virtual bool LoggedIn() = 0;
    // The logged-in user type saved as "Terminal".
    virtual std::int32_t UserType() = 0;
};

// Paths and collaborators of the settings-file operations (settings_files.cpp).
struct SettingsFileContext {
    std::string appFolder;  // the application folder
    std::string configIni;  // its "config.ini"
    // Null: nobody logged in, "Terminal" 3. Outlives the settings' use of it.
    ISettingsFileSession* session = nullptr;
};

// Loads the workspace tree ("WorkSpace.xml") from the file. A file there that does not load
// is moved to a dated ".damaged" copy and reported, so the save at exit does not overwrite
// it. False when nothing was loaded.
bool LoadWorkspaceFile(const std::string& path);

// Thread: written on the UI thread; other threads read flags and numbers (atomics) and
// copies of texts and the font (each under its own lock) at any time.
class AppSettings {
public:
    AppSettings() = default;
    AppSettings(const AppSettings&) = delete;
    AppSettings& operator=(const AppSettings&) = delete;

    // The values of a fresh start; members not named keep theirs.
    void ResetDefaults();

    // Settings and workspace files (settings_files.cpp).
    void SetFileContext(SettingsFileContext context) { m_files = std::move(context); }
    const SettingsFileContext& FileContext() const { return m_files; }
    void LoadSettingsFiles();
    void ReadSettings();
    void WriteSettings();
    bool SaveSettingsFile();
    std::string SettingsFilePath() const;
    std::string TempSettingsFilePath() const;

    // ---- members in their declaration order ----
    CLockedText m_strTradeRequest;
    std::atomic<bool> m_bLockWorkSpace{false};
    std::atomic<std::int32_t> m_nLockWorkSpaceMinutes{0};
    CLockedText m_strWorkSpacePath;
    std::atomic<bool> m_bDefaultPathAtStartUp{false};
    std::atomic<bool> m_bShowTime{false};
    std::atomic<bool> m_bLocalTime{false};
    std::atomic<bool> m_bExchangeTime{false};
    std::atomic<bool> m_bPasswordRetain{false};
    CLockedText m_strTimeExchange;
    std::atomic<bool> m_bEnableOrderPlace{false};
    std::atomic<std::int32_t> m_nPort{0};
    std::atomic<bool> m_bEnableRTD{false};
    std::atomic<std::int32_t> m_nRTDPort{0};
    std::atomic<std::int32_t> m_nDeleteLogDays{0};
    std::atomic<double> m_dInterestRate{10.0};
    std::atomic<bool> m_bMergeExpiry{false};
    std::atomic<bool> m_bQtyLotToolTip{false};
    std::atomic<bool> m_bM2MToolbarShow{true};
    CLockedText m_strM2MCalculation{"LTP"};
    std::atomic<bool> m_bLocalTrade{false};
    std::atomic<bool> m_bExpiryClose{false};
    std::atomic<bool> m_bPendingConfirmation{false};
    std::atomic<bool> m_bLocalTradeStored{false};
    std::atomic<bool> m_bShowFilter{false};
    CLockedText m_strGreekCalculation;
    CLockedText m_strExpiryDifference{"Exclude"};
    CLockedText m_strIVDisplay{"Synthetic"};
    CLockedText m_strQtyLot{"Qty"};
    CLockedText m_strNetQtyShow{"Day"};
    std::atomic<bool> m_bAppLookShow{false};
    CLockedValue<LOGFONTW> m_Font;
    std::atomic<COLORREF> m_crBuyColor{0};
    std::atomic<COLORREF> m_crSellColor{0};
    std::atomic<COLORREF> m_crFontBuyColor{0};
    std::atomic<COLORREF> m_crFontSellColor{0};
    std::atomic<bool> m_bAutoSave{false};
    std::atomic<bool> m_bSaveWorkSpaceMsg{false};
    std::atomic<bool> m_bWholeRowSelect{false};
    std::atomic<bool> m_bShowGridLine{false};
    std::atomic<bool> m_bHeaderHide{false};
    std::atomic<std::int32_t> m_nColumnFreeze{0};
    CLockedText m_strShortCutFileName;
    std::atomic<std::int32_t> m_nTermsConditionCount{0};
    std::atomic<bool> m_bDefaultwatchShow{true};
    std::atomic<bool> m_bLoginSequence{false};
    std::atomic<bool> m_bLocalDataFeedServerHost{false};
    CLockedText m_strDataFeedServerHost;
    CLockedText m_strDataFeedLocalHost;
    // The trade import worker's members come with the import.
    std::atomic<double> m_dUsdInr{0.0};
    std::atomic<std::int32_t> m_nAppLook{0};
    std::atomic<bool> m_bShowAppLookAtStartup{false};
    std::atomic<bool> m_bOneNoteTabs{false};
    std::atomic<bool> m_bDockTabColors{false};
    std::atomic<bool> m_bRoundedTabs{false};
    std::atomic<bool> m_bCustomTooltips{true};
    std::atomic<std::int32_t> m_nAppStyle{0};
    std::atomic<std::int32_t> m_nAppStyle2010{0};
    std::atomic<std::int32_t> m_nAppStyle2013{0};
    std::atomic<std::int32_t> m_nAppStyle2016{0};
    std::atomic<std::int32_t> m_nAppStyleVS2012{0};
    std::atomic<std::int32_t> m_nSpinErrorMsgSeconds{0};
    std::atomic<bool> m_bGrayIcons{false};
    std::atomic<std::int32_t> m_nThemeListSelection{0};
    std::atomic<std::int32_t> m_nAccentColor{0};
    std::atomic<bool> m_bMaximizeFloatingPanes{true};
    std::atomic<bool> m_bDblClickMaximizeFloatingPanes{false};
    // Two pane options of the theme dialog that no file keeps: they last for this run.
    std::atomic<bool> m_bShowHiddenPanesOnClick{false};
    std::atomic<bool> m_bAutoHidePanesAnimation{false};
    // The application's look id: the theme id of the last look applied ("AppLookId"), read
    // at start-up so that the program's own look (9999) comes back.
    std::atomic<std::int32_t> m_nAppLookId{0};
    std::atomic<bool> m_bAppLookFirstFlag{false};
    std::atomic<bool> m_bAppLookSecondFlag{false};
    // Derived by the settings list from the three display strings.
    std::atomic<bool> m_bM2MFromLTP{true};
    std::atomic<bool> m_bGreekFromLTP{false};
    std::atomic<bool> m_bExcludeExpiryDifference{true};

private:
    SettingsFileContext m_files;
};

// The font that ResetDefaults gives: Tahoma, height -13, weight 400.
LOGFONTW DefaultApplicationFont();

// ---- lookups by caption (compared exactly) over one settings object ----
bool GetDefualtPropertyBool(const AppSettings& settings, std::u16string_view caption, bool defaultValue);
std::int32_t GetDefualtPropertyInt(const AppSettings& settings, std::u16string_view caption, std::int32_t defaultValue);
COLORREF GetDefualtPropertyColor(const AppSettings& settings, std::u16string_view caption, COLORREF defaultValue);
LOGFONTW GetDefualtPropertyFont(const AppSettings& settings, std::u16string_view caption, const LOGFONTW& defaultValue);
double GetDefualtPropertyDouble(const AppSettings& settings, std::u16string_view caption, double defaultValue);
std::u16string GetDefualtPropertyCString(const AppSettings& settings, std::u16string_view caption,
                                         const std::u16string& defaultValue);
// Knows no caption.
bool GetDefualtPropertyBOOL(const AppSettings& settings, std::u16string_view caption, bool defaultValue);

}  // namespace VRK::KORV

namespace VRK::KORV {
// Opens the root of the settings tree once through a read-only registry object, right
// after the settings files are loaded.
void OpenSettingsRoot();
}  // namespace VRK::KORV
