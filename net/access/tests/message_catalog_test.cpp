/*
 * Checks the table that pairs a request code with its response code and the display names of both.
 * Lookups by request go through AppendFromCatalog, which adds the found row to the end of a
 * MessageSequence and returns false for an unknown code; lookups by response go through
 * FindByResponse. Another test walks the rows themselves to hold their names to one pattern. The
 * tests share no state, as those that need a sequence build their own.
 */
#include "net/access/message_catalog.h"
#include "net/access/message_sequence.h"

#include <gtest/gtest.h>

#include <string>

namespace VRK::Net {
namespace {

// One expected row. Names are compared in full, so double or trailing blanks and odd spellings
// belong to the expectation.
struct PairCase {
    MessageCode request;
    MessageCode response;
    const char* requestName;
    const char* responseName;
};

TEST(MessageCatalog, AppendsTheRowOfAKnownRequest)
{
    // A response code can't be computed from its request: 60042 is answered by the lower 60041,
    // 7004 by itself, and 200 has response 0 with an empty name. 7000 and 60006 share both names,
    // so a name alone doesn't identify a row.
    const PairCase cases[] = {
        {200, 0, "Download Complete", ""},
        {7004, 7004, "MCX Master Request", "MCX Master Response"},
        {60042, 60041, "Strategy Master Request", "Strategy Master Response"},
        {9227, 9211, "Default DLL Request", "Default DLL Response"},
        {7000, 7002, "Master Request", "Master Response"},
        {60006, 60008, "Master Request", "Master Response"},
        {313, 315, "Brokerage Script Filter  Request", "Brokerage Script Filter Response"},
        {434, 436, "BanScript Allow Request", "BanScript Allow Response "},
        {377, 379, "Exchange Order Type Validity Request", "Exchange Order Type Validity Response"},
        {321, 323, "QtyVal Restrication Request", "QtyVal Restrication Response"},
        {104, 105, "Gateway Request", "Gateway Response"},
        {60115, 60116, "UnderLineMasterTime Request", "UnderLineMasterTime Response"},
    };
    for (const PairCase& c : cases) {
        MessageSequence sequence;
        ASSERT_TRUE(AppendFromCatalog(sequence, c.request)) << c.request;
        ASSERT_EQ(sequence.size(), 1u);
        EXPECT_EQ(sequence[0].RequestCode, c.request);
        EXPECT_EQ(sequence[0].ResponseCode, c.response) << c.request;
        EXPECT_EQ(sequence[0].RequestName.View(), c.requestName);
        EXPECT_EQ(sequence[0].ResponseName.View(), c.responseName);
    }
}

TEST(MessageCatalog, UnknownRequestLeavesTheSequenceAlone)
{
    MessageSequence sequence;
    MessageSequenceEntry first;
    first.ResponseName.Assign("Initialize Message Sequence");
    AppendEntry(sequence, first);
    // 105 is the response code of request 104, so its refusal shows that this lookup matches
    // request codes only.
    for (MessageCode code : {MessageCode{0}, MessageCode{105}, MessageCode{1000}, MessageCode{65535}}) {
        EXPECT_FALSE(AppendFromCatalog(sequence, code)) << code;
        EXPECT_EQ(MessageCatalog::Find(code), nullptr);
    }
    ASSERT_EQ(sequence.size(), 1u);
    EXPECT_EQ(sequence[0].ResponseName.View(), "Initialize Message Sequence");
}

// Every row but the three the protocol spells its own way pairs "<stem> Request" with
// "<stem> Response"; a slip in one name would show in the log as an unknown pair.
TEST(MessageCatalog, NamesFollowTheirStem)
{
    const std::string request = " Request";
    const std::string response = " Response";
    for (const MessageCatalogRow& row : MessageCatalog::Rows()) {
        // 200 has no response name, 313 has two blanks before "Request", and 434 ends in a blank,
        // so cutting the suffixes would not leave equal stems.
        if (row.RequestCode == 200 || row.RequestCode == 313 || row.RequestCode == 434) {
            continue;
        }
        const std::string requestName(row.RequestName);
        const std::string responseName(row.ResponseName);
        // The lengths are checked first because the subtractions below are unsigned: a shorter
        // name would wrap round and make substr throw.
        ASSERT_GT(requestName.size(), request.size()) << row.RequestCode;
        ASSERT_GT(responseName.size(), response.size()) << row.RequestCode;
        EXPECT_EQ(requestName.substr(requestName.size() - request.size()), request) << row.RequestCode;
        EXPECT_EQ(requestName.substr(0, requestName.size() - request.size()),
                  responseName.substr(0, responseName.size() - response.size()))
            << row.RequestCode;
    }
    // Pins the row count, so adding or removing a row means changing this number too.
    EXPECT_EQ(MessageCatalog::Rows().size(), 150u);
}

// The session's download sequence asks the catalogue for these codes; each must be there.
TEST(MessageCatalog, HoldsEveryRequestOfTheDownloadSequence)
{
    const auto sequenceCodes = DownloadSequenceCodes();
    MessageSequence sequence;
    for (MessageCode code : sequenceCodes) {
        EXPECT_TRUE(AppendFromCatalog(sequence, code)) << code;
    }
    // Equal sizes show that each code added one entry, and the assertion stops the test before
    // front() and back() if they differ.
    ASSERT_EQ(sequence.size(), sequenceCodes.size());
    EXPECT_EQ(sequence.front().RequestName.View(), "Pre Login Request");
    EXPECT_EQ(sequence.back().ResponseName.View(), "User Preferences Response");
}

TEST(MessageCatalog, FindByResponse)
{
    ASSERT_NE(MessageCatalog::FindByResponse(MSG_LOGIN_RESPONSE), nullptr);
    EXPECT_EQ(MessageCatalog::FindByResponse(MSG_LOGIN_RESPONSE)->RequestCode, MSG_LOGIN_REQUEST);
    EXPECT_EQ(MessageCatalog::FindByResponse(9211)->RequestCode, 9227);
    // A request code is no key for the reverse lookup unless some row also has it as its response,
    // as 7004 does.
    EXPECT_EQ(MessageCatalog::FindByResponse(MSG_LOGIN_REQUEST), nullptr);
}

}  // namespace
}  // namespace VRK::Net
