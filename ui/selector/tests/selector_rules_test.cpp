// The contract selector's rules on a small master: what each box asks, how a contract fills
// the boxes, the keys, and the bytes of the plug-in messages it sends and answers.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <vector>

#include "base/master/master_index.h"
#include "base/master/master_query.h"
#include "base/tests/master_fixture.h"
#include "base/wire/tag_value.h"
#include "ui/selector/selector_rules.h"

namespace VRK::UI {
namespace {

using namespace VRK::KORV;
using namespace VRK::KORV::Testing;

// The boxes as texts, enable flags and what the rules did to them.
class RecordingBoxes : public ISelectorBoxes {
public:
    std::string GetBoxText(int id) const override
    {
        const auto found = texts.find(id);
        return found == texts.end() ? std::string() : found->second;
    }
    void SetBoxText(int id, const std::string& text) override
    {
        texts[id] = text;
        busyWhenSet.push_back(rules != nullptr && rules->Busy());
    }
    void EnableBox(int id, bool enable) override { enabled[id] = enable; }
    void SelectWholeText(int id) override
    {
        selected.push_back(id);
        busyWhenSelected.push_back(rules != nullptr && rules->Busy());
    }
    void FocusBox(int id) override { focused.push_back(id); }
    bool BarFloatingAndVisible() const override { return floating; }
    void HideBar() override { ++hidden; }

    std::map<int, std::string> texts;
    std::map<int, bool> enabled;
    std::vector<int> selected;
    std::vector<int> focused;
    std::vector<bool> busyWhenSet;
    std::vector<bool> busyWhenSelected;
    bool floating = false;
    int hidden = 0;
    const CSelectorRules* rules = nullptr;  // whose busy flag the calls record
};

constexpr std::int64_t kMay = 2'000'000'000;
constexpr std::int64_t kJun = 2'000'600'000;
constexpr std::int64_t kStamp = kTestNow - 3600;
constexpr std::uint64_t kPrevWindow = 0x1122334455667788ULL;

// NIFTY options of two expiries and a future on NSEFO; an equity on NSECM; 40 symbols of
// futures on MCX for the list limit.
// A host that was lent nothing: no answer, nothing sent, no window, no dialog.
class UnboundHost final : public ISelectorHost {
public:
    int GetMasterRequest(MasterRequest&, MasterTextList*, const std::int32_t*) override { return 1; }
    int PluginDataSend(VRK::Base::CTagValueMessage&) override { return 1; }
    std::uint64_t GetPrevFocus(int) override { return 0; }
    void FocusLatest() override {}
    bool ContainerContract(std::uint64_t, std::string&, std::string&) override { return false; }
    void CallReply(std::uint64_t, VRK::Base::CTagValueMessage&) override {}
    bool SelectCorporateActionRecord(const MasterRecord*) override { return false; }
};

// The rules' host over the test's masters, recording what is sent, replied and selected.
class SelectorRulesTest : public ::testing::Test, private ISelectorHost {
protected:
    void SetUp() override
    {
        std::vector<MasterRecord> fo = {
            MakeRecord(
                {.SecurityID = "101", .ExpiryTime = kMay, .ExpiryDate = "29MAY2033", .Strike = 100, .RecordNo = 1}),
            MakeRecord(
                {.SecurityID = "102", .ExpiryTime = kMay, .ExpiryDate = "29MAY2033", .Strike = 200, .RecordNo = 2}),
            MakeRecord({.SecurityID = "103",
                        .ExpiryTime = kMay,
                        .ExpiryDate = "29MAY2033",
                        .OptionType = "PE",
                        .Strike = 100,
                        .RecordNo = 3}),
            MakeRecord(
                {.SecurityID = "104", .ExpiryTime = kJun, .ExpiryDate = "26JUN2033", .Strike = 100, .RecordNo = 4}),
            MakeRecord({.SecurityID = "105",
                        .SecurityType = "FUTIDX",
                        .ExpiryTime = kMay,
                        .ExpiryDate = "29MAY2033",
                        .OptionType = "XX",
                        .RecordNo = 5}),
        };
        for (MasterRecord& record : fo)
            SetFieldText(record.ScriptName,
                         std::string(FieldText(record.Symbol)) + " " + std::string(FieldText(record.SecurityID)));
        std::vector<MasterRecord> cm = {MakeRecord({.Exchange = "NSECM",
                                                    .SecurityID = "201",
                                                    .SecurityType = "EQUITY",
                                                    .Symbol = "ABC",
                                                    .OptionType = "",
                                                    .RecordNo = 1})};
        std::vector<MasterRecord> mcx;
        for (int i = 0; i < 40; ++i) {
            const std::string symbol = "S" + std::to_string(100 + i);
            mcx.push_back(MakeRecord({.Exchange = "MCX",
                                      .SecurityID = std::to_string(300 + i),
                                      .SecurityType = "FUTCOM",
                                      .Symbol = symbol,
                                      .ExpiryTime = kMay,
                                      .ExpiryDate = "29MAY2033",
                                      .OptionType = "XX",
                                      .RecordNo = i + 1}));
        }
        WriteMasterFile(dir.Path / "NSEFO.qrf", kStamp, fo);
        WriteMasterFile(dir.Path / "NSECM.qrf", kStamp, cm);
        WriteMasterFile(dir.Path / "MCX.qrf", kStamp, mcx);
        for (const char* segment : {"NSEFO", "NSECM", "MCX"}) {
            CVRKMaster* master = masters.GetOrCreate(segment);
            master->SetClock([] { return kTestNow; });
            master->SetMasterFolder(dir.Path.string());
            ASSERT_TRUE(master->OpenMasterFile(segment, kStamp));
        }
        context.PermittedSegments = [] { return std::vector<std::string>{"MCX", "NSECM", "NSEFO"}; };

        rules = std::make_unique<CSelectorRules>(boxes, static_cast<ISelectorHost&>(*this));
        boxes.rules = rules.get();
        for (const SelectorBox& layout : kSelectorBoxes)
            rules->OnEditCreated(layout.id);
    }

