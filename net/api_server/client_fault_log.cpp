/*
 * Turns the clients' faults into a bounded number of log lines. A fault is written whole while its
 * client is under its own limit and the shared period budget has room; otherwise it joins that
 * client's hidden count, told after a period, at the client's close or on destruction. Counts that
 * find no budget gather in one shared total, told when a new period opens.
 */
#include "net/api_server/client_fault_log.h"

#include <utility>

namespace VRK::Net {

CClientFaultLog::CClientFaultLog(Sink sink, Clock clock) : CClientFaultLog(std::move(sink), std::move(clock), Limits{})
{}

CClientFaultLog::CClientFaultLog(Sink sink, Clock clock, Limits limits)
    : m_sink(std::move(sink)), m_clock(std::move(clock)), m_limits(limits)
{}

CClientFaultLog::~CClientFaultLog()
{
    std::lock_guard guard(m_lock);
    const auto now = Now();
    for (auto& [key, client] : m_clients)
        TellHidden(client, "before the server stopped", now);
    TellDropped();
}

std::chrono::steady_clock::time_point CClientFaultLog::Now() const
{
    return m_clock ? m_clock() : std::chrono::steady_clock::now();
}

void CClientFaultLog::Fault(std::uint64_t key, const std::string& text, int line)
{
    std::lock_guard guard(m_lock);
    const auto now = Now();
    Client& client = m_clients[key];
    // The client's own limit is tested first, so a client past it takes nothing from the shared
    // budget.
    if (client.logged < m_limits.PerClient && TakeLine(now)) {
        ++client.logged;
        m_sink(text, line);
        return;
    }
    if (client.hidden == 0)
        client.hiddenSince = now;
    ++client.hidden;
    client.last = text;
    client.lastLine = line;
    if (now - client.hiddenSince >= m_limits.Period)
        TellHidden(client, "in the last period", now);
}

void CClientFaultLog::Closed(std::uint64_t key)
{
    std::lock_guard guard(m_lock);
    const auto it = m_clients.find(key);
    if (it == m_clients.end())
        return;
    TellHidden(it->second, "before it was closed", Now());
    m_clients.erase(it);
}

bool CClientFaultLog::TakeLine(std::chrono::steady_clock::time_point now)
{
    // No timer runs: a period ends when the first line is wanted after it. The dropped total goes
    // straight to the sink, outside the new period's budget.
    if (!m_periodStarted || now - m_periodStart >= m_limits.Period) {
        TellDropped();
        m_periodStarted = true;
        m_periodStart = now;
        m_periodLines = 0;
    }
    if (m_periodLines >= m_limits.LinesPerPeriod)
        return false;
    ++m_periodLines;
    return true;
}

void CClientFaultLog::TellHidden(Client& client, const char* when, std::chrono::steady_clock::time_point now)
{
    if (client.hidden == 0)
        return;
    if (TakeLine(now))
        m_sink(std::to_string(client.hidden) + " more faults of this client not logged " + when +
                   "; the last: " + client.last,
               client.lastLine);
    else
        m_dropped += client.hidden;
    // Cleared on both paths: a count of 7 was either told or moved into m_dropped, and must not be
    // told again.
    client.hidden = 0;
}

void CClientFaultLog::TellDropped()
{
    if (m_dropped == 0)
        return;
    m_sink(std::to_string(m_dropped) +
               " client faults not logged in the last period: more clients at fault than "
               "the log takes",
           0);
    m_dropped = 0;
}

}  // namespace VRK::Net
