/*
 * Turns access property records into plain display items and gathers them into named groups.
 * BuildAccessPropertyGroups converts each record with AccessPropertyItemOf, which picks the item's
 * kind from the record's value type and parses the value text to match. Text is read from
 * fixed-size character fields through FieldText, so the rest of the code works on ordinary
 * strings. No state is kept between calls.
 */
#include "app/frame/commands/access_property_items.h"

#include <cstdio>
#include <cstdlib>

#include "base/text_util.h"

namespace VRK::KORV {

namespace {

// The scan stops at size as well as at a zero byte, because a completely filled field may have no
// terminator. Four bytes holding ABCD give four characters; AB followed by a zero gives two.
std::string FieldText(const char* field, std::size_t size)
{
    std::size_t length = 0;
    while (length < size && field[length] != '\0')
        ++length;
    return std::string(field, length);
}

// Takes the bound from the array's type, so a caller cannot pass a size that does not fit the
// field.
template <std::size_t N>
std::string FieldText(const char (&field)[N])
{
    return FieldText(field, N);
}

// Empty parts are kept: "a,,b" gives A, an empty string and B. An empty list would give one empty
// choice, which is why the caller tests for that first.
std::vector<std::string> SplitChoices(const std::string& list)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = list.find(',', start);
        // For the last part comma is npos, and npos minus start is still long enough for substr to
        // take the whole rest.
        parts.push_back(VRK::Util::ToUpperAscii(list.substr(start, comma - start)));
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    return parts;
}

}  // namespace

// Checks the shape first, then the calendar, then the clock. The date must be a real one from 1970
// on, though only the time of day is returned: "05/03/2024 09:15:30" gives 9 * 3600 + 15 * 60 + 30
// = 33330.
std::optional<std::int32_t> ParseAccessPropertyTime(const std::string& text)
{
    // Exactly two, two, four, two, two and two digits with their separators.
    static constexpr char kPattern[] = "00/00/0000 00:00:00";
    if (text.size() != sizeof kPattern - 1)
        return std::nullopt;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool digit = text[i] >= '0' && text[i] <= '9';
        if (kPattern[i] == '0' ? !digit : text[i] != kPattern[i])
            return std::nullopt;
    }
    // The loop above has proved these positions to be digits, so atoi never meets a sign, a blank
    // or an overflow.
    auto number = [&text](std::size_t at, std::size_t width) { return std::atoi(text.substr(at, width).c_str()); };
    const int day = number(0, 2), month = number(3, 2), year = number(6, 4);
    const int hour = number(11, 2), minute = number(14, 2), second = number(17, 2);
    // February is allowed 29 days here and the leap test below narrows it: 29/02/2024 passes,
    // 29/02/2023 does not.
    static constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12 || day < 1 || day > kDays[month - 1] || year < 1970)
        return std::nullopt;
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    if (month == 2 && day == 29 && !leap)
        return std::nullopt;
    if (hour > 23 || minute > 59 || second > 59)
        return std::nullopt;
    // The server writes Asia/Kolkata time and the pane shows the time of day there.
    return hour * 3600 + minute * 60 + second;
}

std::string AccessPropertyValueText(const VRK::Net::AccessPropertyRecord& record)
{
    return FieldText(record.ValueText);
}

AccessPropertyItem AccessPropertyItemOf(const VRK::Net::AccessPropertyRecord& record)
{
    AccessPropertyItem item;
    item.id = record.PropertyId;
    item.name = FieldText(record.Field55202);
    item.description = FieldText(record.Field55206);
    item.visible = record.Field5029 == 1;
    item.editable = record.Field5004 == 1;
    const std::string value = FieldText(record.ValueText);
    switch (record.ValueType) {
    case 0:
        item.kind = AccessItemKind::Int;
        item.number = VRK::Util::TextToInt(value);
        break;
    case 1:
        item.kind = AccessItemKind::Flag;
        item.flag = VRK::Util::StdStringIsTrue(value);
        break;
    case 2:
        item.kind = AccessItemKind::Long;
        item.number = VRK::Util::TextToInt(value);
        break;
    case 3:
        item.kind = AccessItemKind::Double;
        item.real = VRK::Util::TextToDouble(value);
        break;
    case 4: {
        item.kind = AccessItemKind::Choice;
        item.text = value;
        const std::string list = FieldText(record.LoginSettings);
        // Without a list the options stay empty, and the item is then treated as free text by the
        // pane.
        if (!list.empty())
            item.options = SplitChoices(list);
        break;
    }
    case 5:
        item.kind = AccessItemKind::Time;
        item.timeOfDay = ParseAccessPropertyTime(value);
        break;
    case 6:
        item.kind = AccessItemKind::Password;
        item.text = value;
        break;
    default:
        item.kind = AccessItemKind::Text;
        item.text = value;
        break;
    }
    return item;
}

std::vector<AccessPropertyGroup> BuildAccessPropertyGroups(
    const std::map<std::uint32_t, VRK::Net::AccessPropertyRecord>& records)
{
    // std::string's order is byte-wise with the shorter first on a common prefix.
    std::map<std::string, std::vector<AccessPropertyItem>> groups;
    // The map hands out records by rising id and push_back keeps that order inside each group. A
    // group comes into being with its first record, so none is empty.
    for (const auto& [id, record] : records)
        groups[FieldText(record.Field55142)].push_back(AccessPropertyItemOf(record));
    std::vector<AccessPropertyGroup> result;
    result.reserve(groups.size());
    // The reference is not const so that the items can be moved out; the name is a map key and is
    // copied.
    for (auto& [name, items] : groups)
        result.push_back({name, std::move(items)});
    return result;
}

}  // namespace VRK::KORV
