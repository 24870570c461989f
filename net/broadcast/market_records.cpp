#include "net/broadcast/market_records.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "base/containers/fixed_text_hash.h"

namespace VRK::Net {

int CompareContractKeys(const ContractKey& a, const ContractKey& b)
{
    // strncmp compares as unsigned characters and stops at the first terminator, so bytes
    // behind a terminator never take part, and the field width bounds it.
    if (int c = std::strncmp(a.Exchange, b.Exchange, kKeyFieldSize); c != 0) {
        return c;
    }
    return std::strncmp(a.SecurityID, b.SecurityID, kKeyFieldSize);
}

namespace {

// Base::HashFixedText of one key field, to the same value, shaped for the field's width: six
// whole words and the last byte alone. The generic loop copies each word with a length known
// only at run time, and the feed hashes every datagram's key.
std::uint64_t HashKeyField(std::uint64_t seed, const char (&field)[kKeyFieldSize])
{
    static_assert(kKeyFieldSize % 8 == 1, "whole words and one byte");
    constexpr std::size_t kWord = 8;
    constexpr std::size_t kLast = kKeyFieldSize - 1;
    constexpr std::uint64_t kLow = 0x0101010101010101ull;
    constexpr std::uint64_t kHigh = 0x8080808080808080ull;
    for (std::size_t at = 0; at < kLast; at += kWord) {
        std::uint64_t word;
        std::memcpy(&word, field + at, kWord);
        // The lowest set bit marks the first zero byte (bits above it may be false marks).
        const std::uint64_t zero = (word - kLow) & ~word & kHigh;
        if (zero != 0) {
            const unsigned bytes = static_cast<unsigned>(__builtin_ctzll(zero)) / 8;
            word = bytes == 0 ? 0 : word & (~std::uint64_t{0} >> (64 - 8 * bytes));
            return Base::HashWord(Base::HashWord(seed, word), at + bytes);
        }
        seed = Base::HashWord(seed, word);
    }
    const auto last = static_cast<unsigned char>(field[kLast]);
    if (last == 0) {
        return Base::HashWord(Base::HashWord(seed, 0), kLast);
    }
    return Base::HashWord(Base::HashWord(seed, last), kKeyFieldSize);
}

}  // namespace

std::size_t ContractKeyHash::HashLongKey(const ContractKey& key)
{
    return HashKeyField(HashKeyField(0x84222325cbf29ce4ull, key.Exchange), key.SecurityID);
}

void SetKeyField(char (&field)[kKeyFieldSize], std::string_view text)
{
    std::memset(field, 0, kKeyFieldSize);
    const std::size_t n = std::min(text.size(), kKeyTextMax);
    std::memcpy(field, text.data(), n);
    // A text with an embedded zero ends there, like any C text.
}

ContractKey MakeContractKey(std::string_view exchange, std::string_view securityId)
{
    ContractKey key;
    SetKeyField(key.Exchange, exchange);
    SetKeyField(key.SecurityID, securityId);
    return key;
}

bool IsKeyComplete(const ContractKey& key) { return key.Exchange[0] != '\0' && key.SecurityID[0] != '\0'; }

void InitPacketHeader(BroadCastPacketHeader& header, std::uint16_t length, std::uint16_t code)
{
    header.Magic[0] = kPacketMagic0;
    header.Magic[1] = kPacketMagic1;
    header.Flag = kPacketPlain;
    header.Length = length;
    header.Code = code;
}

}  // namespace VRK::Net
