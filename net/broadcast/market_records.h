#pragma once
// The fixed binary records in which live market data moves: the quote-and-depth record,
// the index, TER and event records, the UDP packet header and the contract key. They are
// plug-in ABI and wire formats: every byte offset is fixed, the records are packed and
// little-endian, and every size and offset is asserted (here, or in the plug-in interface
// for the records it defines).

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string_view>

#include "base/containers/fixed_text_hash.h"
#include "base/plugin_api/korvu_plugin_api.h"

namespace VRK::Net {

static_assert(std::endian::native == std::endian::little,
              "market-data records are little-endian on the wire and in memory");

inline constexpr std::size_t kKeyFieldSize = 49;  // 48 characters and a terminator
inline constexpr std::size_t kKeyTextMax = 48;
inline constexpr std::uint16_t kCodeQuoteRecord = 5000;
inline constexpr std::uint16_t kCodeIndexRecord = 5003;
inline constexpr std::uint8_t kPacketPlain = 0;
inline constexpr std::uint8_t kPacketLzo = 1;
inline constexpr char kPacketMagic0 = 'K';
inline constexpr char kPacketMagic1 = 'O';

// The contract key, the packet header and the quote record are the plug-in interface's own
// types: one layout, with its offsets asserted there, that the feed decodes into and the
// plug-ins read as it is.
using ContractKey = ::KorvuContractKey;  // exchange and security id, the identity of a contract everywhere
using BroadCastPacketHeader = ::KorvuBroadCastPacketHeader;
using DepthLevel = ::KorvuDepthLevel;
using BroadCastRecord = ::KorvuBroadCastRecord;

#pragma pack(push, 1)

struct IndexRecord {
    BroadCastPacketHeader Header;
    std::int32_t Reserved7;
    ContractKey Key;
    std::uint8_t Values[93];  // the server's index values, carried unread
};

// Built from broadcast code 5023; the key is at offset 0 here.
struct TerRecord {
    ContractKey Key;
    double Value40109;
    double Value40110;
};

// Built from broadcast code 5017; the full key travels beside it.
struct BroadCastEventRecord {
    std::uint8_t Zero0[8];
    double Price;                    // tag 40002
    std::int32_t Quantity;           // tag 20012
    std::uint8_t Side;               // tag 101
    char SecurityID[kKeyFieldSize];  // tag 55104
    std::uint8_t Zero70[30];
    std::uint8_t Flag5044;  // tag 5044
    std::uint8_t Zero101[3];
};

#pragma pack(pop)

static_assert(sizeof(ContractKey) == 98 && offsetof(ContractKey, SecurityID) == 49);

static_assert(sizeof(IndexRecord) == 202 && offsetof(IndexRecord, Key) == 11 && offsetof(IndexRecord, Values) == 109);
static_assert(sizeof(TerRecord) == 114 && offsetof(TerRecord, Key) == 0 && offsetof(TerRecord, Value40109) == 98 &&
              offsetof(TerRecord, Value40110) == 106);
static_assert(sizeof(BroadCastEventRecord) == 104 && offsetof(BroadCastEventRecord, Price) == 8 &&
              offsetof(BroadCastEventRecord, Quantity) == 16 && offsetof(BroadCastEventRecord, Side) == 20 &&
              offsetof(BroadCastEventRecord, SecurityID) == 21 && offsetof(BroadCastEventRecord, Zero70) == 70 &&
              offsetof(BroadCastEventRecord, Flag5044) == 100);

// ---- contract keys: compared and hashed within their field width, up to the terminator.

// The text of one key field: up to its terminator, never past its 49 bytes.
inline std::string_view KeyField(const char (&field)[kKeyFieldSize])
{
    return std::string_view(field, ::strnlen(field, kKeyFieldSize));
}

int CompareContractKeys(const ContractKey& a, const ContractKey& b);

struct ContractKeyLess {
    bool operator()(const ContractKey& a, const ContractKey& b) const { return CompareContractKeys(a, b) < 0; }
};
struct ContractKeyEqual {
    bool operator()(const ContractKey& a, const ContractKey& b) const
    {
        return Base::FixedTextEqual(a.Exchange, b.Exchange) && Base::FixedTextEqual(a.SecurityID, b.SecurityID);
    }
};
// In memory only (tables' buckets), never stored or sent. Inline: the feed hashes every
// datagram's key, and almost every key's texts both end within their first eight bytes
// ("NSEFO", "12345"), which take two words mixed; any other key goes the long way, a word
// of each text at a time. Which way a key goes depends on its texts alone, so keys that
// compare equal hash alike.
struct ContractKeyHash {
    std::size_t operator()(const ContractKey& key) const
    {
        constexpr std::uint64_t kLow = 0x0101010101010101ull;
        constexpr std::uint64_t kHigh = 0x8080808080808080ull;
        std::uint64_t exchange;
        std::uint64_t security;
        std::memcpy(&exchange, key.Exchange, sizeof exchange);
        std::memcpy(&security, key.SecurityID, sizeof security);
        // The lowest set bit marks the first zero byte (bits above it may be false marks).
        const std::uint64_t exchangeEnd = (exchange - kLow) & ~exchange & kHigh;
        const std::uint64_t securityEnd = (security - kLow) & ~security & kHigh;
        if (exchangeEnd == 0 || securityEnd == 0) [[unlikely]]
            return HashLongKey(key);
        // Each text's bytes before its terminator: a text holds no zero byte, so the word
        // also tells its length.
        exchange &= (exchangeEnd & (~exchangeEnd + 1)) - 1;
        security &= (securityEnd & (~securityEnd + 1)) - 1;
        return Base::HashWord(Base::HashWord(kShortKeySeed, exchange), security);
    }

private:
    static constexpr std::uint64_t kShortKeySeed = 0x6c62272e07bb0142ull;
    // A key either of whose texts runs past its first eight bytes.
    static std::size_t HashLongKey(const ContractKey& key);
};

// A zero-filled key holding at most 48 characters of each text.
ContractKey MakeContractKey(std::string_view exchange, std::string_view securityId);
// Copies at most 48 characters into a 49-byte key field, zero-filling the rest.
void SetKeyField(char (&field)[kKeyFieldSize], std::string_view text);
bool IsKeyComplete(const ContractKey& key);  // both texts non-empty

// ---- records

// The header the system writes into records it builds itself.
void InitPacketHeader(BroadCastPacketHeader& header, std::uint16_t length, std::uint16_t code);
// Inline: the UDP thread asks it of every datagram.
inline bool HasPacketMagic(const void* bytes, std::size_t length)
{
    const auto* p = static_cast<const char*>(bytes);
    return length >= 2 && p[0] == kPacketMagic0 && p[1] == kPacketMagic1;
}

// A tag-60001 value as a record: at most sizeof(R) bytes taken, the rest left zero.
template <class R>
void CopyRecordBytes(const void* bytes, std::size_t length, R& out)
{
    std::memset(&out, 0, sizeof(R));
    std::memcpy(&out, bytes, length < sizeof(R) ? length : sizeof(R));
}

// A zero-filled record whose key field holds the key.
template <class R>
R MakeKeyedRecord(const ContractKey& key)
{
    R record;
    std::memset(&record, 0, sizeof(R));
    record.Key = key;
    return record;
}

}  // namespace VRK::Net
