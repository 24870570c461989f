#pragma once
// Fixtures of the trade-file import tests: format-set files written as the set dialog writes
// them, trade files that grow, and a main-frame target that records, answers like the store
// and can hold a send until it is released or closed.

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "base/records/trade_record.h"
#include "platform/message_target.h"
#include "positions/manual_trades/format_set.h"
#include "positions/manual_trades/manual_trade_codec.h"

namespace VRK::KORV::Testing {

struct SetRow {
    std::string Column, Format, Default;
};

// "<name>.CSV": the settings line, then the 38 rows (untouched ones as "Name,,,").
inline void WriteFormatSet(const std::string& folder, const std::string& name, const std::string& settings,
                           const std::map<int, SetRow>& rows)
{
    std::filesystem::create_directories(folder);
    std::ofstream out(std::filesystem::path(folder) / (name + ".CSV"), std::ios::binary);
    out << settings << "\r\n";
    for (int row = 0; row < 38; ++row) {
        const auto it = rows.find(row);
        const std::string fieldName = row < kImportFieldCount ? std::string(kImportFieldNames[row]) : "Extra";
        if (it == rows.end())
            out << fieldName << ",,,\r\n";
        else
            out << fieldName << "," << it->second.Column << "," << it->second.Format << "," << it->second.Default
                << "\r\n";
    }
}

inline void WriteText(const std::filesystem::path& file, const std::string& text, bool append = false)
{
    std::ofstream out(file, std::ios::binary | (append ? std::ios::app : std::ios::trunc));
    out << text;
}

// The main frame as the worker sees it: a store that takes a key once (0) and knows it
// afterwards (1); Hold makes sends wait until Release or Close.
class CRecordingFrame final : public VRK::Platform::IClosableMessageTarget {
public:
    bool PostMessage(std::uint32_t, VRK::Platform::WPARAM, VRK::Platform::LPARAM) override { return false; }
    VRK::Platform::LRESULT SendMessage(std::uint32_t message, VRK::Platform::WPARAM kind,
                                       VRK::Platform::LPARAM record) override
    {
        std::unique_lock lock(m_mutex);
        if (m_closed)
            return 0;
        ++m_waiting;
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return !m_hold || m_closed; });
        --m_waiting;
        if (m_closed)
            return 0;
        const TradeRecord& trade = *reinterpret_cast<const TradeRecord*>(record);
        Messages.push_back(message);
        Kinds.push_back(static_cast<std::int32_t>(kind));
        Trades.push_back(trade);
        m_changed.notify_all();
        const std::string key = std::string(FieldText(trade.ExchangeTradeID, sizeof trade.ExchangeTradeID)) + "|" +
                                std::string(FieldText(trade.SecurityID, sizeof trade.SecurityID));
        return m_known.insert(key).second ? 0 : 1;
    }
    void Hold()
    {
        std::lock_guard lock(m_mutex);
        m_hold = true;
    }
    void Release()
    {
        std::lock_guard lock(m_mutex);
        m_hold = false;
        m_changed.notify_all();
    }
    void Close() override
    {
        std::lock_guard lock(m_mutex);
        m_closed = true;
        m_changed.notify_all();
    }
    bool IsClosed() const override
    {
        std::lock_guard lock(m_mutex);
        return m_closed;
    }
    // Waits (without a time-out of its own: the test's time-out ends a hang) until a send waits.
    void WaitForWaitingSend()
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_waiting > 0; });
    }
    void WaitForTrades(std::size_t count)
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return Trades.size() >= count; });
    }
    std::vector<std::string> TradeIds() const
    {
        std::lock_guard lock(m_mutex);
        std::vector<std::string> ids;
        for (const TradeRecord& t : Trades)
            ids.emplace_back(FieldText(t.ExchangeTradeID, sizeof t.ExchangeTradeID));
        return ids;
    }
    void Forget(const std::string& key) { m_known.erase(key); }

    std::vector<std::uint32_t> Messages;
    std::vector<std::int32_t> Kinds;
    std::vector<TradeRecord> Trades;

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_hold = false;
    bool m_closed = false;
    int m_waiting = 0;
    std::set<std::string> m_known;
};

}  // namespace VRK::KORV::Testing
