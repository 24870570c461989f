#include "app/plugin_dispatch_wiring.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <cstring>

#include "app/settings/app_settings.h"
#include "base/tag_value.h"
#include "base/trade_store.h"
#include "base/vrk_log_bin.h"
#include "positions/manual_trades/manual_trade_profile.h"

namespace VRK::KORV {

namespace {
// The binary log's kind of a message entry written by the host itself.
constexpr std::int32_t kLogEntryMessage = 0;
}  // namespace

CPluginDispatchWiring::CPluginDispatchWiring(CNetPositionManager& positions, CManualTradeProfile& manualTrades)
    : m_positions(positions), m_manualTrades(manualTrades)
{}

bool CPluginDispatchWiring::OnUiThread()
{
    QCoreApplication* app = QCoreApplication::instance();
    return app == nullptr || QThread::currentThread() == app->thread();
}

void CPluginDispatchWiring::PostToUi(std::function<void()> work)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr) {
        work();
        return;
    }
    QMetaObject::invokeMethod(app, std::move(work), Qt::QueuedConnection);
}

std::string CPluginDispatchWiring::LoginName() { return m_hooks.loginName ? m_hooks.loginName() : std::string(); }

IManualTradeOperations* CPluginDispatchWiring::ManualTrades() { return &m_manualTrades; }

bool CPluginDispatchWiring::DecodePositionTrade(VRK::Base::CTagValueReader& reader, TradeRecord& trade)
{
    CVRKPositionTrade* store = m_hooks.positionTrades ? m_hooks.positionTrades() : nullptr;
    if (store == nullptr)
        return false;
    store->DecodeTrade(reader, trade);
    return true;
}

void CPluginDispatchWiring::AddPositionTrade(const std::string& loginName, const TradeRecord& trade)
{
    if (CVRKPositionTrade* store = m_hooks.positionTrades ? m_hooks.positionTrades() : nullptr)
        store->AddTrade(loginName, trade);
}

void CPluginDispatchWiring::ReconcileWithMaster(TradeRecord& trade) { m_manualTrades.ReconcileWithMaster(trade); }

void CPluginDispatchWiring::MarkIfExpired(TradeRecord& trade) { m_manualTrades.MarkIfExpired(trade); }

std::int64_t CPluginDispatchWiring::SendToAccess(VRK::Base::CTagValueMessage& message)
{
    if (!m_hooks.loggedIn || !m_hooks.loggedIn() || !m_hooks.sendToAccess)
        return 0;
    return m_hooks.sendToAccess(message) ? 1 : 0;
}

void CPluginDispatchWiring::SetFrameTimer(int timerId, int periodMs)
{
    if (m_hooks.setFrameTimer)
        m_hooks.setFrameTimer(timerId, periodMs);
}

void CPluginDispatchWiring::SaveSettingsFile()
{
    if (m_hooks.saveSettingsFile)
        m_hooks.saveSettingsFile();
}

bool CPluginDispatchWiring::RefreshTradeBook() { return m_hooks.refreshTradeBook && m_hooks.refreshTradeBook(); }

bool CPluginDispatchWiring::DefaultWatchShow() { return m_hooks.defaultWatchShow && m_hooks.defaultWatchShow(); }

void CPluginDispatchWiring::RunUserRiskDialog()
{
    if (m_hooks.runUserRiskDialog)
        m_hooks.runUserRiskDialog();
}

void CPluginDispatchWiring::LogMessage(const char* caption, const std::uint8_t* bytes, std::uint32_t length)
{
    VRK::Util::CVRKLogBin::Instance().WriteMessage(length, bytes, kLogEntryMessage, caption);
}

VRK::Plugins::HostPropertyValues CPluginDispatchWiring::PropertyValues()
{
    static_assert(sizeof(LOGFONTW) == sizeof(KorvuLogFont));
    VRK::Plugins::HostPropertyValues values;
    const LOGFONTW font = g_AppSettings.m_Font.Get();
    std::memcpy(&values.Font, &font, sizeof values.Font);
    values.FrozenColumns = g_AppSettings.m_nColumnFreeze.load();
    values.WholeRowSelect = g_AppSettings.m_bWholeRowSelect.load();
    values.ShowGridLine = g_AppSettings.m_bShowGridLine.load();
    values.HeaderHide = g_AppSettings.m_bHeaderHide.load();
    values.QtyLotToolTip = g_AppSettings.m_bQtyLotToolTip.load();
    values.BuyColor = static_cast<std::uint32_t>(g_AppSettings.m_crBuyColor.load());
    values.SellColor = static_cast<std::uint32_t>(g_AppSettings.m_crSellColor.load());
    values.FontBuyColor = static_cast<std::uint32_t>(g_AppSettings.m_crFontBuyColor.load());
    values.FontSellColor = static_cast<std::uint32_t>(g_AppSettings.m_crFontSellColor.load());
    values.InterestRate = g_AppSettings.m_dInterestRate.load();
    values.M2MCalculation = g_AppSettings.m_strM2MCalculation.Get();
    values.ExpiryDifference = g_AppSettings.m_strExpiryDifference.Get();
    values.UsdInr = g_AppSettings.m_dUsdInr.load();
    values.IVDisplay = g_AppSettings.m_strIVDisplay.Get();
    return values;
}

}  // namespace VRK::KORV
