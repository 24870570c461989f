// The dispatcher's tables: which codes the host serves, the expense request tables that
// plug-ins stage, the docking-bar ids of plug-in windows, and the copy of a plug-in's
// message into a builder of the host's.
#include <algorithm>
#include <iterator>

#include "base/tags.h"
#include "plugins/plugin_codes.h"
#include "plugins/plugin_dispatch.h"
#include "plugins/plugin_dispatch_read.h"

namespace VRK::Plugins {

using Base::CTagValueMessage;
using Base::CTagValueReader;
using namespace DispatchRead;

namespace {
// Widths in characters for the expense texts; ReadText cuts a longer text to its width and does
// not refuse it.
constexpr std::size_t kRuleSetChars = 64;
constexpr std::size_t kRuleNameChars = 20;
}  // namespace

// ---- the code table

namespace {

constexpr ServedCode kThenOffered{true, true, false};
constexpr ServedCode kOnUiThread{true, false, true};
constexpr ServedCode kServedOnly{true, false, false};

// By code, ascending.
constexpr ServedCodeEntry kServedCodes[] = {
    {kCodeDerivativeChain, kServedOnly},
    {kCodeExchangeListRequest, kServedOnly},
    {kCodeTradeToPositions, kThenOffered},
    {kCodePropertySheet, kOnUiThread},
    {kCodeShowProperties, kOnUiThread},
    {kCodeSetTimer, kOnUiThread},
    {kCodeSaveSettingsFile, kOnUiThread},
    {kCodeDepthFeed, kServedOnly},
    {kCodeReleaseSubscription, kServedOnly},
    {kCodeRegisterWindow, kServedOnly},
    {kCodeSelectedScriptRequest, kServedOnly},
    {kCodeRowUpdate, kServedOnly},
    {kCodeAddScripts, kServedOnly},
    {kCodeNewVirtualTrade, kServedOnly},
    {kCodeChatBadge, kOnUiThread},
    {kCodeWindowMessage, kServedOnly},
    {kCodePositionQuery, kServedOnly},
    {kCodeHostMenuItems, kServedOnly},
    {kCodeUpdateAccelerators, kOnUiThread},
    {kCodeActivateBar, kOnUiThread},
    {kCodeExpenseCommit, kThenOffered},
    {kCodeExpenseSpec, kThenOffered},
    {kCodeExpenseRule, kThenOffered},
    {kCodeRefreshPositions, kThenOffered},
    {kCodePing, kServedOnly},
    {kCodeAddTrade, kServedOnly},
    {kCodeRefreshTradeBook, kOnUiThread},
    {kCodeModifyVirtualTrade, kServedOnly},
    {kCodeSetTradeState, kServedOnly},
    {kCodeContractQuery, kThenOffered},
    {kCodeBonusSplit, kOnUiThread},
    {kCodeUnderlyingRequest, kServedOnly},
};

// Runs at compile time. The comparison is strict, so a code listed twice fails the build just as
// one out of order does.
constexpr bool Ascending()
{
    for (std::size_t at = 1; at < std::size(kServedCodes); ++at)
        if (kServedCodes[at - 1].Code >= kServedCodes[at].Code)
            return false;
    return true;
}
static_assert(Ascending(), "the served codes are looked up by halving");

}  // namespace

std::span<const ServedCodeEntry> ServedCodes() { return kServedCodes; }

ServedCode ServedCodeOf(std::uint16_t code)
{
    const auto found = std::lower_bound(std::begin(kServedCodes), std::end(kServedCodes), code,
                                        [](const ServedCodeEntry& entry, std::uint16_t c) { return entry.Code < c; });
    if (found != std::end(kServedCodes) && found->Code == code)
        return found->Served;
    // A code the table lacks is not served but still offered, which is how host messages such as
    // the ping reply reach the plug-ins.
    return {false, true, false};
}

// ---- request tables

VRK::KORV::ClientExpenseRules PluginRequestTables::Staged() const
{
    // Flattens the staged rows for the position manager: each table number keeps its rules as a
    // plain list, while row numbers and row kinds are left behind. The staged rows themselves stay
    // until Clear.
    VRK::KORV::ClientExpenseRules staged;
    for (const auto& [table, rows] : Rules)
        for (const auto& [row, rule] : rows)
            staged.Rules[table].push_back(rule.Rule);
    staged.Specs.insert(Specs.begin(), Specs.end());
    return staged;
}

// ServeExpenseCommit calls this right after Staged under one hold of the request lock, so a row
// from another thread is either in that commit or kept for the next.
void PluginRequestTables::Clear()
{
    Rules.clear();
    Specs.clear();
}

namespace {

// One 32090 row as it arrives; the rule set's name is read and not kept.
struct RuleRowRequest {
    // Tells a message without a table number, which is refused, from one that names table 0, which
    // is a normal row.
    bool haveTable = false;
    std::int32_t table = 0;
    std::int32_t row = 0;
    std::string name;
    std::int32_t productType = 0;
    double buyValue = 0;
    std::int32_t buyKind = 0;
    double sellValue = 0;
    std::int32_t sellKind = 0;
    std::uint8_t rowKind = 0;
};
// Fields may come in any order. An absent one keeps the default above, and a tag sent twice leaves
// its last value, since each arrival is stored over the one before.
constexpr RequestField<RuleRowRequest> kRuleRowFields[] = {
    PresentIntField<&RuleRowRequest::table, &RuleRowRequest::haveTable>(Tag::ExpenseTable),
    IntField<&RuleRowRequest::row>(Tag::ExpenseRow),
    TextField<&RuleRowRequest::name, kRuleNameChars>(Tag::ExpenseRuleName),
    IntField<&RuleRowRequest::productType>(Tag::ProductType),
    DoubleField<&RuleRowRequest::buyValue>(Tag::BuyAmount),
    IntField<&RuleRowRequest::buyKind>(Tag::ExpenseBuyKind),
    DoubleField<&RuleRowRequest::sellValue>(Tag::SellAmount),
    IntField<&RuleRowRequest::sellKind>(Tag::ExpenseSellKind),
    IntField<&RuleRowRequest::rowKind>(Tag::ExpenseRowKind),
    IgnoredTextField<RuleRowRequest, kRuleSetChars>(Tag::ExpenseRuleSet),
};

// One 32089 row as it arrives; the rule set's name is read and not kept.
struct SpecRowRequest {
    bool haveTable = false;
    std::int32_t table = 0;
    std::string exchange, securityType, symbol, strike, optionType, expiryDate;
};
constexpr RequestField<SpecRowRequest> kSpecRowFields[] = {
    PresentIntField<&SpecRowRequest::table, &SpecRowRequest::haveTable>(Tag::ExpenseTable),
    TextField<&SpecRowRequest::exchange, 48>(Tag::Exchange),
    TextField<&SpecRowRequest::securityType, 16>(Tag::SecurityType),
    TextField<&SpecRowRequest::symbol, 32>(Tag::Symbol),
    TextField<&SpecRowRequest::strike, 24>(Tag::StrikeText),
    TextField<&SpecRowRequest::optionType, 16>(Tag::OptionType),
    TextField<&SpecRowRequest::expiryDate, 32>(Tag::ExpiryDate),
    IgnoredTextField<SpecRowRequest, kRuleSetChars>(Tag::ExpenseRuleSet),
};

}  // namespace

bool ParseExpenseRuleRow(CTagValueReader& reader, PluginRequestTables& tables)
{
    RuleRowRequest read;
    ReadRequest(reader, kRuleRowFields, read);
    if (!read.haveTable)
        return false;
    StagedExpenseRule row;
    row.RowNumber = read.row;
    row.Rule.Name = std::move(read.name);
    row.Rule.ProductType = read.productType;
    row.Rule.BuyValue = read.buyValue;
    row.Rule.BuyKind = read.buyKind;
    row.Rule.SellValue = read.sellValue;
    row.Rule.SellKind = read.sellKind;
    row.RowKind = read.rowKind;
    // A value whose flag is 1 arrived in units of 10^-7.
    if (row.Rule.BuyKind == 1)
        row.Rule.BuyValue /= kExpensePriceScale;
    // Each side is scaled by its own kind. In the units named above, 25000000 with kind 1 becomes
    // 2.5, while kind 0 leaves the number as sent.
    if (row.Rule.SellKind == 1)
        row.Rule.SellValue /= kExpensePriceScale;
    // Table and row number form the key: a row sent again before the commit replaces the earlier
    // one.
    tables.Rules[read.table][row.RowNumber] = row;
    return true;
}

bool ParseExpenseSpecRow(CTagValueReader& reader, PluginRequestTables& tables)
{
    SpecRowRequest read;
    ReadRequest(reader, kSpecRowFields, read);
    if (!read.haveTable)
        return false;
    VRK::KORV::ExpenseSpec contract;
    contract.Exchange = std::move(read.exchange);
    contract.SecurityType = std::move(read.securityType);
    contract.Symbol = std::move(read.symbol);
    contract.Strike = std::move(read.strike);
    contract.OptionType = std::move(read.optionType);
    contract.ExpiryDate = std::move(read.expiryDate);
    // Contract rows carry no row number, so they are appended: a row sent twice is held twice
    // until the commit.
    tables.Specs[read.table].push_back(std::move(contract));
    return true;
}

ExpenseCommit ExpenseCommitOf(std::uint8_t flag, std::string_view ruleSetName)
{
    // Flag 0 clears whatever the name says. Any other flag needs a name to replace the rules: flag
    // 1 with an empty name gives Keep, and ServeExpenseCommit then drops the staged rows unused.
    if (flag == 0)
        return ExpenseCommit::Clear;
    return ruleSetName.empty() ? ExpenseCommit::Keep : ExpenseCommit::Replace;
}

// ---- bar ids

std::string WithoutBlanks(std::string_view text)
{
    // Only the space character goes; tabs stay. "My Tool" and "MyTool" both give MyTool, so the
    // bar table treats them as one plug-in.
    std::string out;
    for (const char c : text)
        if (c != ' ')
            out.push_back(c);
    return out;
}

std::int32_t PluginBarIdTable::GetPluginBarID(std::string_view pluginName, const std::string& barName)
{
    const std::string name = WithoutBlanks(pluginName);
    auto& bars = (*Bars)[name];
    const auto found = bars.find(barName);
    if (found != bars.end())
        return found->second;
    std::int32_t id = 0;
    if (!FreeIds->empty()) {
        id = *FreeIds->begin();
        FreeIds->erase(FreeIds->begin());
    } else {
        // Counted up only when no freed id is waiting: with LastId at 7, the new bar gets 8.
        id = LastId->load() + 1;
        LastId->store(id);
    }
    bars[barName] = id;
    return id;
}

// Renames a bar while it keeps its id. The bars are keyed by name, so the id is found by walking
// them; an unknown plug-in or id changes nothing.
void PluginBarIdTable::SetPluginBarName(std::int32_t id, std::string_view pluginName, const std::string& barName)
{
    const auto plugin = Bars->find(WithoutBlanks(pluginName));
    if (plugin == Bars->end())
        return;
    for (auto at = plugin->second.begin(); at != plugin->second.end(); ++at) {
        if (at->second != id)
            continue;
        // The old name goes before the new one is filed: if both are the same, the reverse order
        // would erase the entry just written. The erase ends this iterator, so the loop must not
        // go on.
        plugin->second.erase(at);
        plugin->second[barName] = id;
        return;
    }
}

void PluginBarIdTable::PluginRemoveBarID(std::int32_t id, std::string_view pluginName)
{
    const auto plugin = Bars->find(WithoutBlanks(pluginName));
    if (plugin == Bars->end())
        return;
    for (auto at = plugin->second.begin(); at != plugin->second.end(); ++at) {
        if (at->second != id)
            continue;
        plugin->second.erase(at);
        // Freed only once the id was found under this plug-in, so a wrong plug-in name cannot put
        // an id still in use up for reuse.
        FreeIds->insert(id);
        return;
    }
}

// Rebuilds the message tag by tag, choosing the type by the tag's width, and leaves finishing it
// to the caller. It stops at the first value that cannot be read or added; on false the builder
// holds just the part before it.
bool CopyPluginMessage(CTagValueReader& reader, CTagValueMessage& message)
{
    message.Add(Tag::MessageCode, reader.GetCode());
    struct Wide16 {
        std::uint8_t Bytes[16];
    };
    while (reader.NextTag()) {
        const std::uint16_t tag = reader.GetTag();
        bool ok = true;
        switch (Base::TagValueWidth(tag)) {
        case 0:
            // Of the tags without a value only the group end is written; others are passed over
            // and do not fail the copy.
            ok = tag != Tag::GroupEnd || message.AddEnd();
            break;
        case 1: {
            std::uint8_t v = 0;
            ok = reader.Get(v) && message.Add(tag, v);
            break;
        }
        case 2: {
            // Unsigned holders do for signed values too: the same width is read and written, so
            // the bits stay as they were.
            std::uint16_t v = 0;
            ok = reader.Get(v) && message.Add(tag, v);
            break;
        }
        case 4: {
            std::uint32_t v = 0;
            ok = reader.Get(v) && message.Add(tag, v);
            break;
        }
        case 8: {
            std::uint64_t v = 0;
            ok = reader.Get(v) && message.Add(tag, v);
            break;
        }
        case 16: {
            Wide16 v{};
            ok = reader.Get(v) && message.Add(tag, v);
            break;
        }
        default: {
            std::unique_ptr<std::uint8_t[]> bytes;
            std::uint16_t length = 0;
            ok = reader.GetAlloc(bytes, length) && message.AddBytes(tag, bytes.get(), length);
            break;
        }
        }
        if (!ok)
            return false;
    }
    return true;
}

}  // namespace VRK::Plugins
