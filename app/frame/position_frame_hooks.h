#pragma once
// The frame's hooks in the program: the menu-bar figures and the risk checks' totals from
// the net-position engine, plug-in messages and timers through the plug-in host, the
// plug-in inventory, and a breach's cancel of the user's orders through the order control.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "app/frame/main_frame.h"
#include "net/access/position_seams.h"
#include "positions/user_risk_dialog.h"

namespace VRK::Plugins {
class CPluginHost;
}

namespace VRK::KORV {

class CNetPositionManager;
class COrderCtrl;
class CSessionRoot;

// The logged-in session as the hooks reach it. Thread: the UI thread.
class IPositionHooksSession {
public:
    virtual ~IPositionHooksSession() = default;
    // The session's order control; null when there is no session (after its end).
    virtual COrderCtrl* OrderControl() = 0;
    // The session's end-of-day queue (CTradeMessages::TakeEodPositions); empty without one.
    virtual std::vector<VRK::Net::EodPositionRecord> TakeEodPositions() = 0;
};

// The sessions' root behind the hooks; it may be absent (not made yet, or gone) or shut
// down, and then there is nothing to take or cancel. The root's owner outlives it.
class CSessionPositionHooks final : public IPositionHooksSession {
public:
    explicit CSessionPositionHooks(const std::unique_ptr<CSessionRoot>& sessions) : m_sessions(sessions) {}
    COrderCtrl* OrderControl() override;
    std::vector<VRK::Net::EodPositionRecord> TakeEodPositions() override;

private:
    const std::unique_ptr<CSessionRoot>& m_sessions;
};

// Thread: the UI thread (the frame's timers); the engine guards itself.
class CPositionFrameHooks final : public IMainFrameHooks {
public:
    // Runs the risk dialog (RunUserRiskDialog's shape); tests replace it so nothing is modal.
    using RiskDialogRunner = std::function<bool(std::int32_t userType, bool defaultWatchShow,
                                                const PositionTotals& totals, UserRiskLimits& limits, QWidget* parent)>;
    using InventoryStart = std::function<void()>;

    explicit CPositionFrameHooks(CNetPositionManager& engine) : m_engine(engine) {}
    PositionTotals GetPositionTotals() override;
    // Plug-in timers tick into the plug-in host once it is given (UI thread).
    void SetPluginHost(VRK::Plugins::CPluginHost* host) { m_pluginHost = host; }
    void OnPluginTimer(int id) override;
    // The host's loading is done (its Loaded flag); false before a host is given.
    bool PluginsLoaded() override;
    // The frame's notices (30019-30024, 30032, 32061, 32021) through the host's dispatcher.
    int HandlePluginData(VRK::Base::CTagValueMessage& message) override;

    // WM_NETPOSITION_RECALC: the session's queued carries into the engine.
    void ProcessPendingEOD() override;
    void ShowBreachMessage(const std::string& text) override;
    // The plug-in inventory, made with the frame.
    void InitializePluginInventory() override;
    void SetInventoryStart(InventoryStart start) { m_inventoryStart = std::move(start); }
    // A breach: every order of the user is cancelled, strategies' orders too, and the
    // cancel requests that wait go out at once, as the close does.
    void CancelLoginOrders() override;
    // The session's order control and end-of-day queue; unset: nothing to cancel, nothing
    // queued.
    void SetSession(IPositionHooksSession* session) { m_session = session; }
    // The main window that owns the breach window.
    void SetBreachOwner(QWidget* owner) { m_breach.SetOwner(owner); }
    const CBreachMessageDisplay& Breach() const { return m_breach; }

    // After a completed log-in: a Manager or Client sets his own limits against the engine's
    // current totals; what he submits becomes the frame's limits. False: not asked.
    bool RunUserRisk(std::int32_t userType, bool defaultWatchShow, UserRiskState& state, QWidget* parent);
    void SetRiskDialogRunner(RiskDialogRunner run) { m_runRiskDialog = std::move(run); }

private:
    CNetPositionManager& m_engine;
    CBreachMessageDisplay m_breach;
    VRK::Plugins::CPluginHost* m_pluginHost = nullptr;
    RiskDialogRunner m_runRiskDialog;
    InventoryStart m_inventoryStart;
    IPositionHooksSession* m_session = nullptr;
};

// The frame's limits as the risk dialog edits them, and the dialog's result written back.
UserRiskLimits UserRiskLimitsOf(const UserRiskState& state);
void StoreUserRiskLimits(const UserRiskLimits& limits, UserRiskState& state);

}  // namespace VRK::KORV
