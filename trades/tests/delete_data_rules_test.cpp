/*
 * Exercises the logic behind a dialog that lists, deletes and carries forward trades, without
 * opening a window. Plain functions turn the typed texts and picked dates into a store filter,
 * suggestions, tab steps and a price check, while a CDeleteDataRules object holds the state:
 * checked kind, kind flags, chosen rate, enabled controls and the unsaved mark. The tests drive
 * that object in the order a user would, so within one test each block starts from the state the
 * block above left behind. A scripted message box stands in for the user's answers where a carry
 * forward needs confirming.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "trades/delete_data_rules.h"
#include "ui/message_box.h"

namespace VRK::KORV {
namespace {

// Nanoseconds in a second. The filter's From and To are in nanoseconds, while DayStartUtc and
// CivilDateOfUtc work in whole seconds, so expected bounds are multiplied by this.
constexpr std::int64_t kNs = 1'000'000'000;

// Gives a filter just the listed fields; the rest keep the value a fresh FilterTexts has. The
// field's enum value is the index, so the order in the braces does not matter, and a field given
// twice keeps the later text.
FilterTexts Texts(std::initializer_list<std::pair<FilterField, const char*>> values)
{
    FilterTexts texts;
    for (const auto& [field, text] : values)
        texts[static_cast<int>(field)] = text;
    return texts;
}

TEST(DeleteDataKeys, KeysNameTheFieldsThatTakePart)
{
    using F = FilterField;
    struct Case {
        const char* name;
        FilterTexts texts;
        const char* keys;
    };
    // A key names the fields that narrow the filter. Side matches whole words in either case and
    // is written back as Buy or Sell, so "BU" adds nothing. A strike of 0, or one as near to it as
    // 1e-9, counts as not given, but a text that is no number still adds Strike. The last case
    // lists its fields backwards to show that the key's order is fixed and does not follow the
    // input.
    const Case cases[] = {
        {"empty", {}, "."},
        {"Buy", Texts({{F::Side, "Buy"}}), ".Buy"},
        {"buy", Texts({{F::Side, "buy"}}), ".Buy"},
        {"BUY", Texts({{F::Side, "BUY"}}), ".Buy"},
        {"sElL", Texts({{F::Side, "sElL"}}), ".Sell"},
        {"other side", Texts({{F::Side, "BU"}}), "."},
        {"strike 0", Texts({{F::Strike, "0"}}), "."},
        {"strike empty", Texts({{F::Strike, ""}}), "."},
        {"strike 1e-9", Texts({{F::Strike, "1e-9"}}), "."},
        {"strike 100.5", Texts({{F::Strike, "100.5"}}), ".Strike"},
        {"strike not a number", Texts({{F::Strike, "1.2.3"}}), ".Strike"},
        {"every field in order",
         Texts({{F::Side, "Sell"}, {F::Client, "C1"}, {F::Strategy, "s"}, {F::Strike, "50"}, {F::OptionType, "CE"},
                {F::ExpiryDate, "26DEC2026"}, {F::Symbol, "NIFTY"}, {F::SecurityType, "OPTIDX"}, {F::Exchange, "NFO"}}),
         ".ExchangeSecuritySymbolExpiryOptionStrikeStratergyClientSell"},
    };
    for (const Case& c : cases) {
        const DeleteDataFilter filter = BuildDeleteFilter(c.texts, {2026, 12, 1}, {2026, 12, 1});
        EXPECT_EQ(filter.List, c.keys) << c.name;
    }
    // A strike that is no number can never equal a trade's strike.
    const DeleteDataFilter bad = BuildDeleteFilter(Texts({{F::Strike, "x"}}), {2026, 1, 1}, {2026, 1, 1});
    // NaN is unequal even to itself, so an equality check could not confirm it; isnan can.
    EXPECT_TRUE(std::isnan(bad.Strike));
    // Texts stay as typed; the store decides how it compares them.
    const DeleteDataFilter typed = BuildDeleteFilter(Texts({{F::Strategy, "Hedge a"}}), {2026, 1, 1}, {2026, 1, 1});
    EXPECT_EQ(typed.Strategy, "Hedge a");
}

// The range is the pickers' days in UTC whatever the zone (run under IST-5:30 and EST5);
// what the pickers first show is the local day of the store's times.
TEST(DeleteDataTime, RangeIsTheUtcDaysOfThePickedDates)
{
    // To is the last whole second of the second day, not the next midnight: 1'797'292'800 is 15
    // December 00:00:00, and adding 86'399 gives 23:59:59.
    const DeleteDataFilter f = BuildDeleteFilter({}, {2026, 12, 14}, {2026, 12, 15});
    EXPECT_EQ(f.From, 1'797'206'400 * kNs);  // 2026-12-14 00:00:00 UTC
    EXPECT_EQ(f.To, (1'797'292'800 + 86'399) * kNs);
    EXPECT_EQ(DayStartUtc({1970, 1, 1}), 0);
    // Crosses a leap day: 29 February 2024 must exist and be followed by 1 March exactly 86'400
    // seconds later.
    EXPECT_EQ(DayStartUtc({2024, 2, 29}) + 86'400, DayStartUtc({2024, 3, 1}));
    // The day's last second still belongs to it; one second more would be 15 December.
    EXPECT_EQ(CivilDateOfUtc(1'797'206'400 + 86'399), (CivilDate{2026, 12, 14}));

    // 2026-12-14 20:00 UTC: 15 Dec in India, 14 Dec in New York.
    const std::int64_t evening = (1'797'206'400 + 20 * 3600) * kNs;
    // The expected day depends on the zone the test runs in. 20:00 UTC is 01:30 on the 15th at
    // UTC+5:30 and 15:00 on the 14th at UTC-5. Any TZ other than EST5, or none, takes the second
    // branch, which holds only where local time is at least four hours ahead of UTC.
    const char* zone = std::getenv("TZ");
    const CivilDate shown = TradeDateOf(evening);
    if (zone != nullptr && std::strcmp(zone, "EST5") == 0)
        EXPECT_EQ(shown, (CivilDate{2026, 12, 14}));
    else
        EXPECT_EQ(shown, (CivilDate{2026, 12, 15}));
    // Seconds and nanoseconds name the same day.
    EXPECT_EQ(TradeDateOf(evening / kNs), shown);
}

TEST(DeleteDataRules, EnableTableThroughTheWorkingStates)
{
    CDeleteDataRules rules;
    using C = CDeleteDataRules::Controls;
    // Packs the three buttons and the rate group into four characters, a dash meaning off, so one
    // comparison checks them all. It reads State() afresh on each call, so it shows the state at
    // that moment.
    auto buttons = [&] {
        const C& s = rules.State();
        return std::string(s.View ? "V" : "-") + (s.Delete ? "D" : "-") + (s.Save ? "S" : "-") +
               (s.RateGroupShown ? "R" : "-");
    };
    // No kind chosen.
    EXPECT_EQ(buttons(), "----");
    EXPECT_FALSE(rules.State().FieldEnabled[static_cast<int>(FilterField::Strike)]);
    // A kind chosen.
    EXPECT_TRUE(rules.ChooseKind(DataKind::Internal, false).EmptyList);
    EXPECT_EQ(buttons(), "V---");
    EXPECT_EQ(rules.KindName(), "Internal");
    // Listed with rows, then without.
    rules.ReadDataKind();
    // Clearing the kind flags does not uncheck the button: the listing result below still sets
    // Delete, and the later ReadDataKind calls get the flags back from the checked button.
    rules.ClearKinds();
    rules.AfterListing(true);
    EXPECT_EQ(buttons(), "VD--");
    rules.AfterListing(false);
    EXPECT_EQ(buttons(), "V---");
    // Carry forward: rates shown, Delete and Save off, Settlement chosen.
    rules.AfterListing(true);
    // Delete was switched on just above, so the "V--R" that follows proves that this choice turns
    // it off.
    EXPECT_TRUE(rules.ChooseCarryForward());
    EXPECT_EQ(buttons(), "V--R");
    EXPECT_EQ(rules.Rate(), DeleteDataRate::SettelmentRate);
    EXPECT_TRUE(rules.RateFlag(DeleteDataRate::SettelmentRate));
    // Carry forward listed: Save follows the rows-listed flag.
    rules.ReadDataKind();
    rules.ClearKinds();
    // Sets the carry-forward flag again after the clear. ChooseRate below is refused without it.
    rules.ReadDataKind();
    EXPECT_TRUE(rules.AfterCarryForwardListing(true, true));
    EXPECT_EQ(buttons(), "V-SR");
    EXPECT_TRUE(rules.ChooseRate(DeleteDataRate::BhavCopy));
    EXPECT_EQ(rules.Rate(), DeleteDataRate::BhavCopy);
    // The rates exclude each other: choosing Bhav Copy must drop the flag that Carry Forward had
    // set for the settlement rate.
    EXPECT_FALSE(rules.RateFlag(DeleteDataRate::SettelmentRate));
    // An empty carry-forward listing asks the clear-all question.
    EXPECT_FALSE(rules.AfterCarryForwardListing(false, false));
    // Save: kinds and fields on, Carry Forward unchecked, View off, rates hidden; Save keeps.
    rules.SetUnsavedUpdate(true);
    // The unsaved mark is raised first so that the check below shows the save itself clearing it.
    rules.AfterSave();
    EXPECT_EQ(buttons(), "--S-");
    EXPECT_FALSE(rules.CheckedKind().has_value());
    EXPECT_FALSE(rules.UnsavedUpdate());
    for (bool on : rules.State().FieldEnabled)
        EXPECT_TRUE(on);
    // The Local Trade command on the existing dialog.
    rules.FinishClose();
    EXPECT_FALSE(rules.Open());
    rules.EnableControls();
    EXPECT_TRUE(rules.Open());
    EXPECT_EQ(buttons(), "----");
    // The save had left every field on, so an Option Type that is off here shows that
    // EnableControls sets the fields anew. Side is on at the same time, so the fields are not all
    // treated alike.
    EXPECT_FALSE(rules.State().FieldEnabled[static_cast<int>(FilterField::OptionType)]);
    EXPECT_TRUE(rules.State().FieldEnabled[static_cast<int>(FilterField::Side)]);
}

// The second argument of ChooseKind tells whether the filter bar stands in the way. A refusal
// leaves the checked kind, its name and the list alone, and Back names the button to check again,
// or nothing when none was checked before.
TEST(DeleteDataRules, FilterBarRefusalKeepsThePreviousKind)
{
    CDeleteDataRules rules;
    // No kind recorded yet: only the flags are read again.
    KindChoice first = rules.ChooseKind(DataKind::All, true);
    EXPECT_TRUE(first.Refused);
    EXPECT_FALSE(first.Back.has_value());
    EXPECT_FALSE(first.EmptyList);
    EXPECT_EQ(rules.State().View, false);

    rules.ChooseKind(DataKind::Virtual, false);
    KindChoice refused = rules.ChooseKind(DataKind::External, true);
    EXPECT_TRUE(refused.Refused);
    EXPECT_EQ(refused.Back, DataKind::Virtual);
    EXPECT_EQ(rules.CheckedKind(), DataKind::Virtual);
    EXPECT_EQ(rules.KindName(), "Virtual");
    // The flags must agree with the kind that was kept: Virtual sets LocalTrade, and the refused
    // External must leave no trace in them.
    const DeleteDataKinds kinds = rules.Kinds();
    EXPECT_TRUE(kinds.LocalTrade);
    EXPECT_FALSE(kinds.ExternalTrade);
    // The next click (the grid's flag cleared) is accepted.
    EXPECT_FALSE(rules.ChooseKind(DataKind::External, false).Refused);
    EXPECT_EQ(rules.CheckedKind(), DataKind::External);
}

TEST(DeleteDataRules, ReadDataKindTakesTheCheckedButtonAndRatesNeedCarryForward)
{
    CDeleteDataRules rules;
    EXPECT_FALSE(rules.ChooseRate(DeleteDataRate::TradeRate));  // not in carry-forward mode
    rules.ChooseKind(DataKind::All, false);
    // All was checked before, so the flags read next also show that Carry Forward replaces it
    // instead of adding to it.
    rules.ChooseCarryForward();
    // The kinds form one group: Carry Forward is the checked one.
    const DeleteDataKinds kinds = rules.ReadDataKind();
    EXPECT_TRUE(kinds.CarryForward);
    EXPECT_FALSE(kinds.AllData);
    rules.ClearKinds();
    // Carry Forward is still the checked button, yet the rate is refused: ChooseRate goes by the
    // flags, which ClearKinds has just reset, until ReadDataKind fills them again.
    EXPECT_FALSE(rules.ChooseRate(DeleteDataRate::TradeRate));
    rules.ReadDataKind();
    EXPECT_TRUE(rules.ChooseRate(DeleteDataRate::TradeRate));
    // The close asks only in carry-forward mode with unsaved updates.
    EXPECT_FALSE(rules.CloseAsks());
    rules.SetUnsavedUpdate(true);
    EXPECT_TRUE(rules.CloseAsks());
    // Closing resets the rate, the checked kind and the rate group together, so the next opening
    // does not inherit a choice.
    rules.FinishClose();
    EXPECT_FALSE(rules.RateFlag(DeleteDataRate::TradeRate));
    EXPECT_FALSE(rules.CheckedKind().has_value());
    EXPECT_FALSE(rules.State().RateGroupShown);
}

TEST(DeleteDataRules, DatesAndFilterEditsEmptyTheListForExternalAndAll)
{
    CDeleteDataRules rules;
    const CivilDate d1{2026, 12, 1}, d2{2026, 12, 5};
    // Both methods take From first and To second, whichever one changed. Other is the date the
    // other picker must move to so that the range is not reversed: From 5 December with To 1
    // December moves To to the 5th, while ToChanged with the same pair moves From to the 1st.
    // Dates already in order give no value.
    EXPECT_EQ(rules.FromChanged(d2, d1).Other, d2);
    EXPECT_FALSE(rules.FromChanged(d1, d2).Other.has_value());
    EXPECT_EQ(rules.ToChanged(d2, d1).Other, d1);
    EXPECT_FALSE(rules.FromChanged(d1, d2).EmptyList);
    EXPECT_FALSE(rules.FilterChangeEmptiesList(FilterField::Symbol, "A"));
    rules.ChooseKind(DataKind::All, false);
    EXPECT_TRUE(rules.ToChanged(d1, d2).EmptyList);
    // No ReadDataKind has run since All was chosen, and the filter edit leaves the list alone
    // although the date change above empties it. External is read first below, and the same edit
    // then empties the list.
    EXPECT_FALSE(rules.FilterChangeEmptiesList(FilterField::Symbol, "A"));
    rules.ChooseKind(DataKind::External, false);
    rules.ReadDataKind();
    EXPECT_TRUE(rules.FilterChangeEmptiesList(FilterField::Symbol, "A"));
    EXPECT_TRUE(rules.FilterChangeEmptiesList(FilterField::Strike, "5"));
    // Clearing the strike does not empty the list, while typing 5 does.
    EXPECT_FALSE(rules.FilterChangeEmptiesList(FilterField::Strike, ""));
}

TEST(DeleteDataRules, DeleteRefusesFromAfterToAndLogsTheCheckedKind)
{
    CDeleteDataRules rules;
    // The result is the text to show, and an empty one lets the delete go on. Equal dates pass
    // because a single day is a valid range.
    EXPECT_EQ(rules.CheckDelete({2026, 12, 2}, {2026, 12, 1}), kFromAfterToText);
    EXPECT_EQ(rules.CheckDelete({2026, 12, 1}, {2026, 12, 1}), "");
    // Guards against comparing day or month before year: 31 December 2025 comes before 1 January
    // 2026 although both its day and its month are larger.
    EXPECT_EQ(rules.CheckDelete({2025, 12, 31}, {2026, 1, 1}), "");
    rules.ChooseKind(DataKind::Expired, false);
    const DeleteLogEntry entry =
        rules.LogEntry(Texts({{FilterField::Exchange, "NSE"}, {FilterField::Client, "C9"}}), {2026, 1, 2}, {2026, 2, 3});
    // Dates are logged as year, month and day with leading zeros, so 2 January 2026 becomes
    // 20260102.
    EXPECT_EQ(entry.From, "20260102");
    EXPECT_EQ(entry.To, "20260203");
    EXPECT_EQ(entry.Exchange, "NSE");
    EXPECT_EQ(entry.Client, "C9");
    EXPECT_TRUE(entry.Expired);
    EXPECT_FALSE(entry.All || entry.Internal || entry.External || entry.CarryForward || entry.Virtual);
}

TEST(DeleteDataSuggestions, SideAndNameLists)
{
    using V = std::vector<std::string>;
    EXPECT_EQ(SideSuggestions(""), (V{"Buy", "Sell"}));
    EXPECT_EQ(SideSuggestions("b"), (V{"Buy"}));
    EXPECT_EQ(SideSuggestions("SELL"), (V{"Sell"}));
    // The typed text may be longer than the word or differ after its first letter: BUS still
    // offers Buy. E offers nothing although Sell contains it, so a letter inside the word is no
    // match.
    EXPECT_EQ(SideSuggestions("BUS"), (V{"Buy"}));
    EXPECT_EQ(SideSuggestions("E"), V{});

    const std::set<std::string> names{"", "Hedge", "arb", "HEDGE2", "Scalp"};
    V list{"Scalp"};
    // Names are added behind what the list already holds. Scalp is not repeated and the empty name
    // is skipped. The rest follow the set's byte order, where capitals sort before small letters:
    // HEDGE2, Hedge, arb.
    AppendNameSuggestions(names, "", list);
    EXPECT_EQ(list, (V{"Scalp", "HEDGE2", "Hedge", "arb"}));
    list.clear();
    AppendNameSuggestions(names, "HEDG", list);
    EXPECT_EQ(list, (V{"HEDGE2", "Hedge"}));
    list.clear();
    AppendNameSuggestions(names, "ARB", list);
    EXPECT_EQ(list, (V{"arb"}));

    EXPECT_EQ(SuggestionKind(FilterField::Exchange), 2);
    EXPECT_EQ(SuggestionKind(FilterField::Strike), 12);
    EXPECT_EQ(SuggestionKind(FilterField::Client), 0);
}

TEST(DeleteDataTabOrder, TheDialogsOwnWalk)
{
    using C = DeleteDataControl;
    std::set<C> disabled;
    // Captures the set by reference, so refilling disabled further down changes the answers
    // without building a new predicate.
    auto enabled = [&](C c) { return disabled.count(c) == 0; };
    struct Step {
        C from;
        bool shift;
        std::optional<C> to;
    };
    // All controls are enabled here, so this is the bare step table; no value means the dialog
    // names no target of its own. Backward steps are not the forward ones reversed: Save goes back
    // to View, passing over Delete, and Exchange goes back to Carry Forward, not to a rate.
    const Step walk[] = {
        {C::FromDate, false, C::ToDate},        {C::FromDate, true, std::nullopt},
        {C::ToDate, false, C::KindAll},         {C::KindAll, true, C::ToDate},
        {C::KindExpired, false, C::KindCarryForward},
        {C::KindCarryForward, false, C::RateSettlement},
        {C::RateTrade, false, C::Exchange},     {C::Exchange, true, C::KindCarryForward},
        {C::ExpiryDate, false, C::OptionType},  {C::Strike, false, C::Strategy},
        {C::Strategy, false, std::nullopt},     {C::Strategy, true, C::Strike},
        {C::Client, false, std::nullopt},       {C::Side, true, C::Client},
        {C::Side, false, C::View},              {C::View, false, C::Delete},
        {C::View, true, C::Side},               {C::Save, false, C::Cancel},
        {C::Save, true, C::View},               {C::Clear, false, std::nullopt},
    };
    for (const Step& s : walk)
        EXPECT_EQ(TabTarget(s.from, s.shift, enabled), s.to) << static_cast<int>(s.from) << (s.shift ? " shift" : "");

    // Disabled controls are stepped over in both directions: from Expiry Date the walk passes
    // Option Type and Strike and stops at Strategy, and Shift+Tab returns the same way.
    disabled = {C::OptionType, C::Strike, C::View, C::Delete};
    EXPECT_EQ(TabTarget(C::ExpiryDate, false, enabled), C::Strategy);
    EXPECT_EQ(TabTarget(C::Strategy, true, enabled), C::ExpiryDate);
    EXPECT_EQ(TabTarget(C::Side, false, enabled), C::Save);
    EXPECT_EQ(TabTarget(C::Save, true, enabled), C::Side);
    disabled.insert({C::Save, C::Cancel});
    // With every later stop disabled the walk must end without a target instead of looping. Save
    // may still be the starting point although it is disabled itself.
    EXPECT_EQ(TabTarget(C::Side, false, enabled), std::nullopt);
    EXPECT_EQ(TabTarget(C::Save, false, enabled), std::nullopt);
}

// ---- the carry-forward's prices

// A listed carry-forward row: its contract, client, net side and quantity and its three rates.
TradeRecord CarryRow(const char* symbol, const char* client, std::uint8_t side, std::int32_t quantity,
                     double settlement, double bhavCopy, double trade)
{
    // Starting from an empty trade leaves option type and strike unset, which is why the question
    // names these rows by exchange, symbol and expiry text alone.
    TradeRecord t = MakeEmptyTrade();
    std::strcpy(t.Exchange, "NSECM");
    std::strcpy(t.Symbol, symbol);
    std::strcpy(t.ExpiryDate, "EQ");
    std::strcpy(t.ClientID, client);
    // 1 is shown as Buy and 2 as Sell in the question.
    t.Side = side;
    t.Quantity = quantity;
    t.SettelmentRate = settlement;
    t.BhavCopy = bhavCopy;
    t.Price = trade;
    return t;
}

TEST(CarryForwardPrices, RowsWithoutAPriceAreNamedAndOnlyYesCommits)
{
    const double nan = std::nan("");
    const std::vector<TradeRecord> priced = {CarryRow("RELIANCE", "C1", 1, 6, 2450.5, 2449, 2400),
                                             CarryRow("INFY", "C2", 2, 40, 1500, 1501, 1490)};
    // Each rate misses different rows: settlement rows 1 and 2, bhav copy rows 0 and 2, trade rate
    // row 2 only. The NaN settlement rate must count as missing just as 0 does.
    const std::vector<TradeRecord> mixed = {CarryRow("RELIANCE", "C1", 1, 6, 2450.5, 0, 2400),
                                            CarryRow("INFY", "C2", 2, 40, 0, 1501, 1490),
                                            CarryRow("TCS", "C1", 1, 3, nan, 0, 0)};
    const std::string noSettlement =
        "No Settelment Rate for 2 of 3 positions; they would be carried forward at 0:\n"
        "NSECM INFY EQ, client C2: Sell 40\nNSECM TCS EQ, client C1: Buy 3\n\n"
        "Carry forward anyway? No deletes nothing and keeps the list, so the rates can be entered first.";
    struct Case {
        const char* Name;
        DeleteDataRate Rate;
        const std::vector<TradeRecord>* Rows;
        std::vector<int> Answers;  // the box's answers; none: it is closed without one
        bool WithBox;
        std::vector<std::size_t> Unpriced;
        const char* Question;  // null: none asked
        bool Commits;
    };
    const std::vector<TradeRecord> none;
    // A negative rate is a real price, so a check for "not above 0" would wrongly ask about this
    // row.
    const std::vector<TradeRecord> signedTrade = {CarryRow("SBIN", "C3", 1, 10, 0, 0, -80)};
    // Once a row lacks its price, only IDYES commits; IDNO, 0, no scripted answer and no box at
    // all refuse. With nothing unpriced, an empty list included, it commits without asking.
    const Case cases[] = {
        {"every row has its settlement rate", DeleteDataRate::SettelmentRate, &priced, {}, true, {}, nullptr, true},
        {"nothing listed", DeleteDataRate::SettelmentRate, &none, {}, true, {}, nullptr, true},
        {"two without a settlement rate, Yes", DeleteDataRate::SettelmentRate, &mixed, {VRK::UI::IDYES}, true, {1, 2},
         noSettlement.c_str(), true},
        {"two without a settlement rate, No", DeleteDataRate::SettelmentRate, &mixed, {VRK::UI::IDNO}, true, {1, 2},
         noSettlement.c_str(), false},
        {"closed without an answer", DeleteDataRate::SettelmentRate, &mixed, {0}, true, {1, 2}, noSettlement.c_str(),
         false},
        {"Enter takes the default", DeleteDataRate::SettelmentRate, &mixed, {}, true, {1, 2}, noSettlement.c_str(),
         false},
        {"no box to ask", DeleteDataRate::SettelmentRate, &mixed, {}, false, {1, 2}, nullptr, false},
        {"bhav copy rates", DeleteDataRate::BhavCopy, &mixed, {VRK::UI::IDNO}, true, {0, 2},
         "No Bhav Copy for 2 of 3 positions; they would be carried forward at 0:\n"
         "NSECM RELIANCE EQ, client C1: Buy 6\nNSECM TCS EQ, client C1: Buy 3\n\n"
         "Carry forward anyway? No deletes nothing and keeps the list, so the rates can be entered first.",
         false},
        {"trade rates", DeleteDataRate::TradeRate, &mixed, {VRK::UI::IDYES}, true, {2},
         "No Trade Rate for 1 of 3 positions; they would be carried forward at 0:\n"
         "NSECM TCS EQ, client C1: Buy 3\n\n"
         "Carry forward anyway? No deletes nothing and keeps the list, so the rates can be entered first.",
         true},
        {"a trade rate below 0 is a price", DeleteDataRate::TradeRate, &signedTrade, {}, true, {}, nullptr, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // A new box for each case keeps Shown() free of earlier questions. It is declared before
        // the rules, which hold a pointer to it, and so outlives them.
        VRK::UI::CScriptedMessageBox box;
        for (const int answer : c.Answers)
            box.Script(answer);
        CDeleteDataRules rules(c.WithBox ? &box : nullptr);
        rules.ChooseCarryForward();  // Settelment Rate comes chosen
        // ConfirmCarryForwardPrices is given no rate and uses the one chosen here, so this must
        // match the rate passed to CheckCarryForwardPrices for both results to describe the same
        // rows.
        if (c.Rate != DeleteDataRate::SettelmentRate)
            rules.ChooseRate(c.Rate);
        const CarryForwardPricing pricing = CheckCarryForwardPrices(*c.Rows, c.Rate);
        EXPECT_EQ(pricing.Unpriced, c.Unpriced);
        EXPECT_EQ(rules.ConfirmCarryForwardPrices(*c.Rows, nullptr), c.Commits);
        if (c.Question) {
            // An assertion that ends the test, because the checks below index the first shown box.
            ASSERT_EQ(box.Shown().size(), 1u);
            EXPECT_EQ(box.Shown()[0].caption, kCarryForwardCaption);
            EXPECT_EQ(box.Shown()[0].text, c.Question);
            EXPECT_EQ(box.Shown()[0].buttonKind, VRK::UI::MB_KIND_YESNO);
            EXPECT_EQ(box.Shown()[0].extraStyle, VRK::UI::MB_DEFBUTTON2);  // Enter keeps the trades
        } else {
            EXPECT_TRUE(box.Shown().empty());
        }
    }
}

TEST(CarryForwardPrices, ALongListNamesTwentyAndCountsTheRest)
{
    std::vector<TradeRecord> rows;
    for (int i = 0; i < 25; ++i) {
        // The trade rate of 100 does not help: only the rate being checked counts, and the
        // settlement rate is 0 in all 25 rows.
        TradeRecord t = CarryRow("NIFTY", "C1", 2, 50 + i, 0, 0, 100);
        std::strcpy(t.ExpiryDate, "27JUN2024");
        std::strcpy(t.OptionType, "CE");
        // Strike and quantity rise with the row, so the text shows where the list was cut: the
        // twentieth row, i = 19, has strike 25950 and quantity 69, and the next would have 26000.
        t.StrikePrice = 25000 + 50 * i;
        rows.push_back(t);
    }
    const CarryForwardPricing pricing = CheckCarryForwardPrices(rows, DeleteDataRate::SettelmentRate);
    // The limit of twenty applies to the question's text only; Unpriced still holds every row.
    EXPECT_EQ(pricing.Unpriced.size(), 25u);
    EXPECT_NE(pricing.Question.find("\nNSECM NIFTY 27JUN2024 CE 25000.00, client C1: Sell 50\n"), std::string::npos);
    EXPECT_NE(pricing.Question.find("CE 25950.00, client C1: Sell 69\n\u2026 and 5 more\n\n"), std::string::npos)
        << pricing.Question;
    EXPECT_EQ(pricing.Question.find("26000.00"), std::string::npos);  // the 21st
}

}  // namespace
}  // namespace VRK::KORV