    // Every box filled from the contract with that security id (kind 18 through its path).
    void Choose(const std::string& exchange, const std::string& securityId)
    {
        const MasterRecord* record = masters.FindSecurity(KeyOf(exchange, securityId).Exchange);
        ASSERT_NE(record, nullptr);
        boxes.texts[kBoxExchange] = exchange;
        boxes.texts[kBoxSecurityType] = FieldText(record->SecurityType);
        boxes.texts[kBoxSymbol] = FieldText(record->Symbol);
        boxes.texts[kBoxExpiry] = FieldText(record->ExpiryDate);
        boxes.texts[kBoxOptionType] = FieldText(record->OptionType);
        boxes.texts[kBoxStrikePrice] = StrikeText(record->StrikePrice);
        rules->ResolveContract(kBoxSymbol, kMasterTreeContract, "");
        ASSERT_EQ(boxes.texts[kBoxSecurityID], securityId);
    }

    static MasterKey KeyOf(const std::string& exchange, const std::string& securityId)
    {
        MasterKey key{};
        SetFieldText(key.Exchange, exchange);
        SetFieldText(key.SecurityID, securityId);
        return key;
    }

    int GetMasterRequest(MasterRequest& request, MasterTextList* list, const std::int32_t* limit) override
    {
        requests.push_back(request);
        limits.push_back(*limit);
        return HandleMasterRequest(masters, request, list, static_cast<std::size_t>(*limit), context);
    }
    int PluginDataSend(VRK::Base::CTagValueMessage& message) override
    {
        // The host finishes a plug-in message in place before it reads it.
        message.Finish();
        sent.emplace_back(message.GetData(), message.GetData() + message.GetSize());
        return 0;
    }
    std::uint64_t GetPrevFocus(int) override { return kPrevWindow; }
    void FocusLatest() override { ++focusLatest; }
    bool ContainerContract(std::uint64_t window, std::string& exchange, std::string& securityId) override
    {
        const auto found = containers.find(window);
        if (found == containers.end())
            return false;
        exchange = found->second.first;
        securityId = found->second.second;
        return true;
    }
    void CallReply(std::uint64_t callback, VRK::Base::CTagValueMessage& reply) override
    {
        replies.emplace_back(callback, std::vector<std::uint8_t>(reply.GetData(), reply.GetData() + reply.GetSize()));
    }
    bool SelectCorporateActionRecord(const MasterRecord* record) override
    {
        corporateRecords.push_back(record);
        return true;
    }

    // A plug-in message as a plug-in builds it.
    static std::vector<std::uint8_t> Message(std::uint16_t code, std::uint64_t window, std::uint64_t callback,
                                             const std::string& exchange = {}, const std::string& securityId = {})
    {
        VRK::Base::CTagValueMessage message;
        message.Add(VRK::Tag::MessageCode, code);
        if (window != 0)
            message.Add(VRK::Tag::PluginWindow, window);
        if (callback != 0)
            message.Add(VRK::Tag::PluginWindowCallback, callback);
        if (!exchange.empty())
            message.AddString(VRK::Tag::Exchange, exchange);
        if (!securityId.empty())
            message.AddString(VRK::Tag::SecurityID, securityId);
        message.Finish();
        return {message.GetData(), message.GetData() + message.GetSize()};
    }

