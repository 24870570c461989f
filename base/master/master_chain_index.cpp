#include "base/master/master_chain_index.h"

#include <algorithm>
#include <array>
#include <bit>
#include <climits>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iterator>
#include <mutex>
#include <tuple>
#include <unordered_map>

#include "base/containers/prefetch.h"
#include "base/master/master_task_pool.h"

namespace VRK::KORV {

namespace {

// A run of a sorted batch sharing one key at a level: the key, its items and the latest of
// them in the order taken (which represents the node, as indexing in turn leaves it).
struct BatchRun {
    std::string_view Key;
    uint32_t Begin;
    uint32_t End;
    uint32_t Latest;
};

using LevelRuns = std::array<std::vector<BatchRun>, kMasterLevels>;

// What sorting a step's keys works in: (key's head, position) pairs and the radix sort's
// other half.
struct SortWork {
    std::vector<std::pair<uint64_t, uint32_t>> Entries;
    std::vector<std::pair<uint64_t, uint32_t>> Spare;
};

// What finding a step's distinct keys works in: the hash table's slots, each distinct key's
// last position and their order.
struct DistinctWork {
    std::vector<uint32_t> Slots;
    std::vector<uint32_t> Lasts;
    std::vector<uint32_t> Ranked;
};

}  // namespace

struct MasterIndexes::EnterScratch {
    std::vector<std::string_view> ChainKeys;  // per record taken
    // The level texts of each distinct chain key, in key order, and each record's place
    // among them (only those of the last record of a key are set).
    std::vector<std::array<std::string_view, kMasterLevels>> Parts;
    std::vector<uint32_t> PartsAt;
    std::vector<Key48> Aliases;
    SortWork Sort;
    DistinctWork Distinct;
    std::vector<uint32_t> Order;
    std::vector<uint32_t> Members;
    std::vector<BatchRun> Runs;
    LevelRuns ChainRuns;
    std::vector<uint32_t> Places;  // MergeInPlace's
};

void MasterAliasMap::Set(const Key48& alias, std::string_view segment)
{
    std::unique_lock lock(m_Lock);
    m_Map[alias] = std::string(segment.substr(0, kMasterKeyTextWidth));
}

void MasterAliasMap::SetAll(std::span<const Key48> aliases, std::string_view segment)
{
    if (aliases.empty()) {
        return;
    }
    segment = segment.substr(0, kMasterKeyTextWidth);
    std::unique_lock lock(m_Lock);
    for (const Key48& alias : aliases) {
        // Most are set again to the segment they hold: no text made for those.
        std::string& held = m_Map[alias];
        if (held != segment) {
            held.assign(segment);
        }
    }
}

std::optional<std::string> MasterAliasMap::Find(std::string_view alias) const
{
    std::shared_lock lock(m_Lock);
    auto it = m_Map.find(Key48(alias));
    if (it == m_Map.end()) {
        return std::nullopt;
    }
    return it->second;
}

void MasterAliasMap::Clear()
{
    std::unique_lock lock(m_Lock);
    m_Map.clear();
}

namespace {

// The length of a field's text, as FieldText takes it; many fields are empty, and those
// cost no call.
template <std::size_t N>
std::size_t TextLength(const char (&field)[N])
{
    return field[0] == 0 ? 0 : ::strnlen(field, N);
}

// Copies a field's text to `to` and returns the end of the copy. The whole field goes, in a
// copy of fixed width (a few moves, where a copy of the text's own length is a call): `to`
// has room for the field, and what follows the text writes over the bytes behind it.
template <std::size_t N>
char* PutText(char* to, const char (&field)[N], std::size_t length)
{
    std::memcpy(to, field, N);
    return to + length;
}

// Room for a price key of any real price, with its closing zero.
constexpr std::size_t kPriceRoom = 64;
// Room for a chain key whose price fits kPriceRoom: each text is at most its field's width,
// and each level but the last is closed by a zero.
constexpr std::size_t kChainKeyRoom = sizeof(MasterRecord::Exchange) + sizeof(MasterRecord::SecurityType) +
                                      sizeof(MasterRecord::Symbol) + MasterIndexes::kMaxExpiryLevelKey +
                                      sizeof(MasterRecord::OptionType) + kPriceRoom + kMasterLevels;

// Writes the record's chain key into `key` (kChainKeyRoom bytes) and returns its length; 0
// for a price too wide for the room (only far beyond any real one), which the caller then
// makes on its own.
std::size_t WriteChainKey(const MasterRecord& record, char* key)
{
    char* at = PutText(key, record.Exchange, TextLength(record.Exchange));
    *at++ = '\0';
    at = PutText(at, record.SecurityType, TextLength(record.SecurityType));
    *at++ = '\0';
    char* const symbol = at;
    at = PutText(at, record.Symbol, TextLength(record.Symbol));
    // Every byte of the copied field, the text's and those behind it (written over later): a
    // loop of fixed count, which the compiler makes a few vector operations, where one to the
    // text's end goes a byte at a time.
    const auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
    constexpr std::size_t kSymbolWhole = sizeof record.Symbol / 16 * 16;
    for (std::size_t i = 0; i < kSymbolWhole; ++i) {
        symbol[i] = upper(symbol[i]);
    }
    for (std::size_t i = kSymbolWhole; i < sizeof record.Symbol; ++i) {
        symbol[i] = upper(symbol[i]);
    }
    *at++ = '\0';
    at += MasterIndexes::FormatExpiryLevelKey(record, at);
    *at++ = '\0';
    at = PutText(at, record.OptionType, TextLength(record.OptionType));
    *at++ = '\0';
    const std::size_t price = FormatPriceKey(record, at, kPriceRoom);
    if (price >= kPriceRoom) {
        return 0;
    }
    return static_cast<std::size_t>(at - key) + price;
}

// Adds bytes at the array's end: grown once and copied in one go (a range insert copies a
// byte at a time, the array's allocator not being the standard one).
void AppendBytes(VRK::Base::HugePageVector<char>& out, const char* bytes, std::size_t size)
{
    const std::size_t at = out.size();
    out.resize(at + size);
    std::memcpy(out.data() + at, bytes, size);
}

}  // namespace

std::string MasterIndexes::ExpiryLevelKey(const MasterRecord& record)
{
    char key[kMaxExpiryLevelKey];
    return std::string(key, FormatExpiryLevelKey(record, key));
}

std::size_t MasterIndexes::FormatExpiryLevelKey(const MasterRecord& record, char* out)
{
    if (record.ExpiryKey[0] != 0) {
        return static_cast<std::size_t>(PutText(out, record.ExpiryKey, TextLength(record.ExpiryKey)) - out);
    }
    // Twelve zero-padded digits make text order time order; the date text breaks ties.
    std::int64_t time;
    std::memcpy(&time, &record.ExpiryTime, sizeof time);
    const std::size_t n = FormatZeroPadded(time, 12, out);
    return static_cast<std::size_t>(PutText(out + n, record.ExpiryDate, TextLength(record.ExpiryDate)) - out);
}

void MasterIndexes::AppendChainKey(const MasterRecord& record, VRK::Base::HugePageVector<char>& out)
{
    // Made on the stack, where the room for the longest key needs no zeroing, and added in
    // one copy.
    char key[kChainKeyRoom];
    if (const std::size_t n = WriteChainKey(record, key)) {
        AppendBytes(out, key, n);
        return;
    }
    std::string levels[kMasterLevels];
    ChainKeys(record, levels);
    std::string joined;
    for (const std::string& level : levels) {
        joined += level;
        joined += '\0';
    }
    AppendBytes(out, joined.data(), joined.size() - 1);
}

void MasterIndexes::AppendGroupEntry(const MasterRecord& record, VRK::Base::HugePageVector<char>& out)
{
    const std::string_view group = FieldText(record.UnderlyingName);
    if (group.empty()) {
        return;
    }
    const std::string_view security = FieldText(record.SecurityID);
    char entry[sizeof record.UnderlyingName + sizeof record.SecurityID + 1];
    std::size_t at = 0;
    for (const std::string_view text : {group, security}) {
        std::memcpy(entry + at, text.data(), text.size());
        at += text.size();
        entry[at++] = '\0';
    }
    entry[at++] = record.UnderlyingPreferredFlag != 0 ? '1' : '0';
    out.insert(out.end(), entry, entry + at);
}

void MasterIndexes::ChainKeys(const MasterRecord& record, std::string (&keys)[kMasterLevels])
{
    keys[kLevelSegment] = FieldText(record.Exchange);
    keys[kLevelInstrumentType] = FieldText(record.SecurityType);
    keys[kLevelSymbol] = UpperAscii(FieldText(record.Symbol));
    keys[kLevelExpiry] = ExpiryLevelKey(record);
    keys[kLevelOptionType] = FieldText(record.OptionType);
    keys[kLevelStrike] = PriceKey(record);
}

void MasterIndexes::Index(const MasterRecord* record, std::string_view segmentName)
{
    std::string keys[kMasterLevels];
    ChainKeys(*record, keys);
    std::unique_lock lock(m_Lock);
    IndexPendingLocked();

    ChainNode* node = &m_Chain;
    for (const std::string& key : keys) {
        node = &node->Children[key];
        node->Representative = record;
    }

    std::string_view group = FieldText(record->UnderlyingName);
    if (!group.empty()) {
        auto [it, added] = m_Groups.try_emplace(std::string(group));
        ChainNode& groupNode = it->second;
        if (added || record->UnderlyingPreferredFlag) {
            groupNode.Representative = record;
        }
        ChainNode& segmentNode = groupNode.Children[keys[kLevelSegment]];
        segmentNode.Representative = record;
        ChainNode& securityNode = segmentNode.Children[std::string(FieldText(record->SecurityID))];
        securityNode.Representative = record;
    }

    if (record->QuoteExchange[0] != 0 &&
        Key48::FromField(record->QuoteExchange) != Key48::FromField(record->Exchange)) {
        m_Aliases.Set(Key48::FromField(record->QuoteExchange), segmentName);
    }

    m_Names[std::string(FieldText(record->ScriptID))] = record;
}

namespace {

// Removes the path of keys below node, leaf first, dropping nodes left without children.
// Returns whether node itself is left without children.
bool RemovePath(ChainNode& node, const std::string* keys, int count)
{
    if (count == 0) {
        return true;
    }
    auto it = node.Children.find(keys[0]);
    if (it == node.Children.end()) {
        return node.Children.empty();
    }
    if (RemovePath(it->second, keys + 1, count - 1)) {
        node.Children.erase(it);
    }
    return node.Children.empty();
}

}  // namespace

void MasterIndexes::Remove(const MasterRecord* record)
{
    std::string keys[kMasterLevels];
    ChainKeys(*record, keys);
    std::unique_lock lock(m_Lock);
    IndexPendingLocked();
    RemovePath(m_Chain, keys, kMasterLevels);

    auto group = m_Groups.find(std::string(FieldText(record->UnderlyingName)));
    if (group != m_Groups.end()) {
        const std::string groupKeys[] = {keys[kLevelSegment], std::string(FieldText(record->SecurityID))};
        if (RemovePath(group->second, groupKeys, 2)) {
            m_Groups.erase(group);
        }
    }
}

MasterIndexes::MasterIndexes(MasterAliasMap& aliases) : m_Aliases(aliases) {}

MasterIndexes::~MasterIndexes()
{
    {
        std::lock_guard guard(m_PendingLock);
        m_StopMerging = true;
    }
    m_MergeWanted.notify_all();
    if (m_Merger.joinable()) {
        m_Merger.join();
    }
}

void MasterIndexes::Clear()
{
    std::unique_lock lock(m_Lock);
    {
        std::lock_guard guard(m_PendingLock);
        m_Filling.Records.clear();
        m_Filling.Keys.clear();
        m_HandedOver.clear();
        m_HasPending = false;
    }
    m_Chain.Children.clear();
    m_Chain.Representative = nullptr;
    // Only once no node uses them.
    m_ChainArenas.clear();
    m_Groups.clear();
    m_Names.clear();
}

void MasterIndexes::GetEventList(std::vector<const MasterRecord*>& list) const
{
    auto lock = ReadLock();
    for (const auto& [segment, segmentNode] : m_Chain.Children) {
        for (const auto& [type, typeNode] : segmentNode.Children) {
            for (const auto& [symbol, symbolNode] : typeNode.Children) {
                for (const auto& [expiry, expiryNode] : symbolNode.Children) {
                    if (!FieldText(expiryNode.Representative->CaText).empty()) {
                        list.push_back(expiryNode.Representative);
                    }
                }
            }
        }
    }
}

const MasterRecord* MasterIndexes::FindName(std::string_view name) const
{
    auto lock = ReadLock();
    auto it = m_Names.find(name);
    return it == m_Names.end() ? nullptr : it->second;
}

bool MasterIndexes::Empty() const
{
    auto lock = ReadLock();
    return m_Chain.Children.empty() && m_Groups.empty() && m_Names.empty();
}

namespace {
void CollectLeaves(const ChainNode& node, int depth, std::vector<const MasterRecord*>& out)
{
    if (depth == kMasterLevels) {
        out.push_back(node.Representative);
        return;
    }
    for (const auto& [key, child] : node.Children) {
        CollectLeaves(child, depth + 1, out);
    }
}
}  // namespace

std::vector<const MasterRecord*> MasterIndexes::Leaves() const
{
    auto lock = ReadLock();
    std::vector<const MasterRecord*> leaves;
    CollectLeaves(m_Chain, 0, leaves);
    return leaves;
}

std::size_t MasterIndexes::GroupCount() const
{
    auto lock = ReadLock();
    return m_Groups.size();
}

std::size_t MasterIndexes::NameCount() const
{
    auto lock = ReadLock();
    return m_Names.size();
}

}  // namespace VRK::KORV

