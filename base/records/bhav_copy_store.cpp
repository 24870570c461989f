/*
 * Keeps daily price records in one store per exchange and day and answers queries across those
 * stores. The field tables tie each message tag to a place in BhavCopyRecord, and the rules object
 * hands them to the shared store base, which decodes records and handles the file. A store is made
 * by AddDayStore and then opened with OpenFile; lookups go from exchange to day to record. The
 * map's lock is held while a record is looked up inside a store, so code that holds a store's lock
 * must not ask for the map's.
 */
#include "base/records/bhav_copy_store.h"

#include <cstddef>
#include <cstring>
#include <ctime>
#include <mutex>

#include "base/tags.h"

namespace VRK::KORV {

namespace {

using R = BhavCopyRecord;

// The width leaves out the closing zero: exchange is a char[49] and gets width 48.
constexpr FieldSpec Text(std::uint16_t tag, std::size_t offset, std::uint16_t width)
{
    return {tag, FieldKind::Text, static_cast<std::uint16_t>(offset), width};
}
constexpr FieldSpec Dbl(std::uint16_t tag, std::size_t offset)
{
    return {tag, FieldKind::Double, static_cast<std::uint16_t>(offset), 0};
}

constexpr FieldSpec kGroup1[] = {
    {Tag::MasterRecordNumber, FieldKind::Int32, offsetof(R, recordNumber), 0},
    {Tag::Sequence, FieldKind::Int32, offsetof(R, sequence), 0},
    {Tag::Deleted, FieldKind::Byte, offsetof(R, deleted), 0},
    Text(Tag::Exchange, offsetof(R, exchange), 48),
    {Tag::DateTime, FieldKind::Int64, offsetof(R, day), 0},
    Text(Tag::Symbol, offsetof(R, symbol), 32),
    Text(Tag::SecurityType, offsetof(R, instrumentType), 16),
    Text(Tag::ExpiryDate, offsetof(R, series), 32),
    Text(Tag::OptionType, offsetof(R, optionType), 16),
    Text(Tag::StrikeText, offsetof(R, keyText), 24),
};
constexpr FieldSpec kGroup2[] = {
    Text(Tag::SecurityID, offsetof(R, securityId), 48),
    Dbl(Tag::StrikePrice, offsetof(R, strikePrice)),
    Dbl(Tag::OpenPrice, offsetof(R, open)),
    Dbl(Tag::HighPrice, offsetof(R, high)),
    Dbl(Tag::LowPrice, offsetof(R, low)),
    Dbl(Tag::Field40118, offsetof(R, v40118)),
    Dbl(Tag::Field40124, offsetof(R, v40124)),
    Dbl(Tag::ClosePrice, offsetof(R, close)),
    Dbl(Tag::Field40125, offsetof(R, v40125)),
    Dbl(Tag::Field40126, offsetof(R, v40126)),
    Dbl(Tag::Field40127, offsetof(R, v40127)),
    {Tag::Field20153, FieldKind::Int32, offsetof(R, count20153), 0},
    Dbl(Tag::Field40128, offsetof(R, v40128)),
    Text(Tag::Field55365, offsetof(R, text55365), 22),
    {Tag::Field20161, FieldKind::Int32, offsetof(R, count20161), 0},
    Text(Tag::UnderlyingName, offsetof(R, text55320), 16),
    Dbl(Tag::Field40129, offsetof(R, v40129)),
    Dbl(Tag::Field40130, offsetof(R, v40130)),
    Text(Tag::Field55133, offsetof(R, text55133), 16),
    Dbl(Tag::Field40073, offsetof(R, v40073)),
    Dbl(Tag::Field40074, offsetof(R, v40074)),
    {Tag::Field50018, FieldKind::Int64, offsetof(R, v50018), 0},
    {Tag::Field50019, FieldKind::Int64, offsetof(R, v50019), 0},
};
// Picked from kGroup1 by position: exchange, instrumentType, symbol, series, optionType, keyText.
// Reordering or inserting rows there changes which fields form the key, so these indexes must
// follow.
constexpr FieldSpec kKey[] = {kGroup1[3], kGroup1[6], kGroup1[5], kGroup1[7], kGroup1[8], kGroup1[9]};

constexpr std::int32_t kSlotSize = 571;
// A field added to the tables or a changed width stops the build here; slots in files written
// earlier keep the old size.
static_assert(SlotSizeOf(kGroup1, kGroup2) == kSlotSize);
constexpr int kLineOpenFailure = 134;

// The day's file name part: its local date.
std::string DayText(std::int64_t day)
{
    const std::time_t t = static_cast<std::time_t>(day);
    std::tm local{};
    ::localtime_r(&t, &local);
    char text[16] = {};
    // Eight digits and the zero fit the 16 bytes. The result follows the process's time zone: at
    // +5:30, day 86400 is 05:30 on the second day of 1970 and gives 19700102.
    std::strftime(text, sizeof text, "%Y%m%d", &local);
    return text;
}

// out must hold width + 1 bytes. Shorter text is padded with zeros by strncpy, longer text is cut
// at width, and the last byte is set because strncpy writes no zero when it cuts.
void CopyCut(char* out, const std::string& text, std::size_t width)
{
    std::strncpy(out, text.c_str(), width);
    out[width] = '\0';
}

}  // namespace

// C++ wants the designators in the order StoreRules declares them. group1StopTag is the tag of
// kGroup1's last row, so a row appended there has to move it too. The stamp field is day, which
// kGroup1 fills from DateTime, while the header stamp tag is Field50018.
const StoreRules kBhavCopyRules{
    .className = "VRK::KORV::CVRKBhavCopyImpl",
    .code = kBhavCopyCode,
    .recordSize = sizeof(R),
    .deletedOffset = offsetof(R, deleted),
    .exchangeOffset = offsetof(R, exchange),
    .group1 = kGroup1,
    .group2 = kGroup2,
    .group1StopTag = Tag::StrikeText,
    .keyTexts = kKey,
    .restFields = kGroup2,
    .headerTextA = offsetof(R, symbol),
    .headerTextB = offsetof(R, symbol),
    .headerNeedsEmptyRecordNumber = false,
    .headerStampTag = Tag::Field50018,
    .headerStampRule = HeaderStamp::Always,
    .stampFieldOffset = offsetof(R, day),
    .slotSize = kSlotSize,
    .checkAllowedExchanges = true,
    .splitExchangeList = false,
    .checkServerStamp = false,
    .maxAgeSeconds = 0,
    .newStampIsNow = true,
    .stampOnceComplete = true,
    .withdrawnSequenceIndexed = false,
    .logOpenFailure = true,
    .openFailureText = "Error opening BhavCopy file: ",
    .openFailureLine = kLineOpenFailure,
    .backupLogFormat =
        "Backup BhavCopy file: Size Read #l ToTal BhavCopy #i, Decode Size #l, Local Date Time #l, Server Date Time #l",
};

// Empties the store first, so a refused name also leaves it without records. The day goes into the
// file name only; the map's key is what ties the store to its day.
bool CVRKBhavCopy::OpenFile(const std::string& exchange, const std::int64_t& day)
{
    Clear();
    // The name becomes part of a folder and a file name below, so it has to be checked before
    // either is built.
    if (!CheckPlainName(exchange))
        return false;
    const std::int64_t noServerStamp = 0;
    return InitializeFile(StoreFolder("BhavCopy/" + exchange), exchange + "_" + DayText(day), exchange, noServerStamp);
}

// Memory is emptied before the file is made anew, so when Recreate fails the old records are gone
// from memory all the same.
bool CVRKBhavCopy::RestartDay()
{
    Clear();
    return Recreate();
}

BhavCopyStoreMap::BhavCopyStoreMap(VRK::Base::FileClock clock) : m_clock(std::move(clock))
{
    // Reads the member, since the parameter has already been moved from.
    const std::int64_t now = m_clock ? m_clock() : VRK::Base::SystemClockSeconds();
    // Rounds down to midnight UTC: for now = 1700000000 the remainder is 80000, so today is
    // 1699920000 and the last of the ten days is 1699142400.
    const std::int64_t today = now - now % kSecondsPerDay;
    for (int i = 0; i < kBhavCopyDays; ++i)
        m_days.push_back(today - i * kSecondsPerDay);
}

BhavCopyStoreMap::~BhavCopyStoreMap() = default;

// Compares exactly, so day must be a midnight from m_days; one second later is not held. No lock
// is needed, because m_days changes only in the constructor.
bool BhavCopyStoreMap::IsHeldDay(std::int64_t day) const
{
    for (const std::int64_t held : m_days)
        if (held == day)
            return true;
    return false;
}

// Collects the store pointers under the lock and completes the stamps after releasing it, so other
// threads' lookups need not wait. The pointers stay good because no method of the map removes a
// store.
int BhavCopyStoreMap::CompleteDays()
{
    std::vector<CVRKBhavCopy*> stores;
    {
        std::lock_guard guard(m_lock);
        for (auto& [exchange, days] : m_stores)
            for (auto& [day, store] : days)
                stores.push_back(store.get());
    }
    int completed = 0;
    for (CVRKBhavCopy* store : stores)
        completed += store->CompleteStamp() ? 1 : 0;
    return completed;
}

CVRKBhavCopy* BhavCopyStoreMap::AddDayStore(const std::string& exchange, const std::int64_t& day)
{
    if (!IsHeldDay(day) || !IsPlainStoreName(exchange))
        return nullptr;
    std::lock_guard guard(m_lock);
    // The index operators create an empty slot for a new exchange or day. It is filled under the
    // same lock, so other threads never meet a null store in normal running.
    auto& store = m_stores[exchange][day];
    if (!store) {
        store = std::make_unique<CVRKBhavCopy>();
        // Root folder and clock are set before the store is handed out, since the caller's
        // OpenFile is what builds the path.
        store->SetRootFolder(m_root);
        if (m_clock)
            store->SetClock(m_clock);
    }
    return store.get();
}

// Uses find, not the index operator, so asking for an unknown exchange or day adds nothing to the
// map. The store still belongs to the map.
CVRKBhavCopy* BhavCopyStoreMap::FindStore(const std::string& exchange, const std::int64_t& day)
{
    std::lock_guard guard(m_lock);
    const auto byExchange = m_stores.find(exchange.substr(0, kExchangeWidth));
    if (byExchange == m_stores.end())
        return nullptr;
    const auto byDay = byExchange->second.find(day);
    return byDay == byExchange->second.end() ? nullptr : byDay->second.get();
}

// key.exchange picks the store and is also part of the key searched inside it, so it must be
// filled and end in a zero.
const BhavCopyRecord* BhavCopyStoreMap::FindRecord(const BhavCopyRecord& key, const std::int64_t& day)
{
    std::lock_guard guard(m_lock);
    const auto byExchange = m_stores.find(key.exchange);
    if (byExchange == m_stores.end())
        return nullptr;
    const auto byDay = byExchange->second.find(day);
    return byDay == byExchange->second.end() ? nullptr : byDay->second->FindByKey(key);
}

// Returns 2 when kind 3 finds the day, otherwise 0 when the list has entries and 1 when it is null
// or empty. Kind 0 answers through request.result, so its return value does not tell whether a
// record was found. The list is appended to, not cleared, so entries the caller left in it count.
std::int32_t BhavCopyStoreMap::BhavCopyReq(BhavCopyRequest& request, std::vector<std::string>* list)
{
    const std::string exchange = request.exchange.substr(0, kExchangeWidth);
    switch (request.kind) {
    case 0: {
        BhavCopyRecord key{};
        CopyCut(key.exchange, exchange, 48);
        CopyCut(key.symbol, request.symbol, 32);
        CopyCut(key.series, request.series, 32);
        CopyCut(key.instrumentType, request.instrumentType, 16);
        CopyCut(key.optionType, request.optionType, 16);
        CopyCut(key.keyText, request.keyText, 24);
        // FindRecord takes the map's lock itself, which is why this case takes none.
        request.result = FindRecord(key, request.day);
        break;
    }
    case 1:
    case 2: {
        std::lock_guard guard(m_lock);
        for (const auto& [name, days] : m_stores) {
            for (const auto& [day, store] : days) {
                // A store that was made but has no file stamp yet does not count as held.
                if (store->GetFileStamp() == 0 || !list)
                    continue;
                // Kind 2 gives the day as decimal seconds and ignores the filter; kind 1 matches
                // the filter anywhere in the name, case included. Entries come per store: an
                // exchange with three stamped days is listed three times.
                if (request.kind == 2)
                    list->push_back(std::to_string(day));
                else if (request.filter.empty() || name.find(request.filter) != std::string::npos)
                    list->push_back(name);
            }
        }
        break;
    }
    case 3: {
        std::lock_guard guard(m_lock);
        const auto byExchange = m_stores.find(exchange);
        if (byExchange != m_stores.end()) {
            const auto byDay = byExchange->second.find(request.day);
            if (byDay != byExchange->second.end() && byDay->second->GetFileStamp() != 0)
                return 2;
        }
        break;
    }
    default:
        break;
    }
    return (!list || list->empty()) ? 1 : 0;
}

}  // namespace VRK::KORV
