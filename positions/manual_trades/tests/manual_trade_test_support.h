#pragma once
// Fixtures of the manual-trade store's tests: a recording engine, a scripted delete-data
// view, a temp folder and a fixed clock.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/tests/packed_value.h"
#include "base/time_util.h"
#include "base/wire/tag_value.h"
#include "net/access/position_seams.h"
#include "positions/manual_trades/delete_data_view.h"
#include "positions/manual_trades/manual_trade_codec.h"

namespace VRK::KORV::Testing {

// 14 Dec 2026 12:00 UTC.
inline std::int64_t FixedNowNs() { return VRK::Util::MakeUtcTime(2026, 12, 14, 12, 0, 0) * 1'000'000'000; }
inline constexpr std::int64_t kDayNs = 86'400'000'000'000;

struct FedTrade {
    TradeRecord Trade;
    std::int32_t View;
};

// Fed: what reaches the local view (3, and any but the day's); DayFed: the day view (1),
// which hears only of the trades no server sends (IsOwnTradeFeature).
class CRecordingEngine final : public INetPositionEngine {
public:
    void OnTrade(const TradeRecord& trade, std::int32_t view) override
    {
        (view == kPositionViewLive ? DayFed : Fed).push_back({trade, view});
    }
    void ResetViews(std::int32_t) override {}
    void AttachContracts() override {}
    std::vector<std::int32_t> Quantities() const
    {
        std::vector<std::int32_t> out;
        for (const auto& f : Fed)
            out.push_back(VRK::Testing::ByValue(f.Trade.Quantity));
        return out;
    }
    std::vector<FedTrade> Fed;
    std::vector<FedTrade> DayFed;
};

class CScriptedDeleteView final : public IDeleteDataView {
public:
    bool Exists() const override { return true; }
    bool ViewActive() const override { return Active; }
    DeleteDataFilter ReadFilter() override { return Filter; }
    DeleteDataKinds ReadDataKind() override { return KindFlags; }
    DeleteDataKinds Kinds() const override { return KindFlags; }
    void ClearKinds() override { KindFlags = {}; }
    DeleteDataRate Rate() const override { return RateChoice; }
    void SetViewCaption(const std::string& caption) override { Captions.push_back(caption); }
    bool ExternalTradeChecked() const override { return ExternalChecked; }
    void SelectExternalTrade() override { ExternalChecked = true; }
    void AddTradeRow(const TradeRecord& trade) override { Rows.push_back(trade); }
    bool IsListed(const TradeRecord&) const override { return false; }
    void Redraw() override { ++Redraws; }
    void SetHasRows(bool hasRows) override { HasRows = hasRows; }

    bool Active = false;
    DeleteDataFilter Filter;
    DeleteDataKinds KindFlags;
    DeleteDataRate RateChoice = DeleteDataRate::TradeRate;
    std::vector<std::string> Captions;
    bool ExternalChecked = false;
    std::vector<TradeRecord> Rows;
    int Redraws = 0;
    bool HasRows = false;
};

template <std::size_t N>
void Put(char (&field)[N], const char* text)
{
    std::memset(field, 0, N);
    std::strncpy(field, text, N - 1);
}

// A live trade of one NSECM share, 1 Dec 2026 10:00 UTC plus seconds, in nanoseconds.
inline TradeRecord MakeTrade(const char* tradeId, std::uint8_t side, std::int32_t quantity, double price = 100)
{
    TradeRecord t = MakeEmptyTrade();
    Put(t.UserID, "U1");
    Put(t.ManagerID, "M1");
    Put(t.ClientID, "C1");
    Put(t.Exchange, "NSECM");
    Put(t.SecurityID, "2885");
    Put(t.SecurityType, "EQ");
    Put(t.Symbol, "RELIANCE");
    Put(t.ExchangeOrderID, "O1");
    Put(t.ExchangeTradeID, tradeId);
    t.ExchangeTradeTime = VRK::Util::MakeUtcTime(2026, 12, 1, 10, 0, 0) * 1'000'000'000;
    t.Side = side;
    t.OrderType = 1;
    t.Quantity = quantity;
    t.Price = price;
    t.ProductType = 2;
    t.Multiplier = 1;
    t.Feature = 15;
    return t;
}

// Named apart from the master tests' temporary folder: both live in this namespace, and two
// classes of one name in one test program are one class to the linker.
class ManualTradeFolder {
public:
    ManualTradeFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "korvu-manual-XXXXXX").string();
        Path = ::mkdtemp(pattern.data());
    }
    ~ManualTradeFolder()
    {
        std::error_code error;
        std::filesystem::remove_all(Path, error);
    }
    std::filesystem::path StoreFolder() const { return std::filesystem::path(Path) / "Data/Profile/ManualTrade"; }
    std::filesystem::path StoreFile() const { return StoreFolder() / "ManualTrade.qrf"; }
    std::string Path;
};

inline std::vector<std::uint8_t> SlotBytes(const TradeRecord& t)
{
    auto message = BuildManualTradeSlot(t);
    return {message.GetData(), message.GetData() + message.GetSize()};
}

// The trades in slots 0, 1, ..., each numbered by its slot as the store numbers them, then
// `junk` stray bytes.
inline void WriteSlots(const std::filesystem::path& file, const std::vector<TradeRecord>& trades, std::size_t junk = 0)
{
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary);
    std::int32_t slot = 0;
    for (TradeRecord t : trades) {
        t.KORVTradeID = slot++;
        const auto bytes = SlotBytes(t);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    const std::string tail(junk, 'x');
    out.write(tail.data(), static_cast<std::streamsize>(tail.size()));
}

inline std::vector<std::uint8_t> ReadBytes(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace VRK::KORV::Testing
