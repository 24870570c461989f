#pragma once
// How a watch relates instruments to one another: the cash equity or index under a
// derivative, the future under an option, the future of another expiry, the legs of the
// synthetic future, and a symbol's strike and expiry lists. Every answer comes from the
// host's security master through the host API client and is a live record of the host's
// (never freed here) or a list of texts in the host's order.

#include "quotix/grid/grid_floor.h"

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "base/plugin_api/korvu_plugin_api.h"
#include "quotix/model/global_watch_options.h"
#include "quotix/model/script_key.h"
#include "quotix/model/watch_row.h"

namespace VRK::UI {
class CHostApiTable;
}

namespace VRK::Quotix {

// The vocabulary of the relations.
namespace Naming {
// "NSEFO" -> "NSECM", "BSEFO" -> "BSECM"; empty for any other segment.
std::string_view CashSegmentOf(std::string_view derivativeSegment);
// "NSEFO" -> "EQ", "BSEFO" -> "A"; empty for any other segment.
std::string_view EquitySeriesOf(std::string_view derivativeSegment);
// The cash segment's name of an index derivative's symbol ("NIFTY" -> "NIFTY 50"); a
// symbol without an entry keeps its own name.
std::string IndexNameOf(std::string_view symbol);
// The spot instrument under an option or future ("OPTIDX" -> "INDEX"); empty when none.
std::string_view SpotInstrumentOf(std::string_view instrument);
// The future instrument under an option ("OPTSTK" -> "FUTSTK"); empty when none.
std::string_view FutureInstrumentOf(std::string_view instrument);
// A master text read within its field's width, terminated or not.
template <std::size_t N>
std::string FieldText(const char (&field)[N])
{
    std::size_t length = 0;
    while (length < N && field[length] != '\0')
        ++length;
    return std::string(field, length);
}
// The key the contract's quotes are asked under: its quote key, or its own key when the
// quote key is empty.
ScriptKey QuoteKeyOf(const MasterRecord& record);
}  // namespace Naming

// One per watch grid: it keeps the grid's synthetic legs (per symbol and expiry) and the
// contracts it subscribed for underlying and synthetic prices (each once, so the grid can
// release them when it closes). Thread: the UI thread.
class CInstrumentNaming {
public:
    // onWatchRecord: the plug-in's watch-record callback every subscription passes.
    CInstrumentNaming(const UI::CHostApiTable& host, const GlobalWatchOptions& options,
                      KorvuWatchCallback onWatchRecord);

    static constexpr std::int32_t kListLimit = 30;
    static constexpr std::int32_t kStrikeListLimit = 500;

    // The contract whose price is the spot of the option's pricing, subscribed.
    const MasterRecord* ResolveUnderlying(const MasterRecord* record);
    // Future mode: FindFutureUnderlying; the other modes FindSpotUnderlying.
    const MasterRecord* FindUnderlyingByMode(const MasterRecord* record);
    const MasterRecord* FindSpotUnderlying(const MasterRecord* record);
    const MasterRecord* FindFutureUnderlying(const MasterRecord* record);
    // The cash contract of a future, for the cash-to-future spread.
    const MasterRecord* FindCashUnderlying(const MasterRecord* record);
    // The future of the record's symbol at that expiry.
    const MasterRecord* FindFutureOfExpiry(const MasterRecord* record, const std::string& expiry);
    std::vector<std::string> ListExpiries(const std::string& exchange, const std::string& instrument,
                                          const std::string& symbol);
    const MasterRecord* FindContractById(const std::string& exchange, const std::string& securityId);
    // The strikes of the record's expiry and option type.
    std::vector<std::string> ListStrikes(const MasterRecord* record);

