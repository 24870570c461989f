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

}  // namespace VRK::KORV
