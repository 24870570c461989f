#include <gtest/gtest.h>

#include <cstring>

#include "base/tags.h"
#include "settings/broker_info_model.h"
#include "settings/notification_preference_model.h"
#include "settings/tests/broker_info_wire.h"

namespace VRK::Settings {
namespace {

using Testing::WireFields;
using VRK::UI::CScriptedMessageBox;

TEST(BrokerInfoModel, OnlyTheWholeUpperCaseIdIsTheAdministrator)
{
    const std::pair<std::string, bool> cases[] = {
        {"ADMIN", true}, {"admin", false}, {"Admin", false}, {"ADMIN1", false}, {" ADMIN", false}, {"", false}};
    for (const auto& [id, admin] : cases)
        EXPECT_EQ(IsAdministrator(id), admin) << id;
}

TEST(BrokerInfoModel, OnlyWebAddressesOpen)
{
    const std::pair<std::string, bool> cases[] = {
        {"https://broker.example/a?b=1", true},
        {"HTTP://broker.example", true},
        {"javascript:alert(1)", false},
        {"file:///etc/passwd", false},
        {"broker.example", false},
        {"https://", false},
        {"", false},
    };
    for (const auto& [site, opens] : cases)
        EXPECT_EQ(!OpenableLink(site).empty(), opens) << site;
}

struct SegmentFixture {
    CSegmentGridModel model;
    int next = 10;
    SegmentFixture()
    {
        model.Fill({"BSECM", "NSECM", "NSEFO"}, [this] { return next++; });
    }
};

TEST(BrokerInfoModel, SegmentRowsComeFromTheUserAndTheServerOnlyFillsThemIn)
{
    SegmentFixture f;
    EXPECT_EQ(f.model.RowIds(), (std::vector<int>{10, 11, 12}));
    EXPECT_EQ(f.model.UpdateSegmentRow({"NSEFO", "M-9", "INZ9", 0}), 12);
    EXPECT_EQ(f.model.UpdateSegmentRow({"MCX", "M-1", "INZ1", 0}), std::nullopt);   // not the user's
    EXPECT_EQ(f.model.UpdateSegmentRow({"nsecm", "M-1", "INZ1", 0}), std::nullopt); // bytes, not letters
    f.model.SetMemberCode(10, "B-1");
    f.model.SetRegistrationNo(10, "INB1");
    EXPECT_EQ(f.model.Records(), (std::vector<SegmentRow>{{"BSECM", "B-1", "INB1", 0},
                                                          {"NSECM", "", "", 0},
                                                          {"NSEFO", "M-9", "INZ9", 0}}));
    EXPECT_TRUE(f.model.CheckSegmentName("NSEFO", 12));
    EXPECT_FALSE(f.model.CheckSegmentName("nsefo", 11));
}

struct LinkFixture {
    CLinkGridModel model;
    LinkFixture()
    {
        model.AddServerRow({"Website", "https://broker.example", 0}, 1);
        model.AddServerRow({"Bank", "https://bank.example", 0}, 2);
    }
};

TEST(BrokerInfoModel, LinkNamesAreCheckedAgainstOtherRowsInAnyLetterCase)
{
    LinkFixture f;
    const struct {
        std::string name;
        int row;
        bool accepted;
    } cases[] = {
        {"website", 2, false}, {"WEBSITE", 3, false}, {"Website", 1, true}, {"bank", 2, true}, {"Margin", 3, true}, {"", 3, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(f.model.CheckLinkName(c.name, c.row), c.accepted) << c.name << " row " << c.row;
}

TEST(BrokerInfoModel, DeletedAndRenamedLinksStayForTheServer)
{
    LinkFixture f;
    EXPECT_TRUE(f.model.DeleteRow(2));
    f.model.SetName(1, "Home");
    // A new row: its site typed first, its name after.
    f.model.SetSite(3, "https://margin.example");
    EXPECT_EQ(f.model.FirstUnnamedRow(), 3);
    f.model.SetName(3, "Margin");
    EXPECT_EQ(f.model.FirstUnnamedRow(), std::nullopt);
    EXPECT_FALSE(f.model.DeleteRow(4));  // a row with no record
    EXPECT_EQ(f.model.Records(), (std::vector<LinkRow>{{"Bank", "https://bank.example", 1},
                                                       {"Home", "https://broker.example", 0},
                                                       {"Margin", "https://margin.example", 0},
                                                       {"Website", "https://broker.example", 1}}));
    // A deleted name is free again.
    EXPECT_TRUE(f.model.CheckLinkName("bank", 5));
}

struct SentLog {
    std::vector<std::vector<Testing::WireField>> messages;
    bool up = true;
    std::function<bool(VRK::Base::CTagValueMessage&)> Send()
    {
        return [this](VRK::Base::CTagValueMessage& message) {
            if (!up)
                return false;
            messages.push_back(WireFields(message));
            return true;
        };
    }
    std::vector<std::uint16_t> Codes() const
    {
        std::vector<std::uint16_t> codes;
        for (const auto& fields : messages) {
            std::uint16_t code = 0;
            std::memcpy(&code, fields.front().second.data(), 2);
            codes.push_back(code);
        }
        return codes;
    }
};

struct RulesFixture {
    SentLog sent;
    CScriptedMessageBox box;
    SegmentFixture segments;
    LinkFixture links;
    CBrokerInfoRules Rules(const std::string& loginId) { return CBrokerInfoRules({sent.Send(), loginId, &box, nullptr}); }
};

TEST(BrokerInfoRules, SaveSendsTheRecordTheSegmentsTheLinksThenTheEnd)
{
    RulesFixture f;
    auto rules = f.Rules("ADMIN");
    EXPECT_TRUE(rules.IsAdministrator());
    EXPECT_STREQ(rules.ButtonCaption(), "Save");
    EXPECT_TRUE(rules.Open());
    f.links.model.DeleteRow(2);
    EXPECT_TRUE(rules.OnButton1("Save", {}, f.segments.model, f.links.model));
    EXPECT_EQ(f.sent.Codes(), (std::vector<std::uint16_t>{398, 399, 407, 407, 407, 408, 408, 400}));
    // The deleted bank link goes with 5005 = 1.
    EXPECT_EQ(f.sent.messages[5][1], (Testing::WireField{5005, std::string(1, '\1')}));
    EXPECT_EQ(f.sent.messages[5][2], (Testing::WireField{55192, Testing::Nul("Bank")}));
    EXPECT_TRUE(f.box.Shown().empty());
}

TEST(BrokerInfoRules, OkSendsOnlyTheEnd)
{
    RulesFixture f;
    auto rules = f.Rules("admin");
    EXPECT_STREQ(rules.ButtonCaption(), "OK");
    EXPECT_TRUE(rules.OnButton1("OK", {}, f.segments.model, f.links.model));
    EXPECT_EQ(f.sent.Codes(), (std::vector<std::uint16_t>{400}));
}

TEST(BrokerInfoRules, SaveSendsNothingUntilEveryRowPassesAndStaysWhenTheSessionIsGone)
{
    struct Case {
        const char* what;
        std::function<void(RulesFixture&)> arrange;
        std::string text;
    };
    const Case cases[] = {
        {"two server rows of one name", [](RulesFixture& f) { f.links.model.AddServerRow({"BANK", "x", 0}, 7); },
         kLinkNameExists},
        {"a site without a name", [](RulesFixture& f) { f.links.model.SetSite(8, "https://x.example"); },
         kLinkNameMissing},
        {"no session", [](RulesFixture& f) { f.sent.up = false; }, kNotSent},
    };
    for (const Case& c : cases) {
        RulesFixture f;
        c.arrange(f);
        auto rules = f.Rules("ADMIN");
        EXPECT_FALSE(rules.OnButton1("Save", {}, f.segments.model, f.links.model)) << c.what;
        EXPECT_TRUE(f.sent.messages.empty()) << c.what;
        ASSERT_EQ(f.box.Shown().size(), 1u) << c.what;
        EXPECT_EQ(f.box.Shown()[0].text, c.text) << c.what;
    }
}

TEST(BrokerInfoRules, TheDeleteQuestionDefaultsToCancel)
{
    RulesFixture f;
    auto rules = f.Rules("ADMIN");
    EXPECT_FALSE(rules.AskDelete());  // the script is empty: the default button answers
    f.box.Script(VRK::UI::IDOK);
    EXPECT_TRUE(rules.AskDelete());
    ASSERT_EQ(f.box.Shown().size(), 2u);
    EXPECT_EQ(f.box.Shown()[0].caption, "Broker Info");
    EXPECT_EQ(f.box.Shown()[0].text, "Are you sure want to delete Parameter");
    EXPECT_EQ(f.box.Shown()[0].buttonKind, VRK::UI::MB_KIND_OKCANCEL);
}

// ---- notification preferences ------------------------------------------------------------------

VRK::Net::NotificationPreference Entry(const char* exchange, std::int32_t traded)
{
    VRK::Net::NotificationPreference entry;
    std::strncpy(entry.Name, exchange, sizeof entry.Name - 1);
    std::strncpy(entry.UserId, "TRADER1", sizeof entry.UserId - 1);
    entry.TradedMask = traded;
    return entry;
}

TEST(UserPreferenceModel, MasksAndCheckBoxesMirrorEachOther)
{
    const std::pair<std::int32_t, ChannelChecks> cases[] = {
        {0, {false, false, false, false, false}},
        {5, {true, false, true, false, false}},
        {31, {true, true, true, true, true}},
        {16 | 64, {false, false, false, false, true}},  // bits beyond the five are not kept
    };
    for (const auto& [mask, checks] : cases) {
        EXPECT_EQ(SetRowChecks(mask), checks) << mask;
        EXPECT_EQ(ReadRowMask(checks), mask & 31) << mask;
    }
}

TEST(UserPreferenceModel, RowsPerExchangeOfTheUserAndUnknownOnesKeptWithoutRows)
{
    CUserPreferenceModel model({{"NSECM", Entry("NSECM", 5)}, {"XYZ", Entry("XYZ", 1)}}, {"NSECM", "NSEFO"});
    ASSERT_EQ(model.Rows().size(), 5u);
    EXPECT_TRUE(model.Rows()[0].header);
    EXPECT_EQ(model.Rows()[1].outcome, OrderOutcome::Traded);
    EXPECT_EQ(model.Rows()[1].checks, (ChannelChecks{true, false, true, false, false}));
    EXPECT_EQ(model.Table().count("XYZ"), 1u);
}

TEST(UserPreferenceModel, SpaceTogglesEachSelectedBoxOfAStateRow)
{
    CUserPreferenceModel model({{"NSECM", Entry("NSECM", 1)}}, {});
    // SMS and Email of Traded (SMS checked) and of Cancelled, plus the header row's cell.
    const std::vector<std::pair<int, int>> selected = {{1, 2}, {1, 3}, {2, 2}, {2, 3}, {0, 2}};
    model.ToggleSelected(1, selected);  // focus on "Orders": nothing
    EXPECT_EQ(model.Rows()[1].checks, (ChannelChecks{true, false, false, false, false}));
    model.ToggleSelected(2, selected);
    EXPECT_EQ(model.Rows()[1].checks, (ChannelChecks{false, true, false, false, false}));
    EXPECT_EQ(model.Rows()[2].checks, (ChannelChecks{true, true, false, false, false}));
}

TEST(UserPreferenceModel, SaveSendsFourPerExchangeEachWithTheMasksStoredSoFar)
{
    CUserPreferenceModel model(
        {{"BSECM", Entry("BSECM", 0)}, {"NSECM", Entry("NSECM", 3)}, {"NSEFO", Entry("NSEFO", 31)}}, {});
    model.SetCheck(2, 4, true);  // BSECM, Cancelled, push
    model.SetCheck(11, 2, false);  // NSEFO, Traded, SMS
    SentLog sent;
    EXPECT_TRUE(model.SaveAll(sent.Send()));
    ASSERT_EQ(sent.messages.size(), 12u);
    // BSECM's second message carries the cancelled mask 4; NSEFO's first its traded mask 30.
    EXPECT_EQ(sent.messages[1][4], (Testing::WireField{20213, Testing::Int32Bytes(4)}));
    EXPECT_EQ(sent.messages[8][7], (Testing::WireField{20212, Testing::Int32Bytes(30)}));
    EXPECT_EQ(sent.messages[8][2], (Testing::WireField{55010, "NSEFO"}));
    sent.up = false;
    EXPECT_FALSE(model.SaveAll(sent.Send()));
}

}  // namespace
}  // namespace VRK::Settings
