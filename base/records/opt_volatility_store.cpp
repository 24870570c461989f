/*
 * Keeps one volatility record per exchange and symbol, with one store and one file per exchange.
 * The tables map message tags to places in OptVolatilityRecord, and the shared store base works
 * from them through the rules object. A lookup picks the store by exchange under the map's lock,
 * then searches it with a probe record that has just the two key texts filled.
 */
#include "base/records/opt_volatility_store.h"

#include <cstddef>
#include <cstring>
#include <mutex>

#include "base/tags.h"

namespace VRK::KORV {

namespace {

using R = OptVolatilityRecord;

// i runs from 1 to 14, not from 0: Value(1) is tag 40157 and values[0], Value(14) is tag 40170 and
// values[13]. A larger i would place the field beyond the array.
constexpr FieldSpec Value(int i)
{
    return {static_cast<std::uint16_t>(Tag::Field40156.number + i), FieldKind::Double,
            static_cast<std::uint16_t>(offsetof(R, values) + (i - 1) * sizeof(double)), 0};
}

constexpr FieldSpec kGroup1[] = {
    {Tag::MasterRecordNumber, FieldKind::Int32, offsetof(R, recordNumber), 0},
    {Tag::Sequence, FieldKind::Int32, offsetof(R, sequence), 0},
    {Tag::Deleted, FieldKind::Byte, offsetof(R, deleted), 0},
    {Tag::Exchange, FieldKind::Text, offsetof(R, exchange), 48},
    {Tag::Symbol, FieldKind::Text, offsetof(R, symbol), 32},
};
constexpr FieldSpec kGroup2[] = {
    {Tag::DateTime, FieldKind::Int64, offsetof(R, time), 0},
    Value(1),
    Value(2),
    Value(3),
    Value(4),
    Value(5),
    Value(6),
    Value(7),
    Value(8),
    Value(9),
    Value(10),
    Value(11),
    Value(12),
    Value(13),
    Value(14),
};
// Rows 3 and 4 of kGroup1 are exchange and symbol; the indexes have to follow when rows are moved.
constexpr FieldSpec kKey[] = {kGroup1[3], kGroup1[4]};

constexpr std::int32_t kSlotSize = 294;
// Holds the constant and the tables together, so a changed field list cannot build with the old
// slot size.
static_assert(SlotSizeOf(kGroup1, kGroup2) == kSlotSize);
constexpr int kLineOpenFailure = 129;

}  // namespace

// Members not named here, such as stampOnceComplete, take the default StoreRules gives them. The
// header stamp tag and the stamp field are the same value here: DateTime is read into time.
const StoreRules kOptVolatilityRules{
    .className = "VRK::KORV::CVRKOptVolatilityImpl",
    .code = kOptVolatilityCode,
    .recordSize = sizeof(R),
    .deletedOffset = offsetof(R, deleted),
    .exchangeOffset = offsetof(R, exchange),
    .group1 = kGroup1,
    .group2 = kGroup2,
    .group1StopTag = Tag::Symbol,
    .keyTexts = kKey,
    .restFields = kGroup2,  // the texts are not read again
    .headerTextA = offsetof(R, exchange),
    .headerTextB = offsetof(R, symbol),
    .headerNeedsEmptyRecordNumber = true,
    .headerStampTag = Tag::DateTime,
    .headerStampRule = HeaderStamp::LoadWhileZero,
    .stampFieldOffset = offsetof(R, time),
    .slotSize = kSlotSize,
    .checkAllowedExchanges = true,
    .splitExchangeList = false,
    .checkServerStamp = false,
    .maxAgeSeconds = 0,
    .newStampIsNow = false,
    .withdrawnSequenceIndexed = false,
    .logOpenFailure = true,
    .openFailureText = "Error opening Master file: ",
    .openFailureLine = kLineOpenFailure,
    .backupLogFormat =
        "Backup OptVol file: Size Read #l ToTal OptVol #i, Decode Size #l, Local Date Time #l, Server Date Time #l",
};

// Both arguments must be non-null, zero-ended texts. The probe starts zeroed and one byte of each
// array is never written, so texts cut at 48 and 32 characters still end in a zero.
OptVolatilityRecord* CVRKOptVolatilityImpl::Find(const char* exchange, const char* symbol)
{
    OptVolatilityRecord probe{};
    std::strncpy(probe.exchange, exchange, 48);
    std::strncpy(probe.symbol, symbol, 32);
    return static_cast<OptVolatilityRecord*>(FindByProbe(&probe));
}

// The exchanges share one folder and are told apart by file name: exchange X gives XOV. The
// members exchangeName and serverStamp are not touched here.
bool CVRKOptionVolatility::OpenFile(const std::string& exchange, const std::int64_t& stamp)
{
    Clear();
    if (!CheckPlainName(exchange))
        return false;
    return InitializeFile(StoreFolder("OptVolatility"), exchange + "OV", exchange, stamp);
}

OptVolatilityRecord* OptVolatilityStoreMap::FindRecord(const char* exchange, const char* symbol)
{
    std::lock_guard guard(m_lock);
    // Cut to kExchangeWidth before the search, so an overlong name is looked up by its first
    // characters.
    const auto it = m_stores.find(std::string(exchange).substr(0, kExchangeWidth));
    return it == m_stores.end() ? nullptr : it->second->Find(exchange, symbol);
}

}  // namespace VRK::KORV