namespace VRK::KORV {

namespace {

// Keys of many records packed in one buffer; a record's key is its level texts joined by
// zero bytes, which orders exactly as the texts one after another (no text holds a zero).
struct PackedKeys {
    VRK::Base::HugePageVector<char> Bytes;
    VRK::Base::HugePageVector<uint32_t> Start;  // per record, then the end

    const void* Where(std::size_t i) const { return &Start[i]; }
    std::string_view Key(std::size_t i) const
    {
        return std::string_view(Bytes.data() + Start[i], Start[i + 1] - Start[i]);
    }
    void Add(std::string_view text) { Bytes.insert(Bytes.end(), text.begin(), text.end()); }
    void Separate() { Bytes.push_back('\0'); }
    void Close() { Start.push_back(static_cast<uint32_t>(Bytes.size())); }
};

using ChainChildName = VRK::Base::FlatTextMap<const MasterRecord*>::value_type;

// A record without a group.
constexpr uint32_t kNoGroup = UINT32_MAX;

// Record positions (SecurityID order) sorted by their keys; equal keys keep that order.
template <typename Keys>
VRK::Base::HugePageVector<uint32_t> SortedByKey(const Keys& keys, std::size_t count)
{
    VRK::Base::HugePageVector<uint32_t> order(count);
    for (std::size_t i = 0; i < count; ++i) {
        order[i] = static_cast<uint32_t>(i);
    }
    std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
        int c = keys.Key(a).compare(keys.Key(b));
        return c < 0 || (c == 0 && a < b);
    });
    return order;
}

// Keys handed in as texts of their own.
struct KeyViews {
    std::span<const std::string_view> Views;
    std::string_view Key(std::size_t i) const { return Views[i]; }
    const void* Where(std::size_t i) const { return &Views[i]; }
};

// Walks over positions in key order reach keys (and records) scattered in memory: each
// step asks for what a later step reads, the key's place first, then its text.
constexpr std::size_t kAhead = 8;

// A loaded master's chain and names are built in this many ranges side by side.
constexpr std::size_t kLoadRanges = 4;

// The level texts of a packed chain key.
void SplitKey(std::string_view key, std::string_view (&parts)[kMasterLevels])
{
    for (int level = 0; level < kMasterLevels; ++level) {
        std::size_t end = level + 1 < kMasterLevels ? key.find('\0') : key.size();
        parts[level] = key.substr(0, end);
        key.remove_prefix(std::min(key.size(), end + 1));
    }
}

// How many bytes two texts share from their start, compared a word at a time: a chain
// key is some sixty bytes, most of them the same as the key before it in key order.
std::size_t CommonPrefix(std::string_view a, std::string_view b)
{
    const std::size_t n = std::min(a.size(), b.size());
    std::size_t at = 0;
    if constexpr (std::endian::native == std::endian::little) {
        for (; at + sizeof(uint64_t) <= n; at += sizeof(uint64_t)) {
            uint64_t x;
            uint64_t y;
            std::memcpy(&x, a.data() + at, sizeof x);
            std::memcpy(&y, b.data() + at, sizeof y);
            if (x != y) {
                // The lowest differing byte is the first in memory.
                return at + static_cast<std::size_t>(std::countr_zero(x ^ y)) / CHAR_BIT;
            }
        }
    }
    while (at < n && a[at] == b[at]) {
        ++at;
    }
    return at;
}

