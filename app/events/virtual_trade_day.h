#pragma once
// The virtual-trade day: the start of the UTC day up to which local trades have been
// carried. Once per log-in it is rolled: a day at least two days old moves to yesterday,
// the manual-trade file is backed up and the trades of the days between are asked for again.

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "base/time_util.h"
#include "ui/qt_message_target.h"

namespace VRK::Base {
class CTagValueMessage;
}

namespace VRK::KORV {

using VRK::Util::kSecondsPerDay;
inline constexpr const char* kVirtualTradeKey = "VirtualTrade\\";
inline constexpr const char* kVirtualTradeValue = "DateTime";
inline constexpr const char* kAllClients = "ALL";

// What a roll does.
struct VirtualDayDecision {
    enum class Kind { Nothing, StoreToday, Roll } kind = Kind::Nothing;
    std::int64_t newDay = 0;  // stored in memory and in the registry
    std::int64_t from = 0;    // Roll: the first day asked for again
    std::int64_t to = 0;      // Roll: yesterday
    bool operator==(const VirtualDayDecision&) const = default;
};

// now: the server-corrected time in seconds; stored: the kept day, when there is one.
VirtualDayDecision DecideVirtualTradeDay(std::int64_t now, std::optional<std::int64_t> stored);
// The stored text as a day: empty for no text or one that is not a whole decimal number.
std::optional<std::int64_t> ParseVirtualTradeDay(const std::string& text);

// What the day keeps on disk: its registry value and the manual-trade file's backup.
// Thread: the roll's (the program: the UI thread).
class IVirtualDayStore {
public:
    virtual ~IVirtualDayStore() = default;
    // "VirtualTrade\" "DateTime"; nullopt when there is none.
    virtual std::optional<std::string> Read() = 0;
    // False: the key could not be made.
    virtual bool Write(const std::string& text) = 0;
    virtual void BackupTrades() = 0;
};

// What the roll asks of the session of the logged-in user. Thread: the roll's.
class IVirtualDaySession {
public:
    virtual ~IVirtualDaySession() = default;
    // The server-corrected time in seconds.
    virtual std::int64_t NowSeconds() = 0;
    virtual std::int32_t UserType() = 0;
    // False: not sent (no answer will come).
    virtual bool SendToAccess(VRK::Base::CTagValueMessage& message) = 0;
};

// Thread: Roll is called on the session's work-pool thread; the store and session calls run
// where the caller puts them (the program: the UI thread). m_lock guards the day in memory.
class CVirtualTradeDay {
public:
    // Both outlive the day.
    CVirtualTradeDay(IVirtualDayStore& store, IVirtualDaySession& session) : m_store(store), m_session(session) {}

    // Rolls the day; true when the trade-history request (8113) was sent.
    bool Roll();
    // The day in memory (0 before the first roll).
    std::int64_t Day() const;
    // A roll of this run backed the manual-trade file up and asked for the days between.
    // The session learns it from Roll's answer and waits for the trade history then.
    bool Rolled() const { return m_rolled.load(); }

private:
    IVirtualDayStore& m_store;
    IVirtualDaySession& m_session;
    mutable std::mutex m_lock;
    std::int64_t m_day = 0;
    std::atomic<bool> m_rolled{false};
};

// Runs a call on the UI thread and waits for its answer: at once on the UI thread, from
// another thread as a blocking send, answered false once closed (the shell closes it
// before it joins the session's threads). Thread: made and closed on the UI thread.
class CUiThreadCall {
public:
    CUiThreadCall();
    bool Run(const std::function<bool()>& call);
    void Close() { m_target.Close(); }

private:
    VRK::UI::CQtMessageTarget m_target;
};

}  // namespace VRK::KORV
