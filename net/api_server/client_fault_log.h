#pragma once
// The log lines of what the local servers' clients do wrong (messages that do not frame,
// requests out of turn, connections refused), kept so a client that repeats its fault
// thousands of times a second cannot flood the log: a client's first few faults are
// logged whole, the rest only counted, and the count is told while they go on (once a
// period) and when the client is gone. All clients together get a bounded number of lines
// a period as well, so a client that reconnects for every fault is held the same way.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>

namespace VRK::Net {

// Whole fault lines of one client before only its count is told.
inline constexpr std::size_t kClientFaultsLogged = 5;
// Lines of all clients together in one period; past them, one count a period.
inline constexpr std::size_t kClientFaultLinesPerPeriod = 50;
inline constexpr std::chrono::seconds kClientFaultPeriod{60};

// Thread: any; m_lock guards the table and the period's budget. The sink is called with
// the lock held, so it must not come back here.
class CClientFaultLog {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    // One log line and the source line it is told for.
    using Sink = std::function<void(const std::string& text, int line)>;

    struct Limits {
        std::size_t PerClient = kClientFaultsLogged;
        std::size_t LinesPerPeriod = kClientFaultLinesPerPeriod;
        std::chrono::milliseconds Period = kClientFaultPeriod;
    };

    // clock: empty for the steady clock.
    CClientFaultLog(Sink sink, Clock clock);
    CClientFaultLog(Sink sink, Clock clock, Limits limits);
    // The counts not yet told are told.
    ~CClientFaultLog();
    CClientFaultLog(const CClientFaultLog&) = delete;
    CClientFaultLog& operator=(const CClientFaultLog&) = delete;

    // One fault of the client (a connection id, or any key the caller keeps apart): text is
    // its whole line.
    void Fault(std::uint64_t client, const std::string& text, int line);
    // The client is gone: what it did since its last told line is told, and it is forgotten.
    void Closed(std::uint64_t client);

private:
    struct Client {
        std::size_t logged = 0;
        std::size_t hidden = 0;  // since the last count told
        std::chrono::steady_clock::time_point hiddenSince;
        std::string last;
        int lastLine = 0;
    };
    std::chrono::steady_clock::time_point Now() const;
    // One line of the period's budget; false when it is spent.
    bool TakeLine(std::chrono::steady_clock::time_point now);
    void TellHidden(Client& client, const char* when, std::chrono::steady_clock::time_point now);
    void TellDropped();

    Sink m_sink;
    Clock m_clock;
    Limits m_limits;
    std::mutex m_lock;
    std::map<std::uint64_t, Client> m_clients;
    std::chrono::steady_clock::time_point m_periodStart{};
    bool m_periodStarted = false;
    std::size_t m_periodLines = 0;
    std::size_t m_dropped = 0;  // faults not told in the current period, not even as a count
};

}  // namespace VRK::Net
