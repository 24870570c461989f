// The plug-in requests' decoders pinned by what they leave behind: the code table over every
// code, the staged expense rows (32090, 32089) and the host-menu items (32077), each read from
// messages that repeat, cut, reorder or leave out fields.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/tags.h"
#include "base/wire/tag_value.h"
#include "plugins/plugin_codes.h"
#include "plugins/plugin_dispatch.h"
#include "plugins/plugin_host.h"

namespace VRK::Plugins {
namespace {

using Base::CTagValueMessage;
using Base::CTagValueReader;

CTagValueMessage Message(std::uint16_t code)
{
    CTagValueMessage message;
    message.Add(Tag::MessageCode, code);
    return message;
}

std::string Number(double value)
{
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

std::string Dump(const PluginRequestTables& tables)
{
    std::string out;
    for (const auto& [table, rows] : tables.Rules)
        for (const auto& [row, staged] : rows) {
            const KORV::ExpenseRule& r = staged.Rule;
            out += "R" + std::to_string(table) + "/" + std::to_string(row) + "=" + std::to_string(staged.RowNumber) +
                   "[" + r.Name + "|" + std::to_string(r.ProductType) + "|" + Number(r.BuyValue) + "|" +
                   std::to_string(r.BuyKind) + "|" + Number(r.SellValue) + "|" + std::to_string(r.SellKind) + "|" +
                   std::to_string(staged.RowKind) + "] ";
        }
    for (const auto& [table, specs] : tables.Specs)
        for (const KORV::ExpenseSpec& s : specs)
            out += "S" + std::to_string(table) + "[" + s.Exchange + "|" + s.SecurityType + "|" + s.Symbol + "|" +
                   s.Strike + "|" + s.OptionType + "|" + s.ExpiryDate + "] ";
    return out;
}

// Reads each message, in order, into one set of tables; the parser's answers, then the tables.
template <class Parse>
std::string ParseAll(std::vector<CTagValueMessage>& messages, Parse parse)
{
    PluginRequestTables tables;
    std::string answers;
    for (CTagValueMessage& message : messages) {
        CTagValueReader reader(message);
        answers += parse(reader, tables) ? '1' : '0';
    }
    return answers + " " + Dump(tables);
}

TEST(PluginRequestDecodersTest, TheCodeTableOverEveryCode)
{
    struct Served {
        std::uint16_t code;
        bool offered, ui;
    };
    const std::vector<Served> expected = {
        {kCodeDerivativeChain, false, false},
        {kCodeExchangeListRequest, false, false},
        {kCodeTradeToPositions, true, false},
        {kCodePropertySheet, false, true},
        {kCodeShowProperties, false, true},
        {kCodeSetTimer, false, true},
        {kCodeSaveSettingsFile, false, true},
        {kCodeDepthFeed, false, false},
        {kCodeReleaseSubscription, false, false},
        {kCodeRegisterWindow, false, false},
        {kCodeSelectedScriptRequest, false, false},
        {kCodeRowUpdate, false, false},
        {kCodeAddScripts, false, false},
        {kCodeNewVirtualTrade, false, false},
        {kCodeChatBadge, false, true},
        {kCodeWindowMessage, false, false},
        {kCodePositionQuery, false, false},
        {kCodeHostMenuItems, false, false},
        {kCodeUpdateAccelerators, false, true},
        {kCodeActivateBar, false, true},
        {kCodeExpenseCommit, true, false},
        {kCodeExpenseSpec, true, false},
        {kCodeExpenseRule, true, false},
        {kCodeRefreshPositions, true, false},
        {kCodePing, false, false},
        {kCodeAddTrade, false, false},
        {kCodeRefreshTradeBook, false, true},
        {kCodeModifyVirtualTrade, false, false},
        {kCodeSetTradeState, false, false},
        {kCodeContractQuery, true, false},
        {kCodeBonusSplit, false, true},
        {kCodeUnderlyingRequest, false, false},
    };
    std::size_t next = 0;
    for (std::uint32_t code = 0; code <= 0xFFFF; ++code) {
        const ServedCode served = ServedCodeOf(static_cast<std::uint16_t>(code));
        if (next < expected.size() && expected[next].code == code) {
            EXPECT_TRUE(served.Served) << code;
            EXPECT_EQ(served.Offered, expected[next].offered) << code;
            EXPECT_EQ(served.NeedsUiThread, expected[next].ui) << code;
            ++next;
            continue;
        }
        EXPECT_FALSE(served.Served) << code;
        EXPECT_TRUE(served.Offered) << code;
        EXPECT_FALSE(served.NeedsUiThread) << code;
    }
    EXPECT_EQ(next, expected.size()) << "the expected codes are in ascending order";
    std::vector<std::uint16_t> listed;
    for (const ServedCodeEntry& entry : ServedCodes())
        listed.push_back(entry.Code);
    std::vector<std::uint16_t> pinned;
    for (const Served& served : expected)
        pinned.push_back(served.code);
    EXPECT_EQ(listed, pinned) << "the list the fuzzer walks is the table the dispatcher reads";
}

CTagValueMessage FullRuleRow(std::int32_t buyKind)
{
    CTagValueMessage m = Message(kCodeExpenseRule);
    m.AddString(Tag::ExpenseRuleSet, "Set A");
    m.Add(Tag::ExpenseTable, std::int32_t{4});
    m.Add(Tag::ExpenseRow, std::int32_t{7});
    m.AddString(Tag::ExpenseRuleName, "Brokerage on delivery trades");  // cut to 20
    m.Add(Tag::ProductType, std::int32_t{3});
    m.Add(Tag::BuyAmount, 25000.0);
    m.Add(Tag::ExpenseBuyKind, buyKind);
    m.Add(Tag::SellAmount, 0.125);
    m.Add(Tag::ExpenseSellKind, std::int32_t{1});
    const std::uint8_t rowKind[] = {9, 1, 2, 3};
    m.AddBytes(Tag::ExpenseRowKind, rowKind, sizeof rowKind);
    m.AddString(Tag::Symbol, "not a rule field");
    return m;
}

TEST(PluginRequestDecodersTest, RuleRows)
{
    struct Case {
        const char* name;
        std::vector<CTagValueMessage> (*messages)();
        const char* expected;
    };
    const Case cases[] = {
        {"every field, kind 1 scaled on both sides",
         [] {
             std::vector<CTagValueMessage> m;
             m.push_back(FullRuleRow(1));
             return m;
         },
         "1 R4/7=7[Brokerage on deliver|3|0.0025000000000000001|1|1.2499999999999999e-08|1|9] "},
        {"kind 2 kept as sent; a second row of the same number replaces the first",
         [] {
             std::vector<CTagValueMessage> m;
             m.push_back(FullRuleRow(1));
             m.push_back(FullRuleRow(2));
             return m;
         },
         "11 R4/7=7[Brokerage on deliver|3|25000|2|1.2499999999999999e-08|1|9] "},
        {"no table: nothing staged; a repeated field: the last wins",
         [] {
             std::vector<CTagValueMessage> m;
             CTagValueMessage none = Message(kCodeExpenseRule);
             none.Add(Tag::ExpenseRow, std::int32_t{1});
             none.AddString(Tag::ExpenseRuleName, "Lost");
             m.push_back(std::move(none));
             CTagValueMessage twice = Message(kCodeExpenseRule);
             twice.Add(Tag::ExpenseRow, std::int32_t{2});
             twice.Add(Tag::ExpenseTable, std::int32_t{5});
             twice.AddString(Tag::ExpenseRuleName, "First");
             twice.Add(Tag::ExpenseTable, std::int32_t{6});
             twice.AddString(Tag::ExpenseRuleName, "Second");
             twice.Add(Tag::ExpenseRow, std::int32_t{3});
             const std::uint8_t one[] = {1};
             twice.AddBytes(Tag::ExpenseRowKind, one, 1);
             m.push_back(std::move(twice));
             return m;
         },
         "01 R6/3=3[Second|0|0|0|0|0|1] "},
        {"a table alone stages an empty row 0",
         [] {
             std::vector<CTagValueMessage> m;
             CTagValueMessage bare = Message(kCodeExpenseRule);
             bare.Add(Tag::ExpenseTable, std::int32_t{-1});
             m.push_back(std::move(bare));
             return m;
         },
         "1 R-1/0=0[|0|0|0|0|0|0] "},
    };
    for (const Case& c : cases) {
        std::vector<CTagValueMessage> messages = c.messages();
        EXPECT_EQ(ParseAll(messages, ParseExpenseRuleRow), c.expected) << c.name;
    }
}

TEST(PluginRequestDecodersTest, SpecRows)
{
    std::vector<CTagValueMessage> messages;
    CTagValueMessage full = Message(kCodeExpenseSpec);
    full.Add(Tag::ExpenseTable, std::int32_t{4});
    full.AddString(Tag::Exchange, "NSE_FO");
    full.AddString(Tag::SecurityType, "OPTIDX-and-more-than-sixteen");
    full.AddString(Tag::Symbol, "NIFTY");
    full.AddString(Tag::StrikeText, "22500.00");
    full.AddString(Tag::OptionType, "CE");
    full.AddString(Tag::ExpiryDate, "20261231-14:30:00");
    full.AddString(Tag::ExpenseRuleSet, "Set A");
    full.Add(Tag::ExpenseRow, std::int32_t{9});  // not a field of ParseExpenseSpecRow
    messages.push_back(std::move(full));
    CTagValueMessage none = Message(kCodeExpenseSpec);
    none.AddString(Tag::Symbol, "LOST");
    messages.push_back(std::move(none));
    CTagValueMessage second = Message(kCodeExpenseSpec);
    second.AddString(Tag::Symbol, "FIRST");
    second.Add(Tag::ExpenseTable, std::int32_t{4});
    second.AddString(Tag::Symbol, "");
    second.AddString(Tag::Symbol, "SECOND");
    messages.push_back(std::move(second));
    CTagValueMessage other = Message(kCodeExpenseSpec);
    other.Add(Tag::ExpenseTable, std::int32_t{2});
    messages.push_back(std::move(other));
    EXPECT_EQ(ParseAll(messages, ParseExpenseSpecRow),
              "1011 S2[|||||] S4[NSE_FO|OPTIDX-and-more-|NIFTY|22500.00|CE|20261231-14:30:00] "
              "S4[||SECOND|||] ");
}

void AddWide(CTagValueMessage& m, std::uint16_t tag, std::u16string_view text)
{
    m.AddBytes(tag, text.data(), static_cast<std::uint16_t>(text.size() * 2));
}

std::string Narrow(std::u16string_view text)
{
    std::string out;
    for (const char16_t c : text)
        out.push_back(c < 128 ? static_cast<char>(c) : '?');
    return out;
}

std::string Dump(const HostMenuMap& items)
{
    std::string out;
    for (const auto& [menu, byCaption] : items)
        for (const auto& [caption, entries] : byCaption) {
            out += Narrow(menu) + ">" + Narrow(caption) + ":";
            for (const PluginMenuEntry& e : entries) {
                out += " [" + Narrow(e.Caption) + "|" + Narrow(e.MenuName) + "|" + std::to_string(e.Callback) + "|" +
                       std::to_string(e.CommandId) + "]";
            }
            out += "\n";
        }
    return out;
}

TEST(PluginRequestDecodersTest, HostMenuItems)
{
    CPluginHost host;
    const std::u16string longCaption(70, u'c');
    CTagValueMessage first = Message(kCodeHostMenuItems);
    AddWide(first, Tag::HostMenuCaption, u"Before any callback");
    first.Add(Tag::ReplyCallback, std::uint64_t{11});
    AddWide(first, Tag::HostMenuCaption, u"No menu yet");
    AddWide(first, Tag::HostMenuName, u"Tools");
    AddWide(first, Tag::HostMenuCaption, u"Open");
    AddWide(first, Tag::HostMenuCaption, u"Open");
    AddWide(first, Tag::HostMenuCaption, longCaption);
    AddWide(first, Tag::HostMenuName, std::u16string(u"View\0ignored", 12));
    first.Add(Tag::ReplyCallback, std::uint64_t{12});
    AddWide(first, Tag::HostMenuCaption, u"Zoom");
    first.Add(Tag::ReplyCallback, std::uint64_t{0});
    AddWide(first, Tag::HostMenuCaption, u"Dropped");
    EXPECT_EQ(host.HandlePluginData(first), 1);
    CTagValueMessage second = Message(kCodeHostMenuItems);
    AddWide(second, Tag::HostMenuCaption, u"Open");
    second.Add(Tag::ReplyCallback, std::uint64_t{13});
    AddWide(second, Tag::HostMenuName, u"Tools");
    AddWide(second, Tag::HostMenuCaption, u"Open");
    EXPECT_EQ(host.HandlePluginData(second), 1);
    const std::string cut63(63, 'c'), cut64(64, 'c');
    EXPECT_EQ(Dump(host.CopyHostMenuItems()),
              ">No menu yet: [No menu yet||11|0]\n"
              "Tools>Open: [Open|Tools|11|0] [Open|Tools|11|0] [Open|Tools|13|0]\n"
              "Tools>" +
                  cut64 + ": [" + cut63 +
                  "|Tools|11|0]\n"
                  "View>Zoom: [Zoom|View|12|0]\n");
}

}  // namespace
}  // namespace VRK::Plugins
