#pragma once

// Tags of the trade and order messages. The width of each value follows from the tag's
// range (tag_value.h); the texts' widths are given beside the records that hold them.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/code_tables.h"
#include "base/records/record_file.h"
#include "base/tags.h"
#include "base/time_util.h"
#include "base/wire/field_table.h"
#include "base/wire/tag_value.h"

namespace VRK::KORV {

// ProductType: every decoded value but intraday (3) is stored as carry-forward (2).
inline constexpr std::int32_t NormalisedProductType(std::int32_t value)
{
    return value == VRK::Base::PRODUCT_INTRADAY ? value : VRK::Base::PRODUCT_CARRY_FORWARD;
}

// The trade and order stores' release of a pooled block's record data.
inline void FreePooledRecordData(VRK::Base::QRFBlock* block)
{
    if (block && block->data) {
        delete[] static_cast<std::uint8_t*>(block->data);
        block->data = nullptr;
    }
}

// Reads a text value into a fixed field of N - 1 characters and its zero byte; a longer
// text is cut to the field. Nothing changes when the value is cut short.
template <std::size_t N>
inline void ReadTextField(VRK::Base::CTagValueReader& reader, char (&field)[N])
{
    if (reader.GetString(field, static_cast<std::uint16_t>(N - 1)))
        field[N - 1] = 0;
}

// Reads a "yyyyMMdd-HH:mm:ss" local time text into seconds since 1970; the time is left
// as it was when the value is cut short.
inline void ReadTimeText(VRK::Base::CTagValueReader& reader, std::int64_t& time)
{
    char text[kRecordTimeTextWidth + 1] = {};
    if (reader.GetString(text, kRecordTimeTextWidth))
        time = VRK::Util::ParseDateTime(std::string_view(text), kRecordTimePattern, false);
}

// Writes a fixed text field: its full width when exact (every encoding of a record then
// has one length), else up to its first zero byte.
template <std::size_t N>
inline bool AddTextField(VRK::Base::CTagValueMessage& message, std::uint16_t tag, const char (&field)[N], bool exact)
{
    return message.AddString(tag, field, static_cast<std::uint16_t>(N - 1), exact);
}

}  // namespace VRK::KORV
