/*
 * Builds trades with fixed fields and plays the host side of the corporate-action rules. A trade
 * sent through the host goes either straight to a callback or, finished, read back and decoded,
 * into a list a test can inspect. The two finders work alike: a callback, when set, answers in
 * place of the fixed data. The same host thus serves tests of the rules alone and tests wired to a
 * real store.
 */
#pragma once
// Fixtures of the corporate-action tests: held trades, and a host that records what the
// rules send and log and answers the finders from a script.

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "base/tags.h"
#include "base/time_util.h"
#include "base/wire/tag_value.h"
#include "positions/manual_trades/manual_trade_codec.h"
#include "trades/corporate_action_rules.h"

namespace VRK::KORV::Testing {

// The whole field is zeroed first and at most N - 1 bytes are copied, so a longer text is cut and
// the field still ends in a zero.
template <std::size_t N>
void Put(char (&field)[N], std::string_view text)
{
    std::memset(field, 0, N);
    std::memcpy(field, text.data(), std::min(text.size(), N - 1));
}

inline std::int64_t Day(int year, int month, int day) { return VRK::Util::MakeUtcTime(year, month, day, 0, 0, 0); }

// A live local trade of NSECM ABC on the day, at 10:00 UTC, in nanoseconds.
inline TradeRecord MakeHeld(const char* tradeId, std::uint8_t side, std::int32_t quantity, std::int64_t day,
                            const char* symbol = "ABC", double price = 100)
{
    TradeRecord t = MakeEmptyTrade();
    Put(t.UserID, "U1");
    Put(t.ClientID, "C1");
    Put(t.Exchange, "NSECM");
    Put(t.SecurityID, "2885");
    Put(t.SecurityType, "EQ");
    Put(t.Symbol, symbol);
    Put(t.ExchangeOrderID, "O1");
    Put(t.ExchangeTradeID, tradeId);
    // The day is in seconds and 36'000 seconds are 10 hours; the sum is then scaled to
    // nanoseconds.
    t.ExchangeTradeTime = (day + 36'000) * 1'000'000'000;
    t.Side = side;
    t.OrderType = 2;
    t.Quantity = quantity;
    t.Volume = quantity;
    t.Price = price;
    t.ProductType = 2;
    t.Multiplier = 1;
    t.PriceDecimals = 2;
    t.Feature = 15;
    return t;
}

// One 32051 as the host got it: the trade, its flags and its bytes (finished).
struct SentTrade {
    TradeRecord Trade = MakeEmptyTrade();
    std::vector<std::uint8_t> Bytes;
};

inline SentTrade ReadSent(VRK::Base::CTagValueMessage& message)
{
    // Finish comes before the bytes are copied, so the copy holds the completed message and
    // outlives it.
    message.Finish();
    SentTrade sent;
    sent.Bytes.assign(message.GetData(), message.GetData() + message.GetSize());
    VRK::Base::CTagValueReader reader(sent.Bytes.data(), sent.Bytes.size());
    // When the bytes do not frame as a message, Trade stays the empty trade while Bytes still
    // shows what was sent.
    if (reader.Frame())
        sent.Trade = DecodeManualTradeFields(reader);
    return sent;
}

class CRecordingActionHost : public ICorporateActionHost {
public:
    bool SendPluginData(VRK::Base::CTagValueMessage& message) override
    {
        // With Bound off the send is refused and leaves no trace in Sent or Forward.
        if (!Bound)
            return false;
        if (Forward)
            Forward(message);
        else
            Sent.push_back(ReadSent(message));
        return true;
    }
    std::vector<TradeRecord> FindTradesSince(std::int64_t actionDay, std::string_view exchangeSymbol) override
    {
        // Without Since the trades in Held are returned by exchange and symbol alone, whatever the
        // day.
        if (Since)
            return Since(actionDay, exchangeSymbol);
        auto it = Held.find(std::string(exchangeSymbol));
        return it == Held.end() ? std::vector<TradeRecord>{} : it->second;
    }
    std::map<std::string, TradeRecord> FindActionTrades(std::string_view actionKey) override
    {
        if (Action)
            return Action(actionKey);
        return {};
    }
    bool MasterRequest(VRK::KORV::MasterRequest& request, MasterTextList* list, std::int32_t limit) override
    {
        // The request is noted before the script can change it, and also when there is no script
        // and the answer is false.
        Requests.push_back(request);
        if (!Master)
            return false;
        Master(request, list, limit);
        return true;
    }
    void WriteLog(const std::string& line) override { Lines.push_back(line); }
    void RefreshDeleteView() override { ++Refreshes; }

    bool Bound = true;
    std::function<void(VRK::Base::CTagValueMessage&)> Forward;  // set: the dispatcher takes the trades
    std::vector<SentTrade> Sent;
    std::map<std::string, std::vector<TradeRecord>> Held;  // exchange + symbol -> trades
    std::function<std::vector<TradeRecord>(std::int64_t, std::string_view)> Since;
    std::function<std::map<std::string, TradeRecord>(std::string_view)> Action;
    std::function<void(VRK::KORV::MasterRequest&, MasterTextList*, std::int32_t)> Master;
    std::vector<VRK::KORV::MasterRequest> Requests;
    std::vector<std::string> Lines;
    int Refreshes = 0;
};

inline constexpr std::int64_t kStartId = 1'700'000'000'000'000'000;
// The same number on each call, so ids that start from it repeat from run to run.
inline std::int64_t ActionStartNs() { return kStartId; }

}  // namespace VRK::KORV::Testing
