#pragma once
// What a tag is to the codec: its number, and the type of the value it carries. The
// dictionary (base/tags.h, made from base/tags.txt) names every tag with its type, so a
// putter or getter given a value of another width or kind does not compile.

#include <cstdint>
#include <type_traits>

namespace VRK::Base {

// Width of a tag's value, decided by the tag's range alone. Every range ends on a
// multiple of 5,000, so the range is found by one division instead of a chain of tests.
inline constexpr int kTagValueLengthPrefixed = -1;
inline constexpr std::int8_t kTagValueWidthBy5000[15] = {
    0,  // tag 0
    1,
    1,  // 1-10000
    2,
    2,  // 10001-20000
    4,
    4,   // 20001-30000
    8,   // 30001-35000
    4,   // 35001-40000
    8,   // 40001-45000
    16,  // 45001-50000
    8,   // 50001-55000
    kTagValueLengthPrefixed,
    kTagValueLengthPrefixed,  // 55001-65000
    0,                        // 65001-65535: markers, such as the group end
};
constexpr int TagValueWidth(std::uint16_t tag) { return kTagValueWidthBy5000[(tag + 4999u) / 5000u]; }

// The value types of tags that carry no fixed-width number.
struct TagText {};   // a length-prefixed text
struct TagBytes {};  // length-prefixed bytes carried whole
struct TagMark {};   // no value: a marker such as the group end

template <typename T>
inline constexpr int kTagTypeWidth = std::is_same_v<T, TagText> || std::is_same_v<T, TagBytes>
                                         ? kTagValueLengthPrefixed
                                         : (std::is_same_v<T, TagMark> ? 0 : static_cast<int>(sizeof(T)));

// A tag of the dictionary. It reads as its number wherever a number is wanted (case labels,
// tables of tags, comparisons with the reader's tag), and carries its value type to the
// codec's typed putters and getters.
template <typename T>
struct TagOf {
    using Value = T;
    std::uint16_t number;

    // A tag whose range gives its value's width; any other width does not compile.
    consteval explicit TagOf(std::uint16_t n) : number(n)
    {
        if (TagValueWidth(n) != kTagTypeWidth<T>)
            throw "the value type's width differs from the width of the tag's range";
    }
    // A tag whose value is wider or narrower than its range says: the dictionary gives the reason.
    static consteval TagOf OffRange(std::uint16_t n) { return TagOf(n, 0); }

    constexpr operator std::uint16_t() const { return number; }

private:
    consteval TagOf(std::uint16_t n, int) : number(n) {}
};

// A value of type U may travel under a tag of type T when it has the same width and kind:
// integers, enumerations, flags and characters as integers of that width (their sign is the
// reader's business), floating point only as the same floating type, an address as the
// 8-byte integer it is sent as, and a plain 16-byte value under a 16-byte tag.
template <typename U>
inline constexpr bool kTagIntegerLike = std::is_integral_v<U> || std::is_enum_v<U>;

template <typename T, typename U>
concept TagValueOf =
    (kTagIntegerLike<T> && kTagIntegerLike<U> && sizeof(U) == sizeof(T)) ||
    (std::is_floating_point_v<T> && std::is_same_v<U, T>) ||
    (std::is_same_v<T, std::uint64_t> && std::is_pointer_v<U>) ||
    (!std::is_arithmetic_v<T> && std::is_trivially_copyable_v<T> && sizeof(T) == 16 && std::is_same_v<U, T>);

}  // namespace VRK::Base
