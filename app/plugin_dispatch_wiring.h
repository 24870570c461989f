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

// The session's part of what the served codes reach: the logged-in login, its access
// session, position trades, broadcast client and stores. Implemented over the sessions'
// root; each call does nothing (or answers empty) once the session is gone.
// Thread: the dispatcher's callers (any thread).
class IPluginDispatchSession {
public:
    using RecordEncoder = VRK::Plugins::IPluginDispatchServices::RecordEncoder;
    virtual ~IPluginDispatchSession() = default;
    virtual std::string LoginName() = 0;
    virtual bool LoggedIn() = 0;
    // The logged-in login's access session sends the message.
    virtual bool SendToAccess(VRK::Base::CTagValueMessage& message) = 0;
    virtual CVRKPositionTrade* PositionTrades() = 0;  // null once the session is gone
    // The broadcast client: whether it runs, and the release of one reference.
    virtual bool HasBroadcast() = 0;
    virtual void RemoveBroadcastRequest(const VRK::Net::ContractKey& contract, int type) = 0;
    // 7009 and 60112: the masters' and the underlyings' records.
    virtual void ForEachChainSecurity(const std::function<void(const RecordEncoder&)>& each) = 0;
    virtual void ForEachUnderlying(const std::function<void(const RecordEncoder&)>& each) = 0;
    // 32107: the access session's contract store.
    virtual void AnswerContractQuery(VRK::Base::CTagValueReader& reader) = 0;
};

// The frame's part: its timers, settings file, windows and the trade book's rows.
// Thread: the UI thread (the dispatcher posts the window codes there), except
// AddDeleteDataRow, which runs on the sender's thread.
class IPluginDispatchFrame {
public:
    virtual ~IPluginDispatchFrame() = default;
    virtual void SetFrameTimer(int id, int periodMs) = 0;
    virtual void SaveSettingsFile() = 0;
    virtual bool DefaultWatchShow() = 0;
    virtual void RunUserRiskDialog() = 0;
    // 32102: the trade book lists its store again; 32103: the trade's row.
    virtual bool RefreshTradeBook() = 0;
    virtual void UpdateTradeBookRow(const TradeRecord& trade) = 0;
    // 32051: the delete-data dialog's grid takes the new trade.
    virtual void AddDeleteDataRow(const TradeRecord& trade) = 0;
    // 32003/32004: the frame's property pane.
    virtual bool HasPropertyPane() = 0;
    virtual void SetPropertySource(KorvuPropertyChangeCallback change, void* context, const std::string& title) = 0;
    virtual void* PropertyList() = 0;
    virtual void ShowProperties(const std::string& pluginName) = 0;
    // 32062: the status bar's chat badge.
    virtual void ShowChatBadge(int count) = 0;
    // 32078: the custom menu bar rebuilds the host menus.
    virtual bool HasMenuBar() = 0;
    virtual void RebuildHostMenus(const VRK::Plugins::HostMenuMap& items) = 0;
    // 32086: the docking bar of the window shows and takes the activation.
    virtual void ActivateBar(const void* window) = 0;
    // 32132: the corporate-action dialog.
    virtual void OpenBonusSplit(std::uint8_t flag, std::int64_t date) = 0;
};

// Thread: the dispatcher's callers (any thread); the session's and the frame's parts are set
// on the UI thread before plug-ins load and not changed afterwards. Window work is posted to
// the UI thread by the dispatcher. m_toldLock guards the set of receivers already reported
// missing.
class CPluginDispatchWiring final : public VRK::Plugins::IPluginDispatchServices {
public:
    // settings: the application's settings behind PropertyValues.
    CPluginDispatchWiring(CNetPositionManager& positions, CManualTradeProfile& manualTrades,
                          const AppSettings& settings);
    // Either part left unset: its codes are logged once as having no receiver yet.
    void SetSession(IPluginDispatchSession* session) { m_session = session; }
    void SetFrame(IPluginDispatchFrame* frame) { m_frame = frame; }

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
    bool HasBroadcast() override { return m_session != nullptr && m_session->HasBroadcast(); }
    void RemoveBroadcastRequest(const VRK::Net::ContractKey& contract, int type) override
    {
        if (m_session != nullptr)
            m_session->RemoveBroadcastRequest(contract, type);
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
    IPluginDispatchSession* m_session = nullptr;
    IPluginDispatchFrame* m_frame = nullptr;
    std::mutex m_toldLock;  // guards m_told (codes arrive on any thread)
    std::set<std::string> m_told;
};

}  // namespace VRK::KORV
