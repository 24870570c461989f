#include "base/master_chain_index.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace VRK::KORV {

MasterAliasMap& MasterAliasMap::Global()
{
    static MasterAliasMap aliases;
    return aliases;
}

void MasterAliasMap::Set(const Key48& alias, std::string_view segment)
{
    std::unique_lock lock(m_Lock);
    m_Map[alias] = std::string(segment.substr(0, kMasterKeyTextWidth));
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

std::string MasterIndexes::ExpiryLevelKey(const MasterRecord& record)
{
    char key[kMaxExpiryLevelKey];
    return std::string(key, FormatExpiryLevelKey(record, key));
}

std::size_t MasterIndexes::FormatExpiryLevelKey(const MasterRecord& record, char* out)
{
    std::string_view byText = FieldText(record.ExpiryKey);
    if (!byText.empty()) {
        std::memcpy(out, byText.data(), byText.size());
        return byText.size();
    }
    // Twelve zero-padded digits make text order time order; the date text breaks ties.
    std::int64_t time;
    std::memcpy(&time, &record.ExpiryTime, sizeof time);
    std::size_t n = FormatZeroPadded(time, 12, out);
    std::string_view date = FieldText(record.ExpiryDate);
    std::memcpy(out + n, date.data(), date.size());
    return n + date.size();
}

void MasterIndexes::AppendChainKey(const MasterRecord& record, VRK::Base::HugePageVector<char>& out)
{
    const auto add = [&out](std::string_view text) { out.insert(out.end(), text.begin(), text.end()); };
    add(FieldText(record.Exchange));
    out.push_back('\0');
    add(FieldText(record.SecurityType));
    out.push_back('\0');
    for (char c : FieldText(record.Symbol)) {
        out.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
    }
    out.push_back('\0');
    char expiry[kMaxExpiryLevelKey];
    add(std::string_view(expiry, FormatExpiryLevelKey(record, expiry)));
    out.push_back('\0');
    add(FieldText(record.OptionType));
    out.push_back('\0');
    char price[64];
    std::size_t n = FormatPriceKey(record, price, sizeof price);
    add(n < sizeof price ? std::string_view(price, n) : std::string_view(PriceKey(record)));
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
        MasterAliasMap::Global().Set(Key48::FromField(record->QuoteExchange), segmentName);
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

void MasterIndexes::Clear()
{
    std::unique_lock lock(m_Lock);
    m_Pending.clear();
    m_PendingKeys.clear();
    m_HasPending = false;
    m_Chain.Children.clear();
    m_Chain.Representative = nullptr;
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
    auto it = m_Names.find(std::string(name));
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

    std::string_view Key(std::size_t i) const
    {
        return std::string_view(Bytes.data() + Start[i], Start[i + 1] - Start[i]);
    }
    void Add(std::string_view text) { Bytes.insert(Bytes.end(), text.begin(), text.end()); }
    void Separate() { Bytes.push_back('\0'); }
    void Close() { Start.push_back(static_cast<uint32_t>(Bytes.size())); }
};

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
};

// The level texts of a packed chain key.
void SplitKey(std::string_view key, std::string_view (&parts)[kMasterLevels])
{
    for (int level = 0; level < kMasterLevels; ++level) {
        std::size_t end = level + 1 < kMasterLevels ? key.find('\0') : key.size();
        parts[level] = key.substr(0, end);
        key.remove_prefix(std::min(key.size(), end + 1));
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
    BuildChainInOrder(records, keys, SortedByKey(keys, records.size()));
}

template <typename Keys>
void MasterIndexes::BuildChainInOrder(std::span<const MasterRecord* const> records, const Keys& keys,
                                      std::span<const uint32_t> order)
{
    // Walk the records in key order, keeping the open path; a node's representative is the
    // last of its records in SecurityID order, as indexing them in that order leaves it.
    ChainNode* path[kMasterLevels + 1] = {&m_Chain};
    uint32_t best[kMasterLevels + 1] = {};
    std::string_view previous[kMasterLevels];
    bool first = true;
    for (uint32_t at : order) {
        std::string_view parts[kMasterLevels];
        SplitKey(keys.Key(at), parts);
        int same = 0;
        while (!first && same < kMasterLevels && parts[same] == previous[same]) {
            ++same;
        }
        for (int level = 0; level < kMasterLevels; ++level) {
            ChainNode*& node = path[level + 1];
            if (level >= same) {
                // Keys come in order, so a new child always goes last.
                ChainNode& parent = *path[level];
                node = &parent.Children.emplace_hint(parent.Children.end(), std::string(parts[level]), ChainNode{})
                            ->second;
                best[level + 1] = at;
            } else {
                best[level + 1] = std::max(best[level + 1], at);
            }
            node->Representative = records[best[level + 1]];
        }
        std::copy(std::begin(parts), std::end(parts), std::begin(previous));
        first = false;
    }
}

void MasterIndexes::BuildGroups(std::span<const MasterRecord* const> records)
{
    PackedKeys keys;
    std::vector<const MasterRecord*> members;
    for (const MasterRecord* record : records) {
        std::string_view group = FieldText(record->UnderlyingName);
        if (!group.empty()) {
            keys.Close();
            keys.Add(group);
            members.push_back(record);
        }
    }
    keys.Close();
    ChainNode* groupNode = nullptr;
    std::string_view groupKey;
    for (uint32_t at : SortedByKey(keys, members.size())) {
        const MasterRecord* record = members[at];
        if (!groupNode || keys.Key(at) != groupKey) {
            groupKey = keys.Key(at);
            groupNode = &m_Groups.emplace_hint(m_Groups.end(), std::string(groupKey), ChainNode{})->second;
            groupNode->Representative = record;
        } else if (record->UnderlyingPreferredFlag) {
            groupNode->Representative = record;
        }
        ChainNode& segmentNode = groupNode->Children[std::string(FieldText(record->Exchange))];
        segmentNode.Representative = record;
        ChainNode& securityNode = segmentNode.Children[std::string(FieldText(record->SecurityID))];
        securityNode.Representative = record;
    }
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
    BuildNamesInOrder(records, keys, SortedByKey(keys, records.size()));
}

template <typename Keys>
void MasterIndexes::BuildNamesInOrder(std::span<const MasterRecord* const> records, const Keys& keys,
                                      std::span<const uint32_t> order)
{
    for (std::size_t i = 0; i < order.size(); ++i) {
        // Of equal names the last in SecurityID order stays, as later records replace earlier.
        if (i + 1 < order.size() && keys.Key(order[i + 1]) == keys.Key(order[i])) {
            continue;
        }
        m_Names.emplace_hint(m_Names.end(), std::string(keys.Key(order[i])), records[order[i]]);
    }
}

void MasterIndexes::IndexLoaded(std::span<const MasterRecord* const> records,
                                std::span<const std::string_view> chainKeys, std::span<const uint32_t> chainOrder,
                                std::span<const std::string_view> names, std::span<const uint32_t> nameOrder,
                                const std::vector<Key48>& aliases, std::string_view segmentName)
{
    std::unique_lock lock(m_Lock);
    IndexPendingLocked();
    if (!m_Chain.Children.empty() || !m_Groups.empty() || !m_Names.empty()) {
        lock.unlock();
        for (const MasterRecord* record : records) {
            Index(record, segmentName);
        }
        return;
    }
    for (const Key48& alias : aliases) {
        MasterAliasMap::Global().Set(alias, segmentName);
    }
#pragma omp parallel sections num_threads(3)
    {
#pragma omp section
        BuildChainInOrder(records, KeyViews{chainKeys}, chainOrder);
#pragma omp section
        BuildGroups(records);
#pragma omp section
        BuildNamesInOrder(records, KeyViews{names}, nameOrder);
    }
}

void MasterIndexes::IndexAll(const std::vector<const MasterRecord*>& records, std::string_view segmentName)
{
    std::unique_lock lock(m_Lock);
    IndexPendingLocked();
    if (!m_Chain.Children.empty() || !m_Groups.empty() || !m_Names.empty()) {
        lock.unlock();
        for (const MasterRecord* record : records) {
            Index(record, segmentName);
        }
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
        MasterAliasMap::Global().Set(alias, segmentName);
    }
#pragma omp parallel sections num_threads(3)
    {
#pragma omp section
        BuildChain(records);
#pragma omp section
        BuildGroups(records);
#pragma omp section
        BuildNames(records);
    }
}

}  // namespace VRK::KORV

namespace VRK::KORV {

void MasterIndexes::IndexLater(const MasterRecord* record, std::string_view segmentName)
{
    std::unique_lock lock(m_Lock);
    PendingRecord pending{};
    pending.Record = record;
    pending.KeyAt = static_cast<uint32_t>(m_PendingKeys.size());
    AppendChainKey(*record, m_PendingKeys);
    pending.ChainLength = static_cast<uint16_t>(m_PendingKeys.size() - pending.KeyAt);
    const auto add = [this](std::string_view text) {
        m_PendingKeys.insert(m_PendingKeys.end(), text.begin(), text.end());
        return static_cast<uint16_t>(text.size());
    };
    pending.GroupLength = add(FieldText(record->UnderlyingName));
    pending.SecurityLength = add(FieldText(record->SecurityID));
    pending.NameLength = add(FieldText(record->ScriptID));
    pending.Preferred = record->UnderlyingPreferredFlag != 0;
    if (record->QuoteExchange[0] != 0 &&
        Key48::FromField(record->QuoteExchange) != Key48::FromField(record->Exchange)) {
        pending.Alias = Key48::FromField(record->QuoteExchange);
    }
    m_PendingSegment.assign(segmentName);
    m_Pending.push_back(pending);
    m_HasPending = true;
}

void MasterIndexes::IndexPending()
{
    std::unique_lock lock(m_Lock);
    IndexPendingLocked();
}

std::shared_lock<std::shared_mutex> MasterIndexes::ReadLock() const
{
    if (m_HasPending) {
        std::unique_lock lock(m_Lock);
        IndexPendingLocked();
    }
    return std::shared_lock<std::shared_mutex>(m_Lock);
}

void MasterIndexes::IndexPendingLocked() const
{
    if (m_Pending.empty()) {
        return;
    }
    std::vector<std::string_view> chainKeys;
    chainKeys.reserve(m_Pending.size());
    for (const PendingRecord& p : m_Pending) {
        chainKeys.emplace_back(m_PendingKeys.data() + p.KeyAt, p.ChainLength);
    }

    // The chain: in key order, so records sharing a path find its nodes once; a node's
    // representative is the last record through it, as indexing them in turn leaves it.
    ChainNode* path[kMasterLevels + 1] = {&m_Chain};
    uint32_t best[kMasterLevels + 1] = {};
    std::string_view previous[kMasterLevels];
    bool first = true;
    for (uint32_t at : SortedByKey(KeyViews{chainKeys}, m_Pending.size())) {
        std::string_view parts[kMasterLevels];
        SplitKey(chainKeys[at], parts);
        int same = 0;
        while (!first && same < kMasterLevels && parts[same] == previous[same]) {
            ++same;
        }
        for (int level = 0; level < kMasterLevels; ++level) {
            ChainNode*& node = path[level + 1];
            if (level >= same) {
                node = &path[level]->Children[std::string(parts[level])];
                best[level + 1] = at;
            } else {
                best[level + 1] = std::max(best[level + 1], at);
            }
            node->Representative = m_Pending[best[level + 1]].Record;
        }
        std::copy(std::begin(parts), std::end(parts), std::begin(previous));
        first = false;
    }

    // Groups, names and aliases as Index enters them, record after record.
    for (std::size_t i = 0; i < m_Pending.size(); ++i) {
        const PendingRecord& p = m_Pending[i];
        const char* texts = m_PendingKeys.data() + p.KeyAt + p.ChainLength;
        const std::string_view group(texts, p.GroupLength);
        const std::string_view security(texts + p.GroupLength, p.SecurityLength);
        const std::string_view name(texts + p.GroupLength + p.SecurityLength, p.NameLength);
        if (!group.empty()) {
            auto [it, added] = m_Groups.try_emplace(std::string(group));
            ChainNode& groupNode = it->second;
            if (added || p.Preferred) {
                groupNode.Representative = p.Record;
            }
            const std::string_view segment = chainKeys[i].substr(0, chainKeys[i].find('\0'));
            ChainNode& segmentNode = groupNode.Children[std::string(segment)];
            segmentNode.Representative = p.Record;
            ChainNode& securityNode = segmentNode.Children[std::string(security)];
            securityNode.Representative = p.Record;
        }
        if (!p.Alias.Empty()) {
            MasterAliasMap::Global().Set(p.Alias, m_PendingSegment);
        }
        m_Names[std::string(name)] = p.Record;
    }
    m_Pending.clear();
    m_PendingKeys.clear();
    m_HasPending = false;
}

}  // namespace VRK::KORV
