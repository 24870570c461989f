/*
 * Stands between the plug-in dispatcher and the program: trade work goes to the manual-trade
 * profile or the session's position store, window work to the frame part, and property values come
 * from the settings. The session and frame parts are plain pointers that start null, and calls
 * that need one test it first. With the part unset a call does nothing or gives an empty answer,
 * and many of them also report the absence once through NoReceiver. OnUiThread and PostToUi let
 * the dispatcher choose the thread; the forwarding methods themselves do not switch threads.
 */
#include "app/plugin_dispatch_wiring.h"

#include <QApplication>
#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <cstring>

#include "app/settings/app_settings.h"
#include "base/log/vrk_log.h"
#include "base/log/vrk_log_bin.h"
#include "base/records/trade_store.h"
#include "base/wire/tag_value.h"
#include "positions/manual_trades/manual_trade_profile.h"
#include "ui/posted_call.h"
#include "ui/window_helpers.h"

namespace VRK::KORV {

namespace {
// The binary log's kind of a message entry written by the host itself.
constexpr std::int32_t kLogEntryMessage = 0;
}  // namespace

// Keeps references only, so the position manager, the manual-trade profile and the settings must
// outlive this object.
CPluginDispatchWiring::CPluginDispatchWiring(CNetPositionManager& positions, CManualTradeProfile& manualTrades,
                                             const AppSettings& settings)
    : m_positions(positions), m_manualTrades(manualTrades), m_settings(settings)
{}

// Without an application object every thread counts as the UI thread, which matches PostToUi
// running the work in place in that case.
bool CPluginDispatchWiring::OnUiThread()
{
    QCoreApplication* app = QCoreApplication::instance();
    return app == nullptr || QThread::currentThread() == app->thread();
}

// With an application the work goes through PostCall even if the caller is already on the UI
// thread. Callers must not count on it having run when this returns, so the work should own what
// it captures.
void CPluginDispatchWiring::PostToUi(std::function<void()> work)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr) {
        work();
        return;
    }
    VRK::UI::PostCall(app, std::move(work));
}

std::string CPluginDispatchWiring::LoginName() { return m_session != nullptr ? m_session->LoginName() : std::string(); }

IManualTradeOperations* CPluginDispatchWiring::ManualTrades() { return &m_manualTrades; }

// True means that the store was given the reader, not that the message held a full trade. On false
// neither the reader nor the trade has been touched.
bool CPluginDispatchWiring::DecodePositionTrade(VRK::Base::CTagValueReader& reader, TradeRecord& trade)
{
    CVRKPositionTrade* store = m_session != nullptr ? m_session->PositionTrades() : nullptr;
    if (store == nullptr)
        return false;
    store->DecodeTrade(reader, trade);
    return true;
}

// Without a position store the trade is dropped and nothing is logged.
void CPluginDispatchWiring::AddPositionTrade(const std::string& loginName, const TradeRecord& trade)
{
    if (CVRKPositionTrade* store = m_session != nullptr ? m_session->PositionTrades() : nullptr)
        store->AddTrade(loginName, trade);
}

void CPluginDispatchWiring::ReconcileWithMaster(TradeRecord& trade) { m_manualTrades.ReconcileWithMaster(trade); }

void CPluginDispatchWiring::MarkIfExpired(TradeRecord& trade) { m_manualTrades.MarkIfExpired(trade); }

// Gives 1 only when the session reports the message as sent. No session part, no login and a
// failed send all give 0, and the login flag is tested before the session is asked to send.
std::int64_t CPluginDispatchWiring::SendToAccess(VRK::Base::CTagValueMessage& message)
{
    if (m_session == nullptr || !m_session->LoggedIn())
        return 0;
    return m_session->SendToAccess(message) ? 1 : 0;
}

void CPluginDispatchWiring::SetFrameTimer(int timerId, int periodMs)
{
    if (m_frame != nullptr)
        m_frame->SetFrameTimer(timerId, periodMs);
}

void CPluginDispatchWiring::SaveSettingsFile()
{
    if (m_frame != nullptr)
        m_frame->SaveSettingsFile();
}

