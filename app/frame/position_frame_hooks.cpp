#include "app/frame/position_frame_hooks.h"

#include "app/session_root.h"
#include "base/records/order_store.h"
#include "net/orders/trade_messages.h"
#include "net/session/session_dispatch.h"
#include "net/session/session_hub.h"
#include "plugins/plugin_host.h"
#include "positions/net_position_manager.h"

namespace VRK::KORV {

COrderCtrl* CSessionPositionHooks::OrderControl()
{
    return m_sessions && !m_sessions->IsShutDown() ? &m_sessions->Orders() : nullptr;
}

std::vector<VRK::Net::EodPositionRecord> CSessionPositionHooks::TakeEodPositions()
{
    if (!m_sessions || m_sessions->IsShutDown() || m_sessions->Session().Dispatch() == nullptr)
        return {};
    return m_sessions->Session().Dispatch()->Trades().TakeEodPositions();
}

PositionTotals CPositionFrameHooks::GetPositionTotals() { return m_engine.Totals(); }

void CPositionFrameHooks::OnPluginTimer(int id)
{
    // Plug-in timers are set through the host: none ticks before it is given.
    if (m_pluginHost != nullptr)
        m_pluginHost->OnPluginTimer(id);
}

bool CPositionFrameHooks::PluginsLoaded() { return m_pluginHost != nullptr && m_pluginHost->IsLoaded(); }

int CPositionFrameHooks::HandlePluginData(VRK::Base::CTagValueMessage& message)
{
    // Before the host is given no plug-in is loaded: none takes the message.
    return m_pluginHost != nullptr ? m_pluginHost->HandlePluginData(message) : 1;
}

void CPositionFrameHooks::ProcessPendingEOD()
{
    std::vector<VRK::Net::EodPositionRecord> positions;
    if (m_session != nullptr)
        positions = m_session->TakeEodPositions();
    m_engine.ProcessPendingEOD(positions);
}

void CPositionFrameHooks::ShowBreachMessage(const std::string& text) { m_breach.ShowBreachMessage(text); }

void CPositionFrameHooks::InitializePluginInventory()
{
    if (m_inventoryStart)
        m_inventoryStart();
}

void CPositionFrameHooks::CancelLoginOrders()
{
    COrderCtrl* orders = m_session != nullptr ? m_session->OrderControl() : nullptr;
    if (orders == nullptr)
        return;
    orders->CancelLoginOrders(true);
    orders->SendPendingOrderMessages();
}

UserRiskLimits UserRiskLimitsOf(const UserRiskState& state)
{
    UserRiskLimits limits;
    limits.RiskPosition = state.m_strRiskBasis == u"Expiry" ? kRiskPositionExpiry : kRiskPositionDay;
    limits.RiskExpiryBasis = state.m_strRiskBasis == u"Expiry";
    limits.M2MLimit = state.m_dM2MLimit;
    limits.M2MLimitOn = state.m_bM2MRiskArmed;
    limits.QtyLimit = state.m_nQtyLimit;
    limits.QtyLimitOn = state.m_bQtyRiskArmed;
    limits.NetValueLimit = state.m_dNetValueLimit;
    limits.NetValueLimitOn = state.m_bNetValueRiskArmed;
    return limits;
}

void StoreUserRiskLimits(const UserRiskLimits& limits, UserRiskState& state)
{
    // The Position box holds plain ASCII choices; the check reads any text but "Day" as "Expiry".
    state.m_strRiskBasis.assign(limits.RiskPosition.begin(), limits.RiskPosition.end());
    state.m_bRiskEdited = limits.RiskExpiryBasis ? 1 : 0;
    state.m_dM2MLimit = limits.M2MLimit;
    state.m_bM2MRiskArmed = limits.M2MLimitOn;
    state.m_nQtyLimit = limits.QtyLimit;
    state.m_bQtyRiskArmed = limits.QtyLimitOn;
    state.m_dNetValueLimit = limits.NetValueLimit;
    state.m_bNetValueRiskArmed = limits.NetValueLimitOn;
}

bool CPositionFrameHooks::RunUserRisk(std::int32_t userType, bool defaultWatchShow, UserRiskState& state,
                                      QWidget* parent)
{
    UserRiskLimits limits = UserRiskLimitsOf(state);
    const PositionTotals totals = m_engine.Totals();
    const bool asked = m_runRiskDialog ? m_runRiskDialog(userType, defaultWatchShow, totals, limits, parent)
                                       : RunUserRiskDialog(userType, defaultWatchShow, totals, limits, parent);
    if (asked)
        StoreUserRiskLimits(limits, state);
    return asked;
}

}  // namespace VRK::KORV
