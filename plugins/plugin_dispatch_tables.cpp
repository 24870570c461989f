// The dispatcher's tables: which codes the host serves, the expense request tables that
// plug-ins stage, the docking-bar ids of plug-in windows, and the copy of a plug-in's
// message into a builder of the host's.
#include "base/tags.h"
#include "plugins/plugin_codes.h"
#include "plugins/plugin_dispatch.h"
#include "plugins/plugin_dispatch_read.h"

namespace VRK::Plugins {

using Base::CTagValueMessage;
using Base::CTagValueReader;
using namespace DispatchRead;

namespace {
constexpr std::size_t kRuleSetChars = 64;
constexpr std::size_t kRuleNameChars = 20;
}  // namespace

// ---- the code table

ServedCode ServedCodeOf(std::uint16_t code)
{
    switch (code) {
    case kCodeTradeToPositions:
    case kCodeExpenseCommit:
    case kCodeExpenseSpec:
    case kCodeExpenseRule:
    case kCodeRefreshPositions:
    case kCodeContractQuery:
        return {true, true, false};
    case kCodePropertySheet:
    case kCodeShowProperties:
    case kCodeSetTimer:
    case kCodeSaveSettingsFile:
    case kCodeChatBadge:
    case kCodeUpdateAccelerators:
    case kCodeActivateBar:
    case kCodeRefreshTradeBook:
    case kCodeBonusSplit:
        return {true, false, true};
    case kCodeDerivativeChain:
    case kCodeExchangeListRequest:
    case kCodeDepthFeed:
    case kCodeReleaseSubscription:
    case kCodeRegisterWindow:
    case kCodeSelectedScriptRequest:
    case kCodeRowUpdate:
    case kCodeAddScripts:
    case kCodeWindowMessage:
    case kCodeNewVirtualTrade:
    case kCodePositionQuery:
    case kCodeHostMenuItems:
    case kCodePing:
    case kCodeAddTrade:
    case kCodeModifyVirtualTrade:
    case kCodeSetTradeState:
    case kCodeUnderlyingRequest:
        return {true, false, false};
    default:
        return {false, true, false};
    }
}

// ---- request tables

VRK::KORV::ClientExpenseRules PluginRequestTables::Staged() const
{
    VRK::KORV::ClientExpenseRules staged;
    for (const auto& [table, rows] : Rules)
        for (const auto& [row, rule] : rows)
            staged.Rules[table].push_back(rule.Rule);
    staged.Specs.insert(Specs.begin(), Specs.end());
    return staged;
}

void PluginRequestTables::Clear()
{
    Rules.clear();
    Specs.clear();
}

bool ParseExpenseRuleRow(CTagValueReader& reader, PluginRequestTables& tables)
{
    bool haveTable = false;
    std::int32_t table = 0;
    StagedExpenseRule row;
    while (reader.NextTag()) {
        switch (reader.GetTag()) {
        case Tag::ExpenseTable:
            table = static_cast<std::int32_t>(ReadInt(reader));
            haveTable = true;
            break;
        case Tag::ExpenseRow:
            row.RowNumber = static_cast<std::int32_t>(ReadInt(reader));
            break;
        case Tag::ExpenseRuleName:
            row.Rule.Name = ReadText(reader, kRuleNameChars);
            break;
        case Tag::ProductType:
            row.Rule.ProductType = static_cast<std::int32_t>(ReadInt(reader));
            break;
        case Tag::BuyAmount:
            row.Rule.BuyValue = ReadDouble(reader);
            break;
        case Tag::ExpenseBuyKind:
            row.Rule.BuyKind = static_cast<std::int32_t>(ReadInt(reader));
            break;
        case Tag::SellAmount:
            row.Rule.SellValue = ReadDouble(reader);
            break;
        case Tag::ExpenseSellKind:
            row.Rule.SellKind = static_cast<std::int32_t>(ReadInt(reader));
            break;
        case Tag::ExpenseRowKind:
            row.RowKind = static_cast<std::uint8_t>(ReadInt(reader));
            break;
        case Tag::ExpenseRuleSet:
            ReadText(reader, kRuleSetChars);  // read, not kept
            break;
        default:
            break;
        }
    }
    if (!haveTable)
        return false;
    // A value whose flag is 1 arrived in units of 10^-7.
    if (row.Rule.BuyKind == 1)
        row.Rule.BuyValue /= kExpensePriceScale;
    if (row.Rule.SellKind == 1)
        row.Rule.SellValue /= kExpensePriceScale;
    tables.Rules[table][row.RowNumber] = row;
    return true;
}

bool ParseExpenseSpecRow(CTagValueReader& reader, PluginRequestTables& tables)
{
    bool haveTable = false;
    std::int32_t table = 0;
    VRK::KORV::ExpenseSpec contract;
    while (reader.NextTag()) {
        switch (reader.GetTag()) {
        case Tag::ExpenseTable:
            table = static_cast<std::int32_t>(ReadInt(reader));
            haveTable = true;
            break;
        case Tag::Exchange:
            contract.Exchange = ReadText(reader, 48);
            break;
        case Tag::SecurityType:
            contract.SecurityType = ReadText(reader, 16);
            break;
        case Tag::Symbol:
            contract.Symbol = ReadText(reader, 32);
            break;
        case Tag::StrikeText:
            contract.Strike = ReadText(reader, 24);
            break;
        case Tag::OptionType:
            contract.OptionType = ReadText(reader, 16);
            break;
        case Tag::ExpiryDate:
            contract.ExpiryDate = ReadText(reader, 32);
            break;
        case Tag::ExpenseRuleSet:
            ReadText(reader, kRuleSetChars);  // read, not kept
            break;
        default:
            break;
        }
    }
    if (!haveTable)
        return false;
    tables.Specs[table].push_back(std::move(contract));
    return true;
}

ExpenseCommit ExpenseCommitOf(std::uint8_t flag, std::string_view ruleSetName)
{
    if (flag == 0)
        return ExpenseCommit::Clear;
    return ruleSetName.empty() ? ExpenseCommit::Keep : ExpenseCommit::Replace;
}

// ---- bar ids

std::string WithoutBlanks(std::string_view text)
{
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
        id = LastId->load() + 1;
        LastId->store(id);
    }
    bars[barName] = id;
    return id;
}

void PluginBarIdTable::SetPluginBarName(std::int32_t id, std::string_view pluginName, const std::string& barName)
{
    const auto plugin = Bars->find(WithoutBlanks(pluginName));
    if (plugin == Bars->end())
        return;
    for (auto at = plugin->second.begin(); at != plugin->second.end(); ++at) {
        if (at->second != id)
            continue;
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
        FreeIds->insert(id);
        return;
    }
}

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
            ok = tag != Tag::GroupEnd || message.AddEnd();
            break;
        case 1: {
            std::uint8_t v = 0;
            ok = reader.Get(v) && message.Add(tag, v);
            break;
        }
        case 2: {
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