    int Deliver(const std::vector<std::uint8_t>& bytes)
    {
        VRK::Base::CTagValueReader reader(bytes.data(), bytes.size());
        return rules->OnSelectorPluginMessage(reader);
    }

    // The fields of a message: tag -> raw value bytes (texts without length prefix).
    static std::map<std::uint16_t, std::string> Fields(const std::vector<std::uint8_t>& bytes)
    {
        std::map<std::uint16_t, std::string> fields;
        VRK::Base::CTagValueReader reader(bytes.data(), bytes.size());
        EXPECT_TRUE(reader.Frame());
        fields[VRK::Tag::MessageCode] = std::to_string(reader.GetCode());
        while (reader.NextTag()) {
            if (reader.GetTag() == VRK::Tag::MessageCode)
                continue;
            if (reader.GetTag() == VRK::Tag::PluginWindow || reader.GetTag() == VRK::Tag::PluginWindowCallback) {
                std::uint64_t value = 0;
                reader.Get(value);
                fields[reader.GetTag()] = std::to_string(value);
            } else {
                std::string text;
                reader.GetStdString(text);
                fields[reader.GetTag()] = text;
            }
        }
        return fields;
    }

    TempFolder dir;
    MasterStoreMap masters;
    MasterRequestContext context;
    RecordingBoxes boxes;
    std::unique_ptr<CSelectorRules> rules;
    std::vector<MasterRequest> requests;
    std::vector<std::int32_t> limits;
    std::vector<std::vector<std::uint8_t>> sent;
    std::vector<std::pair<std::uint64_t, std::vector<std::uint8_t>>> replies;
    std::map<std::uint64_t, std::pair<std::string, std::string>> containers;
    std::vector<const MasterRecord*> corporateRecords;
    int focusLatest = 0;
};

TEST_F(SelectorRulesTest, EachLevelBoxAsksItsKindUpperCasedUnderTheBoxesBeforeIt)
{
    struct Case {
        int box;
        std::map<int, std::string> texts;  // the box's own text included
        std::int32_t kind;
        std::array<std::string, 6> path;  // strings 1 to 6 of the request
        std::string filter;
        MasterTextList list;
    } cases[] = {
        {kBoxExchange, {{kBoxExchange, "nse"}}, 2, {}, "NSE", {"NSECM", "NSEFO"}},
        {kBoxSecurityType,
         {{kBoxExchange, "NSEFO"}, {kBoxSecurityType, "opt"}, {kBoxSymbol, "IGNORED"}},
         4,
         {"NSEFO"},
         "OPT",
         {"OPTIDX"}},
        {kBoxSymbol,
         {{kBoxExchange, "NSEFO"}, {kBoxSecurityType, "OPTIDX"}, {kBoxSymbol, "n"}},
         6,
         {"NSEFO", "OPTIDX"},
         "N",
         {"NIFTY"}},
        {kBoxExpiry,
         {{kBoxExchange, "NSEFO"}, {kBoxSecurityType, "OPTIDX"}, {kBoxSymbol, "NIFTY"}, {kBoxExpiry, "jun"}},
         8,
         {"NSEFO", "OPTIDX", "NIFTY"},
         "JUN",
         {"26JUN2033"}},
        {kBoxOptionType,
         {{kBoxExchange, "NSEFO"}, {kBoxSecurityType, "OPTIDX"}, {kBoxSymbol, "NIFTY"}, {kBoxExpiry, "29MAY2033"}},
         10,
         {"NSEFO", "OPTIDX", "NIFTY", "29MAY2033"},
         "",
         {"CE", "PE"}},
        {kBoxStrikePrice,
         {{kBoxExchange, "NSEFO"},
          {kBoxSecurityType, "OPTIDX"},
          {kBoxSymbol, "NIFTY"},
          {kBoxExpiry, "29MAY2033"},
          {kBoxOptionType, "CE"},
          {kBoxStrikePrice, "2"}},
         12,
         {"NSEFO", "OPTIDX", "NIFTY", "29MAY2033", "CE"},
         "2",
         {"200.00"}},
        {kBoxSymbol,
         {{kBoxExchange, "NSEFO"}, {kBoxSecurityType, "OPTIDX"}, {kBoxSymbol, "zz"}},
         6,
         {"NSEFO", "OPTIDX"},
         "ZZ",
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.box);
        boxes.texts = c.texts;
        requests.clear();
        MasterTextList list;
        EXPECT_EQ(rules->OnGetAutoCompleteList(c.box, list), !c.list.empty());
        EXPECT_EQ(list, c.list);
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].Kind, c.kind);
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(requests[0].S[i], c.path[i]) << "string " << i + 1;
        EXPECT_EQ(requests[0].S[kReqFilter], c.filter);
        EXPECT_EQ(requests[0].S[kReqSecurityID], "");
        EXPECT_EQ(limits[0], 30);
    }
}

