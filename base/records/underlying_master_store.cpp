/*
 * Describes the underlying record to the general sequenced store and adds typed access on top. The
 * field tables tie message tags to places in the record, and kUnderlyingRules hands them over
 * together with the slot size and the checks to apply. FindByKey and CopyAll then turn the store's
 * untyped records into UnderlyingRecord.
 */
#include "base/records/underlying_master_store.h"

#include <cstddef>
#include <cstring>

#include "base/tags.h"

namespace VRK::KORV {

namespace {

using R = UnderlyingRecord;

constexpr FieldSpec Text(std::uint16_t tag, std::size_t offset, std::uint16_t width)
{
    return {tag, FieldKind::Text, static_cast<std::uint16_t>(offset), width};
}

// Leg 2's symbol, for example, lies two whole keys plus the symbol's own offset behind the start
// of legs.
constexpr std::size_t LegField(int leg, std::size_t field)
{
    return offsetof(R, legs) + leg * sizeof(UnderlyingKey) + field;
}

// Leg n: exchange, symbol, instrument type, series, from tag 55400 + 4n.
#define KORVU_LEG(n)                                                                                      \
    Text(Tag::LegExchange + 4 * (n), LegField(n, offsetof(UnderlyingKey, exchange)), 48),                 \
        Text(Tag::LegSymbol + 4 * (n), LegField(n, offsetof(UnderlyingKey, symbol)), 32),                 \
        Text(Tag::LegInstrumentType + 4 * (n), LegField(n, offsetof(UnderlyingKey, instrumentType)), 16), \
        Text(Tag::LegSeries + 4 * (n), LegField(n, offsetof(UnderlyingKey, series)), 32)

constexpr FieldSpec kGroup1[] = {
    {Tag::MasterRecordNumber, FieldKind::Int32, offsetof(R, recordNumber), 0},
    {Tag::Sequence, FieldKind::Int32, offsetof(R, sequence), 0},
    {Tag::Deleted, FieldKind::Byte, offsetof(R, deleted), 0},
    Text(Tag::Exchange, offsetof(R, exchange), 48),
    Text(Tag::SecurityType, offsetof(R, instrumentType), 16),
    Text(Tag::Symbol, offsetof(R, symbol), 32),
    Text(Tag::ExpiryDate, offsetof(R, series), 32),
};
constexpr FieldSpec kGroup2[] = {
    {Tag::DateTime, FieldKind::Int64, offsetof(R, stamp), 0},
    KORVU_LEG(0),
    KORVU_LEG(1),
    KORVU_LEG(2),
};
// The legs of kGroup2 without its time stamp, for restFields.
constexpr FieldSpec kLegs[] = {KORVU_LEG(0), KORVU_LEG(1), KORVU_LEG(2)};
#undef KORVU_LEG
// Picked by position: entries 3 to 6 of kGroup1. A field inserted before them would silently
// change the key.
constexpr FieldSpec kKey[] = {kGroup1[3], kGroup1[4], kGroup1[5], kGroup1[6]};

constexpr std::int32_t kSlotSize = 642;
// Stops the build when a change to either group alters the slot size, which would no longer fit
// files already written.
static_assert(SlotSizeOf(kGroup1, kGroup2) == kSlotSize);
// FindByKey copies a whole UnderlyingKey over the record from exchange on, so both must lay out
// these texts alike.
static_assert(offsetof(R, instrumentType) - offsetof(R, exchange) == offsetof(UnderlyingKey, instrumentType));
constexpr std::int64_t kMaxFileAge = 2'592'000;  // 30 days

}  // namespace

const StoreRules kUnderlyingRules{
    .className = "VRK::KORV::CVRKUnderLineMasterImpl",
    .code = kUnderlyingCode,
    .recordSize = sizeof(R),
    .deletedOffset = offsetof(R, deleted),
    .exchangeOffset = -1,
    .group1 = kGroup1,
    .group2 = kGroup2,
    .group1StopTag = 0,
    .keyTexts = kKey,
    .restFields = kLegs,
    .headerTextA = offsetof(R, exchange),
    .headerTextB = offsetof(R, instrumentType),
    .headerNeedsEmptyRecordNumber = true,
    .headerStampTag = Tag::DateTime,
    .headerStampRule = HeaderStamp::Load,
    .stampFieldOffset = offsetof(R, stamp),
    .slotSize = kSlotSize,
    .checkAllowedExchanges = false,
    .splitExchangeList = false,
    .checkServerStamp = true,
    .maxAgeSeconds = kMaxFileAge,
    .newStampIsNow = false,
    .withdrawnSequenceIndexed = true,
    .logOpenFailure = false,
    .openFailureText = nullptr,
    .openFailureLine = 0,
    .backupLogFormat = nullptr,
};

UnderlyingRecord* CVRKUnderLineMasterImpl::FindByKey(const UnderlyingKey& key)
{
    UnderlyingRecord probe{};
    // Deliberately runs past exchange and fills the key texts behind it too; the rest of the probe
    // stays zero.
    std::memcpy(probe.exchange, &key, sizeof key);
    return static_cast<UnderlyingRecord*>(FindByProbe(&probe));
}

std::vector<UnderlyingRecord> CVRKUnderLineMasterImpl::CopyAll()
{
    std::vector<UnderlyingRecord> copy;
    // The class name is needed because this method hides the base one. The cast holds since
    // recordSize is sizeof(R).
    CSequencedStore::CopyAll(
        [&copy](const void* record) { copy.push_back(*static_cast<const UnderlyingRecord*>(record)); });
    return copy;
}

bool CVRKUnderLineMaster::OpenFile(const std::int64_t& serverStamp)
{
    return InitializeFile(StoreFolder("UnderLineMaster"), "UnderLineMaster", std::string(), serverStamp);
}

}  // namespace VRK::KORV
