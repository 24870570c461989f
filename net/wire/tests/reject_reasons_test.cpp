#include "net/wire/reject_reasons.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace VRK::Net {
namespace {

std::string TextOf(const RejectReasonText& text) { return std::string(text.data()); }

class RejectReasonTableTest : public ::testing::Test {
protected:
    void SetUp() override { m_table.Fill(); }
    RejectReasonTable m_table;
};

TEST_F(RejectReasonTableTest, HoldsExactlyTheBuiltInCodes)
{
    for (unsigned code = 0; code <= 0xFFFF; ++code) {
        const bool builtIn = (code >= 1 && code <= 38) || (code >= 96 && code <= 100) || (code >= 102 && code <= 116);
        const auto c = static_cast<std::uint16_t>(code);
        EXPECT_EQ(m_table.Contains(c), builtIn) << code;
        EXPECT_EQ(TextOf(m_table.Lookup(c)).empty(), !builtIn) << code;
    }
    EXPECT_EQ(m_table.Size(), 58u);
}

TEST_F(RejectReasonTableTest, TextsKeepTheirExactSpelling)
{
    const std::pair<std::uint16_t, const char*> cases[] = {
        {1, "Invalid UserID"},
        {6, "You have Exceed the Single Transaction Quantity: "},
        {32, "HDD If Full"},
        {97, "Exchange Error: "},
        {107, "Limit OrderPrice Should Be Grather Then Zero"},
        {113, "Auction orders can only be cancelled.they cannot be modified."},
        {114,
         "To place a buy order in the NSESLBM segment, please select BORROW or RECALL as the "
         "transaction type."},
        {116, "Batch Order Cancel By Exchange."},
    };
    for (const auto& [code, text] : cases) {
        EXPECT_EQ(TextOf(m_table.Lookup(code)), text) << code;
    }
}

// Callers copy all 513 bytes: nothing of an earlier, longer text may survive behind the zero.
TEST_F(RejectReasonTableTest, BufferIsZeroPaddedAndFillReplaces)
{
    m_table.Fill();
    const RejectReasonText& text = m_table.Lookup(1);
    const std::size_t length = std::strlen(text.data());
    for (std::size_t i = length; i < text.size(); ++i) {
        ASSERT_EQ(text[i], '\0') << i;
    }
    EXPECT_EQ(m_table.Size(), 58u);
}

TEST(RejectReasonTable, EmptyBeforeFill)
{
    const RejectReasonTable table;
    EXPECT_EQ(TextOf(table.Lookup(6)), "");
}

TEST_F(RejectReasonTableTest, FillEmptyReasonKeepsTheServersText)
{
    struct Case {
        std::uint16_t code;
        const char* serverText;
        const char* expected;
    };
    const Case cases[] = {
        {6, "", "You have Exceed the Single Transaction Quantity: "},
        {6, "Limit 500 reached", "Limit 500 reached"},
        {0, "", ""},
        {39, "", ""},
        {101, "", ""},
    };
    for (const Case& c : cases) {
        char reason[REJECT_REASON_TEXT_SIZE] = {};
        std::strcpy(reason, c.serverText);
        m_table.FillEmptyReason(c.code, reason);
        EXPECT_STREQ(reason, c.expected) << c.code;
    }
}

}  // namespace
}  // namespace VRK::Net