TEST_F(SelectorRulesTest, AListHoldsAtMostThirtyEntries)
{
    boxes.texts = {{kBoxExchange, "MCX"}, {kBoxSecurityType, "FUTCOM"}, {kBoxSymbol, "s"}};
    MasterTextList list;
    EXPECT_TRUE(rules->OnGetAutoCompleteList(kBoxSymbol, list));
    EXPECT_EQ(list.size(), 30u);
    EXPECT_EQ(list.front(), "S100");
}

TEST_F(SelectorRulesTest, NoListWhileBusyForTheTwoPlainBoxesOrWithoutTheMaster)
{
    boxes.texts = {{kBoxExchange, "NSE"}, {kBoxSecurityID, "1"}, {kBoxScriptName, "N"}};
    MasterTextList list;
    {
        CSelectorRules::CBusy busy(*rules);
        EXPECT_FALSE(rules->OnGetAutoCompleteList(kBoxExchange, list));
    }
    EXPECT_FALSE(rules->OnGetAutoCompleteList(kBoxSecurityID, list));
    EXPECT_FALSE(rules->OnGetAutoCompleteList(kBoxScriptName, list));
    EXPECT_TRUE(requests.empty());

    UnboundHost nothing;
    CSelectorRules unbound(boxes, nothing);
    EXPECT_FALSE(unbound.OnGetAutoCompleteList(kBoxExchange, list));
    unbound.ResolveContract(kBoxExchange, kMasterTreeContract, "");
    EXPECT_EQ(boxes.texts[kBoxExchange], "NSE");  // nothing changed but the selection
    EXPECT_EQ(boxes.selected.back(), kBoxExchange);
    unbound.SendAddScript(kBoxExchange);  // built and dropped
    EXPECT_TRUE(list.empty());
}

TEST_F(SelectorRulesTest, AFillSetsEveryBoxAndOnlyOptionsKeepOptionTypeAndStrike)
{
    struct Case {
        std::string exchange, securityId;
        std::string type, symbol, expiry, optionType, strike, scriptName;
        bool optionBoxes;
    } cases[] = {
        {"NSEFO", "102", "OPTIDX", "NIFTY", "29MAY2033", "CE", "200.00", "NIFTY 102", true},
        {"NSEFO", "105", "FUTIDX", "NIFTY", "29MAY2033", "", "", "NIFTY 105", false},
        {"NSECM", "201", "EQUITY", "ABC", "", "", "", "", false},
        {"NSEFO", "103", "OPTIDX", "NIFTY", "29MAY2033", "PE", "100.00", "NIFTY 103", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.securityId);
        boxes.texts = {{kBoxExchange, c.exchange}, {kBoxSecurityID, c.securityId}};
        boxes.busyWhenSet.clear();
        rules->ResolveSecurityID(kBoxSecurityID);
        EXPECT_EQ(boxes.texts[kBoxExchange], c.exchange);
        EXPECT_EQ(boxes.texts[kBoxSecurityType], c.type);
        EXPECT_EQ(boxes.texts[kBoxSymbol], c.symbol);
        EXPECT_EQ(boxes.texts[kBoxExpiry], c.expiry);
        EXPECT_EQ(boxes.texts[kBoxOptionType], c.optionType);
        EXPECT_EQ(boxes.texts[kBoxStrikePrice], c.strike);
        EXPECT_EQ(boxes.texts[kBoxScriptName], c.scriptName);
        EXPECT_EQ(boxes.enabled[kBoxOptionType], c.optionBoxes);
        EXPECT_EQ(boxes.enabled[kBoxStrikePrice], c.optionBoxes);
        EXPECT_EQ(rules->LastSecurityID(), c.securityId);
        EXPECT_EQ(boxes.busyWhenSet, std::vector<bool>(boxes.busyWhenSet.size(), true));
        EXPECT_EQ(boxes.selected.back(), kBoxSecurityID);
        EXPECT_TRUE(boxes.busyWhenSelected.back());
        EXPECT_FALSE(rules->Busy());
    }
}

