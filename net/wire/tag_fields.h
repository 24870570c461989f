#pragma once
// Field readers shared by the session handlers and the server data stores: a text into
// a fixed character field (at most its width less the terminator), a whole text, and a
// number of the tag's width. A value that runs past the end of the message leaves the
// field as it was.

#include <cstddef>
#include <cstring>
#include <string>

#include "base/wire/tag_value.h"

namespace VRK::Net {

template <std::size_t N>
bool ReadTextField(VRK::Base::CTagValueReader& reader, char (&field)[N])
{
    static_assert(N > 1);
    char value[N] = {};
    if (!reader.GetString(value, static_cast<std::uint16_t>(N - 1)))
        return false;
    value[N - 1] = 0;
    std::memcpy(field, value, N);
    return true;
}

// The same into a field that lies inside a packed record (no array type at hand).
inline bool ReadTextField(VRK::Base::CTagValueReader& reader, char* field, std::size_t size)
{
    std::string value;
    if (!reader.GetStdString(value))
        return false;
    std::memset(field, 0, size);
    std::memcpy(field, value.data(), std::min(value.size(), size - 1));
    return true;
}

inline bool ReadText(VRK::Base::CTagValueReader& reader, std::string& text) { return reader.GetStdString(text); }

// A text cut to at most n characters.
inline bool ReadText(VRK::Base::CTagValueReader& reader, std::string& text, std::size_t n)
{
    if (!reader.GetStdString(text))
        return false;
    if (text.size() > n)
        text.resize(n);
    return true;
}

template <VRK::Base::TagValueScalar T>
bool ReadValue(VRK::Base::CTagValueReader& reader, T& value)
{
    return reader.Get(value);
}

// The text of a fixed character field, up to its terminator.
template <std::size_t N>
std::string FieldText(const char (&field)[N])
{
    return std::string(field, strnlen(field, N));
}

template <std::size_t N>
void SetField(char (&field)[N], const std::string& text)
{
    std::memset(field, 0, N);
    std::memcpy(field, text.data(), std::min(text.size(), N - 1));
}

}  // namespace VRK::Net
