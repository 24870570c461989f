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

}  // namespace VRK::Base