TEST_F(SelectorRulesTest, TheBoxesPathResolvesWithEmptyLevelsTakingTheFirstSuitableEntry)
{
    boxes.texts = {{kBoxExchange, "NSEFO"},   {kBoxSecurityType, "OPTIDX"}, {kBoxSymbol, "NIFTY"},
                   {kBoxExpiry, "29MAY2033"}, {kBoxOptionType, "CE"},       {kBoxStrikePrice, "200.00"}};
    rules->ResolveContract(kBoxStrikePrice, kMasterTreeContract, "");
    EXPECT_EQ(boxes.texts[kBoxSecurityID], "102");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].Kind, 18);
    EXPECT_EQ(requests[0].S[kReqSecurityID], "");
    EXPECT_EQ(requests[0].S[kReqFilter], "");

    // The same record again through that box does not fill: a typed box stays as typed.
    boxes.texts[kBoxSymbol] = "NIFTY";
    boxes.texts[kBoxScriptName] = "typed";
    rules->ResolveContract(kBoxStrikePrice, kMasterTreeContract, "");
    EXPECT_EQ(boxes.texts[kBoxScriptName], "typed");
    // Another box has its own record: the first resolution through it fills.
    rules->ResolveContract(kBoxSymbol, kMasterTreeContract, "");
    EXPECT_EQ(boxes.texts[kBoxScriptName], "NIFTY 102");
}

TEST_F(SelectorRulesTest, TabTable)
{
    struct Case {
        int focused;
        bool shift, ctrl, alt;
        std::string securityType;
        SelectorKeyResult result;
        int moveTo;  // 0: no move
    } cases[] = {
        {kBoxExchange, false, false, false, "OPTIDX", SelectorKeyResult::Handled, kBoxSecurityType},
        {kBoxExchange, true, false, false, "OPTIDX", SelectorKeyResult::Handled, 0},
        {kBoxSecurityType, false, false, false, "OPTIDX", SelectorKeyResult::Handled, kBoxSymbol},
        {kBoxSecurityType, true, false, false, "OPTIDX", SelectorKeyResult::Handled, kBoxExchange},
        {kBoxSymbol, false, false, false, "OPTIDX", SelectorKeyResult::Handled, kBoxExpiry},
        {kBoxSymbol, true, false, false, "OPTIDX", SelectorKeyResult::Handled, kBoxSecurityType},
        {kBoxExpiry, false, false, false, "OPTIDX", SelectorKeyResult::Handled, kBoxOptionType},
        {kBoxExpiry, false, false, false, "FUTIDX", SelectorKeyResult::Handled, kBoxSecurityID},
        {kBoxExpiry, false, false, false, "EQUITY", SelectorKeyResult::Handled, kBoxSecurityID},
        {kBoxExpiry, true, false, false, "OPTIDX", SelectorKeyResult::Handled, kBoxSymbol},
        {kBoxOptionType, false, false, false, "OPTIDX", SelectorKeyResult::Handled, kBoxStrikePrice},
        {kBoxOptionType, true, false, false, "OPTIDX", SelectorKeyResult::Handled, kBoxExpiry},
        {kBoxStrikePrice, false, false, false, "OPTIDX", SelectorKeyResult::Handled, kBoxSecurityID},
        {kBoxStrikePrice, true, false, false, "OPTIDX", SelectorKeyResult::Handled, kBoxOptionType},
        {kBoxSecurityID, false, false, false, "OPTIDX", SelectorKeyResult::Handled, 0},
        {kBoxSecurityID, true, false, false, "OPTSTK", SelectorKeyResult::Handled, kBoxStrikePrice},
        {kBoxSecurityID, true, false, false, "FUTIDX", SelectorKeyResult::Handled, kBoxExpiry},
        {kBoxScriptName, false, false, false, "OPTIDX", SelectorKeyResult::Component, 0},
        {kSelectorOtherControl, false, false, false, "OPTIDX", SelectorKeyResult::Component, 0},
        {kBoxSymbol, false, true, false, "OPTIDX", SelectorKeyResult::PassOn, 0},
        {kBoxSymbol, true, true, false, "OPTIDX", SelectorKeyResult::PassOn, 0},
        {kBoxSymbol, false, false, true, "OPTIDX", SelectorKeyResult::PassOn, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.focused) + (c.shift ? " shift" : "") + (c.ctrl ? " ctrl" : "") +
                     (c.alt ? " alt" : "") + " " + c.securityType);
        boxes.texts = {{kBoxSecurityType, c.securityType}};
        boxes.focused.clear();
        const SelectorKeyPress key{SelectorKey::Tab, c.shift, c.ctrl, c.alt};
        EXPECT_EQ(rules->PreTranslateKey(c.focused, c.focused, key, {}), c.result);
        EXPECT_EQ(boxes.focused, c.moveTo == 0 ? std::vector<int>{} : std::vector<int>{c.moveTo});
        EXPECT_TRUE(requests.empty());
    }
}

