#pragma once
// The main frame's decisions, free of widgets and clocks: the title's user and clock
// texts, the traffic pane, the menu-bar figures' change rule, the user-risk checks, the
// timers' guards and nested-loop tick counts, and the use-balance throttle. The frame
// feeds them what it reads and shows what they answer.

#include <cstdint>
#include <ctime>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/settings/settings_list.h"

namespace VRK::KORV {

// ---- timer ids and periods (milliseconds) of the frame
inline constexpr int kTimerClock = 1;
inline constexpr int kTimerIdleLock = 2;
inline constexpr int kTimerDrain = 3;
inline constexpr int kTimerSpare = 4;
inline constexpr int kClockPeriodMs = 1000;
inline constexpr int kIdleLockPeriodMs = 1000;
inline constexpr int kDrainPeriodMs = 100;
inline constexpr int kSparePeriodMs = 200;

// How long the shell's confirmations (a toast saying what a command did) stay.
inline constexpr int kNoticeMilliseconds = 3000;
// What File, Workspace Save tells the user: where the workspace went, or that it did not.
std::string WorkspaceSaveNotice(bool saved, const std::string& path);

// "d/M/yyyy-HH:mm:ss" with day, month and year unpadded (5/3/2024-09:07:02).
std::string FormatClockText(const std::tm& local);

// "Manager/Dealer: ", "Client: ", "Member: " or "Branch: " by user type (2, 3, 13, 14),
// the login id, and " - <account>" when the account's display text is not empty.
std::string FormatUserText(std::int32_t userType, const std::string& loginId, const std::string& account);

// The traffic pane: the connection text, a space when it is not empty, TCP bytes / 128 and
// "/kbps", then " udp: ", UDP bytes / 131072 and "/mbps" once UDP data has arrived.
std::string FormatTrafficText(const std::string& connection, std::int64_t tcpBytes, bool udpActive,
                              std::int64_t udpBytes);

// A menu-bar figure is rewritten only when it moved by more than 1e-8, absolutely and
// relative to the larger magnitude.
bool FigureChanged(double shown, double now);

// A limit counts as set when it differs from 0 by more than 1e-8.
bool LimitSet(double limit);

struct RiskBreach {
    std::string text;
    bool modeless = false;  // the breach window instead of a message box (net value)
};

inline constexpr const char* kUserRiskCaption = "User Risk";

// Runs the three checks in order (basis "Day", case-sensitive, or else expiry); a breached check is disarmed in `state` and named in the
// result, so each limit alerts once per arming. The caller stops strategies and cancels
// orders once per breach, then shows each text after its own handler has returned.
std::vector<RiskBreach> CheckRiskBreaches(UserRiskState& state, const PositionTotals& totals);

// Drops a timer id's tick that arrives while the same id's handler still runs (a nested
// loop inside it). Other ids go on: a box opened by timer 1 never freezes the drain.
// Thread: UI (the frame's timers); no lock.
class CTimerReentryGuard {
public:
    bool Enter(int id) { return m_running.insert(id).second; }
    void Leave(int id) { m_running.erase(id); }
    bool Running(int id) const { return m_running.count(id) != 0; }

private:
    std::set<int> m_running;
};

// Timer 3 and the plug-in timers act on every N-th tick while N nested loops pump
// (N = the application's pump depth); in the main loop (N below 2) on every tick.
// Thread: UI (the frame's timers); no lock.
class CNestedTickCounter {
public:
    bool Tick(int id, int depth);

private:
    std::map<int, int> m_ticks;
};

// Plug-in timers whose period is a whole number of clock periods tick on the clock's own
// wake-up: a second timer of the same period, started at another moment, would wake the UI
// thread once more each period at a phase of its own. Thread: UI (the frame's timers); no lock.
class CClockRiders {
public:
    // True when the period rides the clock (the id then needs no timer of its own); false
    // leaves the id out, a rider before included.
    bool Ride(int id, int periodMs, int clockMs);
    void Drop(int id) { m_riders.erase(id); }
    bool Rides(int id) const { return m_riders.count(id) != 0; }
    void Clear() { m_riders.clear(); }
    // The ids whose period ends at this clock tick, in id order.
    std::vector<int> Tick();

private:
    struct Rider {
        int everyTicks = 1;
        int ticks = 0;
    };
    std::map<int, Rider> m_riders;
};

// Timer 1's use-balance throttle: a pending refresh goes out once more than two ticks
// passed since the last one. True: send the request now (both members were cleared).
bool BalanceThrottleTick(std::int32_t& ticks, bool& refreshPending);

// The last-price flag read from the setting at construction: "LTP" sets, "BID/ASK" clears,
// any other text keeps.
void DeriveFromLastPrice(const std::string& text, bool& flag);

}  // namespace VRK::KORV
