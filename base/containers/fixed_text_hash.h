#pragma once
// Hashing of fixed-width, zero-terminated text fields eight bytes at a time. The hot keys
// (a quote's contract, a trade's position) are made of such fields; hashing a word at a time
// keeps the drain and the trade path from a long chain of per-byte multiplications. Bytes
// behind a terminator never count, so fields that compare equal hash alike.

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace VRK::Base {

inline std::uint64_t HashWord(std::uint64_t seed, std::uint64_t word)
{
    seed = (seed ^ word) * 0x9e3779b97f4a7c15ull;
    return seed ^ (seed >> 32);
}

// The field's bytes up to its terminator (or its end), then the text's length.
template <std::size_t N>
std::uint64_t HashFixedText(std::uint64_t seed, const char (&field)[N])
{
    constexpr std::uint64_t kLow = 0x0101010101010101ull;
    constexpr std::uint64_t kHigh = 0x8080808080808080ull;
    for (std::size_t at = 0; at < N; at += 8) {
        std::uint64_t word = 0;
        const std::size_t take = N - at < 8 ? N - at : 8;
        std::memcpy(&word, field + at, take);
        if (take < 8)
            word |= ~std::uint64_t{0} << (8 * take);  // past the field: no terminator there
        // The lowest set bit marks the first zero byte (bits above it may be false marks).
        const std::uint64_t zero = (word - kLow) & ~word & kHigh;
        if (zero != 0) {
            const unsigned bytes = static_cast<unsigned>(__builtin_ctzll(zero)) / 8;
            word = bytes == 0 ? 0 : word & (~std::uint64_t{0} >> (64 - 8 * bytes));
            return HashWord(HashWord(seed, word), at + bytes);
        }
        if (take < 8)
            word &= ~(~std::uint64_t{0} << (8 * take));
        seed = HashWord(seed, word);
    }
    return HashWord(seed, N);
}

// Whether two fields hold the same text: the bytes up to each one's terminator (or its end),
// a word at a time, as comparing the texts would say, without measuring either first. The
// hot tables compare a key this way on every look-up.
template <std::size_t N>
bool FixedTextEqual(const char (&a)[N], const char (&b)[N])
{
    constexpr std::uint64_t kLow = 0x0101010101010101ull;
    constexpr std::uint64_t kHigh = 0x8080808080808080ull;
    std::size_t at = 0;
    for (; at + 8 <= N; at += 8) {
        std::uint64_t left;
        std::uint64_t right;
        std::memcpy(&left, a + at, 8);
        std::memcpy(&right, b + at, 8);
        const std::uint64_t zero = (left - kLow) & ~left & kHigh;
        if (zero == 0) {
            if (left != right)
                return false;
            continue;
        }
        // The bytes up to and including a's terminator must agree: b's text then ends there too.
        const std::uint64_t first = zero & (~zero + 1);
        return ((left ^ right) & (first | (first - 1))) == 0;
    }
    // No terminator in a's first whole words: the rest byte by byte.
    for (; at < N; ++at) {
        if (a[at] != b[at])
            return false;
        if (a[at] == 0)
            return true;
    }
    return true;
}

}  // namespace VRK::Base