// A chain key split at its levels, taking what it shares with the key split before it
// (the one before in key order) from that one: the levels whose texts equal the earlier
// key's, with every level above, are found by one comparison of the two keys, and only the
// texts below them are looked for.
class KeySplitter {
public:
    // Splits key; returns how many levels from the top have the same texts as the key
    // before (all of them for an equal key, none for the first). parts gets the texts of
    // the levels below those, as SplitKey gives them.
    int Next(std::string_view key, std::string_view (&parts)[kMasterLevels])
    {
        int same = 0;
        if (m_HasPrevious) {
            const std::size_t common = CommonPrefix(key, m_Previous);
            // A level's text is shared when its end is: a zero both keys hold at the same
            // place, or the end of both keys.
            const auto shared = [&](std::size_t end) {
                return end < common ||
                       (end == common && end == m_Previous.size() && (end == key.size() || key[end] == '\0'));
            };
            // Mostly only the last level differs; the ends never decrease from level to level.
            if (m_End[kMasterLevels - 2] < common) {
                same = kMasterLevels - 1;
            }
            while (same < kMasterLevels && shared(m_End[same])) {
                ++same;
            }
        }
        std::size_t start = same == 0 ? 0 : std::min(key.size(), m_End[same - 1] + 1);
        for (int level = same; level < kMasterLevels; ++level) {
            std::size_t end = key.size();
            if (level + 1 < kMasterLevels) {
                if (const void* zero = std::memchr(key.data() + start, '\0', key.size() - start)) {
                    end = static_cast<std::size_t>(static_cast<const char*>(zero) - key.data());
                }
            }
            m_End[level] = end;
            parts[level] = key.substr(start, end - start);
            start = std::min(key.size(), end + 1);
        }
        m_Previous = key;
        m_HasPrevious = true;
        return same;
    }

private:
    std::string_view m_Previous;
    bool m_HasPrevious = false;
    std::size_t m_End[kMasterLevels] = {};  // where each level's text ends in the key
};

// Builds the chain under root from the records whose positions come in key order; a
// node's representative is the last of its records in SecurityID order, as indexing them
// in that order leaves it.
template <typename Keys>
void BuildChainInto(ChainNode& root, VRK::Base::HugePageArena& arena, std::span<const MasterRecord* const> records,
                    const Keys& keys, std::span<const uint32_t> order)
{
    // One walk over the records in key order, keeping the open path. An open node's children
    // wait in a list of their level until the walk leaves the node, then move into an array
    // of exactly their number: grown one child at a time, every node's array would move
    // through ever larger blocks, and the blocks left behind are fresh memory, each page of
    // which costs a fault. Counting the children first took a second walk over the keys,
    // which lie scattered. The arrays are taken side by side from the arena, which the caller
    // keeps as long as the chain; the waiting lists are reused from node to node. The keys
    // fit in their entries (FlatKey), so builders side by side make them without the heap.
    const VRK::Base::HugePageArena::Scope inArena(arena);
    std::vector<ChainChild> waiting[kMasterLevels];  // children of the open node above each level
    uint32_t best[kMasterLevels] = {};
    KeySplitter splitter;
    // The walk leaves the open node at level: its children take their array.
    const auto close = [&waiting](int level) {
        if (level + 1 == kMasterLevels) {
            return;
        }
        std::vector<ChainChild>& children = waiting[level + 1];
        VRK::Base::FlatTextMap<ChainNode>& into = waiting[level].back().second.Children;
        into.reserve(children.size());
        const std::span<ChainChild> placed = into.Extend(children.size());
        std::move(children.begin(), children.end(), placed.begin());
        children.clear();
    };
    for (std::size_t i = 0; i < order.size(); ++i) {
        if (i + 2 * kAhead < order.size()) {
            VRK::Base::PrefetchLine(keys.Where(order[i + 2 * kAhead]));
        }
        if (i + kAhead < order.size()) {
            VRK::Base::PrefetchLine(keys.Key(order[i + kAhead]).data());
        }
        const uint32_t at = order[i];
        std::string_view parts[kMasterLevels];
        const int same = splitter.Next(keys.Key(at), parts);
        if (i > 0) {
            for (int level = kMasterLevels - 1; level >= same; --level) {
                close(level);
            }
        }
        for (int level = 0; level < kMasterLevels; ++level) {
            if (level >= same) {
                // Keys come in order, so a new child always goes last.
                waiting[level].emplace_back(std::piecewise_construct, std::forward_as_tuple(parts[level]),
                                            std::forward_as_tuple());
                best[level] = at;
            } else {
                best[level] = std::max(best[level], at);
            }
            waiting[level].back().second.Representative = records[best[level]];
        }
    }
    if (!order.empty()) {
        for (int level = kMasterLevels - 1; level >= 0; --level) {
            close(level);
        }
    }
    root.Children.reserve(root.Children.size() + waiting[0].size());
    for (ChainChild& child : waiting[0]) {
        root.Children.AppendLast(child.first, std::move(child.second));
    }
}

// Moves the children of a chain built from later keys after node's. The first of them
// may carry the key of node's last child: the two are one node, represented by whichever
// record comes later in SecurityID order, and their children join the same way.
void JoinChain(ChainNode& node, ChainNode& later)
{
    std::size_t from = 0;
    if (!later.Children.empty() && !node.Children.empty() &&
        node.Children.back().first == later.Children.begin()->first) {
        ChainNode& held = node.Children.back().second;
        ChainNode& next = later.Children.begin()->second;
        if (Key48::FromField(next.Representative->SecurityID) > Key48::FromField(held.Representative->SecurityID)) {
            held.Representative = next.Representative;
        }
        JoinChain(held, next);
        from = 1;
    }
    node.Children.AppendFrom(later.Children, from);
}

// Whether the name at order[i] is the one that stays: of equal names (in SecurityID
// order) the last, as later records replace earlier.
template <typename Keys>
bool NameStays(const Keys& keys, std::span<const uint32_t> order, std::size_t i)
{
    return i + 1 == order.size() || keys.Key(order[i + 1]) != keys.Key(order[i]);
}

// Enters the names of the records in order (positions sorted by name, equal names in
// SecurityID order) into an empty map.
template <typename Keys>
void BuildNamesInto(VRK::Base::FlatTextMap<const MasterRecord*>& map, std::span<const MasterRecord* const> records,
                    const Keys& keys, std::span<const uint32_t> order)
{
    for (std::size_t i = 0; i < order.size(); ++i) {
        if (NameStays(keys, order, i)) {
            map.AppendLast(keys.Key(order[i]), records[order[i]]);
        }
    }
}

}  // namespace

void MasterIndexes::BuildChain(std::span<const MasterRecord* const> records)
{
    PackedKeys keys;
    keys.Bytes.reserve(records.size() * 64);
    keys.Start.reserve(records.size() + 1);
    for (const MasterRecord* record : records) {
        keys.Close();
        AppendChainKey(*record, keys.Bytes);
    }
    keys.Close();
    BuildChainFrom(records, keys);
}

template <typename Keys>
void MasterIndexes::BuildChainFrom(std::span<const MasterRecord* const> records, const Keys& keys)
{
    const auto order = SortedByKey(keys, records.size());
    VRK::Base::HugePageArena& arena = m_ChainArenas.emplace_back();
    BuildChainInto(m_Chain, arena, records, keys, order);
}