TEST_F(SelectorRulesTest, TabWithTheListOpenTakesItsEntryFillsAndMovesOn)
{
    boxes.texts = {{kBoxExchange, "NSEFO"}, {kBoxSecurityType, "OPTIDX"}, {kBoxSymbol, "ni"}};
    const SelectorDropDown list{true, 1, "NIFTY"};
    EXPECT_EQ(rules->PreTranslateKey(kBoxSymbol, kBoxSymbol, {SelectorKey::Tab, true}, list),
              SelectorKeyResult::Handled);
    EXPECT_EQ(boxes.texts[kBoxSymbol], "NIFTY");
    // The preferred (first) expiry and the first entries below it.
    EXPECT_EQ(boxes.texts[kBoxSecurityID], "101");
    EXPECT_EQ(boxes.texts[kBoxExpiry], "29MAY2033");
    EXPECT_EQ(boxes.focused, std::vector<int>{kBoxExpiry});  // forward, whatever Shift says

    // An empty list is the edit's own business.
    boxes.focused.clear();
    EXPECT_EQ(rules->PreTranslateKey(kBoxSymbol, kBoxSymbol, {SelectorKey::Tab}, {true, 0, ""}),
              SelectorKeyResult::Component);
    EXPECT_TRUE(boxes.focused.empty());
}

TEST_F(SelectorRulesTest, AnUnknownSecurityIdIsReplacedByTheLastResolvedOne)
{
    Choose("NSEFO", "102");
    boxes.texts[kBoxSecurityID] = "999";
    boxes.focused.clear();
    EXPECT_EQ(rules->PreTranslateKey(kBoxSecurityID, kBoxSecurityID, {SelectorKey::Tab}, {}),
              SelectorKeyResult::Component);
    EXPECT_EQ(boxes.texts[kBoxSecurityID], "102");
    EXPECT_EQ(boxes.texts[kBoxStrikePrice], "200.00");
    EXPECT_TRUE(boxes.focused.empty());

    // A known one fills every box from its contract.
    boxes.texts[kBoxSecurityID] = "105";
    EXPECT_EQ(rules->PreTranslateKey(kBoxSecurityID, kBoxSecurityID, {SelectorKey::Tab}, {}),
              SelectorKeyResult::Component);
    EXPECT_EQ(boxes.texts[kBoxSecurityType], "FUTIDX");
    EXPECT_EQ(boxes.texts[kBoxStrikePrice], "");
    EXPECT_FALSE(boxes.enabled[kBoxStrikePrice]);
    EXPECT_EQ(rules->LastSecurityID(), "105");
}

TEST_F(SelectorRulesTest, EnterWithTheListOpenFillsThenSends32033ToThePreviousWindow)
{
    boxes.texts = {{kBoxExchange, "NSEFO"}, {kBoxSecurityType, "FUT"}};
    EXPECT_EQ(rules->PreTranslateKey(kBoxSecurityType, kBoxSecurityType, {SelectorKey::Enter}, {true, 2, "FUTIDX"}),
              SelectorKeyResult::Handled);
    EXPECT_EQ(boxes.texts[kBoxSecurityType], "FUTIDX");
    EXPECT_EQ(boxes.texts[kBoxSecurityID], "105");
    ASSERT_EQ(sent.size(), 1u);
    // Header, code, the previous window's id (8 bytes), exchange and security id as
    // length-prefixed texts.
    const std::vector<std::uint8_t> body(sent[0].begin() + VRK::Base::kTagValueHeaderLength, sent[0].end());
    const std::vector<std::uint8_t> expected = {'#',  0x12, 0x27, 0x21, 0x7D,  // 10002 = 32033
                                                '#',  0x31, 0x75, 0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22,
                                                0x11,  // 30001 = the window id
                                                '#',  0xE2, 0xD6, 5,    0,    'N',  'S',  'E',  'F',  'O',  // 55010
                                                '#',  0x40, 0xD7, 3,    0,    '1',  '0',  '5'};             // 55104
    EXPECT_EQ(body, expected);
    // Plain mode: neither compressed nor enciphered.
    EXPECT_EQ(sent[0][VRK::Base::kTagValueModeOffset], 0);
    EXPECT_EQ(sent[0][VRK::Base::kTagValueModeOffset + 1], 0);

    // Without a list Enter sends what the boxes hold; with no focused window it sends nothing.
    boxes.texts[kBoxSecurityID] = "1";
    EXPECT_EQ(rules->PreTranslateKey(kBoxSecurityID, kBoxSecurityID, {SelectorKey::Enter}, {}),
              SelectorKeyResult::Handled);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(Fields(sent[1])[VRK::Tag::SecurityID], "1");
    EXPECT_EQ(rules->PreTranslateKey(kBoxSecurityID, kSelectorNoFocus, {SelectorKey::Enter}, {true, 1, "X"}),
              SelectorKeyResult::Handled);
    EXPECT_EQ(sent.size(), 2u);
}

