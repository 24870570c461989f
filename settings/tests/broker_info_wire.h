#pragma once
// Reads a plain message's fields back as (tag, value bytes), the way the server sees them.

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "base/wire/tag_value.h"

namespace VRK::Settings::Testing {

using WireField = std::pair<std::uint16_t, std::string>;

inline std::vector<WireField> WireFields(VRK::Base::CTagValueMessage& message)
{
    message.Finish();
    const std::uint8_t* data = message.GetData();
    const std::size_t size = message.GetSize();
    std::vector<WireField> fields;
    std::size_t at = VRK::Base::kTagValueHeaderLength;
    while (at + 3 <= size && data[at] == VRK::Base::kTagMark) {
        std::uint16_t tag = 0;
        std::memcpy(&tag, data + at + 1, 2);
        at += 3;
        std::size_t width = 0;
        const int fixed = VRK::Base::TagValueWidth(tag);
        if (fixed == VRK::Base::kTagValueLengthPrefixed) {
            std::uint16_t length = 0;
            std::memcpy(&length, data + at, 2);
            at += 2;
            width = length;
        } else {
            width = static_cast<std::size_t>(fixed);
        }
        fields.emplace_back(tag, std::string(reinterpret_cast<const char*>(data + at), width));
        at += width;
    }
    return fields;
}

inline std::string Int32Bytes(std::int32_t value) { return std::string(reinterpret_cast<const char*>(&value), 4); }
inline std::string Int16Bytes(std::uint16_t value) { return std::string(reinterpret_cast<const char*>(&value), 2); }
inline std::string Nul(const std::string& text) { return text + std::string(1, '\0'); }

}  // namespace VRK::Settings::Testing
