#pragma once
// Records read from tag-value messages by a table: one FieldSpec a field (its tag, kind and
// place in the record), and one walker, ReadFields, for every record so described (the
// sequenced stores, the trade store and the manual trades).

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <type_traits>

#include "base/tags.h"
#include "base/time_util.h"
#include "base/wire/tag_type.h"
#include "base/wire/tag_value.h"

namespace VRK::KORV {

// How one record field travels: its tag, its kind, where it sits in the in-memory record
// and, for texts, its full width on disk.
enum class FieldKind : std::uint8_t {
    Byte,
    Int16,
    Int32,
    Int64,
    Double,
    Text,         // a text of width characters; the rest of the field is zeroed
    TextInPlace,  // a text of width characters over the old one: a terminator behind it and
                  // at the field's end, the bytes between left as they were (the trade store)
    TimeText,     // a "yyyyMMdd-HH:mm:ss" local time text, into an 8-byte count of seconds
};
struct FieldSpec {
    std::uint16_t tag;
    FieldKind kind;
    std::uint16_t offset;
    std::uint16_t width;  // texts only
};

// "yyyyMMdd-HH:mm:ss": the server's text form of order and trade times (local time).
inline constexpr const char* kRecordTimePattern = "yyyyMMdd-HH:mm:ss";
// A time text is read up to this many characters.
inline constexpr std::uint16_t kRecordTimeTextWidth = 22;

// The entry of a record's member under a tag of the dictionary: the kind follows from the
// tag's type, and a member of another width or kind does not compile. textKind: how a text
// fills its field (Text or TextInPlace). Use KORVU_FIELD.
template <typename Member, typename T>
consteval FieldSpec MakeField(Base::TagOf<T> tag, std::size_t offset, FieldKind textKind = FieldKind::Text)
{
    const auto at = static_cast<std::uint16_t>(offset);
    if constexpr (std::is_same_v<T, Base::TagText>) {
        static_assert(std::is_array_v<Member> && std::is_same_v<std::remove_extent_t<Member>, char>,
                      "a text's tag fills a character field");
        return {tag, textKind, at, static_cast<std::uint16_t>(std::extent_v<Member> - 1)};
    } else {
        static_assert(Base::TagValueOf<T, Member>, "the member's width or kind is not the tag's");
        if constexpr (std::is_floating_point_v<T>)
            return {tag, FieldKind::Double, at, 0};
        else if constexpr (sizeof(T) == 1)
            return {tag, FieldKind::Byte, at, 0};
        else if constexpr (sizeof(T) == 2)
            return {tag, FieldKind::Int16, at, 0};
        else if constexpr (sizeof(T) == 4)
            return {tag, FieldKind::Int32, at, 0};
        else
            return {tag, FieldKind::Int64, at, 0};
    }
}
// A time text's entry: the member is the count of seconds it fills.
template <typename Member>
consteval FieldSpec MakeTimeTextField(Base::TagOf<Base::TagText> tag, std::size_t offset)
{
    static_assert(std::is_same_v<Member, std::int64_t>, "a time text fills an 8-byte count of seconds");
    return {tag, FieldKind::TimeText, static_cast<std::uint16_t>(offset), kRecordTimeTextWidth};
}
#define KORVU_FIELD(Record, member, tag) \
    ::VRK::KORV::MakeField<decltype(Record::member)>(tag, offsetof(Record, member))
#define KORVU_TEXT_IN_PLACE(Record, member, tag) \
    ::VRK::KORV::MakeField<decltype(Record::member)>(tag, offsetof(Record, member), ::VRK::KORV::FieldKind::TextInPlace)
#define KORVU_TIME_TEXT(Record, member, tag) \
    ::VRK::KORV::MakeTimeTextField<decltype(Record::member)>(tag, offsetof(Record, member))

constexpr std::int32_t EncodedFieldSize(const FieldSpec& field)
{
    switch (field.kind) {
    case FieldKind::Byte:
        return 3 + 1;
    case FieldKind::Int16:
        return 3 + 2;
    case FieldKind::Int32:
        return 3 + 4;
    case FieldKind::Int64:
    case FieldKind::Double:
        return 3 + 8;
    case FieldKind::Text:
    case FieldKind::TextInPlace:
    case FieldKind::TimeText:
        return 3 + 2 + field.width;
    }
    return 0;
}

// Header, message code, both groups with their end markers: the size of every slot.
constexpr std::int32_t SlotSizeOf(std::span<const FieldSpec> group1, std::span<const FieldSpec> group2)
{
    std::int32_t size = 10 + 5 + 3 + 3;
    for (const FieldSpec& f : group1)
        size += EncodedFieldSize(f);
    for (const FieldSpec& f : group2)
        size += EncodedFieldSize(f);
    return size;
}

namespace FieldDetail {
template <typename T>
inline bool ReadNumber(Base::CTagValueReader& reader, std::uint8_t* at)
{
    T v;
    if (!reader.Get(v))
        return false;
    std::memcpy(at, &v, sizeof v);
    return true;
}
}  // namespace FieldDetail

// One field from the reader into the record; a value cut short leaves the field as it was
// (false). A Text field read sets all its width + 1 bytes.
inline bool ReadField(Base::CTagValueReader& reader, const FieldSpec& field, std::uint8_t* record)
{
    std::uint8_t* at = record + field.offset;
    switch (field.kind) {
    case FieldKind::Byte:
        return FieldDetail::ReadNumber<std::uint8_t>(reader, at);
    case FieldKind::Int16:
        return FieldDetail::ReadNumber<std::int16_t>(reader, at);
    case FieldKind::Int32:
        return FieldDetail::ReadNumber<std::int32_t>(reader, at);
    case FieldKind::Int64:
        return FieldDetail::ReadNumber<std::int64_t>(reader, at);
    case FieldKind::Double:
        return FieldDetail::ReadNumber<double>(reader, at);
    case FieldKind::Text: {
        // Zero behind the text, so equal texts are equal records byte for byte.
        std::uint16_t length = field.width;
        if (!reader.GetBytes(at, length))
            return false;
        // A slot's texts fill their width: one zero behind them.
        if (length == field.width)
            at[length] = 0;
        else
            std::memset(at + length, 0, field.width + 1u - length);
        return true;
    }
    case FieldKind::TextInPlace: {
        std::uint16_t length = field.width;
        if (!reader.GetBytes(at, length))
            return false;
        at[field.width] = 0;
        return true;
    }
    case FieldKind::TimeText: {
        char text[kRecordTimeTextWidth + 1] = {};
        std::uint16_t length = kRecordTimeTextWidth;
        if (!reader.GetBytes(text, length))
            return false;
        const std::int64_t time = VRK::Util::ParseDateTime(std::string_view(text), kRecordTimePattern, false);
        std::memcpy(at, &time, sizeof time);
        return true;
    }
    }
    return false;
}

// Finds the field entry of a tag, starting where the last match ended: messages mostly come in
// the table's order, so this is one comparison per field.
inline const FieldSpec* FindField(std::span<const FieldSpec> fields, std::uint16_t tag, std::size_t& hint)
{
    // No division per step: a message's dozen fields would each pay for several.
    const std::size_t n = fields.size();
    std::size_t at = hint < n ? hint : 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (fields[at].tag == tag) {
            hint = at + 1;
            return &fields[at];
        }
        if (++at == n)
            at = 0;
    }
    return nullptr;
}

// The walker: every field of the rest of the message that the table names, into the record;
// the others are passed over by their width.
inline void ReadFields(Base::CTagValueReader& reader, std::span<const FieldSpec> fields, void* record)
{
    auto* out = static_cast<std::uint8_t*>(record);
    std::size_t hint = 0;
    while (reader.NextTag())
        if (const FieldSpec* field = FindField(fields, reader.GetTag(), hint))
            ReadField(reader, *field, out);
}

// The walker of a message's first group: the fields the table names, into the record, up to
// the group's end marker. False when the message ended before the marker.
inline bool ReadGroupFields(Base::CTagValueReader& reader, std::span<const FieldSpec> fields, void* record)
{
    auto* out = static_cast<std::uint8_t*>(record);
    std::size_t hint = 0;
    while (reader.NextTag()) {
        if (reader.GetTag() == Tag::GroupEnd)
            return true;
        if (const FieldSpec* field = FindField(fields, reader.GetTag(), hint))
            ReadField(reader, *field, out);
    }
    return false;
}

}  // namespace VRK::KORV
