#pragma once
// The plug-in dispatcher's reach into the program: the position engine and manual-trade
// store of the application's globals, the session of the logged-in user, and the main
// frame's windows, each given by the composition root as it comes to exist. What is not
// given yet keeps the dispatcher's default (nothing happens).

#include <functional>
#include <mutex>
#include <set>
#include <string>

#include "plugins/plugin_dispatch_services.h"

namespace VRK::KORV {

class AppSettings;
class CManualTradeProfile;
class CVRKPositionTrade;

// Thread: the dispatcher's callers (any thread); the hooks are set on the UI thread before
// plug-ins load and not changed afterwards. Window work is posted to the UI thread by the
// dispatcher. m_toldLock guards the set of receivers already reported missing.
class CPluginDispatchWiring final : public VRK::Plugins::IPluginDispatchServices {
public:
    struct Hooks {
        std::function<std::string()> loginName;
        std::function<bool()> loggedIn;
        // The logged-in login's access session sends the message.
        std::function<bool(VRK::Base::CTagValueMessage&)> sendToAccess;
        std::function<CVRKPositionTrade*()> positionTrades;  // null once the session is gone
        std::function<void(int id, int periodMs)> setFrameTimer;
        std::function<void()> saveSettingsFile;
        std::function<bool()> defaultWatchShow;
        std::function<void()> runUserRiskDialog;
        std::function<bool()> refreshTradeBook;
        // The broadcast client: whether it runs, and the release of one reference.
        std::function<bool()> hasBroadcast;
        std::function<void(const VRK::Net::ContractKey&, int type)> removeBroadcastRequest;
        // ---- the frame's windows and the session's stores the served codes reach (unset:
        // the code is logged once as having no receiver yet)
        // 32003/32004: the frame's property pane.
        std::function<bool()> hasPropertyPane;
        std::function<void(KorvuPropertyChangeCallback, void*, const std::string&)> setPropertySource;
        std::function<void*()> propertyList;
        std::function<void(const std::string&)> showProperties;
        // 32062: the status bar's chat badge.
        std::function<void(int)> showChatBadge;
        // 32078: the custom menu bar rebuilds the host menus.
        std::function<bool()> hasMenuBar;
        std::function<void(const VRK::Plugins::HostMenuMap&)> rebuildHostMenus;
        // 32086: the docking bar of the window shows and takes the activation.
        std::function<void(const void*)> activateBar;
        // 32103: the trade book's row of the trade.
        std::function<void(const TradeRecord&)> updateTradeBookRow;
        // 32051: the delete-data dialog's grid takes the new trade (sender's thread).
        std::function<void(const TradeRecord&)> addDeleteDataRow;
        // 32132: the corporate-action dialog.
        std::function<void(std::uint8_t, std::int64_t)> openBonusSplit;
        // 7009 and 60112: the masters' and the underlyings' records.
        std::function<void(const std::function<void(const RecordEncoder&)>&)> forEachChainSecurity;
        std::function<void(const std::function<void(const RecordEncoder&)>&)> forEachUnderlying;
        // 32107: the access session's contract store.
        std::function<void(VRK::Base::CTagValueReader&)> answerContractQuery;
    };

    // settings: the application's settings behind PropertyValues.
    CPluginDispatchWiring(CNetPositionManager& positions, CManualTradeProfile& manualTrades,
                          const AppSettings& settings);
    void SetHooks(Hooks hooks) { m_hooks = std::move(hooks); }

    bool OnUiThread() override;
    void PostToUi(std::function<void()> work) override;
    std::string LoginName() override;
    CNetPositionManager* Positions() override { return &m_positions; }
    IManualTradeOperations* ManualTrades() override;
    bool DecodePositionTrade(VRK::Base::CTagValueReader& reader, TradeRecord& trade) override;
    void AddPositionTrade(const std::string& loginName, const TradeRecord& trade) override;
    void ReconcileWithMaster(TradeRecord& trade) override;
    void MarkIfExpired(TradeRecord& trade) override;
    std::int64_t SendToAccess(VRK::Base::CTagValueMessage& message) override;
    void SetFrameTimer(int timerId, int periodMs) override;
    void SaveSettingsFile() override;
    bool RefreshTradeBook() override;
    bool HasBroadcast() override { return m_hooks.hasBroadcast && m_hooks.hasBroadcast(); }
    void RemoveBroadcastRequest(const VRK::Net::ContractKey& contract, int type) override
    {
        if (m_hooks.removeBroadcastRequest)
            m_hooks.removeBroadcastRequest(contract, type);
    }
    bool HasPropertyPane() override;
    void SetPropertySource(KorvuPropertyChangeCallback change, void* context, const std::string& title) override;
    void* PropertyList() override;
    void ShowProperties(const std::string& pluginName) override;
    void ShowChatBadge(int count) override;
    bool HasMenuBar() override;
    void RebuildHostMenus(const VRK::Plugins::HostMenuMap& items) override;
    void ActivateBar(const void* window) override;
    void UpdateTradeBookRow(const TradeRecord& trade) override;
    void AddDeleteDataRow(const TradeRecord& trade) override;
    void OpenBonusSplit(std::uint8_t flag, std::int64_t date) override;
    void ForEachChainSecurity(const std::function<void(const RecordEncoder&)>& each) override;
    void ForEachUnderlying(const std::function<void(const RecordEncoder&)>& each) override;
    void AnswerContractQuery(VRK::Base::CTagValueReader& reader) override;
    bool DefaultWatchShow() override;
    void RunUserRiskDialog() override;
    void LogMessage(const char* caption, const std::uint8_t* bytes, std::uint32_t length) override;
    // The application's settings behind the captions of 32074.
    VRK::Plugins::HostPropertyValues PropertyValues() override;
    // A live widget's docking bar, dialog or tool bar (itself without one); any other
    // address is its own container. Walks widget parents: UI thread.
    const void* FindHostContainer(const void* window) override;

private:
    // One log line per receiver that is not there yet, the first time a code asks for it.
    void NoReceiver(const char* receiver);

    CNetPositionManager& m_positions;
    CManualTradeProfile& m_manualTrades;
    const AppSettings& m_settings;
    Hooks m_hooks;
    std::mutex m_toldLock;  // guards m_told (codes arrive on any thread)
    std::set<std::string> m_told;
};

}  // namespace VRK::KORV
