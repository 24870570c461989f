#pragma once
// The quote records the host hands over, as the interface header lays them out: the
// 370-byte quote and depth record and the 226-byte touchline record. Little-endian and
// unaligned, so every field is read and written by a copy at its byte offset; bytes no
// accessor names are carried unchanged.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base/plugin_api/korvu_plugin_api.h"
#include "quotix/model/script_key.h"

namespace VRK::Quotix {

// The accessors of one field at a fixed offset: Name() and SetName(value).
#define QUOTIX_RECORD_FIELD(Type, Name, At)            \
    static constexpr std::size_t k##Name##Offset = At; \
    Type Name() const { return ReadAt<Type>(At); }     \
    void Set##Name(Type value) { WriteAt<Type>(At, value); }

template <class Record>
struct RecordBytes : Record {
    RecordBytes() : Record{} {}

    template <class T>
    T ReadAt(std::size_t offset) const
    {
        T value;
        std::memcpy(&value, reinterpret_cast<const std::uint8_t*>(this) + offset, sizeof value);
        return value;
    }
    template <class T>
    void WriteAt(std::size_t offset, T value)
    {
        std::memcpy(reinterpret_cast<std::uint8_t*>(this) + offset, &value, sizeof value);
    }
    const ScriptKey& GetKey() const { return *reinterpret_cast<const ScriptKey*>(&this->Key); }
    void SetKey(const ScriptKey& key) { std::memcpy(&this->Key, &key, sizeof key); }
};

// Plain data; any thread.
struct BroadCastRecord : RecordBytes<KorvuBroadCastRecord> {
    QUOTIX_RECORD_FIELD(std::uint16_t, Magic, 0)
    QUOTIX_RECORD_FIELD(std::uint8_t, HeaderFlag, 2)
    QUOTIX_RECORD_FIELD(std::uint16_t, RecordLength, 3)
    QUOTIX_RECORD_FIELD(std::uint16_t, RecordCode, 5)
    QUOTIX_RECORD_FIELD(std::int32_t, HeaderValue, 7)
    QUOTIX_RECORD_FIELD(std::uint32_t, RecordTime, 109)
    QUOTIX_RECORD_FIELD(std::uint8_t, Flag, 113)
    QUOTIX_RECORD_FIELD(double, BestBuyPrice, 114)
    QUOTIX_RECORD_FIELD(std::uint32_t, BestBuyQty, 122)
    QUOTIX_RECORD_FIELD(double, BestSellPrice, 194)
    QUOTIX_RECORD_FIELD(std::uint32_t, BestSellQty, 202)
    QUOTIX_RECORD_FIELD(std::uint32_t, Volume, 274)
    QUOTIX_RECORD_FIELD(double, LastPrice, 278)
    QUOTIX_RECORD_FIELD(std::uint32_t, LastQty, 286)
    QUOTIX_RECORD_FIELD(std::uint32_t, LastTradeTime, 290)
    QUOTIX_RECORD_FIELD(double, AveragePrice, 294)
    QUOTIX_RECORD_FIELD(double, Open, 310)
    QUOTIX_RECORD_FIELD(double, High, 318)
    QUOTIX_RECORD_FIELD(double, Low, 326)
    QUOTIX_RECORD_FIELD(double, Close, 334)
    QUOTIX_RECORD_FIELD(std::uint32_t, OpenInterest, 342)
    QUOTIX_RECORD_FIELD(double, LifeLow, 346)
    QUOTIX_RECORD_FIELD(double, LifeHigh, 354)
    QUOTIX_RECORD_FIELD(double, TradedValueLakhs, 362)
};

// Plain data; any thread.
struct WatchRecord : RecordBytes<KorvuWatchRecord> {
    QUOTIX_RECORD_FIELD(std::uint16_t, Magic, 0)
    QUOTIX_RECORD_FIELD(std::uint8_t, HeaderFlag, 2)
    QUOTIX_RECORD_FIELD(std::uint16_t, RecordLength, 3)
    QUOTIX_RECORD_FIELD(std::uint16_t, RecordCode, 5)
    QUOTIX_RECORD_FIELD(std::int32_t, HeaderValue, 7)
    QUOTIX_RECORD_FIELD(std::uint32_t, RecordTime, 109)
    QUOTIX_RECORD_FIELD(std::uint8_t, Flag, 113)
    QUOTIX_RECORD_FIELD(std::uint32_t, BestBuyQty, 114)
    QUOTIX_RECORD_FIELD(double, BestBuyPrice, 118)
    QUOTIX_RECORD_FIELD(std::uint32_t, BestSellQty, 126)
    QUOTIX_RECORD_FIELD(double, BestSellPrice, 130)
    QUOTIX_RECORD_FIELD(std::uint32_t, Volume, 138)
    QUOTIX_RECORD_FIELD(double, LastPrice, 142)
    QUOTIX_RECORD_FIELD(std::uint32_t, LastQty, 150)
    QUOTIX_RECORD_FIELD(std::uint32_t, LastTradeTime, 154)
    QUOTIX_RECORD_FIELD(double, AveragePrice, 158)
    QUOTIX_RECORD_FIELD(double, Open, 166)
    QUOTIX_RECORD_FIELD(double, High, 174)
    QUOTIX_RECORD_FIELD(double, Low, 182)
    QUOTIX_RECORD_FIELD(double, Close, 190)
    QUOTIX_RECORD_FIELD(std::uint32_t, OpenInterest, 198)
    QUOTIX_RECORD_FIELD(double, LifeLow, 202)
    QUOTIX_RECORD_FIELD(double, LifeHigh, 210)
    QUOTIX_RECORD_FIELD(double, TradedValueLakhs, 218)
};

#undef QUOTIX_RECORD_FIELD

static_assert(sizeof(BroadCastRecord) == 370);
static_assert(sizeof(WatchRecord) == 226);
static_assert(offsetof(KorvuBroadCastRecord, Key) == 11 && offsetof(KorvuWatchRecord, Key) == 11);
static_assert(BroadCastRecord::kTradedValueLakhsOffset + sizeof(double) == 370);
static_assert(WatchRecord::kTradedValueLakhsOffset + sizeof(double) == 226);

}  // namespace VRK::Quotix
