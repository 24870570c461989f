#pragma once
// The program's side of the corporate-action rules: trades go to the host's own
// PluginDataSend export (bound at start-up), the finders are the manual-trade store's, the
// master question the session's masters', and the lines go to the binary log.

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "trades/corporate_action_rules.h"

namespace VRK::KORV {

class CManualTradeProfile;

// Thread: the UI thread of the corporate-action dialog.
class CProgramCorporateActionHost final : public ICorporateActionHost {
public:
    using MasterRequestFn =
        std::function<int(VRK::KORV::MasterRequest& request, MasterTextList* list, const std::int32_t* limit)>;

    // masterRequest empty: the master is not reachable, and the dividend keeps the trade's
    // contract.
    CProgramCorporateActionHost(CManualTradeProfile& trades, MasterRequestFn masterRequest);

    bool SendPluginData(VRK::Base::CTagValueMessage& message) override;
    std::vector<TradeRecord> FindTradesSince(std::int64_t actionDay, std::string_view exchangeSymbol) override;
    std::map<std::string, TradeRecord> FindActionTrades(std::string_view actionKey) override;
    bool MasterRequest(VRK::KORV::MasterRequest& request, MasterTextList* list, std::int32_t limit) override;
    void WriteLog(const std::string& line) override;
    // The delete-data dialog's RefreshView when it is open (its binder decides); unset:
    // nothing to refresh.
    void SetRefreshDeleteView(std::function<void()> refresh) { m_refreshDeleteView = std::move(refresh); }
    void RefreshDeleteView() override;

private:
    CManualTradeProfile& m_trades;
    MasterRequestFn m_masterRequest;
    std::function<void()> m_refreshDeleteView;
};

}  // namespace VRK::KORV