namespace {

// What the group index takes of a record in a group.
struct GroupMember {
    std::string_view Segment;
    std::string_view Security;
    bool Preferred;
};

// The group texts and members read from the records themselves.
struct RecordGroups {
    std::span<const MasterRecord* const> Records;
    std::string_view Key(std::size_t i) const { return FieldText(Records[i]->UnderlyingName); }
    void Ask(std::size_t i) const { VRK::Base::PrefetchLine(Records[i]->UnderlyingName); }
    GroupMember Member(std::size_t i) const
    {
        const MasterRecord& record = *Records[i];
        return {FieldText(record.Exchange), FieldText(record.SecurityID), record.UnderlyingPreferredFlag != 0};
    }
    void AskMember(std::size_t i) const
    {
        const MasterRecord* record = Records[i];
        VRK::Base::PrefetchLine(record->Exchange);
        VRK::Base::PrefetchLine(record->SecurityID);
        VRK::Base::PrefetchLine(&record->UnderlyingPreferredFlag);
    }
};

// Group entries (AppendGroupEntry) taken beforehand by the load's workers, while the record
// was in their cache, and the chain keys, whose first level is the segment: the records,
// which lie scattered, are not read at all.
struct GroupEntries {
    std::span<const std::string_view> Entries;
    std::span<const std::string_view> ChainKeys;
    std::string_view Key(std::size_t i) const { return Entries[i].substr(0, Entries[i].find('\0')); }
    void Ask(std::size_t i) const
    {
        if (!Entries[i].empty()) {
            VRK::Base::PrefetchLine(Entries[i].data());
        }
    }
    GroupMember Member(std::size_t i) const
    {
        std::string_view entry = Entries[i];
        entry.remove_prefix(std::min(entry.size(), entry.find('\0') + 1));
        const std::string_view security = entry.substr(0, entry.find('\0'));
        const std::string_view key = ChainKeys[i];
        return {key.substr(0, key.find('\0')), security, !entry.empty() && entry.back() != '0'};
    }
    void AskMember(std::size_t i) const
    {
        VRK::Base::PrefetchLine(Entries[i].data());
        VRK::Base::PrefetchLine(ChainKeys[i].data());
    }
};

}  // namespace

void MasterIndexes::BuildGroups(std::span<const MasterRecord* const> records)
{
    BuildGroupsFrom(records, RecordGroups{records});
}

template <typename Groups>
void MasterIndexes::BuildGroupsFrom(std::span<const MasterRecord* const> records, const Groups& groupTexts)
{
    // Many contracts share a group (the options of one underlying): the distinct groups are
    // sorted, and the members binned under them in the order they come, which is the order a
    // sort of every member by group then position gives, without comparing texts per member.
    // The records lie scattered and each read stalls, so they are read in ranges side by
    // side: each range numbers the groups it meets, and the numbers are put together after.
    constexpr std::size_t kRanges = 4;
    const auto range = [&records](std::size_t r) { return records.size() * r / kRanges; };
    struct RangeGroups {
        std::unordered_map<std::string_view, uint32_t> Ids;
        std::vector<std::string_view> Texts;  // by the range's number
        std::vector<uint32_t> Members;        // by the range's number
        std::vector<uint32_t> At;             // where the range's next member of the group goes
    };
    std::array<RangeGroups, kRanges> ranges;
    std::vector<uint32_t> groupOf(records.size());  // the range's number, or kNoGroup
    {
        MasterTaskGroup reading;
        for (std::size_t r = 0; r < kRanges; ++r) {
            reading.Run([&, r] {
                RangeGroups& own = ranges[r];
                const std::size_t end = range(r + 1);
                for (std::size_t i = range(r); i < end; ++i) {
                    if (i + kAhead < end) {
                        groupTexts.Ask(i + kAhead);
                    }
                    const std::string_view group = groupTexts.Key(i);
                    if (group.empty()) {
                        groupOf[i] = kNoGroup;
                        continue;
                    }
                    const auto [it, added] = own.Ids.try_emplace(group, static_cast<uint32_t>(own.Texts.size()));
                    if (added) {
                        own.Texts.push_back(group);
                        own.Members.push_back(0);
                    }
                    groupOf[i] = it->second;
                    ++own.Members[it->second];
                }
            });
        }
        reading.Wait();
    }
    std::vector<std::string_view> groups;
    for (const RangeGroups& own : ranges) {
        groups.insert(groups.end(), own.Texts.begin(), own.Texts.end());
    }
    std::sort(groups.begin(), groups.end());
    groups.erase(std::unique(groups.begin(), groups.end()), groups.end());
    // first[g]: where group g's members start in the order; a range's members of a group
    // follow those of the ranges before it.
    std::vector<uint32_t> first(groups.size() + 1);
    std::vector<uint32_t> next(groups.size());
    for (RangeGroups& own : ranges) {
        own.At.resize(own.Texts.size());
        for (std::size_t l = 0; l < own.Texts.size(); ++l) {
            const auto g = static_cast<std::size_t>(std::lower_bound(groups.begin(), groups.end(), own.Texts[l]) -
                                                    groups.begin());
            own.At[l] = next[g];  // for now, the members of the ranges before
            next[g] += own.Members[l];
        }
    }
    for (std::size_t g = 0; g < groups.size(); ++g) {
        first[g + 1] = first[g] + next[g];
    }
    for (RangeGroups& own : ranges) {
        for (std::size_t l = 0; l < own.Texts.size(); ++l) {
            const auto g = static_cast<std::size_t>(std::lower_bound(groups.begin(), groups.end(), own.Texts[l]) -
                                                    groups.begin());
            own.At[l] += first[g];
        }
    }
    std::vector<uint32_t> order(first.back());
    {
        MasterTaskGroup binning;
        for (std::size_t r = 0; r < kRanges; ++r) {
            binning.Run([&, r] {
                RangeGroups& own = ranges[r];
                for (std::size_t i = range(r); i < range(r + 1); ++i) {
                    if (groupOf[i] != kNoGroup) {
                        order[own.At[groupOf[i]]++] = static_cast<uint32_t>(i);
                    }
                }
            });
        }
        binning.Wait();
    }
    // The groups' nodes in text order, then their members entered side by side, each group
    // by one task: a group's first member represents it until a preferred one takes over.
    std::vector<ChainNode*> nodes(groups.size());
    for (std::size_t g = 0; g < groups.size(); ++g) {
        nodes[g] = &m_Groups.emplace_hint(m_Groups.end(), std::string(groups[g]), ChainNode{})->second;
    }
    const auto enter = [&](std::size_t fromGroup, std::size_t toGroup) {
        for (std::size_t g = fromGroup; g < toGroup; ++g) {
            ChainNode& groupNode = *nodes[g];
            for (std::size_t i = first[g]; i < first[g + 1]; ++i) {
                if (i + kAhead < first[toGroup]) {
                    groupTexts.AskMember(order[i + kAhead]);
                }
                const MasterRecord* record = records[order[i]];
                const GroupMember member = groupTexts.Member(order[i]);
                if (i == first[g] || member.Preferred) {
                    groupNode.Representative = record;
                }
                const auto [segment, added] = groupNode.Children.try_emplace(member.Segment);
                if (added) {
                    // A load's records are mostly of one segment: room for all the group's.
                    segment->second.Children.reserve(first[g + 1] - i);
                }
                ChainNode& segmentNode = segment->second;
                segmentNode.Representative = record;
                // Members come in SecurityID order, which is the text order of their keys: each
                // goes last without a search, unless it is held already.
                const bool goesLast = segmentNode.Children.empty() ||
                                      std::string_view(segmentNode.Children.back().first) < member.Security;
                ChainNode& securityNode = goesLast ? segmentNode.Children.AppendLast(member.Security, ChainNode{})
                                                   : segmentNode.Children[member.Security];
                securityNode.Representative = record;
            }
        }
    };
    MasterTaskGroup entering;
    std::size_t fromGroup = 0;
    for (std::size_t r = 1; r <= kRanges && fromGroup < groups.size(); ++r) {
        // Whole groups up to about an even share of the members.
        std::size_t toGroup = fromGroup;
        const std::size_t share = order.size() * r / kRanges;
        while (toGroup < groups.size() && (first[toGroup] < share || toGroup == fromGroup || r == kRanges)) {
            ++toGroup;
        }
        entering.Run([&enter, fromGroup, toGroup] { enter(fromGroup, toGroup); });
        fromGroup = toGroup;
    }
    entering.Wait();
}

void MasterIndexes::BuildNames(std::span<const MasterRecord* const> records)
{
    PackedKeys keys;
    keys.Bytes.reserve(records.size() * 24);
    keys.Start.reserve(records.size() + 1);
    for (const MasterRecord* record : records) {
        keys.Close();
        keys.Add(FieldText(record->ScriptID));
    }
    keys.Close();
    BuildNamesFrom(records, keys);
}

template <typename Keys>
void MasterIndexes::BuildNamesFrom(std::span<const MasterRecord* const> records, const Keys& keys)
{
    BuildNamesInto(m_Names, records, keys, SortedByKey(keys, records.size()));
}

