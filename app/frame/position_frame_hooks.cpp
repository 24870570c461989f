#include "app/frame/position_frame_hooks.h"

#include "plugins/plugin_host.h"
#include "positions/net_position_manager.h"

namespace VRK::KORV {

FrameTotals FrameTotalsOf(const CNetPositionManager& engine)
{
    const PositionTotals totals = engine.Totals();
    FrameTotals figures;
    figures.dayM2M = totals.DayMTM;
    figures.expiryM2M = totals.TotalMTM;
    figures.totalBuyQty = totals.LongQty;
    figures.totalSellQty = totals.ShortQty;
    figures.dayQty = totals.DayTradedQty;
    figures.expiryQty = totals.TradedQty;
    figures.dayNetValue = totals.DayTurnover;
    figures.carriedNetValue = totals.EODTurnover;
    return figures;
}

FrameTotals CPositionFrameHooks::GetPositionTotals() { return FrameTotalsOf(m_engine); }

void CPositionFrameHooks::OnPluginTimer(int id)
{
    if (m_pluginHost != nullptr)
        m_pluginHost->OnPluginTimer(id);
    else
        CMainFrameHooks::OnPluginTimer(id);
}

bool CPositionFrameHooks::PluginsLoaded() { return m_pluginHost != nullptr && m_pluginHost->Loaded; }

int CPositionFrameHooks::HandlePluginData(VRK::Base::CTagValueMessage& message)
{
    if (m_pluginHost == nullptr)
        return CMainFrameHooks::HandlePluginData(message);
    return m_pluginHost->HandlePluginData(message);
}

void CPositionFrameHooks::ProcessPendingEOD()
{
    std::vector<VRK::Net::EodPositionRecord> positions;
    if (m_takeEod)
        positions = m_takeEod();
    m_engine.ProcessPendingEOD(positions);
}

void CPositionFrameHooks::ShowBreachMessage(const std::string& text) { m_breach.ShowBreachMessage(text); }

UserRiskTotals UserRiskTotalsOf(const CNetPositionManager& engine)
{
    const PositionTotals totals = engine.Totals();
    UserRiskTotals risk;
    risk.DayMTM = totals.DayMTM;
    risk.TotalMTM = totals.TotalMTM;
    risk.DayTradedQty = totals.DayTradedQty;
    risk.TradedQty = totals.TradedQty;
    risk.DayTurnover = totals.DayTurnover;
    risk.EODTurnover = totals.EODTurnover;
    return risk;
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
    const UserRiskTotals totals = UserRiskTotalsOf(m_engine);
    const bool asked = m_runRiskDialog ? m_runRiskDialog(userType, defaultWatchShow, totals, limits, parent)
                                       : RunUserRiskDialog(userType, defaultWatchShow, totals, limits, parent);
    if (asked)
        StoreUserRiskLimits(limits, state);
    return asked;
}

}  // namespace VRK::KORV
