// The "Access Property" pane's mapping from the session's records: groups sorted, types 0
// to 6, choices upper-cased, the visible and editable bytes, times with a bad one empty.
#include <gtest/gtest.h>

#include <cstring>

#include "app/frame/commands/access_property_items.h"

namespace {

using namespace VRK::KORV;
using VRK::Net::AccessPropertyRecord;

template <std::size_t N>
void Put(char (&field)[N], const char* text)
{
    std::strncpy(field, text, N - 1);
}

AccessPropertyRecord Record(std::uint32_t id, const char* group, std::int32_t type, const char* value,
                            const char* options = "", std::uint8_t visible = 1, std::uint8_t editable = 1)
{
    AccessPropertyRecord record;
    record.PropertyId = id;
    record.ValueType = type;
    record.Field5029 = visible;
    record.Field5004 = editable;
    Put(record.Field55142, group);
    Put(record.Field55202, ("P" + std::to_string(id)).c_str());
    Put(record.Field55206, "about it");
    Put(record.ValueText, value);
    Put(record.LoginSettings, options);
    return record;
}

TEST(AccessPropertyItemsTest, ItemsByValueType)
{
    struct Case {
        const char* name;
        AccessPropertyRecord record;
        AccessItemKind kind;
        std::int64_t number;
        bool flag;
        double real;
        std::string text;
        std::vector<std::string> options;
        std::optional<std::int32_t> time;
    };
    const Case cases[] = {
        {"int", Record(1, "G", 0, "42"), AccessItemKind::Int, 42, false, 0, "", {}, std::nullopt},
        {"int not a number", Record(2, "G", 0, "abc"), AccessItemKind::Int, 0, false, 0, "", {}, std::nullopt},
        {"flag true", Record(3, "G", 1, "true"), AccessItemKind::Flag, 0, true, 0, "", {}, std::nullopt},
        {"flag other", Record(4, "G", 1, "no"), AccessItemKind::Flag, 0, false, 0, "", {}, std::nullopt},
        {"long", Record(5, "G", 2, "-7"), AccessItemKind::Long, -7, false, 0, "", {}, std::nullopt},
        {"double", Record(6, "G", 3, "2.5"), AccessItemKind::Double, 0, false, 2.5, "", {}, std::nullopt},
        {"choices",
         Record(7, "G", 4, "yes", "yes,no"),
         AccessItemKind::Choice,
         0,
         false,
         0,
         "yes",
         {"YES", "NO"},
         std::nullopt},
        {"string no choices", Record(8, "G", 4, "free"), AccessItemKind::Choice, 0, false, 0, "free", {}, std::nullopt},
        {"time",
         Record(9, "G", 5, "14/12/2026 09:15:30"),
         AccessItemKind::Time,
         0,
         false,
         0,
         "",
         {},
         9 * 3600 + 15 * 60 + 30},
        {"bad time",
         Record(10, "G", 5, "31/02/2026 09:15:30"),
         AccessItemKind::Time,
         0,
         false,
         0,
         "",
         {},
         std::nullopt},
        {"garbled time", Record(11, "G", 5, "09:15"), AccessItemKind::Time, 0, false, 0, "", {}, std::nullopt},
        {"password", Record(12, "G", 6, "s3cret"), AccessItemKind::Password, 0, false, 0, "s3cret", {}, std::nullopt},
        {"other type", Record(13, "G", 9, "plain"), AccessItemKind::Text, 0, false, 0, "plain", {}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const AccessPropertyItem item = AccessPropertyItemOf(c.record);
        EXPECT_EQ(item.id, c.record.PropertyId);
        EXPECT_EQ(item.name, "P" + std::to_string(c.record.PropertyId));
        EXPECT_EQ(item.description, "about it");
        EXPECT_EQ(item.kind, c.kind);
        EXPECT_EQ(item.number, c.number);
        EXPECT_EQ(item.flag, c.flag);
        EXPECT_DOUBLE_EQ(item.real, c.real);
        EXPECT_EQ(item.text, c.text);
        EXPECT_EQ(item.options, c.options);
        EXPECT_EQ(item.timeOfDay, c.time);
    }
}

TEST(AccessPropertyItemsTest, VisibleAndEditableBytes)
{
    struct Case {
        std::uint8_t visible, editable;
        bool shown, edits;
    };
    const Case cases[] = {{1, 1, true, true}, {0, 1, false, true}, {1, 0, true, false}, {2, 2, false, false}};
    for (const Case& c : cases) {
        const AccessPropertyItem item = AccessPropertyItemOf(Record(1, "G", 1, "true", "", c.visible, c.editable));
        EXPECT_EQ(item.visible, c.shown);
        EXPECT_EQ(item.editable, c.edits);
    }
}

TEST(AccessPropertyItemsTest, GroupsSortedItemsInRecordOrder)
{
    std::map<std::uint32_t, AccessPropertyRecord> records;
    records[1] = Record(1, "B", 0, "1");
    records[2] = Record(2, "A", 0, "2");
    records[3] = Record(3, "B", 0, "3");
    records[4] = Record(4, "AB", 0, "4");
    records[5] = Record(5, "a", 0, "5");
    const std::vector<AccessPropertyGroup> groups = BuildAccessPropertyGroups(records);
    ASSERT_EQ(groups.size(), 4u);
    EXPECT_EQ(groups[0].name, "A");
    EXPECT_EQ(groups[1].name, "AB");
    EXPECT_EQ(groups[2].name, "B");
    EXPECT_EQ(groups[3].name, "a");
    ASSERT_EQ(groups[2].items.size(), 2u);
    EXPECT_EQ(groups[2].items[0].id, 1u);
    EXPECT_EQ(groups[2].items[1].id, 3u);
    EXPECT_TRUE(BuildAccessPropertyGroups({}).empty());
}

}  // namespace
