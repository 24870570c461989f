// User exchange permissions and the user master store.

#include <gtest/gtest.h>

#include <cstring>

#include "base/tags.h"
#include "net/tests/session_handlers_test_support.h"

namespace VRK::Net::Test {
namespace {

// Each test builds a server message with MessageBuilder, gives its reader to a store's Update and
// then asks the store what it kept, so field reading and record layout are tested together. The
// permission store is built on the user store, because listing the users of an exchange needs a
// user's type as well as the permission bytes.
struct ServerDataMaps : ::testing::Test {
    void FeedPermissions(const std::function<void(MessageBuilder&)>& fill)
    {
        MessageBuilder m(MSG_USER_EXCHANGE_PERMISSION);
        fill(m);
        permissions.Update(m.Reader());
    }
    void AddUser(const char* id, std::int32_t type)
    {
        MessageBuilder m(MSG_USER_MASTER_RECORD);
        m.Text(Tag::UserID, id).Int(Tag::UserType, type);
        users.Update(m.Reader());
    }
    // An absent entry comes back as a zeroed record, so an expected 0 does not prove that the
    // entry exists. Tests that expect 0 must check the number of entries as well.
    PermissionRecord Entry(const std::string& id, const std::string& exchange)
    {
        std::map<std::string, PermissionRecord> entries;
        permissions.GetEntries(id, entries);
        return entries.count(exchange) ? entries.at(exchange) : PermissionRecord{};
    }

    // The order of these two members matters: permissions is constructed from users, so users must
    // be declared first.
    UserMasterStore users;
    UserExchangePermissionStore permissions{users};
};

TEST_F(ServerDataMaps, PermissionRecordsMergeEachFromACleanRecord)
{
    // One message carries three records, each closed by End. The second leaves out fields the
    // first has set, which shows whether the store clears its record between groups.
    FeedPermissions([](MessageBuilder& m) {
        m.Text(Tag::UserID, "C1")
            .Text(Tag::Exchange, "NSEFO")
            .Byte(Tag::PermissionTradable, 1)
            .Byte(Tag::PermissionEnabled, 1)
            .Byte(Tag::Field5073, 9)
            .End();
        m.Text(Tag::UserID, "C1")
            .Text(Tag::Exchange, "NSECM")
            .Byte(Tag::PermissionTradable, 1)
            .End();  // no 5068: 0, not NSEFO's 1
        m.Text(Tag::UserID, std::string(25, 'L')).Text(Tag::Exchange, "MCX").Byte(Tag::PermissionLast, 4).End();
    });
    std::map<std::string, PermissionRecord> entries;
    permissions.GetEntries("C1", entries);
    EXPECT_EQ(entries.size(), 2u);
    // The index does not follow from the tag number: 5068 fills byte 1, but 5073 fills byte 8 and
    // 5075 byte 6, where counting on from 5068 would give 6 and 8.
    EXPECT_EQ(Entry("C1", "NSEFO").Permissions[1], 1);
    EXPECT_EQ(Entry("C1", "NSEFO").Permissions[8], 9);  // tag 5073 is the last byte
    EXPECT_EQ(Entry("C1", "NSECM").Permissions[1], 0);
    // Ids are cut to 20 characters, so these are the same user.
    EXPECT_TRUE(permissions.Contains(std::string(20, 'L') + "xyz"));
    EXPECT_EQ(Entry(std::string(20, 'L'), "MCX").Permissions[6], 4);  // tag 5075 is the seventh

    // The map still holds C1's two entries here, so GetEntries has to empty it for an unknown user
    // and not merely add nothing.
    permissions.GetEntries("NOBODY", entries);
    EXPECT_TRUE(entries.empty());
    permissions.Remove("C1");
    EXPECT_FALSE(permissions.Contains("C1"));
}

TEST_F(ServerDataMaps, ClientsOfAnExchangeAreListedInIdOrder)
{
    struct User {
        const char* id;
        std::int32_t type;  // 0: no user master record
        const char* exchange;
        std::uint8_t firstPermission;
    };
    // C9 is fed before C1, so the expected order cannot come from arrival. The other rows each
    // fail one condition: C2's first permission is 0, M1 has type 2, C3 has no master record and
    // C4 belongs to another exchange.
    const User table[] = {
        {"C9", 3, "NSEFO", 1}, {"C1", 3, "NSEFO", 1}, {"C2", 3, "NSEFO", 0},
        {"M1", 2, "NSEFO", 1}, {"C3", 0, "NSEFO", 1}, {"C4", 3, "MCX", 1},
    };
    for (const User& u : table) {
        if (u.type)
            AddUser(u.id, u.type);
        FeedPermissions([&](MessageBuilder& m) {
            m.Text(Tag::UserID, u.id)
                .Text(Tag::Exchange, u.exchange)
                .Byte(Tag::PermissionTradable, u.firstPermission)
                .End();
        });
    }
    VRK::Base::CTagValueMessage reply;
    reply.Add(Tag::MessageCode, PLG_HOST_QUERY);
    permissions.AppendUsersForExchange("NSEFO", reply);
    reply.Finish();
    // Just the user id fields are collected, in message order, so the check covers who is listed
    // and in which order, whatever else the reply carries.
    const auto fields = ReadFields(std::vector<std::uint8_t>(reply.GetData(), reply.GetData() + reply.GetSize()));
    std::vector<std::string> listed;
    for (const ReadField& f : fields)
        if (f.tag == Tag::UserID)
            listed.push_back(f.text);
    EXPECT_EQ(listed, (std::vector<std::string>{"C1", "C9"}));
}

TEST_F(ServerDataMaps, UserMasterRecordLaysItsFieldsOutAtTheirOffsets)
{
    MessageBuilder m(MSG_USER_MASTER_RECORD);
    m.Int(Tag::ServerRecordNumber, 17)
        .Text(Tag::UserID, "U1")
        .Text(Tag::LinkedUser, "M1")
        .Text(Tag::Password, "server-secret");
    // The text is longer than its place in the record: of 3000 characters 2048 are kept, with a
    // zero byte after them.
    m.Text(Tag::LoginSettings, std::string(3000, 's'))
        .Int(Tag::Field20023, -3)
        .Value<std::int64_t>(Tag::Field50005, 1234567890123LL);
    // The type arrives here as a single byte, while AddUser sends it as a 32-bit number. Both end
    // up in the 4-byte type that GetUserType returns.
    m.Byte(Tag::UserTypeByte, 3)
        .Byte(Tag::Field5045, 1)
        .Byte(Tag::Field113, 2)
        .Byte(Tag::ForgotMode, 4)
        .Byte(Tag::Field5002, 5)
        .Text(Tag::LocalAddress, "note");
    m.Int(Tag::GroupKey, 99).Text(Tag::RejectText, "dropped");
    users.Update(m.Reader());

    const auto record = users.Find("U1");
    ASSERT_TRUE(record.has_value());
    // The record is checked through raw offsets, so changing the order, size or packing of its
    // fields fails this test even when the code still compiles. For example, the user id at 5
    // takes 20 characters and a zero byte, which puts the linked user at 26.
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&*record);
    std::int32_t number = 0;
    std::memcpy(&number, bytes + 0, 4);
    EXPECT_EQ(number, 17);
    EXPECT_STREQ(reinterpret_cast<const char*>(bytes + 5), "U1");
    EXPECT_STREQ(reinterpret_cast<const char*>(bytes + 26), "M1");
    EXPECT_EQ(std::memcmp(bytes + 47, std::string(17, '\0').data(), 17), 0);  // the password is never kept
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes + 1450)), std::string(2048, 's'));
    std::int32_t type = 0;
    // Offsets 1446 and 1086 are not aligned for their types, so the numbers are copied out and not
    // read through a cast pointer.
    std::memcpy(&type, bytes + 1446, 4);
    EXPECT_EQ(type, 3);
    std::int64_t time = 0;
    std::memcpy(&time, bytes + 1086, 8);
    EXPECT_EQ(time, 1234567890123LL);
    EXPECT_EQ(bytes[1443], 5);
    EXPECT_EQ(bytes[3499], 4);
    EXPECT_EQ(bytes[3525], 2);
    EXPECT_EQ(bytes[3527], 1);
    EXPECT_STREQ(reinterpret_cast<const char*>(bytes + 1314), "note");
    EXPECT_EQ(users.GetUserType("U1"), 3);
    EXPECT_EQ(users.GetUserType("NOBODY"), 0);
}

