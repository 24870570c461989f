#pragma once
// The plug-in dispatcher's reach into the program: the position engine and manual-trade
// store of the application's globals, the session of the logged-in user, and the main
// frame's windows, each given by the composition root as it comes to exist. What is not
// given yet keeps the dispatcher's default (nothing happens).

#include <functional>
#include <string>

#include "plugins/plugin_dispatch_services.h"

namespace VRK::KORV {

class CManualTradeProfile;
class CVRKPositionTrade;

// Thread: the dispatcher's callers (any thread); the hooks are set on the UI thread before
// plug-ins load and not changed afterwards. Window work is posted to the UI thread.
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
    };

    CPluginDispatchWiring(CNetPositionManager& positions, CManualTradeProfile& manualTrades);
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
    bool DefaultWatchShow() override;
    void RunUserRiskDialog() override;
    void LogMessage(const char* caption, const std::uint8_t* bytes, std::uint32_t length) override;
    // The application's settings behind the captions of 32074.
    VRK::Plugins::HostPropertyValues PropertyValues() override;

private:
    CNetPositionManager& m_positions;
    CManualTradeProfile& m_manualTrades;
    Hooks m_hooks;
};

}  // namespace VRK::KORV
