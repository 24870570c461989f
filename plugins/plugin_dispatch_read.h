#pragma once
// Readers of one field's value as the dispatcher's codes read them: a number in whatever
// width its tag gives, a handle id, a text cut to its field. Internal to the dispatcher.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <type_traits>

#include "base/wire/tag_value.h"
#include "plugins/handle_registry.h"

namespace VRK::Plugins::DispatchRead {

using VRK::Base::CTagValueReader;

// A whole number in whatever width the tag's range gives (texts: their first bytes).
inline std::int64_t ReadInt(CTagValueReader& reader)
{
    switch (Base::TagValueWidth(reader.GetTag())) {
    case 1: {
        std::uint8_t v = 0;
        reader.Get(v);
        return v;
    }
    case 2: {
        std::int16_t v = 0;
        reader.Get(v);
        return v;
    }
    case 4: {
        std::int32_t v = 0;
        reader.Get(v);
        return v;
    }
    case 8: {
        std::int64_t v = 0;
        reader.Get(v);
        return v;
    }
    case Base::kTagValueLengthPrefixed: {
        std::uint8_t bytes[9] = {};
        std::uint16_t size = 8;
        if (!reader.GetBytes(bytes, size))
            return 0;
        if (size >= 8) {
            std::int64_t v = 0;
            std::memcpy(&v, bytes, 8);
            return v;
        }
        if (size >= 4) {
            std::int32_t v = 0;
            std::memcpy(&v, bytes, 4);
            return v;
        }
        if (size >= 2) {
            std::int16_t v = 0;
            std::memcpy(&v, bytes, 2);
            return v;
        }
        return bytes[0];
    }
    default:
        return 0;
    }
}

inline double ReadDouble(CTagValueReader& reader)
{
    double v = 0;
    if (Base::TagValueWidth(reader.GetTag()) == 8)
        reader.Get(v);
    return v;
}

inline HandleId ReadHandle(CTagValueReader& reader) { return static_cast<HandleId>(ReadInt(reader)); }

// A narrow text cut to its field's width.
inline std::string ReadText(CTagValueReader& reader, std::size_t width)
{
    std::string text;
    if (Base::TagValueWidth(reader.GetTag()) != Base::kTagValueLengthPrefixed || !reader.GetStdString(text))
        return {};
    if (text.size() > width)
        text.resize(width);
    return text;
}

// A UTF-16 text of at most `bytes` bytes, up to its terminator.
inline std::u16string ReadWide(CTagValueReader& reader, std::size_t bytes)
{
    std::unique_ptr<std::uint8_t[]> buffer;
    std::uint16_t length = 0;
    if (Base::TagValueWidth(reader.GetTag()) != Base::kTagValueLengthPrefixed || !reader.GetAlloc(buffer, length))
        return {};
    std::u16string text;
    for (std::size_t at = 0; at + 1 < std::min<std::size_t>(length, bytes); at += 2) {
        char16_t c = 0;
        std::memcpy(&c, buffer.get() + at, 2);
        if (c == 0)
            break;
        text.push_back(c);
    }
    return text;
}

}  // namespace VRK::Plugins::DispatchRead

namespace VRK::Plugins::DispatchRead {

// One field of a plug-in request: its tag and how its value lands in the request. A request
// is a table of these, read by ReadRequest; the first entry of a tag wins, and a tag the
// table does not name is passed over by its width.
template <typename Request>
struct RequestField {
    std::uint16_t tag;
    void (*read)(CTagValueReader&, Request&);
};

template <typename Request, std::size_t N>
void ReadRequest(CTagValueReader& reader, const RequestField<Request> (&fields)[N], Request& request)
{
    while (reader.NextTag()) {
        const std::uint16_t tag = reader.GetTag();
        for (const RequestField<Request>& field : fields) {
            if (field.tag == tag) {
                field.read(reader, request);
                break;
            }
        }
    }
}

namespace Detail {
template <typename M>
struct MemberOf;
template <typename R, typename V>
struct MemberOf<V R::*> {
    using Request = R;
    using Value = V;
};
template <auto Member>
using RequestOf = typename MemberOf<decltype(Member)>::Request;
template <auto Member>
using ValueOf = typename MemberOf<decltype(Member)>::Value;

// Requests are often packed records: a member reached through a member pointer has lost its
// packing, so a plain assignment would be a store the compiler takes as aligned.
template <typename V>
void Store(void* member, V value)
{
    std::memcpy(member, &value, sizeof value);
}
}  // namespace Detail

// A whole number in its tag's width (ReadInt), as the member's type.
template <auto Member>
constexpr RequestField<Detail::RequestOf<Member>> IntField(std::uint16_t tag)
{
    return {tag, [](CTagValueReader& reader, Detail::RequestOf<Member>& request) {
                Detail::Store(&(request.*Member), static_cast<Detail::ValueOf<Member>>(ReadInt(reader)));
            }};
}

// A double, read only from an 8-byte tag (ReadDouble).
template <auto Member>
constexpr RequestField<Detail::RequestOf<Member>> DoubleField(std::uint16_t tag)
{
    return {tag, [](CTagValueReader& reader, Detail::RequestOf<Member>& request) {
                Detail::Store(&(request.*Member), static_cast<Detail::ValueOf<Member>>(ReadDouble(reader)));
            }};
}

// A narrow text cut to width characters (ReadText), into a string or a character field; a
// character field is zeroed behind the text.
template <auto Member, std::size_t Width>
constexpr RequestField<Detail::RequestOf<Member>> TextField(std::uint16_t tag)
{
    return {tag, [](CTagValueReader& reader, Detail::RequestOf<Member>& request) {
                if constexpr (std::is_array_v<Detail::ValueOf<Member>>) {
                    auto& field = request.*Member;
                    const std::string text = ReadText(reader, Width);
                    std::memset(field, 0, sizeof field);
                    std::memcpy(field, text.data(), std::min(text.size(), sizeof field - 1));
                } else {
                    request.*Member = ReadText(reader, Width);
                }
            }};
}

// A whole number (ReadInt) that also marks its arrival in a flag of the request.
template <auto Member, auto Present>
constexpr RequestField<Detail::RequestOf<Member>> PresentIntField(std::uint16_t tag)
{
    static_assert(std::is_same_v<Detail::RequestOf<Member>, Detail::RequestOf<Present>>);
    return {tag, [](CTagValueReader& reader, Detail::RequestOf<Member>& request) {
                Detail::Store(&(request.*Member), static_cast<Detail::ValueOf<Member>>(ReadInt(reader)));
                Detail::Store(&(request.*Present), Detail::ValueOf<Present>{true});
            }};
}

// A UTF-16 text of at most Bytes bytes, up to its terminator (ReadWide).
template <auto Member, std::size_t Bytes>
constexpr RequestField<Detail::RequestOf<Member>> WideField(std::uint16_t tag)
{
    return {tag, [](CTagValueReader& reader, Detail::RequestOf<Member>& request) {
                request.*Member = ReadWide(reader, Bytes);
            }};
}

// A narrow text the request reads as its own field and does not keep.
template <typename Request, std::size_t Width>
constexpr RequestField<Request> IgnoredTextField(std::uint16_t tag)
{
    return {tag, [](CTagValueReader& reader, Request&) { ReadText(reader, Width); }};
}

}  // namespace VRK::Plugins::DispatchRead
