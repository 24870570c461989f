#pragma once
// What the plug-in message dispatcher reaches outside the host's table: the stores its
// served codes change (positions, manual trades, masters), the broadcast client and the
// access session, and the main frame's windows (property pane, timers, menus, trade book,
// dialogs). The composition root implements it over the session and the frame; every call
// has a harmless default, so a host without a frame or session serves what it can.

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "base/plugin_api/korvu_plugin_api.h"
#include "base/records/trade_record.h"
#include "net/broadcast/market_records.h"
#include "plugins/plugin_records.h"

namespace VRK::Base {
class CTagValueMessage;
class CTagValueReader;
}  // namespace VRK::Base

namespace VRK::KORV {
class CNetPositionManager;
class IManualTradeOperations;
}  // namespace VRK::KORV

namespace VRK::Plugins {

using VRK::KORV::TradeRecord;

// The host's current values behind the captions of notice 32074.
struct HostPropertyValues {
    KorvuLogFont Font{};
    std::int32_t FrozenColumns = 0;
    bool WholeRowSelect = false;
    bool ShowGridLine = false;
    bool HeaderHide = false;
    bool QtyLotToolTip = false;
    std::uint32_t BuyColor = 0, SellColor = 0, FontBuyColor = 0, FontSellColor = 0;  // 0x00BBGGRR
    double InterestRate = 0;
    std::string M2MCalculation;    // "LTP" or "BID/ASK"
    std::string ExpiryDifference;  // "Include" or "Exclude"
    double UsdInr = 0;
    std::string IVDisplay;
};

using HostMenuMap = std::map<std::u16string, std::map<std::u16string, std::vector<PluginMenuEntry>>>;

// Thread: as each group says; the implementation guards what it shares.
class IPluginDispatchServices {
public:
    virtual ~IPluginDispatchServices() = default;

    // ---- threads. Served codes that touch windows run on the UI thread: from another
    // thread the dispatcher posts them there.
    virtual bool OnUiThread() { return true; }
    virtual void PostToUi(std::function<void()> work) { work(); }

    // ---- the session and its stores; any thread
    virtual std::string LoginName() { return {}; }
    virtual VRK::KORV::CNetPositionManager* Positions() { return nullptr; }
    virtual VRK::KORV::IManualTradeOperations* ManualTrades() { return nullptr; }
    // 30028: the trade record of the message (the position-trade store's decoder), and
    // the trade filed in that store under the login.
    virtual bool DecodePositionTrade(VRK::Base::CTagValueReader& reader, TradeRecord& trade) { return false; }
    virtual void AddPositionTrade(const std::string& loginName, const TradeRecord& trade) {}
    // The manual-trade store's checks of a decoded trade (32101, 32051).
    virtual void ReconcileWithMaster(TradeRecord& trade) {}
    virtual void MarkIfExpired(TradeRecord& trade) {}
    // Links the trade to its contract in a master that is not loading; takeValues: the
    // master's PriceDecimals and Multiplier too. False when the contract is not found.
    virtual bool LinkMaster(TradeRecord& trade, bool takeValues) { return false; }
    // 7009: each security below each exchange of the first exchange set, in tree order,
    // handed to `each` as an encoder that writes it as the master store encodes it.
    using RecordEncoder = std::function<void(VRK::Base::CTagValueMessage&)>;
    virtual void ForEachChainSecurity(const std::function<void(const RecordEncoder&)>& each) {}
    // 60112: each underlying record not deleted, in key order, likewise.
    virtual void ForEachUnderlying(const std::function<void(const RecordEncoder&)>& each) {}
    // 32107: the access session's contract store answers through the caller's callback.
    virtual void AnswerContractQuery(VRK::Base::CTagValueReader& reader) {}
    // SendToAccess: the logged-in login's access session sends the message; 0 before
    // log-in, after log-out or when the send fails.
    virtual std::int64_t SendToAccess(VRK::Base::CTagValueMessage& message) { return 0; }
    // 32020: whether the broadcast client exists, and the release of one reference.
    virtual bool HasBroadcast() { return false; }
    virtual void RemoveBroadcastRequest(const VRK::Net::ContractKey& contract, int type) {}

    // ---- the main frame; UI thread
    virtual bool HasPropertyPane() { return false; }
    // 32003: the pane keeps the change callback and context and shows the source title.
    virtual void SetPropertySource(KorvuPropertyChangeCallback change, void* context, const std::string& title) {}
    // The pane's property list, which a fill callback is given.
    virtual void* PropertyList() { return nullptr; }
    // 32004: the pane lists and selects the plug-in's name, shows itself and takes focus.
    virtual void ShowProperties(const std::string& pluginName) {}
    virtual void SetFrameTimer(int timerId, int periodMs) {}
    virtual void SaveSettingsFile() {}
    virtual void ShowChatBadge(int count) {}
    virtual bool HasMenuBar() { return false; }
    virtual void RebuildHostMenus(const HostMenuMap& items) {}
    virtual void ActivateBar(const void* window) {}
    // The trade book: false when its grid does not exist.
    virtual bool RefreshTradeBook() { return false; }
    virtual void UpdateTradeBookRow(const TradeRecord& trade) {}
    // 32051: the delete-data dialog shows a local-trade kind; adds the row.
    virtual void AddDeleteDataRow(const TradeRecord& trade) {}
    virtual void OpenBonusSplit(std::uint8_t flag, std::int64_t date) {}
    // The window's nearest enclosing docking bar, dialog or tool bar, or the window itself.
    virtual const void* FindHostContainer(const void* window) { return window; }
    virtual HostPropertyValues PropertyValues() { return {}; }
    // 30025's dialog: whether the default watch shows, and the modal user-risk dialog.
    virtual bool DefaultWatchShow() { return false; }
    virtual void RunUserRiskDialog() {}
    // Writes a message entry to the binary log with its caption.
    virtual void LogMessage(const char* caption, const std::uint8_t* bytes, std::uint32_t length) {}
};

}  // namespace VRK::Plugins
