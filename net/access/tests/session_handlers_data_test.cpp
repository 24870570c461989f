// User, exchange, broker and surveillance data handlers.

#include <gtest/gtest.h>

#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/tags.h"
#include "net/tests/session_handlers_test_support.h"
#include "net/tests/session_seams_fakes.h"

namespace VRK::Net::Test {
namespace {

using DataHandlers = HandlerFixture;

// One record of a permission reply. A flag of 0 means that its field is left out of the message,
// not that a 0 is sent.
struct Permission {
    const char* user;
    const char* exchange;
    std::uint8_t enabled;   // 5068
    std::uint8_t tradable;  // 5067
};

// Builds one reply with a group for each record and passes it straight to the handler, without
// Dispatch. Leaving out zero flags makes the handler cope with missing fields, which is where
// bytes of the group before could leak through.
void FeedPermissions(CSessionHandlers& handlers, const std::vector<Permission>& records)
{
    MessageBuilder m(MSG_EXCHANGE_CLIENT_PERMISSION_RESPONSE);
    for (const Permission& p : records) {
        m.Text(Tag::UserID, p.user).Text(Tag::Exchange, p.exchange);
        if (p.enabled)
            m.Byte(Tag::PermissionEnabled, p.enabled);
        if (p.tradable)
            m.Byte(Tag::PermissionTradable, p.tradable);
        m.Byte(Tag::Field5069, 1).End();
    }
    handlers.OnExchangePermissionReply(m.Reader());
}

// ---- 277 ----------------------------------------------------------------------------------------

TEST_F(DataHandlers, PermissionReplyFillsTheUsersExchangeTables)
{
    // The log-in id must be set before the reply is handled, because it decides whose records
    // count. U2's MCX record has both flags and still reaches none of the tables.
    login.SetLoginId("U1");
    FeedPermissions(Handlers(),
                    {{"U1", "NSEFO", 1, 1}, {"U1", "BC:NSECM", 1, 0}, {"U2", "MCX", 1, 1}, {"U1", "BSECM", 0, 0}});
    // Enabled and tradable are separate sets: BC:NSECM has just the enabled flag, so it appears
    // here but not below, and BSECM with neither flag appears in neither.
    EXPECT_EQ(tables.EnabledExchanges(), (std::set<std::string>{"BC:NSECM", "NSEFO"}));
    EXPECT_EQ(tables.TradableExchanges(), (std::set<std::string>{"NSEFO"}));
    // Times and segments are set up for the tradable exchange alone. The time starts at 0 and gets
    // its value from the exchange settings message.
    EXPECT_EQ(tables.ExchangeTimes(), (std::map<std::string, std::int64_t>{{"NSEFO", 0}}));
    EXPECT_EQ(tables.ExchangeSegments(), (std::map<std::string, std::string>{{"NSEFO", "NSEFO"}}));
    // The gateway and master states cover each enabled exchange, tradable or not. The gateway
    // states start at 6, which is the closed state, and the master states at 0.
    EXPECT_EQ(tables.ExpectedGatewayStates(), (std::map<std::string, std::int32_t>{{"BC:NSECM", 6}, {"NSEFO", 6}}));
    EXPECT_EQ(Handlers().MasterExchangeStates(), (std::map<std::string, std::int32_t>{{"BC:NSECM", 0}, {"NSEFO", 0}}));
    EXPECT_EQ(net.Login().UserExchanges(), tables.EnabledExchanges());
    EXPECT_TRUE(restarter.Calls().empty());
}

TEST_F(DataHandlers, AdminGetsEveryExchangeOfTheReply)
{
    // Both flags are 0, so neither is sent, and the exchanges still land in both sets: for this id
    // the flags are not consulted. The segment is the exchange name without its prefix, so X:MCX
    // gives MCX.
    login.SetLoginId("ADMIN");
    FeedPermissions(Handlers(), {{"ADMIN", "NSEFO", 0, 0}, {"ADMIN", "X:MCX", 0, 0}});
    EXPECT_EQ(tables.EnabledExchanges(), (std::set<std::string>{"NSEFO", "X:MCX"}));
    EXPECT_EQ(tables.TradableExchanges(), (std::set<std::string>{"NSEFO", "X:MCX"}));
    EXPECT_EQ(tables.ExchangeSegments().at("X:MCX"), "MCX");
}

TEST_F(DataHandlers, RestartOnlyWhenALaterReplyChangesTheExchanges)
{
    struct Login {
        std::vector<Permission> reply;
        std::size_t restarts;
    };
    // The restart counts are running totals. The last two rows have the same enabled exchanges and
    // differ only in what is tradable, so both lists must take part in the comparison.
    const Login logins[] = {
        {{{"U1", "NSEFO", 1, 1}}, 0},                         // the session's first reply
        {{{"U1", "NSEFO", 1, 1}}, 0},                         // the same lists again
        {{{"U1", "NSEFO", 1, 1}, {"U1", "NSECM", 1, 0}}, 1},  // one exchange more
        {{{"U1", "NSEFO", 1, 0}, {"U1", "NSECM", 1, 0}}, 2},  // NSEFO no longer tradable
    };
    login.SetLoginId("U1");
    login.SetPassword("pw");
    for (const Login& l : logins) {
        // The tables are empty before each reply, so the lists to compare with must be kept
        // somewhere that this call does not clear. Otherwise the second, unchanged reply could not
        // be told from a change.
        tables.ClearExchangeTables();  // as each accepted login does
        FeedPermissions(Handlers(), l.reply);
        EXPECT_EQ(restarter.Calls().size(), l.restarts);
    }
    EXPECT_TRUE(net.RestartPending());
    // The restart is given the id and password of the current log-in, so the new run can log in
    // with them.
    const auto call = restarter.Calls().back();
    EXPECT_EQ(call.loginId, "U1");
    EXPECT_EQ(call.password, "pw");
    EXPECT_TRUE(call.close);
}

TEST_F(DataHandlers, PermissionRecordsDoNotInheritBytesOfTheRecordBefore)
{
    login.SetLoginId("U1");
    // The NSECM group carries neither flag. If the record were not cleared after NSEFO, NSECM
    // would inherit its 1s and show up as enabled.
    FeedPermissions(Handlers(), {{"U1", "NSEFO", 1, 1}, {"U1", "NSECM", 0, 0}});
    EXPECT_EQ(tables.EnabledExchanges(), (std::set<std::string>{"NSEFO"}));
}

// ---- 109 ----------------------------------------------------------------------------------------

TEST_F(DataHandlers, ExchangeSettingsSetTimesAndOrderTypes)
{
    // MCX is deliberately not added: a time is taken over just for exchanges already in the
    // tradable table, while order types are kept for others too.
    tables.AddTradableExchange("NSEFO");
    tables.AddTradableExchange("NSECM");
    MessageBuilder m(MSG_EXCHANGE_SETTINGS);
    m.Int(Tag::ServerRecordNumber, 1)
        .Text(Tag::Exchange, "NSEFO")
        .Value<std::int64_t>(Tag::ExchangeTime, 1000)
        .Text(Tag::OrderTypes, "1,2,3")
        .End();
    // Zero stands for no time and is stored as it is, without the offset. An empty order type list
    // creates no entry at all.
    m.Int(Tag::ServerRecordNumber, 2)
        .Text(Tag::Exchange, "NSECM")
        .Value<std::int64_t>(Tag::ExchangeTime, 0)
        .Text(Tag::OrderTypes, "")
        .End();
    // Covers two rules at once: the time 5 is dropped because MCX is not tradable, and the 300
    // characters of order types are cut to 256.
    m.Int(Tag::ServerRecordNumber, 3)
        .Text(Tag::Exchange, "MCX")
        .Value<std::int64_t>(Tag::ExchangeTime, 5)
        .Text(Tag::OrderTypes, std::string(300, '9'))
        .End();
    m.Text(Tag::Exchange, "NSECM").Value<std::int64_t>(Tag::ExchangeTime, 77).End();  // no record number: no time
    Handlers().Dispatch(MSG_EXCHANGE_SETTINGS, m.Reader());

    const auto times = tables.ExchangeTimes();
    // The offset is 5 hours 30 minutes, or 19800 seconds, so 1000 is stored as 20800.
    EXPECT_EQ(times.at("NSEFO"), 1000 + 19800);  // local minus UTC in Kolkata
    // The later NSECM group without a record number would have left 77 + 19800 = 19877 here if its
    // time had been used.
    EXPECT_EQ(times.at("NSECM"), 0);
    EXPECT_EQ(times.count("MCX"), 0u);
    const auto types = tables.ExchangeOrderTypes();
    EXPECT_EQ(types.at("NSEFO"), "1,2,3");
    EXPECT_EQ(types.count("NSECM"), 0u);
    EXPECT_EQ(types.at("MCX"), std::string(256, '9'));
}

// ---- 127 ----------------------------------------------------------------------------------------

TEST_F(DataHandlers, UserMapChangeAsksForUnknownUsersAndDropsDeletedOnes)
{
    // The record goes straight into the store, so the handler finds KNOWN there without a
    // permission message. Zero initialization leaves the fields not set here at 0.
    PermissionRecord known{};
    std::strcpy(known.UserId, "KNOWN");
    std::strcpy(known.Exchange, "NSEFO");
    permissions.Put(known);

    struct Case {
        std::uint8_t deleted;
        std::int32_t kind;
        const char* user;
        std::size_t sent;
        bool knownStays;
    };
    // The number sent is a running total. Only an unknown user in a change of kind 2 is asked for;
    // kind 1 is ignored, a known user needs no request, and a deletion removes the user's
    // permissions without sending anything, so the total stays at 1.
    const Case cases[] = {
        {0, 2, "KNOWN", 0, true},
        {0, 1, "NEWBIE", 0, true},
        {0, 2, "NEWBIE", 1, true},
        {1, 2, "KNOWN", 1, false},
    };
    for (const Case& c : cases) {
        MessageBuilder m(MSG_USER_MAP_CHANGE);
        m.Byte(Tag::Deleted, c.deleted).Int(Tag::GroupKey, c.kind).Text(55011, "D1").Text(Tag::ClientID, c.user);
        Handlers().Dispatch(MSG_USER_MAP_CHANGE, m.Reader());
        EXPECT_EQ(link.Sent().size(), c.sent) << c.user;
        EXPECT_EQ(permissions.Contains("KNOWN"), c.knownStays) << c.user;
    }
    // The message code counts as the first field, so the request is the code followed by one field
    // with the user's id.
    const auto fields = ReadFields(link.Sent()[0]);
    ASSERT_EQ(fields.size(), 2u);
    EXPECT_EQ(fields[0].number, MSG_USER_MASTER_REQUEST);
    EXPECT_EQ(fields[1].tag, 55102);
    EXPECT_EQ(fields[1].text, "NEWBIE");
}

// ---- 390 ----------------------------------------------------------------------------------------

TEST_F(DataHandlers, AccessPropertyIsStoredUnlessDeletedAndAnnouncedAfterTheDownload)
{
    struct Case {
        std::uint8_t deleted;
        bool afterDownload;
        const char* text;
        std::size_t announced;
    };
    // Announcements are counted over all rows. The order matters: the deletion comes last, so the
    // check after the loop shows that it leaves the stored entry as it was.
    const Case cases[] = {
        {0, false, "first", 0},
        {0, true, "second", 1},
        {1, true, "deleted", 2},  // nothing stored, the change message all the same
    };
    for (const Case& c : cases) {
        link.SetAccessPropertyReceived(c.afterDownload);
        MessageBuilder m(MSG_ACCESS_PROPERTY);
        m.Byte(Tag::Deleted, c.deleted)
            .Value<std::uint32_t>(Tag::PropertyID, 42)
            .Text(Tag::Field55202, c.text)
            .Text(Tag::Exchange, "NSEFO");
        Handlers().Dispatch(MSG_ACCESS_PROPERTY, m.Reader());
        EXPECT_EQ(owner.Count(WM_ACCESS_PROPERTY_CHANGED), c.announced);
    }
    // The text is still that of the second message: a deletion neither overwrites the entry with
    // its own text nor takes it out of the table.
    EXPECT_STREQ(tables.AccessProperties().at(42).Field55202, "second");
    // The change message carries the property id, so its receiver can look the entry up in the
    // table.
    EXPECT_EQ(owner.Recorder().Entries().back().wParam, 42u);
}

// ---- 25021 --------------------------------------------------------------------------------------

TEST_F(DataHandlers, NotificationPreferenceReplacesTheEntryOfItsName)
{
    // Two messages with the same name and different values. The table is keyed by the name sent in
    // the exchange field, so the second message replaces the first and one entry remains.
    for (const std::int32_t sound : {1, 2}) {
        MessageBuilder m(MSG_NOTIFICATION_PREFERENCE);
        m.Int(Tag::RecordNumber, 5)
            .Text(Tag::Exchange, "Exchange Login")
            .Text(Tag::UserID, "U1")
            .Int(Tag::TradedMask, sound)
            .Int(Tag::CompletedMask, 9);
        Handlers().Dispatch(MSG_NOTIFICATION_PREFERENCE, m.Reader());
    }
    const auto preferences = tables.CopyNotificationPreferences();
    ASSERT_EQ(preferences.size(), 1u);
    EXPECT_EQ(preferences.at("Exchange Login").TradedMask, 2);
    EXPECT_EQ(preferences.at("Exchange Login").CompletedMask, 9);
}

// ---- 399, 400, 407, 408 -------------------------------------------------------------------------

struct BrokerHandlers : HandlerFixture {
    // Gives each test its own config.ini and points the handler context at it and at the recording
    // view before any message is dispatched. The process id and the test name in the folder name
    // keep tests that run at the same time from sharing a file.
    BrokerHandlers()
    {
        folder =
            std::filesystem::temp_directory_path() / ("korvu_broker_" + std::to_string(::getpid()) + "_" +
                                                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(folder);
        ini = (folder / "config.ini").string();
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before a handler can open it.
        std::ofstream(ini) << "[COMMON]\nLoginID=U1\n";
        ctx.ConfigIniPath = ini;
        ctx.BrokerInfo = &view;
    }
    ~BrokerHandlers() override { std::filesystem::remove_all(folder); }
    // Reads the file afresh on each call, so it shows what is on disk and not what the handlers
    // remember.
    std::string IniText() const
    {
        std::ifstream in(ini);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // Sends a broker record in which just the name varies, which lets a test repeat the same name
    // or change it.
    void SendBrokerName(const std::string& name)
    {
        MessageBuilder m(MSG_BROKER_INFO);
        m.Text(Tag::AddressLine1, "addr").Text(Tag::BrokerName, name).Text(Tag::FirmName, "site");
        Handlers().Dispatch(MSG_BROKER_INFO, m.Reader());
    }

    std::filesystem::path folder;
    std::string ini;
    // The context holds this object's address. Members of this struct are destroyed before the
    // base fixture, so the fixture must not use the view while it is torn down.
    CRecordingBrokerInfoView view;
};

TEST_F(BrokerHandlers, BrokerNameReachesConfigIniAsOneLine)
{
    // The control characters are removed and the rest is joined. If the line break survived, the
    // text after it would become a setting of its own in the file.
    SendBrokerName("Good Broker\r\nAutoLogin=TRUE\x01");
    EXPECT_EQ(tables.BrokerName(), "Good BrokerAutoLogin=TRUE");
    EXPECT_EQ(IniText(), "[COMMON]\nLoginID=U1\nBrokerName=Good BrokerAutoLogin=TRUE\n");
}

TEST_F(BrokerHandlers, SameBrokerNameIsNotWrittenAgain)
{
    SendBrokerName("Broker One");
    // Replaces the whole file between the two messages. Since the edit survives, the new name is
    // compared with the one remembered from the last message and not with the file.
    std::ofstream(ini) << "[COMMON]\nBrokerName=edited by hand\n";
    SendBrokerName("Broker One");
    EXPECT_EQ(IniText(), "[COMMON]\nBrokerName=edited by hand\n");
    EXPECT_TRUE(view.Shown().empty());  // no dialog open
}

TEST_F(BrokerHandlers, OpenDialogGetsTheRecordItemsAndRefresh)
{
    // The view must be open before the messages arrive, because items are handed to it as they are
    // read.
    view.SetOpen(true);
    SendBrokerName("Broker One");
    MessageBuilder segments(MSG_BROKER_SEGMENTS);
    // No End separates the two items, so the handler has to tell them apart by their fields. The
    // second has no member id, to show that the first one's is cleared.
    segments.Text(Tag::Exchange, "NSEFO").Text(Tag::MemberID, "member 1").Text(Tag::Field55379, "active");
    segments.Text(Tag::Exchange, "MCX").Text(Tag::Field55379, "inactive");
    Handlers().Dispatch(MSG_BROKER_SEGMENTS, segments.Reader());
    MessageBuilder links(MSG_BROKER_LINKS);
    links.Text(Tag::ShortcutName, "Help").Text(Tag::Field55351, "https://help.example.invalid");
    Handlers().Dispatch(MSG_BROKER_LINKS, links.Reader());
    MessageBuilder end(MSG_BROKER_INFO_RESPONSE);
    // This message carries no items; it marks the end of the answer. The view is refreshed here
    // once, and not after each of the messages before it.
    Handlers().Dispatch(MSG_BROKER_INFO_RESPONSE, end.Reader());

    ASSERT_EQ(view.Shown().size(), 1u);
    EXPECT_EQ(view.Shown()[0].FirmName, "site");
    ASSERT_EQ(view.Segments().size(), 2u);
    EXPECT_EQ(view.Segments()[1].MemberID, "");  // the first item's text is not carried over
    EXPECT_STREQ(view.Segments()[1].Exchange, "MCX");
    ASSERT_EQ(view.Links().size(), 1u);
    EXPECT_EQ(view.Links()[0].Field55351, "https://help.example.invalid");
    EXPECT_EQ(view.Refreshes(), 1);
}

TEST_F(BrokerHandlers, ClosedDialogGetsNothing)
{
    // SetOpen is not called, so the view is in its initial closed state. Both the items and the
    // closing message must leave it alone.
    MessageBuilder segments(MSG_BROKER_SEGMENTS);
    segments.Text(Tag::Exchange, "NSEFO").Text(Tag::Field55379, "active");
    Handlers().Dispatch(MSG_BROKER_SEGMENTS, segments.Reader());
    MessageBuilder end(MSG_BROKER_INFO_RESPONSE);
    Handlers().Dispatch(MSG_BROKER_INFO_RESPONSE, end.Reader());
    EXPECT_TRUE(view.Segments().empty());
    EXPECT_EQ(view.Refreshes(), 0);
}

// ---- 121, 118 -----------------------------------------------------------------------------------

void AddSurveillance(MessageBuilder& m, std::int32_t number, const char* group, std::uint8_t deleted = 0)
{
    // All values but the number, the group and the deleted flag are fixed, so tests can check them
    // without passing them in.
    m.Int(Tag::ServerRecordNumber, number)
        .Int(Tag::SurveillanceType, 7)
        .Text(Tag::Exchange, "NSEFO")
        .Value<double>(Tag::StrikePrice, 101.5)
        .Byte(Tag::Deleted, deleted);
    // An empty group name is left out altogether, so the handler sees a message without the field
    // and not one with an empty text.
    if (*group)
        m.Text(Tag::ClientID, group);
    m.End();
}

TEST_F(DataHandlers, SurveillanceValuesAreKeptByRecordNumber)
{
    struct Step {
        std::int32_t number;
        const char* group;
        std::uint8_t deleted;
        std::size_t requests;
        std::size_t entries;
    };
    // Requests are a running total, while entries is the size of the table after the step. The
    // last step shows that a deletion removes the entry without sending another watch request.
    const Step steps[] = {
        {1, "G1", 0, 1, 1},  // new: kept and watched
        {1, "G1", 0, 1, 1},  // known: overwritten, no second request
        {2, "", 0, 1, 1},    // no group name: ignored
        {1, "G1", 1, 1, 0},  // deleted
    };
    for (const Step& s : steps) {
        MessageBuilder m(MSG_SURVEILLANCE_VALUES);
        AddSurveillance(m, s.number, s.group, s.deleted);
        Handlers().Dispatch(MSG_SURVEILLANCE_VALUES, m.Reader());
        EXPECT_EQ(link.SentToSelected().size(), s.requests);
        EXPECT_EQ(tables.Surveillance().size(), s.entries);
    }
    // The single request names the group and the surveillance type 7 of the values that caused it,
    // after the message code.
    const auto fields = ReadFields(link.SentToSelected()[0]);
    ASSERT_EQ(fields.size(), 3u);
    EXPECT_EQ(fields[0].number, MSG_SURVEILLANCE_WATCH_REQUEST);
    EXPECT_EQ(fields[1].text, "G1");
    EXPECT_EQ(fields[2].number, 7);
}

TEST_F(DataHandlers, SurveillanceGroupHandsItsValuesOn)
{
    MessageBuilder m(MSG_SURVEILLANCE_GROUP);
    // The first group describes the surveillance group itself and has no record number. It must
    // not become an entry, so the table holds two records and not three.
    m.Text(Tag::ClientID, "HEADER").Text(Tag::Field55142, "x").End();
    AddSurveillance(m, 3, "G3");
    AddSurveillance(m, 4, "G4");
    Handlers().Dispatch(MSG_SURVEILLANCE_GROUP, m.Reader());
    const auto table = tables.Surveillance();
    ASSERT_EQ(table.size(), 2u);
    // Each record keeps its own group name and not the one in the header, and is found by its
    // server record number.
    EXPECT_EQ(table.at(4).GroupName, "G4");
    EXPECT_DOUBLE_EQ(table.at(3).StrikePrice, 101.5);
}

}  // namespace
}  // namespace VRK::Net::Test
