/*
 * Holds the symbols of each index in sorted arrays beside the records of the base store.
 * OnRecordStored and RemoveFromIndex only write a change down; ApplyChanges later sorts the
 * waiting changes and hands each index's run to MergeSymbols, which rebuilds that index's array.
 * IndexNames and Constituents apply what is waiting before they read. AddChange, ApplyChanges and
 * DropTree expect the caller to hold the store lock, as they share the tree and the change
 * buffers. The field tables and rules at the top tell the base class how a record is laid out.
 */
#include "base/records/symbol_info_store.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <mutex>

#include "base/tags.h"

namespace VRK::KORV {

namespace {

using R = SymbolInfoRecord;

// Each text length is one less than its array in SymbolInfoRecord, which leaves room for the
// closing zero byte.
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
// Exchange, index name, symbol and series, taken by position: reordering kGroup1 would change the
// key without a compile error.
constexpr FieldSpec kKey[] = {kGroup1[3], kGroup1[4], kGroup1[5], kGroup1[6]};
// The key texts followed by the whole of kGroup2; record number, sequence and the deleted mark are
// left out.
constexpr FieldSpec kRest[] = {kGroup1[3], kGroup1[4], kGroup1[5], kGroup1[6], kGroup2[0],
                               kGroup2[1], kGroup2[2], kGroup2[3], kGroup2[4]};

constexpr std::int32_t kSlotSize = 426;
// A field added, removed or resized in either group stops the build here until the slot size is
// looked at again, since it is the size of a slot in files already written.
static_assert(SlotSizeOf(kGroup1, kGroup2) == kSlotSize);
constexpr std::int64_t kMaxFileAge = 31'536'000;  // 365 days
// Live tree changes wait at least this many: a small tree would otherwise merge often.
constexpr std::size_t kChangeBatch = 4096;

}  // namespace

// The header stamp uses the same tag and the same field as token, the last entry of kGroup2, so
// headerStampTag, stampFieldOffset and that entry have to change together.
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

SymbolInfoRecord* CVRKSymbolInfo::FindByKey(const char* exchange, const char* indexName, const char* symbol,
                                            const char* series)
{
    // The probe starts zeroed and each copy stops one byte short of its array, so even a text cut
    // at its limit stays terminated. The texts are compared as given: no upper-casing happens
    // here, unlike in the tree.
    SymbolInfoRecord probe{};
    std::strncpy(probe.exchange, exchange, 48);
    std::strncpy(probe.indexName, indexName, 48);
    std::strncpy(probe.symbol, symbol, 32);
    std::strncpy(probe.series, series, 32);
    return static_cast<SymbolInfoRecord*>(FindByProbe(&probe));
}

bool CVRKSymbol::OpenFile(const std::string& exchange, const std::int64_t& stamp)
{
    Clear();
    {
        // Tree nodes and waiting changes point at records of the store, so they go together with
        // the records. The lock ends with this block; OnRecordStored takes it for itself.
        std::lock_guard guard(StoreLock());
        DropTree();
    }
    if (!CheckPlainName(exchange))
        return false;
    const bool opened = InitializeFile(StoreFolder("SymbolInfo"), exchange, exchange, stamp);
    std::lock_guard guard(StoreLock());
    // A file opened without records leaves no tree. Otherwise whatever was written down is entered
    // now, also when the open failed.
    if (opened && RecordCount() == 0)
        DropTree();
    else
        ApplyChanges();
    return opened;
}

// Walks whole entries, so a series never matches part of a longer one. With "EQ" and "BE" held,
// the text is EQ, zero, BE, zero; looking for "BE" tests position 0, then returns 3. Every entry
// ends in a zero byte, so end is always found.
std::size_t CVRKSymbol::SeriesSet::Find(std::string_view series) const
{
    for (std::size_t at = 0; at < m_texts.size();) {
        const std::size_t end = m_texts.find('\0', at);
        if (std::string_view(m_texts).substr(at, end - at) == series)
            return at;
        at = end + 1;
    }
    return std::string::npos;
}

void CVRKSymbol::SeriesSet::Add(std::string_view series)
{
    if (Find(series) != std::string::npos)
        return;
    // An empty series is stored as a lone zero byte and counts as held, which keeps its symbol in
    // the tree.
    m_texts.append(series);
    m_texts.push_back('\0');
}

bool CVRKSymbol::SeriesSet::Remove(std::string_view series)
{
    const std::size_t at = Find(series);
    if (at == std::string::npos)
        return false;
    // The extra byte is the entry's closing zero; left behind, it would read as an empty series.
    m_texts.erase(at, series.size() + 1);
    return true;
}

std::string_view CVRKSymbol::SymbolOf(const Change& change) const
{
    // The view points into m_changeText and holds only until that buffer grows or is cleared. For
    // the same reason a Change stores an offset, not a pointer.
    return std::string_view(m_changeText.data() + change.text, change.symbolLength);
}

std::string_view CVRKSymbol::SeriesOf(const Change& change) const
{
    return std::string_view(m_changeText.data() + change.text + change.symbolLength, change.seriesLength);
}

void CVRKSymbol::AddChange(const SymbolInfoRecord* record, bool remove)
{
    // Changes come grouped by index: the index of the one before is the likely one.
    const std::string_view indexName(record->indexName, strnlen(record->indexName, sizeof record->indexName));
    if (m_changeIndexes.empty() || *m_changeIndexes[m_lastChangeIndex] != indexName) {
        auto known = m_changeIndexIds.find(indexName);
        if (known == m_changeIndexIds.end()) {
            known = m_changeIndexIds.emplace(std::string(indexName), static_cast<std::uint32_t>(m_changeIndexes.size()))
                        .first;
            // The address of the map's key stays good while more names are added, because a rehash
            // of an unordered_map does not move its elements.
            m_changeIndexes.push_back(&known->first);
        }
        m_lastChangeIndex = known->second;
    }
    // The key texts as they are now: the tree keys a record by what it held when stored.
    const std::size_t symbolLength = strnlen(record->symbol, sizeof record->symbol);
    const std::size_t seriesLength = strnlen(record->series, sizeof record->series);
    const std::size_t at = m_changeText.size();
    m_changeText.resize(at + symbolLength + seriesLength);
    char* text = m_changeText.data() + at;
    std::transform(record->symbol, record->symbol + symbolLength, text,
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    // With neither text the buffer may still be unallocated: its null start is no source or
    // target for memcpy, even of no bytes.
    if (seriesLength != 0)
        std::memcpy(text + symbolLength, record->series, seriesLength);
    // Shorter symbols are filled up with zero bytes: "AB" gives 0x4142000000000000 and "ABC"
    // 0x4142430000000000, so comparing the numbers orders them as comparing the bytes would. The
    // unsigned cast keeps bytes above 127 from spreading their sign over the others.
    std::uint64_t prefix = 0;
    for (std::size_t i = 0; i < 8; ++i)
        prefix = prefix << 8 | (i < symbolLength ? static_cast<unsigned char>(text[i]) : 0u);
    // Both lengths fit in a byte, as the arrays they come from hold 33 characters.
    m_changes.push_back(Change{record, prefix, static_cast<std::uint32_t>(at), m_lastChangeIndex,
                               static_cast<std::uint8_t>(symbolLength), static_cast<std::uint8_t>(seriesLength),
                               remove});
    // A load enters its changes at its end. Live ones wait until there are as many as the
    // tree holds symbols: the one pass that merges them then costs a few moves each.
    if (!IsLoading() && m_changes.size() >= std::max(kChangeBatch, m_symbolCount))
        ApplyChanges();
}

void CVRKSymbol::ApplyChanges()
{
    if (m_changes.empty())
        return;
    // By index, then by symbol as the arrays order it (bytes unsigned, a text before its
    // extensions); a stable sort keeps each symbol's changes in the order they came. It
    // also gains from runs already in order, as a file's records and a download's often are.
    const char* text = m_changeText.data();
    std::stable_sort(m_changes.begin(), m_changes.end(), [text](const Change& a, const Change& b) {
        if (a.index != b.index)
            return a.index < b.index;
        if (a.prefix != b.prefix)
            return a.prefix < b.prefix;
        // Equal first 8 bytes: both texts are longer than 8, or both are the same text.
        if (a.symbolLength > 8 && b.symbolLength > 8) {
            // The first 8 bytes are known to be equal and are skipped. For texts of 10 and 11
            // bytes this compares 2 more, and if those agree the length below puts the shorter
            // first.
            const int c = std::memcmp(text + a.text + 8, text + b.text + 8,
                                      std::min(a.symbolLength, b.symbolLength) - std::size_t{8});
            if (c != 0)
                return c < 0;
        }
        // Also decides between "ABCDEFGH" and "ABCDEFGHI", whose prefixes are equal though only
        // one is longer than 8. Changes of the same symbol compare equal here, which leaves their
        // order to the stable sort.
        return a.symbolLength < b.symbolLength;
    });
    // Runs follow the order in which index names were first seen, not the alphabet, so each one
    // looks up its own place in m_tree.
    for (auto first = m_changes.begin(); first != m_changes.end();) {
        auto last = first;
        while (last != m_changes.end() && last->index == first->index)
            ++last;
        const std::string& name = *m_changeIndexes[first->index];
        auto index = std::lower_bound(m_tree.begin(), m_tree.end(), name,
                                      [](const IndexNode& node, const std::string& key) { return node.name < key; });
        // A run of nothing but removals for an unknown index also inserts a node; the check for an
        // empty index after the merge takes it out again.
        if (index == m_tree.end() || index->name != name)
            index = m_tree.insert(index, IndexNode{name, {}});
        // The end pointer is computed from the first element because last may be the end of the
        // vector, which must not be dereferenced.
        MergeSymbols(*index, &*first, &*first + (last - first));
        // An index goes with its last symbol.
        if (index->symbols.empty())
            m_tree.erase(index);
        first = last;
    }
    // The buffers are emptied only after the last merge, since the names and symbol views used
    // above point into them. m_changeIndexes holds addresses of keys in m_changeIndexIds, so the
    // two are cleared together.
    m_changes.clear();
    m_changeText.clear();
    m_changeIndexes.clear();
    m_changeIndexIds.clear();
    m_lastChangeIndex = 0;
}

// Merges two sorted sequences, the symbols held and the changes, into a new array in one pass. The
// changes must belong to this index and be sorted as ApplyChanges sorts them.
void CVRKSymbol::MergeSymbols(IndexNode& index, const Change* first, const Change* last)
{
    auto& held = index.symbols;
    std::size_t groups = 0;
    // Counts the distinct symbols among the changes: ABB, ABB, ACC gives 2. Testing for the first
    // change before the others keeps c[-1] inside the range.
    for (const Change* c = first; c != last; ++c)
        groups += c == first || c->prefix != c[-1].prefix || SymbolOf(*c) != SymbolOf(c[-1]);
    VRK::Base::HugePageVector<SymbolNode> merged;
    // The most the result can hold, reached when every changed symbol is new, so the array never
    // grows during the merge.
    merged.reserve(held.size() + groups);
    auto next = held.begin();
    for (const Change* group = first; group != last;) {
        const std::string_view key = SymbolOf(*group);
        const Change* end = group + 1;
        while (end != last && end->prefix == group->prefix && SymbolOf(*end) == key)
            ++end;
        // Symbols without changes are moved over as they are. This comparison treats bytes as
        // unsigned, like the sort; a different order on either side would miss held symbols and
        // enter them twice.
        while (next != held.end() && std::string_view(next->key) < key)
            merged.push_back(std::move(*next++));
        SymbolNode node;
        bool present = next != held.end() && next->key == key;
        if (present)
            node = std::move(*next++);
        // The symbol's changes in the order they came, as entering each in turn would.
        for (const Change* c = group; c != end; ++c) {
            // With "EQ" held, a removal of EQ followed by a store of BE first resets the node,
            // then names it again and leaves only BE. A removal for an absent symbol or series
            // changes nothing.
            if (!c->remove) {
                if (!present)
                    node.key.assign(key);
                present = true;
                node.record = c->record;
                node.series.Add(SeriesOf(*c));
            } else if (present && node.series.Remove(SeriesOf(*c)) && node.series.Empty()) {
                // A symbol goes with its last series.
                node = SymbolNode{};
                present = false;
            }
        }
        if (present)
            merged.push_back(std::move(node));
        group = end;
    }
    std::move(next, held.end(), std::back_inserter(merged));
    // The count spans all indexes: with 10 in total, an index going from 4 symbols to 5 gives 10 -
    // 4 + 5 = 11. Subtracting first cannot go below zero, as the old size is part of the total.
    m_symbolCount = m_symbolCount - held.size() + merged.size();
    held.swap(merged);
}

// Waiting changes are dropped as well; left in place, the next ApplyChanges would bring them back
// into the empty tree.
void CVRKSymbol::DropTree()
{
    m_tree.clear();
    m_symbolCount = 0;
    m_changes.clear();
    m_changeText.clear();
    m_changeIndexes.clear();
    m_changeIndexIds.clear();
    m_lastChangeIndex = 0;
}

void CVRKSymbol::OnRecordStored(void* stored)
{
    std::lock_guard guard(StoreLock());
    AddChange(static_cast<const SymbolInfoRecord*>(stored), false);
}

// Call this while the record still holds the index name, symbol and series it was stored under:
// AddChange reads them now, and other texts would not find the entry.
void CVRKSymbol::RemoveFromIndex(const SymbolInfoRecord* record)
{
    if (!record || !HasRecordsOf(record->exchange))
        return;
    std::lock_guard guard(StoreLock());
    AddChange(record, true);
}

std::vector<std::string> CVRKSymbol::IndexNames(const std::string& filter)
{
    std::vector<std::string> names;
    std::lock_guard guard(StoreLock());
    // Changes may still be waiting below the batch size, so a read without this step could miss
    // them.
    ApplyChanges();
    for (const IndexNode& index : m_tree)
        if (filter.empty() || index.name.find(filter) != std::string::npos)
            names.push_back(index.name);
    return names;
}

// Gives one line per symbol, with the series of the record last stored under it, such as "ACC,EQ",
// however many series the symbol has. The index name must match exactly. The filter is compared
// with upper-cased symbols, so "acc" finds nothing.
std::vector<std::string> CVRKSymbol::Constituents(const std::string& indexName, const std::string& filter)
{
    std::vector<std::string> lines;
    std::lock_guard guard(StoreLock());
    ApplyChanges();
    const auto index = std::lower_bound(m_tree.begin(), m_tree.end(), indexName,
                                        [](const IndexNode& node, const std::string& key) { return node.name < key; });
    if (index == m_tree.end() || index->name != indexName)
        return lines;
    for (const SymbolNode& symbol : index->symbols)
        if (filter.empty() || symbol.key.find(filter) != std::string::npos)
            lines.push_back(symbol.key + "," + (symbol.record ? symbol.record->series : ""));
    return lines;
}

}  // namespace VRK::KORV
