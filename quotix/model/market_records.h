/*
 * Puts named getters and setters over the host's quote record without adding storage, so one block
 * of bytes serves both the host and the watches. Each getter reads the inherited field directly
 * and each setter writes it back, so a change is seen at once by code that uses the base fields.
 * Best prices and quantities come from level 0 of the Bid and Ask arrays, and the contract key is
 * viewed as a ScriptKey in its place inside the record.
 */
#pragma once
// The quote record the host hands over, read in place: the interface header's 370-byte
// KorvuBroadCastRecord (its layout and offsets are asserted there) with the names the
// watches read it by. Every road of a quote, a watch subscription's included, brings this
// one record; the touchline is its best levels and totals.

#include <cstdint>
#include <cstring>

#include "base/plugin_api/korvu_plugin_api.h"
#include "quotix/model/script_key.h"

namespace VRK::Quotix {

// Plain data; any thread.
struct BroadCastRecord : KorvuBroadCastRecord {
    using Record = KorvuBroadCastRecord;

    // Record{} value-initialises the base, so a new record does not start with indeterminate
    // numbers.
    BroadCastRecord() : Record{} {}
    // Not explicit, so a host record converts by itself wherever a BroadCastRecord is expected;
    // each such conversion copies the whole record.
    BroadCastRecord(const Record& record) : Record(record) {}  // the host's record, taken as it is

    std::uint16_t Magic() const
    {
        // memcpy takes the two bytes in the machine's own order and needs no alignment: 0x01 then
        // 0x02 reads as 0x0201 on a little-endian machine.
        std::uint16_t value;
        std::memcpy(&value, Header.Magic, sizeof value);
        return value;
    }
    void SetMagic(std::uint16_t value) { std::memcpy(Header.Magic, &value, sizeof value); }
    std::uint8_t HeaderFlag() const { return Header.Flag; }
    void SetHeaderFlag(std::uint8_t value) { Header.Flag = value; }
    std::uint16_t RecordLength() const { return Header.Length; }
    void SetRecordLength(std::uint16_t value) { Header.Length = value; }
    std::uint16_t RecordCode() const { return Header.Code; }
    void SetRecordCode(std::uint16_t value) { Header.Code = value; }
    // Kept in the base field Reserved7, outside Header, although the name says header.
    std::int32_t HeaderValue() const { return Reserved7; }
    void SetHeaderValue(std::int32_t value) { Reserved7 = value; }
    std::uint32_t RecordTime() const { return UpdateTime; }
    void SetRecordTime(std::uint32_t value) { UpdateTime = value; }
    // Kept in Reserved113 and separate from HeaderFlag(), which reads Header.Flag; setting one
    // leaves the other alone.
    std::uint8_t Flag() const { return Reserved113; }
    void SetFlag(std::uint8_t value) { Reserved113 = value; }

    double BestBuyPrice() const { return Bid[0].Price; }
    void SetBestBuyPrice(double value) { Bid[0].Price = value; }
    // The record stores quantities signed and the cast reinterprets them: a stored -1 reads as
    // 4294967295. The setter casts back, so a value above 2147483647 survives the round trip.
    std::uint32_t BestBuyQty() const { return static_cast<std::uint32_t>(Bid[0].Qty); }
    void SetBestBuyQty(std::uint32_t value) { Bid[0].Qty = static_cast<std::int32_t>(value); }
    double BestSellPrice() const { return Ask[0].Price; }
    void SetBestSellPrice(double value) { Ask[0].Price = value; }
    std::uint32_t BestSellQty() const { return static_cast<std::uint32_t>(Ask[0].Qty); }
    void SetBestSellQty(std::uint32_t value) { Ask[0].Qty = static_cast<std::int32_t>(value); }

    // This method hides the base field of the same name, so the field has to be reached through
    // Record::. Open, High, Low and Close need the same.
    std::uint32_t Volume() const { return static_cast<std::uint32_t>(Record::Volume); }
    void SetVolume(std::uint32_t value) { Record::Volume = static_cast<std::int32_t>(value); }
    double LastPrice() const { return LTP; }
    void SetLastPrice(double value) { LTP = value; }
    std::uint32_t LastQty() const { return static_cast<std::uint32_t>(LTQty); }
    void SetLastQty(std::uint32_t value) { LTQty = static_cast<std::int32_t>(value); }
    std::uint32_t LastTradeTime() const { return TradedTime; }
    void SetLastTradeTime(std::uint32_t value) { TradedTime = value; }
    double AveragePrice() const { return ATP; }
    void SetAveragePrice(double value) { ATP = value; }
    double Open() const { return Record::Open; }
    void SetOpen(double value) { Record::Open = value; }
    double High() const { return Record::High; }
    void SetHigh(double value) { Record::High = value; }
    double Low() const { return Record::Low; }
    void SetLow(double value) { Record::Low = value; }
    double Close() const { return Record::Close; }
    void SetClose(double value) { Record::Close = value; }
    std::uint32_t OpenInterest() const { return static_cast<std::uint32_t>(OpenInt); }
    void SetOpenInterest(std::uint32_t value) { OpenInt = static_cast<std::int32_t>(value); }
    double LifeLow() const { return LTLow; }
    void SetLifeLow(double value) { LTLow = value; }
    double LifeHigh() const { return LTHigh; }
    void SetLifeHigh(double value) { LTHigh = value; }
    double TradedValueLakhs() const { return Value; }
    void SetTradedValueLakhs(double value) { Value = value; }

    // Returns a view into this record, not a copy: it changes with SetKey and must not outlive the
    // record.
    const ScriptKey& GetKey() const { return *reinterpret_cast<const ScriptKey*>(&Key); }
    // Copies the key whole, zero fill included, because ScriptKey equality compares the bytes
    // behind the texts too.
    void SetKey(const ScriptKey& key) { std::memcpy(&Key, &key, sizeof key); }
};

// A data member or virtual function added to BroadCastRecord would change its size or layout, and
// host records could no longer be read through it.
static_assert(sizeof(BroadCastRecord) == sizeof(KorvuBroadCastRecord));

}  // namespace VRK::Quotix