void MasterIndexes::IndexLoaded(std::span<const MasterRecord* const> records,
                                std::span<const std::string_view> chainKeys, const LoadOrderSource& chainOrder,
                                std::span<const std::string_view> names, const LoadOrderSource& nameOrder,
                                std::span<const std::string_view> groups, const std::vector<Key48>& aliases,
                                std::string_view segmentName)
{
    std::unique_lock lock(m_Lock);
    IndexPendingLocked();
    if (!m_Chain.Children.empty() || !m_Groups.empty() || !m_Names.empty()) {
        // Into indexes that hold entries: in bulk, with the result of Index on each in turn.
        lock.unlock();
        for (const MasterRecord* record : records) {
            IndexLater(record, segmentName);
        }
        IndexPending();
        return;
    }
    for (const Key48& alias : aliases) {
        m_Aliases.Set(alias, segmentName);
    }
    // The chain and the names are built in ranges of their key order side by side; the
    // chain's ranges are joined in order, the names' fill stretches of the map.
    // The groups are built beside them.
    constexpr std::size_t kRanges = kLoadRanges;
    const auto range = [](std::size_t count, std::size_t r) { return count * r / kRanges; };
    LoadOrder byChain;
    LoadOrder byName;
    // The arenas first: the range chains' arrays are theirs, so they go after the chains.
    std::vector<VRK::Base::HugePageArena> arenas(kRanges);
    std::vector<ChainNode> chains(kRanges);
    std::size_t namesFilled[kRanges] = {};  // by each range of the name order
    const KeyViews chainViews{chainKeys};
    const KeyViews nameViews{names};
    // On the load's blocking task threads (idle ones sleep; none spin between steps).
    MasterTaskGroup beside;
    beside.Run([&] { BuildGroupsFrom(records, GroupEntries{groups, chainKeys}); });
    beside.Run([&] {
        // The map's entries are made (their memory touched, fresh in a process's first load)
        // while the order is merged: one per record, as many as there can be names; those
        // left over go after.
        MasterTaskGroup room;
        room.Run([&] { m_Names.Extend(records.size()); });
        byName = nameOrder();
        room.Wait();
        // Each range fills the entries from its own start, as if every name before it
        // stayed, in one walk over its names; the ranges after the first are then moved down
        // over the places left by names that did not stay. Most names are a contract's own,
        // so there is mostly nothing to move, where counting the staying names first took a
        // second walk over the scattered name texts.
        const std::span<ChainChildName> entries(m_Names.begin(), m_Names.end());
        {
            MasterTaskGroup filling;
            for (std::size_t r = 0; r < kRanges; ++r) {
                filling.Run([&, r] {
                    std::size_t at = range(byName.size(), r);
                    for (std::size_t i = range(byName.size(), r); i < range(byName.size(), r + 1); ++i) {
                        if (i + 2 * kAhead < byName.size()) {
                            VRK::Base::PrefetchLine(nameViews.Where(byName[i + 2 * kAhead]));
                        }
                        if (i + kAhead < byName.size()) {
                            VRK::Base::PrefetchLine(nameViews.Key(byName[i + kAhead]).data());
                        }
                        if (NameStays(nameViews, byName, i)) {
                            entries[at].first.assign(nameViews.Key(byName[i]));
                            entries[at++].second = records[byName[i]];
                        }
                    }
                    namesFilled[r] = at - range(byName.size(), r);
                });
            }
            filling.Wait();
        }
        std::size_t kept = namesFilled[0];
        for (std::size_t r = 1; r < kRanges; ++r) {
            const auto from = entries.begin() + static_cast<std::ptrdiff_t>(range(byName.size(), r));
            if (entries.begin() + static_cast<std::ptrdiff_t>(kept) != from) {
                std::move(from, from + static_cast<std::ptrdiff_t>(namesFilled[r]),
                          entries.begin() + static_cast<std::ptrdiff_t>(kept));
            }
            kept += namesFilled[r];
        }
        while (m_Names.size() > kept) {
            m_Names.erase(std::prev(m_Names.end()));
        }
    });
    byChain = chainOrder();
    {
        MasterTaskGroup building;
        for (std::size_t r = 0; r < kRanges; ++r) {
            building.Run([&, r] {
                const std::size_t from = range(byChain.size(), r);
                const std::span<const uint32_t> part =
                    std::span<const uint32_t>(byChain).subspan(from, range(byChain.size(), r + 1) - from);
                BuildChainInto(chains[r], arenas[r], records, chainViews, part);
            });
        }
        building.Wait();
    }
    for (ChainNode& chain : chains) {
        JoinChain(m_Chain, chain);
    }
    std::move(arenas.begin(), arenas.end(), std::back_inserter(m_ChainArenas));
    beside.Wait();
}

std::vector<std::size_t> MasterIndexes::LoadedBlockSizes(std::size_t records)
{
    // The names' entries, one a record before the names that do not stay go.
    std::vector<std::size_t> sizes = {records * sizeof(decltype(m_Names)::value_type)};
    // Each range's chain takes its arrays from an arena of its own, which takes a whole
    // block for the first of them.
    if (records >= kLoadRanges) {
        sizes.insert(sizes.end(), kLoadRanges, VRK::Base::HugePageArena::kBlockBytes);
    }
    return sizes;
}

void MasterIndexes::IndexAll(const std::vector<const MasterRecord*>& records, std::string_view segmentName)
{
    std::unique_lock lock(m_Lock);
    IndexPendingLocked();
    if (!m_Chain.Children.empty() || !m_Groups.empty() || !m_Names.empty()) {
        // Into indexes that hold entries: in bulk, with the result of Index on each in turn.
        lock.unlock();
        for (const MasterRecord* record : records) {
            IndexLater(record, segmentName);
        }
        IndexPending();
        return;
    }
    // Every record of the load sets its alias to the same segment name: once per alias.
    std::set<Key48> aliases;
    for (const MasterRecord* record : records) {
        if (record->QuoteExchange[0] != 0 &&
            Key48::FromField(record->QuoteExchange) != Key48::FromField(record->Exchange)) {
            aliases.insert(Key48::FromField(record->QuoteExchange));
        }
    }
    for (const Key48& alias : aliases) {
        m_Aliases.Set(alias, segmentName);
    }
    MasterTaskGroup sections;
    sections.Run([&] { BuildGroups(records); });
    sections.Run([&] { BuildNames(records); });
    BuildChain(records);
    sections.Wait();
}

}  // namespace VRK::KORV

