#pragma once
// The served codes' receivers in the program: the frame's property pane, chat badge, menu
// bar and docking bars, and the session's masters, underlyings and contract store, which
// the composition root lends the dispatcher's wiring.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/plugin_dispatch_wiring.h"
#include "ui/menubar/menu_definition.h"

namespace VRK::KORV {

class AppSettings;
class CAppGlobals;
class CMainFrame;
class CPositionFrameHooks;
class CPropertyBar;
class CSessionRoot;
class CTradeBookBridge;

// What the last 32132 stored for the corporate-action dialog: the flag (use the date) and
// the date.
struct PluginBonusSplitRequest {
    std::uint8_t Flag = 0;
    std::int64_t Date = 0;
};

// What plug-ins have asked of the frame and the frame keeps for later: the property pane's
// one plug-in source (its change callback and context) and the last settlement request.
// The program root owns one for the run; the frame's receivers write it, the pane and the
// corporate-action dialog read it. Thread: the UI thread.
class CPluginFrameRequests {
public:
    struct PropertySource {
        KorvuPropertyChangeCallback change = nullptr;
        void* context = nullptr;
    };
    PropertySource& PropertyPaneSource() { return m_propertySource; }
    const PluginBonusSplitRequest& LastBonusSplit() const { return m_bonusSplit; }
    void SetBonusSplit(PluginBonusSplitRequest request) { m_bonusSplit = request; }
    // A Process or a revert in settlement mode has answered the request.
    void ClearBonusSplit() { m_bonusSplit = {}; }

private:
    PropertySource m_propertySource;
    PluginBonusSplitRequest m_bonusSplit;
};

// The host's menu items (32077) as the menu bar merges them: menu -> caption -> command ids,
// hidden items left out, texts as UTF-8.
VRK::UI::PluginMenuMap HostMenusAsMenuMap(const VRK::Plugins::HostMenuMap& items);

// The session's part of the served codes, over the sessions' root while it runs (made and
// not shut down); otherwise each call does nothing. Thread: the dispatcher's callers; the
// store walks run on the caller's thread.
class CPluginSessionReceivers final : public IPluginDispatchSession {
public:
    CPluginSessionReceivers(const std::unique_ptr<CSessionRoot>& sessions, const CAppGlobals& globals)
        : m_sessions(sessions), m_globals(globals)
    {}

    std::string LoginName() override;
    bool LoggedIn() override;
    bool SendToAccess(VRK::Base::CTagValueMessage& message) override;
    CVRKPositionTrade* PositionTrades() override;
    bool HasBroadcast() override;
    void RemoveBroadcastRequest(const VRK::Net::ContractKey& contract, int type) override;
    void ForEachChainSecurity(const std::function<void(const RecordEncoder&)>& each) override;
    void ForEachUnderlying(const std::function<void(const RecordEncoder&)>& each) override;
    void AnswerContractQuery(VRK::Base::CTagValueReader& reader) override;

private:
    CSessionRoot* Live() const;

    const std::unique_ptr<CSessionRoot>& m_sessions;
    const CAppGlobals& m_globals;
};

// The frame's part of the served codes: its windows while it stands, the trade book while
// it is made, the settings and the user-risk step. The owners outlive this object; the
// frame, the sessions and the trade book may be absent (not made yet, or gone) and the
// call then does nothing. Thread: UI (the dispatcher posts the window codes there);
// AddDeleteDataRow on the sender's thread.
class CPluginFrameReceivers final : public IPluginDispatchFrame {
public:
    struct Owners {
        const std::unique_ptr<CMainFrame>& frame;
        const std::unique_ptr<CSessionRoot>& sessions;
        const std::unique_ptr<CTradeBookBridge>& tradeBook;
        CPluginFrameRequests& requests;
        AppSettings& settings;
        CPositionFrameHooks& positionHooks;
    };
    explicit CPluginFrameReceivers(Owners owners) : m_owners(owners) {}

    void SetFrameTimer(int id, int periodMs) override;
    void SaveSettingsFile() override;
    bool DefaultWatchShow() override;
    // 30025's own step, after the plug-ins heard it: a Manager or Client sets his risk
    // limits, and what he submits becomes the limits the frame checks every second.
    void RunUserRiskDialog() override;
    bool RefreshTradeBook() override;
    void UpdateTradeBookRow(const TradeRecord& trade) override;
    void AddDeleteDataRow(const TradeRecord& trade) override;
    bool HasPropertyPane() override;
    void SetPropertySource(KorvuPropertyChangeCallback change, void* context, const std::string& title) override;
    void* PropertyList() override;
    void ShowProperties(const std::string& pluginName) override;
    void ShowChatBadge(int count) override;
    bool HasMenuBar() override;
    void RebuildHostMenus(const VRK::Plugins::HostMenuMap& items) override;
    void ActivateBar(const void* window) override;
    void OpenBonusSplit(std::uint8_t flag, std::int64_t date) override;

private:
    CMainFrame* Frame() const { return m_owners.frame.get(); }
    CSessionRoot* Sessions() const;
    CPropertyBar* Pane() const;

    Owners m_owners;
};

}  // namespace VRK::KORV
