#pragma once
// Builders shared by the position tests: trades, master records, a contract table and a
// settings table.

#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "base/records/trade_record.h"
#include "positions/position_settings.h"

namespace VRK::KORV::Testing {

struct TradeSpec {
    std::uint8_t Side = 1;
    std::int32_t Quantity = 0;
    double Price = 0;
    const char* Security = "1000";
    const char* Client = "C1";
    double Multiplier = 1;
    const MasterRecord* Master = nullptr;
    const char* Exchange = "NSECM";
    const char* SecurityType = "EQUITY";
    const char* User = "U1";
    std::int32_t Product = 2;
};

inline TradeRecord MakeTrade(const TradeSpec& s)
{
    TradeRecord t = MakeEmptyTrade();
    SetFieldText(t.UserID, s.User);
    SetFieldText(t.ManagerID, "M1");
    SetFieldText(t.ClientID, s.Client);
    SetFieldText(t.Exchange, s.Exchange);
    SetFieldText(t.SecurityID, s.Security);
    SetFieldText(t.SecurityType, s.SecurityType);
    SetFieldText(t.Symbol, "ABC");
    t.Side = s.Side;
    t.Quantity = s.Quantity;
    t.Price = s.Price;
    t.Multiplier = s.Multiplier;
    t.Master = s.Master;
    t.ProductType = s.Product;
    return t;
}

inline MasterRecord MakeMaster(const char* exchange, const char* security, double multiplier = 1, double tick = 0.05)
{
    MasterRecord m;
    std::memset(&m, 0, sizeof m);
    SetFieldText(m.Exchange, exchange);
    SetFieldText(m.SecurityID, security);
    SetFieldText(m.SecurityType, "EQUITY");
    SetFieldText(m.Symbol, "ABC");
    SetFieldText(m.SecondSymbol, "ABC-ALT");
    SetFieldText(m.BaseCurrency, "USD");
    SetFieldText(m.SettleCurrency, "INR");
    m.Multiplier = multiplier;
    m.TickSize = tick;
    m.QtyMultiplier = 5;
    return m;
}

// The security master as a table of the test's records.
class CContractTable final : public IContractLookup {
public:
    void Add(const MasterRecord& record)
    {
        std::lock_guard lock(m_mutex);
        m_records[{std::string(FieldText(record.Exchange)), std::string(FieldText(record.SecurityID))}] = &record;
    }
    const MasterRecord* FindContract(std::string_view exchange, std::string_view securityId) const override
    {
        std::lock_guard lock(m_mutex);
        const auto found = m_records.find({std::string(exchange), std::string(securityId)});
        return found == m_records.end() ? nullptr : found->second;
    }

private:
    mutable std::mutex m_mutex;
    std::map<std::pair<std::string, std::string>, const MasterRecord*> m_records;
};

class CSettingsTable final : public IPositionSettings {
public:
    std::string M2MCalculation() const override
    {
        std::lock_guard lock(m_mutex);
        return m_m2m;
    }
    bool MergeExpiry() const override { return m_merge.load(); }
    std::string NetQtyShow() const override
    {
        std::lock_guard lock(m_mutex);
        return m_netQtyShow;
    }
    void SetM2M(std::string text)
    {
        std::lock_guard lock(m_mutex);
        m_m2m = std::move(text);
    }
    void SetMerge(bool on) { m_merge = on; }
    void SetNetQtyShow(std::string text)
    {
        std::lock_guard lock(m_mutex);
        m_netQtyShow = std::move(text);
    }

private:
    mutable std::mutex m_mutex;
    std::string m_m2m = "LTP";
    std::string m_netQtyShow = "Day";
    std::atomic<bool> m_merge{false};
};

}  // namespace VRK::KORV::Testing