// Only an unset frame part is logged. A false from the frame itself is passed on without a line.
bool CPluginDispatchWiring::RefreshTradeBook()
{
    if (m_frame == nullptr) {
        NoReceiver("the trade book (32102)");
        return false;
    }
    return m_frame->RefreshTradeBook();
}

// The receiver's text is the key, so five calls with the same text write one line, while a changed
// text counts as a new receiver. It must not be null, since a std::string is made from it.
void CPluginDispatchWiring::NoReceiver(const char* receiver)
{
    {
        // The lock covers only the insert, which both tests and marks the text in one step.
        // Logging happens after it is released, so a slow log does not hold up other threads.
        std::lock_guard guard(m_toldLock);
        if (!m_told.insert(receiver).second)
            return;
    }
    VRK::Util::CVRKLog::Log(
        (std::string("plug-in message for ") + receiver + ": no receiver in this program yet").c_str(), 0,
        "VRK::KORV::CPluginDispatchWiring", __LINE__);
}

// An unset frame part and a frame without a pane share one text, so whichever comes first uses up
// the single log line.
bool CPluginDispatchWiring::HasPropertyPane()
{
    if (m_frame == nullptr || !m_frame->HasPropertyPane()) {
        NoReceiver("the property pane (32003, 32004)");
        return false;
    }
    return true;
}

// Silent without a frame part, as HasPropertyPane is the call that reports it.
void CPluginDispatchWiring::SetPropertySource(KorvuPropertyChangeCallback change, void* context,
                                              const std::string& title)
{
    if (m_frame != nullptr)
        m_frame->SetPropertySource(change, context, title);
}

void* CPluginDispatchWiring::PropertyList() { return m_frame != nullptr ? m_frame->PropertyList() : nullptr; }

void CPluginDispatchWiring::ShowProperties(const std::string& pluginName)
{
    if (m_frame != nullptr)
        m_frame->ShowProperties(pluginName);
}

void CPluginDispatchWiring::ShowChatBadge(int count)
{
    if (m_frame != nullptr)
        m_frame->ShowChatBadge(count);
    else
        NoReceiver("the chat badge (32062)");
}

// Follows the same pattern as HasPropertyPane, with one line for both kinds of absence.
// RebuildHostMenus below stays silent.
bool CPluginDispatchWiring::HasMenuBar()
{
    if (m_frame == nullptr || !m_frame->HasMenuBar()) {
        NoReceiver("the menu bar (32078)");
        return false;
    }
    return true;
}

void CPluginDispatchWiring::RebuildHostMenus(const VRK::Plugins::HostMenuMap& items)
{
    if (m_frame != nullptr)
        m_frame->RebuildHostMenus(items);
}

void CPluginDispatchWiring::ActivateBar(const void* window)
{
    if (m_frame != nullptr)
        m_frame->ActivateBar(window);
    else
        NoReceiver("the docking bars (32086)");
}

void CPluginDispatchWiring::UpdateTradeBookRow(const TradeRecord& trade)
{
    if (m_frame != nullptr)
        m_frame->UpdateTradeBookRow(trade);
    else
        NoReceiver("the trade book's rows (32103)");
}

// Called on the sender's thread and passed straight on without a post, so the frame part has to
// cope with that thread.
void CPluginDispatchWiring::AddDeleteDataRow(const TradeRecord& trade)
{
    if (m_frame != nullptr)
        m_frame->AddDeleteDataRow(trade);
}

void CPluginDispatchWiring::OpenBonusSplit(std::uint8_t flag, std::int64_t date)
{
    if (m_frame != nullptr)
        m_frame->OpenBonusSplit(flag, date);
    else
        NoReceiver("the corporate-action dialog (32132)");
}

// The log line concerns only a session part that was never set. With a part set but its session
// shut down, the walk makes no calls to each and logs nothing.
void CPluginDispatchWiring::ForEachChainSecurity(const std::function<void(const RecordEncoder&)>& each)
{
    if (m_session != nullptr)
        m_session->ForEachChainSecurity(each);
    else
        NoReceiver("the security masters (7009)");
}