TEST_F(SelectorRulesTest, MessagesCutExchangeAndSecurityIdToFortyEightCharacters)
{
    const std::string longExchange(60, 'E');
    const std::string longId = std::string(47, '9') + "\xC3\xA9" + "9";  // a two-byte letter across the cut
    boxes.texts = {{kBoxExchange, longExchange}, {kBoxSecurityID, longId}};
    rules->SendAddScript(kBoxExchange);
    ASSERT_EQ(sent.size(), 1u);
    auto fields = Fields(sent[0]);
    EXPECT_EQ(fields[VRK::Tag::Exchange], std::string(48, 'E'));
    EXPECT_EQ(fields[VRK::Tag::SecurityID], std::string(47, '9'));

    containers[7] = {longExchange, std::string(50, '1')};
    EXPECT_EQ(Deliver(Message(kPlgSelectedScriptRequest, 7, 9)), 0);
    ASSERT_EQ(replies.size(), 1u);
    fields = Fields(replies[0].second);
    EXPECT_EQ(fields[VRK::Tag::Exchange], std::string(48, 'E'));
    EXPECT_EQ(fields[VRK::Tag::SecurityID], std::string(48, '1'));
}

TEST_F(SelectorRulesTest, EscClosesTheListOrHidesAnUndockedBarAndReturnsTheFocus)
{
    struct Case {
        bool listOpen, floating;
        int hidden, focusLatest;
    } cases[] = {{true, true, 0, 0}, {false, true, 1, 1}, {false, false, 0, 1}};
    for (const Case& c : cases) {
        boxes.floating = c.floating;
        boxes.hidden = 0;
        focusLatest = 0;
        SelectorDropDown list{c.listOpen, 1, "X"};
        EXPECT_EQ(rules->PreTranslateKey(kBoxSymbol, kBoxSymbol, {SelectorKey::Escape}, list),
                  SelectorKeyResult::Handled);
        EXPECT_EQ(boxes.hidden, c.hidden);
        EXPECT_EQ(focusLatest, c.focusLatest);
    }
}

TEST_F(SelectorRulesTest, UpAndDownStepThroughTheLevelOfTheFocusedBox)
{
    struct Case {
        SelectorKey key;
        int box;
        std::string text;
        bool listOpen;
        SelectorKeyResult result;
        std::int32_t kind;  // 0: no request
        std::string level;
    } cases[] = {
        {SelectorKey::Down, kBoxExpiry, "29MAY2033", false, SelectorKeyResult::Handled, 20, "3"},
        {SelectorKey::Up, kBoxExpiry, "26JUN2033", false, SelectorKeyResult::Handled, 21, "3"},
        {SelectorKey::Up, kBoxSymbol, "", false, SelectorKeyResult::Handled, 21, "2"},
        {SelectorKey::Down, kBoxSymbol, "", false, SelectorKeyResult::Component, 0, ""},
        {SelectorKey::Down, kBoxExchange, "NSEFO", false, SelectorKeyResult::Handled, 20, "0"},
        {SelectorKey::Down, kBoxStrikePrice, "100.00", false, SelectorKeyResult::Handled, 20, "5"},
        {SelectorKey::Down, kBoxSecurityID, "101", false, SelectorKeyResult::Component, 0, ""},
        {SelectorKey::Up, kBoxScriptName, "N", false, SelectorKeyResult::Component, 0, ""},
        {SelectorKey::Down, kBoxExpiry, "29MAY2033", true, SelectorKeyResult::Component, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.box) + " " + c.text);
        boxes.texts = {{kBoxExchange, "NSEFO"},   {kBoxSecurityType, "OPTIDX"}, {kBoxSymbol, "NIFTY"},
                       {kBoxExpiry, "29MAY2033"}, {kBoxOptionType, "CE"},       {kBoxStrikePrice, "100.00"}};
        boxes.texts[c.box] = c.text;
        requests.clear();
        EXPECT_EQ(rules->PreTranslateKey(c.box, c.box, {c.key}, {c.listOpen, 1, "X"}), c.result);
        if (c.kind == 0) {
            EXPECT_TRUE(requests.empty());
            continue;
        }
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].Kind, c.kind);
        EXPECT_EQ(requests[0].S[kReqSecurityID], c.level);
    }
    // From May's 100 CE, Down at the expiry level reaches June's.
    boxes.texts = {{kBoxExchange, "NSEFO"},   {kBoxSecurityType, "OPTIDX"}, {kBoxSymbol, "NIFTY"},
                   {kBoxExpiry, "29MAY2033"}, {kBoxOptionType, "CE"},       {kBoxStrikePrice, "100.00"}};
    rules->OnEditCreated(kBoxExpiry);
    rules->PreTranslateKey(kBoxExpiry, kBoxExpiry, {SelectorKey::Down}, {});
    EXPECT_EQ(boxes.texts[kBoxExpiry], "26JUN2033");
    EXPECT_EQ(boxes.texts[kBoxSecurityID], "104");
}

