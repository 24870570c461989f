/*
 * Keeps an exchange's index membership records and answers which symbols an index holds. Tables
 * describing the record's layout are bundled into the rule set handed to the base class, and
 * CVRKSymbol adds a three-level tree over the stored records. OpenFile empties store and tree
 * before loading, OnRecordStored adds a record to the tree and RemoveFromIndex takes one out. The
 * tree points to the store's records instead of copying them, and each access to it takes the
 * store's lock.
 */
#include "base/symbol_info_store.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <mutex>

#include "base/tags.h"

namespace VRK::KORV {

namespace {

using R = SymbolInfoRecord;

// The last column is the longest text, one less than the array's size, which leaves room for the
// terminator. The series travels under the ExpiryDate tag. kKey and kRest pick rows by position,
// so a row inserted in the middle would shift them.
constexpr FieldSpec kGroup1[] = {
    {Tag::MasterRecordNumber, FieldKind::Int32, offsetof(R, recordNumber), 0},
    {Tag::Sequence, FieldKind::Int32, offsetof(R, sequence), 0},
    {Tag::Deleted, FieldKind::Byte, offsetof(R, deleted), 0},
    {Tag::Exchange, FieldKind::Text, offsetof(R, exchange), 48},
    {Tag::IndexName, FieldKind::Text, offsetof(R, indexName), 48},
    {Tag::Symbol, FieldKind::Text, offsetof(R, symbol), 32},
    {Tag::ExpiryDate, FieldKind::Text, offsetof(R, series), 32},
};
constexpr FieldSpec kGroup2[] = {
    {Tag::Field55361, FieldKind::Text, offsetof(R, text55361), 48},
    {Tag::Field55363, FieldKind::Text, offsetof(R, text55363), 64},
    {Tag::Field55364, FieldKind::Text, offsetof(R, text55364), 48},
    {Tag::UnderlyingName, FieldKind::Text, offsetof(R, text55320), 16},
    {Tag::ExpiryTime, FieldKind::Int64, offsetof(R, token), 0},
};
constexpr FieldSpec kKey[] = {kGroup1[3], kGroup1[4], kGroup1[5], kGroup1[6]};
constexpr FieldSpec kRest[] = {kGroup1[3], kGroup1[4], kGroup1[5], kGroup1[6], kGroup2[0],
                               kGroup2[1], kGroup2[2], kGroup2[3], kGroup2[4]};

constexpr std::int32_t kSlotSize = 426;
// A change of fields or widths that alters the slot size stops the build here.
static_assert(SlotSizeOf(kGroup1, kGroup2) == kSlotSize);
constexpr std::int64_t kMaxFileAge = 31'536'000;  // 365 days

std::string Upper(const char* text)
{
    std::string out(text);
    // The unsigned char parameter matters: toupper is undefined for most negative values, which a
    // plain char can hold.
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return out;
}

}  // namespace

const StoreRules kSymbolInfoRules{
    .className = "VRK::KORV::CVRKSymbolInfo",
    .code = kSymbolInfoCode,
    .recordSize = sizeof(R),
    .deletedOffset = offsetof(R, deleted),
    .exchangeOffset = offsetof(R, exchange),
    .group1 = kGroup1,
    .group2 = kGroup2,
    .group1StopTag = Tag::ExpiryDate,
    .keyTexts = kKey,
    .restFields = kRest,
    .headerTextA = offsetof(R, exchange),
    .headerTextB = offsetof(R, symbol),
    .headerNeedsEmptyRecordNumber = true,
    .headerStampTag = Tag::ExpiryTime,
    .headerStampRule = HeaderStamp::LoadWhileZero,
    .stampFieldOffset = offsetof(R, token),
    .slotSize = kSlotSize,
    .checkAllowedExchanges = true,
    .splitExchangeList = true,
    .checkServerStamp = true,
    .maxAgeSeconds = kMaxFileAge,
    .newStampIsNow = false,
    .withdrawnSequenceIndexed = false,
    .logOpenFailure = false,
    .openFailureText = nullptr,
    .openFailureLine = 0,
    .backupLogFormat =
        "Backup Master file: Size Read #l ToTal Master #i, Decode Size #l, Local Date Time #l, Server Date Time #l",
};

// The probe starts zeroed and each copy stops one byte short of its array, so a terminator
// remains; a 40-character symbol is looked up by its first 32 characters. The arguments must not
// be null.
SymbolInfoRecord* CVRKSymbolInfo::FindByKey(const char* exchange, const char* indexName, const char* symbol,
                                            const char* series)
{
    SymbolInfoRecord probe{};
    std::strncpy(probe.exchange, exchange, 48);
    std::strncpy(probe.indexName, indexName, 48);
    std::strncpy(probe.symbol, symbol, 32);
    std::strncpy(probe.series, series, 32);
    return static_cast<SymbolInfoRecord*>(FindByProbe(&probe));
}

// The tree is emptied along with the records its nodes point to. This happens before the name
// check, so a refused name leaves the tree empty too. The lock is released before InitializeFile
// runs, as OnRecordStored takes it for itself.
bool CVRKSymbol::OpenFile(const std::string& exchange, const std::int64_t& stamp)
{
    Clear();
    {
        std::lock_guard guard(StoreLock());
        m_tree.clear();
    }
    if (!CheckPlainName(exchange))
        return false;
    const bool opened = InitializeFile(StoreFolder("SymbolInfo"), exchange, exchange, stamp);
    if (opened && RecordCount() == 0) {
        std::lock_guard guard(StoreLock());
        m_tree.clear();
    }
    return opened;
}

namespace {
// The child of a key, made when missing; the key is copied only then.
template <class Map>
auto& ChildOf(Map& children, std::string_view key)
{
    auto it = children.find(key);
    if (it == children.end())
        it = children.emplace(std::string(key), typename Map::mapped_type{}).first;
    return it->second;
}
}  // namespace

void CVRKSymbol::OnRecordStored(void* stored)
{
    const auto* record = static_cast<const SymbolInfoRecord*>(stored);
    // The upper-cased copy has no terminator, so it is used only together with its length n.
    char symbolKey[sizeof record->symbol];
    const std::size_t n = strnlen(record->symbol, sizeof record->symbol);
    std::transform(record->symbol, record->symbol + n, symbolKey,
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    std::lock_guard guard(StoreLock());
    Node& index =
        ChildOf(m_tree, std::string_view(record->indexName, strnlen(record->indexName, sizeof record->indexName)));
    // Each level points to the record stored last beneath it. Storing ABC with series EQ and then
    // BE makes two series nodes, while the ABC node points to BE, the series Constituents shows.
    index.record = record;
    Node& symbol = ChildOf(index.children, std::string_view(symbolKey, n));
    symbol.record = record;
    Node& series =
        ChildOf(symbol.children, std::string_view(record->series, strnlen(record->series, sizeof record->series)));
    series.record = record;
}

void CVRKSymbol::RemoveFromIndex(const SymbolInfoRecord* record)
{
    if (!record || !HasRecordsOf(record->exchange))
        return;
    std::lock_guard guard(StoreLock());
    const auto index = m_tree.find(record->indexName);
    if (index == m_tree.end())
        return;
    // The tree's symbol keys are upper-cased, so "Abc" has to be looked up as "ABC".
    const auto symbol = index->second.children.find(Upper(record->symbol));
    if (symbol == index->second.children.end())
        return;
    symbol->second.children.erase(record->series);
    // Emptied parents go from the bottom up: removing the last series of an index's last symbol
    // also takes the index out of IndexNames.
    if (symbol->second.children.empty())
        index->second.children.erase(symbol);
    if (index->second.children.empty())
        m_tree.erase(index);
}

std::vector<std::string> CVRKSymbol::IndexNames(const std::string& filter)
{
    std::vector<std::string> names;
    std::lock_guard guard(StoreLock());
    for (const auto& [name, node] : m_tree)
        if (filter.empty() || name.find(filter) != std::string::npos)
            names.push_back(name);
    return names;
}

std::vector<std::string> CVRKSymbol::Constituents(const std::string& indexName, const std::string& filter)
{
    std::vector<std::string> lines;
    std::lock_guard guard(StoreLock());
    const auto index = m_tree.find(indexName);
    if (index == m_tree.end())
        return lines;
    // Gives one line per symbol, however many series it has. The filter is not upper-cased here,
    // so "ab" does not match "ABC".
    for (const auto& [symbol, node] : index->second.children)
        if (filter.empty() || symbol.find(filter) != std::string::npos)
            lines.push_back(symbol + "," + (node.record ? node.record->series : ""));
    return lines;
}

}  // namespace VRK::KORV
