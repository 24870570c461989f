#pragma once
// The "Global Property" command (35037) over the main window: the Property pane (floating
// and hidden at first), the settings entries' apply, and the program's side of applying.
// The main frame takes these over when it exists.

#include <QAction>
#include <QMainWindow>
#include <functional>
#include <memory>

#include "app/frame/layout/property_bar.h"
#include "app/settings/settings_list.h"

namespace VRK::KORV {

class CAppGlobals;

// The program's answers to SettingsApply. Thread: UI.
class ProgramSettingsHost : public ISettingsApplyHost {
public:
    // totals: the net-position engine's, which the user's limits are checked against.
    // globals: the message box's custom buttons and the RTD registration.
    ProgramSettingsHost(QMainWindow& frame, CAppGlobals& globals, std::function<PositionTotals()> totals)
        : m_frame(frame), m_globals(globals), m_totals(std::move(totals))
    {}
    int ShowMessageBox(const std::string& caption, const std::string& text, int buttonKind, int iconKind,
                       const std::string& first, const std::string& second) override;
    bool UpdateRtdRegistration(bool enabled, std::int32_t port) override;
    PositionTotals GetRiskFigures() override { return m_totals ? m_totals() : PositionTotals{}; }
    void SetFrameFont(const LOGFONTW& font) override;
    bool CloseMainFrame() override { return m_frame.close(); }
    void RestartApplication() override;
    // The plug-in host tells the plug-ins (32074).
    void SendPropertyChanged(const std::u16string& caption) override;
    void SwitchLocalTrade(bool on) override
    {
        if (OnLocalTradeSwitched)
            OnLocalTradeSwitched(on);
    }
    // Told first, with the caption of each entry applied (the frame follows some of them).
    std::function<void(const std::u16string&)> OnPropertyApplied;
    // The "LocalTrade" switch's owner.
    std::function<void(bool on)> OnLocalTradeSwitched;

private:
    QMainWindow& m_frame;
    CAppGlobals& m_globals;
    std::function<PositionTotals()> m_totals;
};

// Where a floating pane of the given size (without its window frame, which adds
// frameExtra) opens in the frame's work area (screen coordinates): at its top right, made
// smaller when the area is.
QRect FloatingPaneRect(const QRect& workArea, const QSize& pane, const QSize& frameExtra);

// Thread: UI; owns the pane through the frame.
class GlobalPropertyCommand {
public:
    GlobalPropertyCommand(QMainWindow& frame, UI::CSettingPropertyStore& store, AppSettings& settings,
                          UserRiskState& risk, ISettingsApplyHost& host, std::int32_t userType);

    CPropertyBar* GetPane() const { return m_pane; }
    QAction* GetAction() const { return m_action; }
    // Shows the pane with the settings list.
    void OnGlobalProperty();

private:
    void PlaceInsideFrame();
    // The pane shows the program's settings list.
    void FillList();

    QMainWindow& m_frame;
    UI::CSettingPropertyStore& m_store;
    AppSettings& m_settings;
    UserRiskState& m_risk;
    std::int32_t m_userType;
    SettingsApply m_apply;
    CPropertyBar* m_pane = nullptr;
    QAction* m_action = nullptr;
};

}  // namespace VRK::KORV
