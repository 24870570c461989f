#pragma once
// The "Global Property" command (35037) over the main window: the Property pane (floating
// and hidden at first), the settings entries' apply, and the program's side of applying.
// The main frame takes these over when it exists.

#include <QAction>
#include <QMainWindow>
#include <memory>

#include "app/frame/layout/property_bar.h"
#include "app/settings/settings_list.h"

namespace VRK::KORV {

class CAppGlobals;

// What the frame does for the settings' apply. Thread: UI.
class ISettingsApplyFrame {
public:
    virtual ~ISettingsApplyFrame() = default;
    // The net-position engine's totals, which the user's limits are checked against.
    virtual PositionTotals SettingsRiskFigures() = 0;
    // The "LocalTrade" entry applied: its switch's owner turns it.
    virtual void SettingsLocalTradeSwitched(bool on) = 0;
    // Told first, with the caption of each entry applied (the frame follows some of them).
    virtual void SettingsPropertyApplied(const std::u16string& caption) = 0;
};

// The program's answers to SettingsApply. Thread: UI.
class ProgramSettingsHost : public ISettingsApplyHost {
public:
    // globals: the message box's custom buttons and the RTD registration. The frame and its
    // part outlive the host.
    ProgramSettingsHost(QMainWindow& frame, ISettingsApplyFrame& owner, CAppGlobals& globals)
        : m_frame(frame), m_owner(owner), m_globals(globals)
    {}
    int ShowMessageBox(const std::string& caption, const std::string& text, int buttonKind, int iconKind,
                       const std::string& first, const std::string& second) override;
    bool UpdateRtdRegistration(bool enabled, std::int32_t port) override;
    PositionTotals GetRiskFigures() override { return m_owner.SettingsRiskFigures(); }
    void SetFrameFont(const LOGFONTW& font) override;
    bool CloseMainFrame() override { return m_frame.close(); }
    void RestartApplication() override;
    // The plug-in host tells the plug-ins (32074).
    void SendPropertyChanged(const std::u16string& caption) override;
    void SwitchLocalTrade(bool on) override { m_owner.SettingsLocalTradeSwitched(on); }

private:
    QMainWindow& m_frame;
    ISettingsApplyFrame& m_owner;
    CAppGlobals& m_globals;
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
