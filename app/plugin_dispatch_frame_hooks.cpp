/*
 * Carries out what plug-ins ask of the running program by passing each request to the session root
 * or to the main frame's windows. The owners are held as references to their unique_ptrs, so a
 * call looks at them afresh and notices one that was made or reset since the last call. The two
 * store walks pass out an encoder, not a record, and the caller's handler supplies the message it
 * writes into. What the frame needs later, the property source and the settlement request, is
 * stored in CPluginFrameRequests before the window is told.
 */
#include "app/plugin_dispatch_frame_hooks.h"

#include <vector>

#include "app/frame/commands/frame_commands.h"
#include "app/frame/main_frame.h"
#include "app/frame/position_frame_hooks.h"
#include "app/settings/app_settings.h"
#include "app/shell_globals.h"
#include "app/frame/layout/property_bar.h"
#include "app/frame/main_frame.h"
#include "app/session_root.h"
#include "base/app_globals.h"
#include "base/master/master_index.h"
#include "base/master/master_store.h"
#include "base/records/underlying_master_store.h"
#include "base/text_util.h"
#include "base/wire/tag_value.h"
#include "net/access/access_client.h"
#include "net/access/load_threads.h"
#include "net/access/user_contract_store.h"
#include "net/session/session_dispatch.h"
#include "net/session/session_hub.h"
#include "plugins/plugin_host.h"
#include "trades/trade_book_bridge.h"
#include "ui/xml/xml_settings.h"
#include "ui/menubar/custom_menu_bar.h"