    // The synthetic future's legs of one symbol and expiry.
    struct SyntheticLegs {
        const MasterRecord* Call = nullptr;
        const MasterRecord* Put = nullptr;
        double Strike = 0;
    };
    // The at-the-money pair: the first strike not below the price with a "CE" and a "PE"
    // contract; none when no strike qualifies or a leg is missing.
    std::optional<double> FindSyntheticStrike(const MasterRecord* record, double price);
    // The legs last chosen for the record's symbol and expiry, or null.
    const SyntheticLegs* LegsOf(const MasterRecord* record) const;
    // The synthetic future price by parity, K* + (C - P) e^(rT); none with the switch off,
    // without both legs or without a price of each.
    std::optional<double> ComputeSyntheticPrice(const MasterRecord* record, double price, bool on, double rate,
                                                double years);
    // Which quote of the synthetic future a price is: its last price (the legs' last prices),
    // its buy price (what selling it through the legs fetches: the call's buy price less
    // the put's sell price), its sell price (what buying it costs: the call's sell price less
    // the put's buy price) or its close (the legs' closes).
    enum class SyntheticQuote { Last, Buy, Sell, Close };
    // That quote of the synthetic future on the legs last chosen for the record's symbol and
    // expiry (ComputeSyntheticPrice chose them), K* + (C - P) e^(rT); none without chosen
    // legs or without the leg prices it needs.
    std::optional<double> SyntheticQuoteOfLegs(const MasterRecord* record, SyntheticQuote quote, double rate,
                                               double years);

    const MasterRecord* FindOptionAtStrike(const MasterRecord* record, double strike);
    const MasterRecord* FindOptionOfTypeAtStrike(const MasterRecord* record, const std::string& optionType,
                                                 double strike);
    const MasterRecord* FindOppositeOption(const MasterRecord* record, double strike);
    // The first listed strike above the price (not below the price rounded to a hundred on
    // the two SENSEX 50 contracts); 0 when none.
    double NextStrikeAbove(const MasterRecord* record, double price);
    const MasterRecord* FindContractBySeries(const MasterRecord* record, const std::string& instrument,
                                             const std::string& series);
    const MasterRecord* FindIndexRecord(const MasterRecord* record);
    // The record's quote key, subscribed when both halves are set.
    ScriptKey RequestRowQuotes(const MasterRecord* record);
    // Each live, shown and resolved row's underlying, in the order given.
    void ResolveAllUnderlyings(const std::vector<WatchRow*>& rows);

    // Contracts this grid subscribed for underlying and synthetic prices.
    const std::set<ScriptKey, ScriptKeyOrder>& Subscriptions() const { return m_subscribed; }
    // The grid released them: the next row that needs one asks again.
    void ForgetSubscriptions() { m_subscribed.clear(); }

private:
    struct Path {
        Path() = default;
        Path(std::string exchange, std::string instrument = {}, std::string symbol = {}, std::string expiry = {},
             std::string optionType = {}, std::string strike = {})
            : Exchange(std::move(exchange)),
              Instrument(std::move(instrument)),
              Symbol(std::move(symbol)),
              Expiry(std::move(expiry)),
              OptionType(std::move(optionType)),
              Strike(std::move(strike))
        {}
        std::string Exchange, Instrument, Symbol, Expiry, OptionType, Strike, SecurityId;
    };
    const MasterRecord* Lookup(int kind, const Path& path) const;
    std::vector<std::string> List(int kind, const Path& path, std::int32_t limit) const;
    std::string SecurityIdAt(const Path& path) const;
    void Subscribe(const MasterRecord& record);
    // A leg's price of one kind (last, buy, sell or close): the depth's when it has one above
    // 0, else the watch record's.
    enum class LegField { Last, Buy, Sell, Close };
    std::optional<double> LegPrice(const MasterRecord& leg, LegField field);

    const UI::CHostApiTable& m_host;
    const GlobalWatchOptions& m_options;
    KorvuWatchCallback m_onWatchRecord;
    std::map<std::tuple<std::string, std::string, std::string>, SyntheticLegs> m_legs;
    std::set<ScriptKey, ScriptKeyOrder> m_subscribed;
};

}  // namespace VRK::Quotix