TEST_F(ServerDataMaps, UserMasterMerge)
{
    // A newer message for the same user replaces the older record entirely.
    MessageBuilder first(MSG_USER_MASTER_RECORD);
    first.Text(Tag::UserID, "U1").Text(Tag::Field55141, "Old Name").Int(Tag::UserType, 3).Text(Tag::LinkedUser, "M1");
    users.Update(first.Reader());
    MessageBuilder second(MSG_USER_MASTER_RECORD);
    // The second message has neither name nor linked user. An empty name afterwards shows that the
    // old record was replaced and not merged with.
    second.Text(Tag::UserID, "U1").Int(Tag::UserType, 2);
    users.Update(second.Reader());
    EXPECT_STREQ(users.Find("U1")->Field55141, "");
    EXPECT_EQ(users.GetUserType("U1"), 2);

    // One message is one record, whatever group marks it holds: the later values win.
    MessageBuilder two(MSG_USER_MASTER_RECORD);
    two.Text(Tag::UserID, "A1")
        .Text(Tag::Field55141, "Alpha")
        .End()
        .Text(Tag::UserID, "B1")
        .Text(Tag::Field55141, "Beta");
    users.Update(two.Reader());
    EXPECT_FALSE(users.Find("A1").has_value());
    EXPECT_STREQ(users.Find("B1")->Field55141, "Beta");

    // The linked user counts only when it is itself in the store.
    MessageBuilder linked(MSG_USER_MASTER_RECORD);
    linked.Text(Tag::UserID, "U2").Text(Tag::LinkedUser, "B1");
    users.Update(linked.Reader());
    EXPECT_EQ(users.GetLinkedUser("U2"), "B1");
    EXPECT_EQ(users.GetLinkedUser("U1"), "");

    // A record without a user id is dropped.
    MessageBuilder anonymous(MSG_USER_MASTER_RECORD);
    anonymous.Text(Tag::Field55141, "Nobody");
    users.Update(anonymous.Reader());
    // The three are U1, B1 and U2. A1 was overwritten within its own message, and the record
    // without an id added nothing.
    EXPECT_EQ(users.CopyAll().size(), 3u);
}

}  // namespace
}  // namespace VRK::Net::Test