namespace VRK::KORV {

namespace {

// The pane keeps only a 64-bit number beside its callback, and that number is the address of the
// stored PropertySource. The change and context fields are read at the moment of the call, so the
// plug-in that set the source last is the one that hears the change.
void CallPluginPropertyChange(UI::CVRKPProp* property, std::uint64_t source)
{
    const auto* plugin =
        reinterpret_cast<const CPluginFrameRequests::PropertySource*>(static_cast<std::uintptr_t>(source));
    if (plugin != nullptr && plugin->change != nullptr)
        plugin->change(property, plugin->context);
}

}  // namespace

// The outer levels come into being only when an entry passes the filter, so a menu or caption with
// nothing to show is absent from the result. Entries with ids 5 (hidden), 0 and 7 under one
// caption give the list {7}.
VRK::UI::PluginMenuMap HostMenusAsMenuMap(const VRK::Plugins::HostMenuMap& items)
{
    VRK::UI::PluginMenuMap map;
    for (const auto& [menuName, captions] : items) {
        for (const auto& [caption, entries] : captions) {
            for (const VRK::Plugins::PluginMenuEntry& entry : entries) {
                if (entry.Hidden != 0 || entry.CommandId == 0)
                    continue;
                map[VRK::Util::Utf16ToUtf8(menuName)][VRK::Util::Utf16ToUtf8(caption)].push_back(entry.CommandId);
            }
        }
    }
    return map;
}

// Gives a borrowed pointer, null before the sessions are made and after their shutdown. Ask again
// in each call rather than keep it.
CSessionRoot* CPluginSessionReceivers::Live() const
{
    return m_sessions && !m_sessions->IsShutDown() ? m_sessions.get() : nullptr;
}

std::string CPluginSessionReceivers::LoginName()
{
    CSessionRoot* root = Live();
    return root != nullptr ? root->Login().GetLoginId() : std::string();
}

// Reads the program-wide flag, not the session root, so the answer does not depend on Live().
bool CPluginSessionReceivers::LoggedIn() { return m_globals.g_LoggedIn.load(); }

bool CPluginSessionReceivers::SendToAccess(VRK::Base::CTagValueMessage& message)
{
    CSessionRoot* root = Live();
    return root != nullptr && root->Session().Send(message);
}

// The address points into the session root and lives no longer than it does.
CVRKPositionTrade* CPluginSessionReceivers::PositionTrades()
{
    CSessionRoot* root = Live();
    return root != nullptr ? &root->PositionTrades() : nullptr;
}

bool CPluginSessionReceivers::HasBroadcast()
{
    CSessionRoot* root = Live();
    return root != nullptr && root->Net().Broadcast().Running();
}

// The cast wraps a negative type: -1 arrives as 4294967295.
void CPluginSessionReceivers::RemoveBroadcastRequest(const VRK::Net::ContractKey& contract, int type)
{
    if (CSessionRoot* root = Live())
        root->Net().Broadcast().RemoveBroadCastRequest(contract, static_cast<std::uint32_t>(type));
}

// Goes exchange by exchange and calls each once per record. An enabled exchange without a master
// is passed over and the walk goes on with the next.
void CPluginSessionReceivers::ForEachChainSecurity(const std::function<void(const RecordEncoder&)>& each)
{
    CSessionRoot* root = Live();
    if (root == nullptr)
        return;
    for (const std::string& exchange : root->PluginHost().Services().EnabledExchanges()) {
        VRK::KORV::CVRKMaster* master = root->Stores().Masters.Find(exchange);
        if (master == nullptr)
            continue;
        // Copies first: a plug-in's handler may ask the same master while it reads.
        std::vector<MasterRecord> records;
        master->FindExchange(exchange, [&](const VRK::KORV::CVRKMasterImpl::SecurityMap& securities) {
            for (const auto& [key, record] : securities)
                if (record != nullptr)
                    records.push_back(MasterRecordGuard::Read(record));
        });
        // The walk of the master has ended here, so the handler works from the copies. The encoder
        // refers to this loop's record and master, so it may be used only until each returns.
        for (const MasterRecord& record : records)
            each([&](VRK::Base::CTagValueMessage& message) { master->EncodeSecurity(message, record, false); });
    }
}

// Runs over what CopyAll returned and skips deleted records: three records with deleted 0, 1 and 0
// give two calls. As in the walk above, the encoder must not be kept after each returns.
void CPluginSessionReceivers::ForEachUnderlying(const std::function<void(const RecordEncoder&)>& each)
{
    CSessionRoot* root = Live();
    if (root == nullptr)
        return;
    CVRKUnderLineMaster& store = root->Stores().Underlying;
    for (const UnderlyingRecord& record : store.CopyAll()) {
        if (record.deleted != 0)
            continue;
        each([&](VRK::Base::CTagValueMessage& message) { store.EncodeUnderlying(message, record, false); });
    }
}

// The reader is passed on unread, together with the login id and user type as they stand at this
// query.
void CPluginSessionReceivers::AnswerContractQuery(VRK::Base::CTagValueReader& reader)
{
    CSessionRoot* root = Live();
    if (root == nullptr)
        return;
    VRK::Net::ContractQueryIdentity who{root->Login().GetLoginId(), root->UserType()};
    root->ContractRules().OnPluginContractQuery(reader, root->PluginHost(), who);
}

CSessionRoot* CPluginFrameReceivers::Sessions() const
{
    const std::unique_ptr<CSessionRoot>& sessions = m_owners.sessions;
    return sessions && !sessions->IsShutDown() ? sessions.get() : nullptr;
}

// Null stands both for no frame and for a frame without a pane, so callers need one test.
CPropertyBar* CPluginFrameReceivers::Pane() const
{
    CMainFrame* main = Frame();
    return main != nullptr ? main->PropertyPane() : nullptr;
}

void CPluginFrameReceivers::SetFrameTimer(int id, int periodMs)
{
    if (CMainFrame* main = Frame())
        main->SetPluginTimer(id, periodMs);
}

// The path is taken from the settings at each save. Neither the frame nor the session is needed.
void CPluginFrameReceivers::SaveSettingsFile()
{
    VRK::UI::CVRKPXMLSettings::SaveToFile(false, m_owners.settings.m_strWorkSpacePath.Get());
}

bool CPluginFrameReceivers::DefaultWatchShow() { return m_owners.settings.m_bDefaultwatchShow.load(); }

void CPluginFrameReceivers::RunUserRiskDialog()
{
    CMainFrame* main = Frame();
    // The sessions as made, shut down or not, as the step always asked.
    const std::unique_ptr<CSessionRoot>& sessions = m_owners.sessions;
    if (main != nullptr && sessions)
        m_owners.positionHooks.RunUserRisk(sessions->UserType(), m_owners.settings.m_bDefaultwatchShow.load(),
                                           main->UserRisk(), main);
}

// False means either that there is no trade book or that its own refresh returned false.
bool CPluginFrameReceivers::RefreshTradeBook()
{
    return m_owners.tradeBook && m_owners.tradeBook->RefreshTradeBook();
}

void CPluginFrameReceivers::UpdateTradeBookRow(const TradeRecord& trade)
{
    if (m_owners.tradeBook)
        m_owners.tradeBook->UpdateTradeBookRow(trade);
}

// Runs on the sender's thread, unlike the other row update, so code added here must not touch
// widgets directly.
void CPluginFrameReceivers::AddDeleteDataRow(const TradeRecord& trade)
{
    if (m_owners.tradeBook)
        m_owners.tradeBook->AddDeleteDataRow(trade);
}

bool CPluginFrameReceivers::HasPropertyPane() { return Pane() != nullptr; }

// The pane has one source, so a second plug-in's call replaces the first one's callback and
// context. The context is stored as a bare pointer and not owned.
void CPluginFrameReceivers::SetPropertySource(KorvuPropertyChangeCallback change, void* context,
                                              const std::string& title)
{
    CPropertyBar* bar = Pane();
    if (bar == nullptr)
        return;
    CPluginFrameRequests::PropertySource& source = m_owners.requests.PropertyPaneSource();
    // Filled in before the callback is registered, so the pane cannot call through an address that
    // still holds the previous source.
    source = {change, context};
    bar->SetSourceTitle(QString::fromStdString(title), true);
    // The address goes through uintptr_t to the 64-bit number that CallPluginPropertyChange turns
    // back. The requests object must therefore outlive the pane's use of the callback.
    bar->SetPluginCallback(&CallPluginPropertyChange,
                           static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(&source)));
}

