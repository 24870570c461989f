// The 390 message of an edited access property: its fields in order, flags as text, the
// ADMIN rule and the hidden password in the binary log's copy.
#include "app/access_property_change.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "base/wire/tag_value.h"

using namespace VRK::KORV;
using VRK::Net::AccessPropertyRecord;

namespace {

struct Field {
    std::uint16_t tag;
    std::string text;  // string fields only
};

std::vector<Field> Fields(VRK::Base::CTagValueMessage& message)
{
    static const std::uint16_t strings[] = {55010, 55131, 55012, 55202, 55206, 55145, 55204, 55152};
    std::vector<Field> fields;
    VRK::Base::CTagValueReader reader(message);
    while (reader.NextTag()) {
        Field field{reader.GetTag(), {}};
        for (const auto tag : strings)
            if (tag == field.tag)
                reader.GetStdString(field.text);
        fields.push_back(field);
    }
    return fields;
}

std::string ValueOf(const std::vector<Field>& fields, std::uint16_t tag)
{
    for (const auto& f : fields)
        if (f.tag == tag)
            return f.text;
    return "<missing>";
}

AccessPropertyRecord Record(std::uint32_t id, std::int32_t type)
{
    AccessPropertyRecord record;
    record.PropertyId = id;
    record.ValueType = type;
    std::strcpy(record.Exchange, "NSEFO");
    std::strcpy(record.Field55202, "MaxOrderQty");
    std::strcpy(record.ValueText, "old");
    return record;
}

class AccessProperty : public ::testing::Test {
protected:
    void SetUp() override
    {
        records[7] = Record(7, 1);
        records[8] = Record(8, 2);
        records[9] = Record(9, 6);
        seams.send = [this](VRK::Base::CTagValueMessage& m) { sent.push_back(Fields(m)); };
        seams.logCopy = [this](VRK::Base::CTagValueMessage& m) { logged.push_back(Fields(m)); };
    }
    std::map<std::uint32_t, AccessPropertyRecord> records;
    AccessPropertySeams seams;
    std::vector<std::vector<Field>> sent, logged;
};

TEST_F(AccessProperty, FieldsInOrderAndValueText)
{
    struct Case {
        std::uint32_t id;
        const char* text;
        bool flag;
        const char* sentValue;
        const char* loggedValue;
    } const cases[] = {
        {7, "1", true, "true", "true"},
        {7, "True", false, "false", "false"},
        {8, "250", false, "250", "250"},
        {9, "s3cret", false, "s3cret", "******"},
    };
    for (const auto& c : cases) {
        sent.clear();
        logged.clear();
        ASSERT_TRUE(SendAccessPropertyChange(records, {c.id, c.text, c.flag}, "ADMIN", seams));
        ASSERT_EQ(sent.size(), 1u);
        std::vector<std::uint16_t> tags;
        for (const auto& f : sent[0])
            tags.push_back(f.tag);
        const std::vector<std::uint16_t> expected = {5005,  5029,  5004,  55010, 55131, 55012, 110,   65535,
                                                     20069, 55202, 55206, 55145, 20067, 55204, 55152, 20004};
        EXPECT_EQ(tags, expected);
        EXPECT_EQ(ValueOf(sent[0], 55152), c.sentValue) << c.id;
        EXPECT_EQ(ValueOf(sent[0], 55010), "NSEFO");
        EXPECT_EQ(ValueOf(sent[0], 55202), "MaxOrderQty");
        ASSERT_EQ(logged.size(), 1u);
        EXPECT_EQ(ValueOf(logged[0], 55152), c.loggedValue) << c.id;
    }
    EXPECT_STREQ(records[9].ValueText, "old") << "the record waits for the server's reply";
}

TEST_F(AccessProperty, NothingSentForOthersOrUnknownItems)
{
    EXPECT_FALSE(SendAccessPropertyChange(records, {7, "", true}, "TRADER1", seams));
    EXPECT_FALSE(SendAccessPropertyChange(records, {7, "", true}, "admin", seams));
    EXPECT_FALSE(SendAccessPropertyChange(records, {42, "", true}, "ADMIN", seams));
    EXPECT_FALSE(SendAccessPropertyChange(records, {7, "", true}, "ADMIN", {}));
    EXPECT_TRUE(sent.empty());
}

TEST_F(AccessProperty, ValueCutTo512Characters)
{
    ASSERT_TRUE(SendAccessPropertyChange(records, {8, std::string(600, 'x'), false}, "ADMIN", seams));
    EXPECT_EQ(ValueOf(sent[0], 55152), std::string(512, 'x'));
}

}  // namespace