namespace VRK::KORV {

namespace {


}  // namespace

namespace {
// The blocks a batch filled by a download's step moves onto: one for its records, one for
// its keys.
constexpr std::size_t kBatchBlocks = 2;
}  // namespace

void MasterIndexes::IndexLater(const MasterRecord* record, std::string_view segmentName)
{
    // A download's step takes thousands: whole huge pages for them, not fresh small ones.
    constexpr std::size_t kKeysPerRecord = 4 * kMasterKeyTextWidth;
    std::lock_guard guard(m_PendingLock);
    PendingBatch& batch = m_Filling;
    VRK::Base::GrowOntoHugePages(batch.Records, 1);
    VRK::Base::GrowOntoHugePages(batch.Keys, kKeysPerRecord);
    PendingRecord pending{};
    pending.Record = record;
    pending.KeyAt = static_cast<uint32_t>(batch.Keys.size());
    // A second segment name that differs from the record's own, compared as the keys made of
    // them would compare (48 bytes at most): the same name when Exchange holds its bytes and
    // ends there or is cut there, so Exchange is not measured again.
    std::size_t aliasLength = 0;
    if (record->QuoteExchange[0] != 0) {
        const std::size_t quoteLength = ::strnlen(record->QuoteExchange, kMasterKeyTextWidth);
        const bool same = std::memcmp(record->QuoteExchange, record->Exchange, quoteLength) == 0 &&
                          (quoteLength == kMasterKeyTextWidth || record->Exchange[quoteLength] == 0);
        if (!same) {
            aliasLength = quoteLength;
        }
    }
    const std::size_t groupLength = TextLength(record->UnderlyingName);
    const std::size_t securityLength = TextLength(record->SecurityID);
    const std::size_t nameLength = TextLength(record->ScriptID);
    // The chain key and the texts behind it (group, SecurityID, name and alias, whose key is
    // made when the batch enters) made on the stack and added to the keys in one growth and
    // one copy.
    char entry[kChainKeyRoom + sizeof record->UnderlyingName + sizeof record->SecurityID + sizeof record->ScriptID +
               sizeof record->QuoteExchange];
    std::size_t chainLength = WriteChainKey(*record, entry);
    char* at = entry + chainLength;
    if (chainLength == 0) {
        AppendChainKey(*record, batch.Keys);
        chainLength = batch.Keys.size() - pending.KeyAt;
    }
    at = PutText(at, record->UnderlyingName, groupLength);
    at = PutText(at, record->SecurityID, securityLength);
    at = PutText(at, record->ScriptID, nameLength);
    if (aliasLength != 0) {
        at = PutText(at, record->QuoteExchange, aliasLength);
    }
    AppendBytes(batch.Keys, entry, static_cast<std::size_t>(at - entry));
    pending.ChainLength = static_cast<uint16_t>(chainLength);
    pending.GroupLength = static_cast<uint16_t>(groupLength);
    pending.SecurityLength = static_cast<uint16_t>(securityLength);
    pending.NameLength = static_cast<uint16_t>(nameLength);
    pending.AliasLength = static_cast<uint8_t>(aliasLength);
    pending.Preferred = record->UnderlyingPreferredFlag != 0;
    // Every record of a download names the same segment: the text is set once.
    if (batch.Segment != segmentName) {
        batch.Segment.assign(segmentName);
    }
    batch.Records.push_back(pending);
    // The lock's release waits for this record's writes to reach the cache: the lines the
    // next records write are asked for now, held for writing, so that wait stays short.
    constexpr std::size_t kKeysAhead = 4 * 64;
    constexpr std::size_t kRecordsAhead = 2;
    Base::PrefetchForWrite(batch.Keys.data() + std::min(batch.Keys.size() + kKeysAhead, batch.Keys.capacity() - 1));
    Base::PrefetchForWrite(batch.Records.data() +
                     std::min(batch.Records.size() + kRecordsAhead, batch.Records.capacity() - 1));
    // Set already unless this is the batch's first record.
    if (batch.Records.size() == 1) {
        m_HasPending = true;
    }
}

void MasterIndexes::IndexPending()
{
    std::unique_lock lock(m_Lock);
    IndexPendingLocked();
    ReleaseDownloadMemoryLocked();
}

void MasterIndexes::ReleaseDownloadMemoryLocked() const
{
    // A download is done: the memory its steps kept for the next goes back (unless a
    // record has been taken since).
    m_Scratch.reset();
    std::lock_guard guard(m_PendingLock);
    m_SpareBatches.clear();
    if (m_Filling.Records.empty()) {
        m_Filling = PendingBatch{};
    }
}

void MasterIndexes::ReadyForDownload()
{
    std::lock_guard guard(m_PendingLock);
    if (m_Filling.Records.capacity() * sizeof(PendingRecord) < VRK::Base::kHugePageBytes) {
        VRK::Base::ReadyHugeBlocksAhead(VRK::Base::kHugePageBytes, kBatchBlocks);
    }
}

void MasterIndexes::HandOverLast()
{
    bool handOver = false;
    {
        std::lock_guard guard(m_PendingLock);
        handOver = !m_Filling.Records.empty() || !m_HandedOver.empty();
        m_ReleaseWhenMerged = handOver;
    }
    if (!handOver) {
        // Nothing left to enter: what the download kept goes now.
        IndexPending();
        return;
    }
    HandOverPending();
    // Wakes the thread also where this step brought nothing and only earlier batches wait.
    m_MergeWanted.notify_one();
}

void MasterIndexes::HandOverPending()
{
    {
        std::lock_guard guard(m_PendingLock);
        if (m_Filling.Records.empty()) {
            return;
        }
        m_HandedOver.push_back(std::move(m_Filling));
        m_Filling = PendingBatch{};
        if (!m_SpareBatches.empty()) {
            std::swap(m_Filling, m_SpareBatches.back());
            m_SpareBatches.pop_back();
        } else {
            // The next step fills a fresh batch: its records' and keys' huge pages are
            // readied off this thread, as the first step's were (ReadyForDownload).
            VRK::Base::ReadyHugeBlocksAhead(VRK::Base::kHugePageBytes, kBatchBlocks);
        }
        if (!m_Merger.joinable()) {
            m_Merger = std::thread([this] { MergeThread(); });
        }
    }
    m_MergeWanted.notify_one();
}

void MasterIndexes::MergeThread()
{
    std::unique_lock guard(m_PendingLock);
    for (;;) {
        m_MergeWanted.wait(guard, [this] { return m_StopMerging || !m_HandedOver.empty(); });
        if (m_StopMerging) {
            return;
        }
        guard.unlock();
        {
            // The batches handed over, in turn; the one filling stays for its own step.
            std::unique_lock lock(m_Lock);
            for (PendingBatch batch; TakePendingBatch(batch, false); batch = PendingBatch{}) {
                EnterBatchLocked(batch);
                ReturnBatch(std::move(batch));
            }
            bool release = false;
            {
                // With batches handed over meanwhile, the release waits for them too.
                std::lock_guard pending(m_PendingLock);
                if (m_ReleaseWhenMerged && m_HandedOver.empty()) {
                    m_ReleaseWhenMerged = false;
                    release = true;
                }
            }
            if (release) {
                ReleaseDownloadMemoryLocked();
            }
        }
        guard.lock();
    }
}

bool MasterIndexes::TakePendingBatch(PendingBatch& batch, bool filling) const
{
    std::lock_guard guard(m_PendingLock);
    if (!m_HandedOver.empty()) {
        batch = std::move(m_HandedOver.front());
        m_HandedOver.pop_front();
    } else if (filling && !m_Filling.Records.empty()) {
        std::swap(batch, m_Filling);
    } else {
        return false;
    }
    // Whoever holds m_Lock enters the batch before a reader can take it.
    m_HasPending = !m_HandedOver.empty() || !m_Filling.Records.empty();
    return true;
}

void MasterIndexes::ReturnBatch(PendingBatch&& batch) const
{
    // An entered batch gives its memory back for a later one to fill.
    batch.Records.clear();
    batch.Keys.clear();
    std::lock_guard guard(m_PendingLock);
    if (m_SpareBatches.empty()) {
        m_SpareBatches.push_back(std::move(batch));
    }
}

void MasterIndexes::IndexPendingLocked() const
{
    for (PendingBatch batch; TakePendingBatch(batch, true); batch = PendingBatch{}) {
        EnterBatchLocked(batch);
        ReturnBatch(std::move(batch));
    }
}

std::shared_lock<std::shared_mutex> MasterIndexes::ReadLock() const
{
    if (m_HasPending) {
        std::unique_lock lock(m_Lock);
        IndexPendingLocked();
    }
    return std::shared_lock<std::shared_mutex>(m_Lock);
}

namespace {

// The runs of items (sorted by their texts at this level) with equal text at the level.
template <typename TextOf>
void RunsOf(std::span<const uint32_t> items, TextOf textOf, std::vector<BatchRun>& runs)
{
    runs.clear();
    runs.reserve(items.size());
    for (uint32_t i = 0; i < items.size(); ++i) {
        const std::string_view key = textOf(items[i]);
        if (runs.empty() || runs.back().Key != key) {
            runs.push_back({key, i, i + 1, items[i]});
        } else {
            runs.back().End = i + 1;
            runs.back().Latest = std::max(runs.back().Latest, items[i]);
        }
    }
}

// The first entry from `from` on whose key is not below key: probes 1, 2, 4, ... entries on,
// then searches the last step, so a batch walking a large map in order reads few of its keys.
template <typename Iterator>
Iterator LowerBoundFrom(Iterator from, Iterator end, std::string_view key)
{
    const auto below = [](const auto& entry, std::string_view k) { return std::string_view(entry.first) < k; };
    std::size_t step = 1;
    for (;;) {
        if (static_cast<std::size_t>(end - from) <= step) {
            return std::lower_bound(from, end, key, below);
        }
        const Iterator probe = from + static_cast<std::ptrdiff_t>(step);
        if (!below(*probe, key)) {
            return std::lower_bound(from, probe + 1, key, below);
        }
        from = probe + 1;
        step *= 2;
    }
}

// Below this many bytes a map grows as a vector does: a huge page for a segment's few
// thousand names would hold far more memory than they use.
constexpr std::size_t kMapOntoHugePagesFrom = VRK::Base::kHugePageBytes / 4;

// The capacity for a map of `capacity` entries to grow to when it needs `needed`: doubling
// as a vector does while small, and once large straight onto whole huge pages, every entry
// of its block used. A download's name index grows by thousands per step to hundreds of
// thousands: passing through ever larger arrays of fresh small pages, each page a fault,
// cost more than entering the names.
template <typename T>
std::size_t GrownCapacity(std::size_t capacity, std::size_t needed)
{
    std::size_t wanted = std::max(needed, 2 * capacity);
    if (wanted * sizeof(T) < kMapOntoHugePagesFrom) {
        return wanted;
    }
    // At least a huge page's bytes, so the allocator takes huge pages for them.
    constexpr std::size_t kHugeEntries = (VRK::Base::kHugePageBytes + sizeof(T) - 1) / sizeof(T);
    wanted = std::max(wanted, kHugeEntries);
    const std::size_t pages = (wanted * sizeof(T) + VRK::Base::kHugePageBytes - 1) / VRK::Base::kHugePageBytes;
    return pages * VRK::Base::kHugePageBytes / sizeof(T);
}

// Enters a batch whose keys strictly increase into map, with the result of
// FlatTextMap::MergeSorted, in place: a held key gets the batch's value through assign, the
// place of each new key is noted (in places, kept by the caller from batch to batch), the
// map grows at its end and its entries move back to make room, the last first, a stretch
// between two new keys at a time. A download's steps each bring thousands of entries into
// maps of up to hundreds of thousands; a fresh merged array per step was fresh memory every
// time, each page of it a fault, and finding the places again while moving compared every
// entry moved.
template <typename V, typename Batch, typename KeyOf, typename Make, typename Assign>
void MergeInPlace(VRK::Base::FlatTextMap<V>& map, const Batch& batch, KeyOf keyOf, Make make, Assign assign,
                  std::vector<uint32_t>& places)
{
    constexpr uint32_t kHeld = UINT32_MAX;
    places.clear();
    std::size_t added = 0;
    auto held = map.begin();
    for (const auto& item : batch) {
        const std::string_view key = keyOf(item);
        held = LowerBoundFrom(held, map.end(), key);
        if (held != map.end() && held->first == key) {
            assign(held->second, item);
            places.push_back(kHeld);
        } else {
            places.push_back(static_cast<uint32_t>(held - map.begin()));
            ++added;
        }
    }
    if (added == 0) {
        return;
    }
    const auto old = static_cast<std::ptrdiff_t>(map.size());
    if (map.size() + added > map.capacity()) {
        map.reserve(GrownCapacity<typename VRK::Base::FlatTextMap<V>::value_type>(map.capacity(), map.size() + added));
    }
    map.Extend(added);
    const auto entries = map.begin();
    // Entries before `from` are still where they were; slots from `to` on are filled.
    std::ptrdiff_t from = old;
    std::ptrdiff_t to = old + static_cast<std::ptrdiff_t>(added);
    auto place = places.end();
    for (auto item = batch.end(); item != batch.begin() && to > from;) {
        --item;
        --place;
        if (*place == kHeld) {
            continue;  // its value is in already
        }
        const auto at = static_cast<std::ptrdiff_t>(*place);
        std::move_backward(entries + at, entries + from, entries + to);
        to -= from - at;
        from = at;
        --to;
        entries[to].first.assign(keyOf(*item));
        entries[to].second = make(*item);
    }
}

// Enters a batch below node at level: items (positions in the order taken) sorted by their
// chain keys, each level's children merged in one pass, so a wide node takes a batch in
// time of its size plus the batch's instead of moving its entries once per new child.
// runs holds a list per level, reused by every node of that level: the walk is depth
// first, so a level's list serves one node at a time (one of its own per node was an
// allocation per record at the leaves); places serves each node's merge in turn.
template <typename PartsOf, typename RecordOf>
void MergeChainBatch(ChainNode& node, int level, std::span<const uint32_t> items, const PartsOf& partsOf,
                     const RecordOf& recordOf, LevelRuns& levelRuns, std::vector<uint32_t>& places)
{
    std::vector<BatchRun>& runs = levelRuns[static_cast<std::size_t>(level)];
    RunsOf(
        items, [&](uint32_t at) { return partsOf(at)[level]; }, runs);
    MergeInPlace(
        node.Children, runs, [](const BatchRun& run) { return run.Key; },
        [&](const BatchRun& run) {
            return ChainNode(recordOf(run.Latest));
        },
        [&](ChainNode& held, const BatchRun& run) { held.Representative = recordOf(run.Latest); }, places);
    if (level + 1 == kMasterLevels) {
        return;
    }
    for (const BatchRun& run : runs) {
        MergeChainBatch(node.Children.find(run.Key)->second, level + 1, items.subspan(run.Begin, run.End - run.Begin),
                        partsOf, recordOf, levelRuns, places);
    }
}

// The first eight bytes of key from `from` on, as a number that orders as they do (a
// shorter key's missing bytes count as zero; equal heads leave the order to the texts).
uint64_t KeyHead(std::string_view key, std::size_t from)
{
    uint64_t head = 0;
    if (from + sizeof head <= key.size()) {
        std::memcpy(&head, key.data() + from, sizeof head);
    } else if (from < key.size()) {
        std::memcpy(&head, key.data() + from, key.size() - from);
    }
    // The first byte the most significant.
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    head = __builtin_bswap64(head);
#endif
    return head;
}

// Below this many entries a comparison sort beats the radix sort's fixed passes.
constexpr std::size_t kRadixSortFrom = 512;

// Sorts entries by their heads, equal heads kept in the order given: a pass per byte of the
// head from its least significant, counted for all bytes in one pass over the entries, and a
// byte in which every head agrees passed over.
void SortByHead(std::vector<std::pair<uint64_t, uint32_t>>& entries, std::vector<std::pair<uint64_t, uint32_t>>& sorted)
{
    constexpr std::size_t kDigits = sizeof(uint64_t);
    constexpr std::size_t kValues = 1u << CHAR_BIT;
    constexpr uint64_t kDigitMask = kValues - 1;
    std::array<std::array<uint32_t, kValues>, kDigits> counts{};
    for (const auto& entry : entries) {
        for (std::size_t digit = 0; digit < kDigits; ++digit) {
            ++counts[digit][(entry.first >> (digit * CHAR_BIT)) & kDigitMask];
        }
    }
    sorted.resize(entries.size());
    for (std::size_t digit = 0; digit < kDigits; ++digit) {
        const unsigned shift = static_cast<unsigned>(digit * CHAR_BIT);
        auto& places = counts[digit];
        if (places[(entries.front().first >> shift) & kDigitMask] == entries.size()) {
            continue;
        }
        uint32_t next = 0;
        for (uint32_t& place : places) {
            const uint32_t count = place;
            place = next;
            next += count;
        }
        for (const auto& entry : entries) {
            sorted[places[(entry.first >> shift) & kDigitMask]++] = entry;
        }
        entries.swap(sorted);
    }
}

// Positions 0..count-1 ordered by keyOf(position), equal keys in position order. The sort
// moves (head, position) pairs, the head taken past the bytes every key shares, so most
// comparisons end on a number instead of reading two scattered texts from their start.
template <typename KeyOf>
void SortPositions(std::size_t count, const KeyOf& keyOf, SortWork& work, std::vector<uint32_t>& order)
{
    auto& entries = work.Entries;
    entries.clear();
    order.clear();
    if (count == 0) {
        return;
    }
    const std::string_view first = keyOf(0);
    std::size_t shared = first.size();
    for (uint32_t i = 1; i < count && shared > 0; ++i) {
        const std::string_view key = keyOf(i);
        const std::size_t n = std::min(shared, key.size());
        shared = static_cast<std::size_t>(std::mismatch(first.begin(), first.begin() + n, key.begin()).first -
                                          first.begin());
    }
    for (uint32_t i = 0; i < count; ++i) {
        entries.emplace_back(KeyHead(keyOf(i), shared), i);
    }
    const auto less = [&](const std::pair<uint64_t, uint32_t>& a, const std::pair<uint64_t, uint32_t>& b) {
        if (a.first != b.first) {
            return a.first < b.first;
        }
        const int c = keyOf(a.second).substr(shared).compare(keyOf(b.second).substr(shared));
        return c < 0 || (c == 0 && a.second < b.second);
    };
    // A step often comes in order already: then one pass finds it so.
    if (!std::is_sorted(entries.begin(), entries.end(), less)) {
        if (entries.size() < kRadixSortFrom) {
            std::sort(entries.begin(), entries.end(), less);
        } else {
            // By heads, then each run of one head as the comparison orders it: by the rest of
            // the texts, then by position.
            SortByHead(entries, work.Spare);
            for (std::size_t begin = 0; begin < entries.size();) {
                std::size_t end = begin + 1;
                while (end < entries.size() && entries[end].first == entries[begin].first) {
                    ++end;
                }
                if (end - begin > 1) {
                    std::sort(entries.begin() + static_cast<std::ptrdiff_t>(begin),
                              entries.begin() + static_cast<std::ptrdiff_t>(end), less);
                }
                begin = end;
            }
        }
    }
    for (const auto& entry : entries) {
        order.push_back(entry.second);
    }
}

// For keys of which many may be equal (a step's records often share a chain path): the
// last position of each distinct key, in key order. The distinct keys are found by hashing
// and only they are sorted; the last position is the one a key's node takes, as entering
// the records in turn leaves it.
template <typename KeyOf>
void LastOfEachKey(std::size_t count, const KeyOf& keyOf, SortWork& sortWork, DistinctWork& work,
                   std::vector<uint32_t>& order)
{
    std::size_t slots = 1;
    while (slots < 2 * count) {
        slots *= 2;
    }
    std::vector<uint32_t>& table = work.Slots;  // a distinct key's number + 1; 0: free
    table.assign(slots, 0);
    std::vector<uint32_t>& lasts = work.Lasts;  // per distinct key, its last position so far
    lasts.clear();
    for (uint32_t i = 0; i < count; ++i) {
        const std::string_view key = keyOf(i);
        std::size_t slot = std::hash<std::string_view>{}(key) & (slots - 1);
        while (table[slot] != 0 && keyOf(lasts[table[slot] - 1]) != key) {
            slot = (slot + 1) & (slots - 1);
        }
        if (table[slot] == 0) {
            lasts.push_back(i);
            table[slot] = static_cast<uint32_t>(lasts.size());
        } else {
            lasts[table[slot] - 1] = i;
        }
    }
    std::vector<uint32_t>& ranked = work.Ranked;
    SortPositions(
        lasts.size(), [&](uint32_t k) { return keyOf(lasts[k]); }, sortWork, ranked);
    order.clear();
    for (uint32_t k : ranked) {
        order.push_back(lasts[k]);
    }
}

}  // namespace

void MasterIndexes::EnterBatchLocked(const PendingBatch& batch) const
{
    const auto& pending = batch.Records;
    if (pending.empty()) {
        return;
    }
    const auto recordOf = [&pending](uint32_t at) { return pending[at].Record; };
    const auto textsOf = [&batch](const PendingRecord& p) { return batch.Keys.data() + p.KeyAt + p.ChainLength; };
    if (!m_Scratch) {
        m_Scratch = std::make_unique<EnterScratch>();
    }
    EnterScratch& work = *m_Scratch;
    std::vector<std::string_view>& chainKeys = work.ChainKeys;
    chainKeys.clear();
    for (const PendingRecord& p : pending) {
        chainKeys.emplace_back(batch.Keys.data() + p.KeyAt, p.ChainLength);
    }

    // The chain: in key order, so records sharing a path find its nodes once; a node's
    // representative is the last record through it, as indexing them in turn leaves it.
    {
        // Records with one key go through the same nodes, the last of them leaving its
        // representatives: only that one is entered.
        LastOfEachKey(
            pending.size(), [&](uint32_t at) { return chainKeys[at]; }, work.Sort, work.Distinct, work.Order);
        // Split only the keys entered: a step's records mostly share far fewer paths.
        auto& parts = work.Parts;
        auto& partsAt = work.PartsAt;
        parts.resize(work.Order.size());
        if (partsAt.size() < pending.size()) {
            partsAt.resize(pending.size());
        }
        for (std::size_t rank = 0; rank < work.Order.size(); ++rank) {
            const uint32_t at = work.Order[rank];
            std::string_view split[kMasterLevels];
            SplitKey(chainKeys[at], split);
            std::copy(std::begin(split), std::end(split), parts[rank].begin());
            partsAt[at] = static_cast<uint32_t>(rank);
        }
        MergeChainBatch(
            m_Chain, 0, work.Order, [&](uint32_t at) -> const auto& { return parts[partsAt[at]]; }, recordOf,
            work.ChainRuns, work.Places);
    }

    // Groups: a group's representative as Index leaves it, record after record (a new group
    // takes its first record, a preferred record takes it over); below it, the segment and
    // SecurityID levels in one sorted pass each.
    std::vector<uint32_t>& members = work.Members;
    members.clear();
    for (uint32_t i = 0; i < pending.size(); ++i) {
        const PendingRecord& p = pending[i];
        if (p.GroupLength == 0) {
            continue;
        }
        auto [it, added] = m_Groups.try_emplace(std::string(textsOf(p), p.GroupLength));
        if (added || p.Preferred) {
            it->second.Representative = p.Record;
        }
        members.push_back(i);
    }
    if (!members.empty()) {
        const auto groupOf = [&](uint32_t at) {
            return std::string_view(textsOf(pending[at]), pending[at].GroupLength);
        };
        const auto segmentOf = [&](uint32_t at) { return chainKeys[at].substr(0, chainKeys[at].find('\0')); };
        const auto securityOf = [&](uint32_t at) {
            const PendingRecord& p = pending[at];
            return std::string_view(textsOf(p) + p.GroupLength, p.SecurityLength);
        };
        // Equal keys' order is left free: what each run gives its node is its latest record.
        std::sort(members.begin(), members.end(), [&](uint32_t a, uint32_t b) {
            if (int c = groupOf(a).compare(groupOf(b))) {
                return c < 0;
            }
            if (int c = segmentOf(a).compare(segmentOf(b))) {
                return c < 0;
            }
            return securityOf(a) < securityOf(b);
        });
        std::vector<BatchRun>& runs = work.Runs;
        for (std::size_t begin = 0; begin < members.size();) {
            std::size_t end = begin + 1;
            while (end < members.size() && groupOf(members[end]) == groupOf(members[begin]) &&
                   segmentOf(members[end]) == segmentOf(members[begin])) {
                ++end;
            }
            const std::span<const uint32_t> run(members.data() + begin, end - begin);
            ChainNode& segmentNode = m_Groups.find(std::string(groupOf(run[0])))->second.Children[segmentOf(run[0])];
            segmentNode.Representative = pending[*std::max_element(run.begin(), run.end())].Record;
            RunsOf(run, securityOf, runs);
            MergeInPlace(
                segmentNode.Children, runs, [](const BatchRun& r) { return r.Key; },
                [&](const BatchRun& r) {
                    return ChainNode(recordOf(r.Latest));
                },
                [&](ChainNode& held, const BatchRun& r) { held.Representative = recordOf(r.Latest); }, work.Places);
            begin = end;
        }
    }

    // Names: of equal names the last taken stays; aliases as Index sets them.
    // Aliases in the order taken, under one taking of the map's lock; a run of one alias
    // sets it once, as the batch has one segment.
    std::vector<Key48>& aliases = work.Aliases;
    aliases.clear();
    for (const PendingRecord& p : pending) {
        if (p.AliasLength != 0) {
            const Key48 alias(
                std::string_view(textsOf(p) + p.GroupLength + p.SecurityLength + p.NameLength, p.AliasLength));
            if (aliases.empty() || aliases.back() != alias) {
                aliases.push_back(alias);
            }
        }
    }
    m_Aliases.SetAll(aliases, batch.Segment);
    const auto nameOf = [&](uint32_t at) {
        const PendingRecord& p = pending[at];
        return std::string_view(textsOf(p) + p.GroupLength + p.SecurityLength, p.NameLength);
    };
    SortPositions(pending.size(), nameOf, work.Sort, work.Order);
    std::vector<BatchRun>& names = work.Runs;
    RunsOf(work.Order, nameOf, names);
    MergeInPlace(
        m_Names, names, [](const BatchRun& r) { return r.Key; }, [&](const BatchRun& r) { return recordOf(r.Latest); },
        [&](const MasterRecord*& held, const BatchRun& r) { held = recordOf(r.Latest); }, work.Places);
}

}  // namespace VRK::KORV