// Hands out the untyped address of the list inside the pane, which is valid only while the pane
// exists.
void* CPluginFrameReceivers::PropertyList()
{
    CPropertyBar* bar = Pane();
    return bar != nullptr ? static_cast<void*>(&bar->GetList().GetList()) : nullptr;
}

// Showing alone does not bring the pane forward, so raise puts it above overlapping siblings and
// setFocus then directs the keyboard to it.
void CPluginFrameReceivers::ShowProperties(const std::string& pluginName)
{
    CPropertyBar* bar = Pane();
    if (bar == nullptr)
        return;
    bar->SetSourceTitle(QString::fromStdString(pluginName), true);
    bar->show();
    bar->raise();
    bar->setFocus();
}

void CPluginFrameReceivers::ShowChatBadge(int count)
{
    if (CMainFrame* main = Frame())
        main->StatusBar().SetChatBadge(count);
}

bool CPluginFrameReceivers::HasMenuBar() { return Frame() != nullptr && Frame()->CustomMenuBar() != nullptr; }

// Tests the frame and bar again instead of relying on an earlier HasMenuBar. The map is built
// afresh from the items on each call.
void CPluginFrameReceivers::RebuildHostMenus(const VRK::Plugins::HostMenuMap& items)
{
    CMainFrame* main = Frame();
    if (main == nullptr || main->CustomMenuBar() == nullptr)
        return;
    VRK::UI::PluginMenuMap map = HostMenusAsMenuMap(items);
    main->CustomMenuBar()->BuildHelpMenu(map);
}

// Needs both the frame, for its layout, and a live session, whose plug-in host keeps the handle
// table. The layout looks bars up by id, so the window's address is turned into its handle first.
void CPluginFrameReceivers::ActivateBar(const void* window)
{
    CMainFrame* main = Frame();
    CSessionRoot* root = Sessions();
    if (main == nullptr || root == nullptr)
        return;
    // The registry hands back the id the window already has.
    const VRK::Plugins::HandleId id = root->PluginHost().Handles().Register(VRK::Plugins::HandleKind::Window, window, 0);
    main->Layout().ActivateBarByHandle(id);
}

// The request is stored first because OnBonusSplit takes no arguments, and the dialog finds the
// flag and date in the requests object. Without a frame the request is still kept.
void CPluginFrameReceivers::OpenBonusSplit(std::uint8_t flag, std::int64_t date)
{
    m_owners.requests.SetBonusSplit({flag, date});
    if (CMainFrame* main = Frame())
        main->Commands().OnBonusSplit();
}

}  // namespace VRK::KORV
