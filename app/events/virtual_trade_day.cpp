/*
 * Decides once per log-in how far the virtual-trade day moves and carries that out. Roll reads the
 * stored text, parses it, and hands it with the session's time to a pure decision function;
 * depending on the result it backs up the trades, updates the day in memory, writes it to the
 * store and sends the trade-history request. The day in memory is shared between threads under a
 * mutex. CUiThreadCall is independent of the roll: it carries a function to the UI thread through
 * a message and brings back its answer.
 */
#include "app/events/virtual_trade_day.h"

#include <charconv>

#include "base/log/vrk_log.h"
#include "base/tags.h"
#include "base/wire/tag_value.h"
#include "net/wire/message_codes.h"

namespace VRK::KORV {

namespace {

// Cuts to the start of the day, rounding down for negative times too: division rounds towards
// zero, so -1 first gives 0 and is then moved to -86400.
std::int64_t WholeDay(std::int64_t seconds)
{
    std::int64_t day = seconds / kSecondsPerDay * kSecondsPerDay;
    if (seconds < 0 && day != seconds)
        day -= kSecondsPerDay;
    return day;
}

}  // namespace

VirtualDayDecision DecideVirtualTradeDay(std::int64_t now, std::optional<std::int64_t> stored)
{
    const std::int64_t today = WholeDay(now);
    if (!stored || WholeDay(*stored) == 0)
        return {VirtualDayDecision::Kind::StoreToday, today, 0, 0};
    const std::int64_t yesterday = today - kSecondsPerDay;
    if (*stored + kSecondsPerDay <= yesterday)
        return {VirtualDayDecision::Kind::Roll, yesterday, *stored + kSecondsPerDay, yesterday};
    return {};
}

std::optional<std::int64_t> ParseVirtualTradeDay(const std::string& text)
{
    std::int64_t value = 0;
    const char* end = text.data() + text.size();
    // from_chars reports an overflow through ec and leaves ptr at the first unused character, so
    // both are checked to refuse "17x".
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc() || ptr != end)
        return std::nullopt;
    return value;
}

bool CVirtualTradeDay::Roll()
{
    const std::int64_t now = m_session.NowSeconds();
    std::optional<std::int64_t> stored;
    if (const std::optional<std::string> text = m_store.Read()) {
        stored = ParseVirtualTradeDay(*text);
        if (!stored)
            VRK::Util::CVRKLog::Log("the stored virtual-trade day is not a number; today is stored", 0,
                                    "VRK::KORV::CVirtualTradeDay::Roll", __LINE__);
    }
    const VirtualDayDecision decision = DecideVirtualTradeDay(now, stored);
    if (decision.kind == VirtualDayDecision::Kind::Nothing) {
        std::lock_guard guard(m_lock);
        // stored has a value here, because an empty one is decided as StoreToday.
        m_day = *stored;
        return false;
    }
    if (decision.kind == VirtualDayDecision::Kind::Roll) {
        m_store.BackupTrades();
        m_rolled = true;
    }
    {
        // Held only for the assignment, so Day() on another thread does not wait for the store or
        // the send.
        std::lock_guard guard(m_lock);
        m_day = decision.newDay;
    }
    if (!m_store.Write(std::to_string(decision.newDay)))
        VRK::Util::CVRKLog::Log("the virtual-trade day could not be stored; it is kept in memory", 0,
                                "VRK::KORV::CVirtualTradeDay::Roll", __LINE__);
    if (decision.kind != VirtualDayDecision::Kind::Roll)
        return false;
    VRK::Base::CTagValueMessage message;
    message.Add(Tag::MessageCode, static_cast<std::uint16_t>(VRK::Net::MSG_TRADE_HISTORY_REQUEST));
    message.Add(Tag::FileStamp, decision.from);
    message.Add(Tag::TradeHistoryTo, decision.to);
    message.Add(Tag::UserType, m_session.UserType());
    message.AddStdString(Tag::ClientID, kAllClients);
    // Unsent, no answer comes: the download must not wait for one.
    return m_session.SendToAccess(message);
}

namespace {
// The one message the call target carries: wParam is the call, alive during the send.
constexpr std::uint32_t kRunCallMessage = 0x0400 + 1;
}  // namespace

CUiThreadCall::CUiThreadCall()
    : m_target(
          [](std::uint32_t message, VRK::Platform::WPARAM wParam, VRK::Platform::LPARAM) -> VRK::Platform::LRESULT {
              // Any other message, or one without a call, is answered 0, the same as a call that
              // returned false.
              if (message != kRunCallMessage || wParam == 0)
                  return 0;
              return (*reinterpret_cast<const std::function<bool()>*>(wParam))() ? 1 : 0;
          })
{}

bool CUiThreadCall::Run(const std::function<bool()>& call)
{
    // Passing the address works because the send blocks until the call has run, so the function
    // outlives its use.
    return m_target.SendMessage(kRunCallMessage, reinterpret_cast<VRK::Platform::WPARAM>(&call), 0) != 0;
}

std::int64_t CVirtualTradeDay::Day() const
{
    std::lock_guard guard(m_lock);
    return m_day;
}

}  // namespace VRK::KORV
