#pragma once
// The "Access Property" pane's contents from the access session's records: one group per
// group text in sorted order, the items in record order within a group, each typed by the
// record's value type. Plain data, so the mapping is tested without a display.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/session_codes/exchange_tables.h"

namespace VRK::KORV {

// Value types of an access property (20067); any other is a plain string.
enum class AccessItemKind {
    Int = 0,
    Flag = 1,
    Long = 2,
    Double = 3,
    Choice = 4,
    Time = 5,
    Password = 6,
    Text = 7,
};

struct AccessPropertyItem {
    std::uint32_t id = 0;
    std::string name;
    std::string description;
    AccessItemKind kind = AccessItemKind::Text;
    std::int64_t number = 0;  // Int, Long
    bool flag = false;        // Flag
    double real = 0;          // Double
    std::string text;         // Choice, Password, Text
    // Only the choices may be picked (a type-4 item with a non-empty option list).
    std::vector<std::string> options;
    // Time: seconds since midnight, Asia/Kolkata; nullopt when the text did not parse
    // (the item shows empty).
    std::optional<std::int32_t> timeOfDay;
    bool visible = false;   // the visible byte (5029) is 1
    bool editable = false;  // the editable byte (5004) is 1
};

struct AccessPropertyGroup {
    std::string name;
    std::vector<AccessPropertyItem> items;
};

// The item of one record.
AccessPropertyItem AccessPropertyItemOf(const VRK::Net::AccessPropertyRecord& record);

// The record's value as the server wrote it (55152).
std::string AccessPropertyValueText(const VRK::Net::AccessPropertyRecord& record);

// Groups ordered by their text (byte-wise, shorter first on a common prefix).
std::vector<AccessPropertyGroup> BuildAccessPropertyGroups(
    const std::map<std::uint32_t, VRK::Net::AccessPropertyRecord>& records);

// "dd/MM/yyyy HH:mm:ss" as seconds since midnight; nullopt when the text is not that.
std::optional<std::int32_t> ParseAccessPropertyTime(const std::string& text);

}  // namespace VRK::KORV
