#pragma once
// The entries of the settings property store ("KORVU Property"): made once after the
// settings files load, copied into AppSettings and the user-risk limits, and one edited
// item checked, put into force, reverted or turned into a restart (SettingsApply).

#include <cstdint>
#include <string>

#include "app/settings/app_settings.h"
#include "ui/settings/log_font.h"
#include "positions/position_totals.h"
#include "ui/settings/prop_list.h"
#include "ui/settings/setting_property_store.h"

namespace VRK::KORV {

inline constexpr const char16_t* kGlobalPropertySection = u"GlobalProperty";
// The box's answer for the first custom button ("Restart").
inline constexpr int kRestartButtonId = 1000;

// The main frame's user-risk members, until the frame holds them itself.
// Thread: UI writes; other threads read a change at their next read.
struct UserRiskState {
    std::u16string m_strRiskBasis = u"Expiry";
    int m_bRiskEdited = 0;
    double m_dM2MLimit = 0.0;
    bool m_bM2MRiskArmed = false;
    std::int32_t m_nQtyLimit = 0;
    bool m_bQtyRiskArmed = false;
    double m_dNetValueLimit = 0.0;
    bool m_bNetValueRiskArmed = false;
};

// What applying a setting needs from the program. Thread: UI (the settings apply).
class ISettingsApplyHost {
public:
    virtual ~ISettingsApplyHost() = default;
    // The shared message box; `first`/`second` caption the custom buttons of kind 7.
    virtual int ShowMessageBox(const std::string& caption, const std::string& text, int buttonKind, int iconKind,
                               const std::string& first = {}, const std::string& second = {}) = 0;
    // True when the user refused to take over another installation's RTD registration.
    virtual bool UpdateRtdRegistration(bool enabled, std::int32_t port) = 0;
    // The net-position engine's totals the limits are checked against.
    virtual PositionTotals GetRiskFigures() = 0;
    virtual void SetFrameFont(const LOGFONTW& font) = 0;
    // Runs the frame's close sequence; true when the program is closing.
    virtual bool CloseMainFrame() = 0;
    // Starts the program again (no credentials carried).
    virtual void RestartApplication() = 0;
    // The user's "LocalTrade": taken at once by the switch's owner, which puts every copy of
    // it (the settings object among them) in step and opens the trade file when switched on.
    virtual void SwitchLocalTrade(bool on) = 0;
    // Message 32074 with the caption to every plug-in.
    virtual void SendPropertyChanged(const std::u16string& caption) = 0;
};

// The "Font" entry's first value (shared with the plug-ins' default font).
using UI::DefaultSettingsFont;

// Creation steps: base path, the 36 entries, saved values, copies into the settings and
// the risk state, the pending-confirmation rule, the derived flags. "LocalTrade" is not
// copied: its owner (CLocalTradeSwitch) read it at start-up, and the entry shows its value.
void CreateSettingsEntries(UI::CSettingPropertyStore& store, AppSettings& settings, UserRiskState& risk,
                           std::int32_t userType);

// Thread: UI; no lock (members it writes are atomics or locked values of AppSettings).
class SettingsApply {
public:
    SettingsApply(UI::CSettingPropertyStore& store, AppSettings& settings, UserRiskState& risk,
                  ISettingsApplyHost& host)
        : m_store(store), m_settings(settings), m_risk(risk), m_host(host)
    {}

    // One edited item of the "KORVU Property" pane.
    void OnSettingsPropertyChanged(UI::CVRKPProp* item);

private:
    void Revert(UI::CVRKPProp* item, const UI::CPropertyValue& previous);
    bool RestartPrompt(UI::CVRKPProp* item, const std::u16string& caption, const UI::CPropertyValue& value);
    void CheckM2M(UI::CVRKPProp* item, const UI::CPropertyValue& value);
    void CheckQty(UI::CVRKPProp* item, const UI::CPropertyValue& value);
    void CheckNetValue(UI::CVRKPProp* item, const UI::CPropertyValue& value);
    void Info(const std::string& caption, const std::string& text);

    UI::CSettingPropertyStore& m_store;
    AppSettings& m_settings;
    UserRiskState& m_risk;
    ISettingsApplyHost& m_host;
};

}  // namespace VRK::KORV