TEST_F(SelectorRulesTest, SelectedScriptRequestIsAnsweredThroughTheRequestersCallbackOnly)
{
    containers[0x42] = {"NSEFO", "102"};
    struct Case {
        std::uint64_t window, callback;
        bool answered;
    } cases[] = {{0x42, 0x77, true}, {0x42, 0, false}, {0x43, 0x77, false}, {0, 0x77, false}};
    for (const Case& c : cases) {
        replies.clear();
        EXPECT_EQ(Deliver(Message(kPlgSelectedScriptRequest, c.window, c.callback)), 0);
        ASSERT_EQ(replies.size(), c.answered ? 1u : 0u);
        if (!c.answered)
            continue;
        EXPECT_EQ(replies[0].first, c.callback);
        const auto fields = Fields(replies[0].second);
        EXPECT_EQ(fields.at(VRK::Tag::MessageCode), "32023");
        EXPECT_EQ(fields.at(VRK::Tag::Exchange), "NSEFO");
        EXPECT_EQ(fields.at(VRK::Tag::SecurityID), "102");
        EXPECT_EQ(fields.count(VRK::Tag::PluginWindow), 0u);
    }
    // Bytes that do not frame, and other codes, are not the selector's.
    const std::vector<std::uint8_t> garbage = {'x', 'y', 'z'};
    EXPECT_EQ(Deliver(garbage), 1);
    EXPECT_EQ(Deliver(Message(kPlgAddScripts, 0x42, 0x77)), 1);
}

TEST_F(SelectorRulesTest, SelectedScriptReplyPreselectsTheCorporateActionContract)
{
    EXPECT_EQ(Deliver(Message(kPlgSelectedScriptReply, 5, 6, "NSECM", "201")), 0);
    ASSERT_EQ(corporateRecords.size(), 1u);
    ASSERT_NE(corporateRecords[0], nullptr);
    EXPECT_EQ(FieldText(corporateRecords[0]->SecurityID), "201");
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.back().Kind, 0);

    // Unknown, or missing tags: no record, which clears what the next dialog starts on.
    EXPECT_EQ(Deliver(Message(kPlgSelectedScriptReply, 0, 0, "NSECM", "999")), 0);
    EXPECT_EQ(Deliver(Message(kPlgSelectedScriptReply, 0, 0)), 0);
    EXPECT_EQ(corporateRecords, (std::vector<const MasterRecord*>{corporateRecords[0], nullptr, nullptr}));
}

// Two selectors (two frames, or a test beside the program's) keep their own busy flag and
// their own last SecurityID.
TEST_F(SelectorRulesTest, TwoSelectorsShareNoState)
{
    CSelectorRules other(boxes, rules->Host());
    boxes.texts = {{kBoxExchange, "NSE"}};
    MasterTextList list;
    {
        CSelectorRules::CBusy busy(*rules);
        EXPECT_FALSE(rules->OnGetAutoCompleteList(kBoxExchange, list));
        EXPECT_FALSE(other.Busy());
        EXPECT_TRUE(other.OnGetAutoCompleteList(kBoxExchange, list));
    }
    boxes.texts = {{kBoxExchange, "NSEFO"}, {kBoxSecurityID, "105"}};
    rules->ResolveSecurityID(kBoxSecurityID);
    EXPECT_EQ(rules->LastSecurityID(), "105");
    EXPECT_EQ(other.LastSecurityID(), "");
}

TEST_F(SelectorRulesTest, TheAcceleratorFocusesSymbolOrExchangeWhileSymbolIsEmpty)
{
    EXPECT_EQ(rules->BoxToFocusOnShow(), kBoxExchange);
    boxes.texts[kBoxSymbol] = "NIFTY";
    EXPECT_EQ(rules->BoxToFocusOnShow(), kBoxSymbol);
}

}  // namespace
}  // namespace VRK::UI
