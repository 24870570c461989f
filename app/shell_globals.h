#pragma once
// The shell's shared members (one per program, owned by its root and lent to the readers):
// the members its helpers share so far, the message box, the global column-profile store
// and the RTD registration. The log-in record it builds on is base/app_globals.h's
// LoginInfo, one per session.

#include <atomic>
#include <cstdint>
#include <map>
#include <set>
#include <string>

#include "base/app_globals.h"
#include "net/access/access_globals.h"
#include "net/access/login_reply.h"
#include "positions/dropping_notice_sink.h"
#include "positions/manual_trades/manual_trade_profile.h"
#include "positions/net_position_manager.h"
#include "positions/position_settings.h"
#include "trades/bonus_split_profile.h"
#include "ui/message_box.h"
#include "ui/xml/xml_settings.h"

namespace VRK::KORV {

class AppSettings;

// The position engine's settings, read from the settings object at each call.
// Thread: any; the settings object's members lock themselves.
class CAppSettingsPositionView final : public IPositionSettings {
public:
    explicit CAppSettingsPositionView(const AppSettings& settings) : m_settings(settings) {}
    std::string M2MCalculation() const override;
    bool MergeExpiry() const override;
    std::string NetQtyShow() const override;

private:
    const AppSettings& m_settings;
};

inline constexpr const char* kColumnProfileFolder = "ColumnProfile";
inline constexpr const char* kColumnProfileFile = "ColumnProfile.xml";
inline constexpr const char* kColumnProfileRoot = "ColumnProfile";

// Where outside RTD clients find the program: "$XDG_CONFIG_HOME/KORVU/RTD.ini", section
// "RTD", keys "Path" (the program file) and "Host" ("127.0.0.1:<port>").
inline constexpr const char* kRtdFileName = "RTD.ini";
inline constexpr const char* kRtdSection = "RTD";
inline constexpr const char* kRtdKeyPath = "Path";
inline constexpr const char* kRtdKeyHost = "Host";
inline constexpr std::size_t kRtdPathChars = 255;

// Thread: made before the application object, used on the UI thread except the sequence
// counter and the flags (atomics, any thread). Members in their order; the log-in record,
// the logs, the [COMMON] switches and the sessions' tables are held by base/, net/ and the
// composition root.
class CAppGlobals {
public:
    CAppGlobals();
    // ---- the application folder and its files' paths (set once the folder is known) ----
    std::string m_strAppFolder;
    std::string m_strConfigIni;
    std::string m_strSettingsFile;
    std::string m_strTempSettingsFile;

    // ---- config.ini's [COMMON] switches, read once at start-up, lent to the sessions
    // and the terms page ----
    CommonSettings m_commonSettings;
    VRK::Net::AccessSettings m_accessSettings;

    // ---- restart hand-over, from the credential pipe of a restarted copy ----
    std::string m_strRestartLoginId;
    std::string m_strRestartPassword;

    // ---- plain members ----
    std::atomic<bool> g_FirstLogin{true};
    std::atomic<bool> g_LoggedIn{false};
    std::atomic<bool> g_AutoLogin{true};
    std::atomic<std::int32_t> m_nSecondUserValue{4};
    std::atomic<std::int32_t> m_nLastPluginBarId{10000};
    // Plug-in docking bars: plug-in name -> (bar name -> bar id), and the ids below the last
    // one that no stored bar uses. UI thread.
    std::map<std::string, std::map<std::string, std::int32_t>> m_pluginBarMap;
    std::set<std::int32_t> m_freePluginBarIds;
    // The next UTC midnight, seconds since 1970.
    std::atomic<std::int64_t> m_nNextUtcMidnight{0};

    // The process-wide counter, first call 1.
    int NextSequenceNumber() { return m_sequence.fetch_add(1, std::memory_order_relaxed) + 1; }

    // The box that ShowMessageBox runs (the program installs its Qt box; tests a fake).
    void SetMessageBox(VRK::UI::IMessageBox* box) { m_messageBox = box; }
    // The two captions of button kind 7, set by the caller before it asks.
    std::string m_customButtonFirst;
    std::string m_customButtonSecond;
    // The program's message box; the pressed button's id (0 when there is no box).
    int ShowMessageBox(void* owner, const std::string& caption, const std::string& text, int buttonKind, int iconKind,
                       std::uint32_t extraStyle = 0);

    // Loads "ColumnProfile/ColumnProfile.xml" under the application folder into the global
    // column-profile store when the file is there; a missing file leaves the store empty.
    void LoadGlobalColumnProfile();
    VRK::UI::CKORVPXMLSettings& GlobalColumnProfile() { return m_globalColumnProfile; }

    // Keeps RTD.ini in step with the RTD switch and port, asking before it overwrites the
    // path of another copy of the program. The main frame is the boxes' owner.
    bool UpdateRtdRegistration(bool rtdEnabled, int rtdPort, void* mainFrame = nullptr);
    // The folder of RTD.ini: $XDG_CONFIG_HOME/KORVU, else ~/.config/KORVU.
    static std::string RtdFolder();
    // The program file as RTD clients start it (at most 255 characters).
    static std::string ProgramPath();

    // ---- the processed corporate actions and the live action list: loaded at start-up
    // before the reference profiles, written by the corporate-action dialog.
    CBonusSplitProfile& CorporateActions() { return m_corporateActions; }

private:
    CBonusSplitProfile m_corporateActions;
    std::atomic<int> m_sequence{0};
    VRK::UI::IMessageBox* m_messageBox = nullptr;
    VRK::UI::CKORVPXMLSettings m_globalColumnProfile;
};

// The program's net-position engine and manual-trade store. The composition root owns one
// for the run and lends it: the engine to the session, the frame's hooks and queue drain,
// the plug-in dispatcher and the exports; the store to the session (SessionStore) and the
// plug-in side. Notices are dropped until the plug-in host takes them (SetNoticeSink).
// Thread: each guards itself.
struct CProgramPositions {
    // settings: the engine reads the program's settings object at each call.
    explicit CProgramPositions(const AppSettings& settings);
    CProgramPositions(const CProgramPositions&) = delete;
    CProgramPositions& operator=(const CProgramPositions&) = delete;

    CDroppingNoticeSink NoticeDrop;
    CAppSettingsPositionView Settings;
    CNetPositionManager Engine{&NoticeDrop, &Settings};
    CManualTradeProfile ManualTrades{&Engine};
};

}  // namespace VRK::KORV