void CPluginDispatchWiring::ForEachUnderlying(const std::function<void(const RecordEncoder&)>& each)
{
    if (m_session != nullptr)
        m_session->ForEachUnderlying(each);
    else
        NoReceiver("the underlying master (60112)");
}

void CPluginDispatchWiring::AnswerContractQuery(VRK::Base::CTagValueReader& reader)
{
    if (m_session != nullptr)
        m_session->AnswerContractQuery(reader);
    else
        NoReceiver("the contract store (32107)");
}

// False without a frame part, the same answer as for the setting switched off.
bool CPluginDispatchWiring::DefaultWatchShow() { return m_frame != nullptr && m_frame->DefaultWatchShow(); }

void CPluginDispatchWiring::RunUserRiskDialog()
{
    if (m_frame != nullptr)
        m_frame->RunUserRiskDialog();
}

// WriteMessage takes the length before the bytes, the reverse of the order here.
void CPluginDispatchWiring::LogMessage(const char* caption, const std::uint8_t* bytes, std::uint32_t length)
{
    VRK::Util::CVRKLogBin::Instance().WriteMessage(length, bytes, kLogEntryMessage, caption);
}

// Each setting is read by its own load or Get with no lock over the whole set, so a value shows
// the setting as it was when its line ran.
VRK::Plugins::HostPropertyValues CPluginDispatchWiring::PropertyValues()
{
    // The font is copied to the plug-in's struct byte by byte, so the build stops if the sizes
    // differ. The check covers size alone: both structs must also keep the same fields in the same
    // order.
    static_assert(sizeof(LOGFONTW) == sizeof(KorvuLogFont));
    VRK::Plugins::HostPropertyValues values;
    const LOGFONTW font = m_settings.m_Font.Get();
    std::memcpy(&values.Font, &font, sizeof values.Font);
    values.FrozenColumns = m_settings.m_nColumnFreeze.load();
    values.WholeRowSelect = m_settings.m_bWholeRowSelect.load();
    values.ShowGridLine = m_settings.m_bShowGridLine.load();
    values.HeaderHide = m_settings.m_bHeaderHide.load();
    values.QtyLotToolTip = m_settings.m_bQtyLotToolTip.load();
    values.BuyColor = static_cast<std::uint32_t>(m_settings.m_crBuyColor.load());
    values.SellColor = static_cast<std::uint32_t>(m_settings.m_crSellColor.load());
    values.FontBuyColor = static_cast<std::uint32_t>(m_settings.m_crFontBuyColor.load());
    values.FontSellColor = static_cast<std::uint32_t>(m_settings.m_crFontSellColor.load());
    values.InterestRate = m_settings.m_dInterestRate.load();
    values.M2MCalculation = m_settings.m_strM2MCalculation.Get();
    values.ExpiryDifference = m_settings.m_strExpiryDifference.Get();
    values.UsdInr = m_settings.m_dUsdInr.load();
    values.IVDisplay = m_settings.m_strIVDisplay.Get();
    return values;
}

// Answers with the same address whenever it cannot be matched to a widget, so null stays null and
// a non-null address never becomes null.
const void* CPluginDispatchWiring::FindHostContainer(const void* window)
{
    // The cast tells a QApplication from a plain QCoreApplication, which has no widgets to list.
    // The widget list belongs to the UI thread, so other threads get the address back unchanged.
    if (window == nullptr || qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr || !OnUiThread())
        return window;
    // Only an address that is a widget alive now is read as one.
    QWidget* widget = nullptr;
    // Compares addresses and never reads through window, so a stale or foreign pointer simply
    // finds no match. The caller must pass the QWidget address itself: in a class with several
    // bases, a pointer to another base differs and would not match.
    for (QWidget* live : QApplication::allWidgets())
        if (static_cast<const void*>(live) == window)
            widget = live;
    if (widget == nullptr)
        return window;
    QWidget* container = VRK::UI::FindHostContainer(widget);
    // A widget that stands in no container serves as its own.
    return container != nullptr ? container : widget;
}

}  // namespace VRK::KORV
