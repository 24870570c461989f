#include "app/corporate_action_host.h"

#include "base/log/vrk_log_bin.h"
#include "positions/manual_trades/manual_trade_profile.h"
#include "ui/host_api_table.h"

namespace VRK::KORV {

CProgramCorporateActionHost::CProgramCorporateActionHost(CManualTradeProfile& trades, MasterRequestFn masterRequest)
    : m_trades(trades), m_masterRequest(std::move(masterRequest))
{}

bool CProgramCorporateActionHost::SendPluginData(VRK::Base::CTagValueMessage& message)
{
    if (VRK::UI::g_HostApiTable.PluginDataSend == nullptr)
        return false;
    VRK::UI::g_HostApiTable.PluginDataSend(&message);
    return true;
}

std::vector<TradeRecord> CProgramCorporateActionHost::FindTradesSince(std::int64_t actionDay,
                                                                      std::string_view exchangeSymbol)
{
    return m_trades.FindTradesSince(actionDay, exchangeSymbol);
}

std::map<std::string, TradeRecord> CProgramCorporateActionHost::FindActionTrades(std::string_view actionKey)
{
    return m_trades.FindActionTrades(actionKey);
}

bool CProgramCorporateActionHost::MasterRequest(VRK::KORV::MasterRequest& request, MasterTextList* list,
                                                std::int32_t limit)
{
    if (!m_masterRequest)
        return false;
    m_masterRequest(request, list, &limit);
    return true;
}

void CProgramCorporateActionHost::RefreshDeleteView()
{
    if (m_refreshDeleteView)
        m_refreshDeleteView();
}

void CProgramCorporateActionHost::WriteLog(const std::string& line)
{
    VRK::Util::CVRKLogBin::Instance().WriteFormat("C", line.c_str());
}

}  // namespace VRK::KORV
