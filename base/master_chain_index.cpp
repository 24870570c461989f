#include "base/master_chain_index.h"

#include <cstdio>
#include <mutex>

namespace VRK::KORV {

MasterAliasMap& MasterAliasMap::Global() {
    static MasterAliasMap aliases;
    return aliases;
}

void MasterAliasMap::Set(const Key48& alias, std::string_view segment) {
    std::unique_lock lock(m_Lock);
    m_Map[alias] = std::string(segment.substr(0, kMasterKeyTextWidth));
}

std::optional<std::string> MasterAliasMap::Find(std::string_view alias) const {
    std::shared_lock lock(m_Lock);
    auto it = m_Map.find(Key48(alias));
    if (it == m_Map.end()) {
        return std::nullopt;
    }
    return it->second;
}

void MasterAliasMap::Clear() {
    std::unique_lock lock(m_Lock);
    m_Map.clear();
}

std::string MasterIndexes::ExpiryLevelKey(const MasterRecord& record) {
    std::string_view byText = FieldText(record.Field55154);
    if (!byText.empty()) {
        return std::string(byText);
    }
    // Twelve zero-padded digits make text order time order; the date text breaks ties.
    char digits[32];
    std::snprintf(digits, sizeof digits, "%012lld", static_cast<long long>(record.ExpiryTime));
    std::string key(digits);
    key += FieldText(record.ExpiryDate);
    return key;
}

void MasterIndexes::ChainKeys(const MasterRecord& record, std::string (&keys)[kMasterLevels]) {
    keys[kLevelSegment] = FieldText(record.Exchange);
    keys[kLevelInstrumentType] = FieldText(record.SecurityType);
    keys[kLevelSymbol] = UpperAscii(FieldText(record.Symbol));
    keys[kLevelExpiry] = ExpiryLevelKey(record);
    keys[kLevelOptionType] = FieldText(record.OptionType);
    keys[kLevelStrike] = PriceKey(record);
}

void MasterIndexes::Index(const MasterRecord* record, std::string_view segmentName) {
    std::string keys[kMasterLevels];
    ChainKeys(*record, keys);
    std::unique_lock lock(m_Lock);

    ChainNode* node = &m_Chain;
    for (const std::string& key : keys) {
        node = &node->Children[key];
        node->Representative = record;
    }

    std::string_view group = FieldText(record->Field55320);
    if (!group.empty()) {
        auto [it, added] = m_Groups.try_emplace(std::string(group));
        ChainNode& groupNode = it->second;
        if (added || record->Field5108) {
            groupNode.Representative = record;
        }
        ChainNode& segmentNode = groupNode.Children[keys[kLevelSegment]];
        segmentNode.Representative = record;
        ChainNode& securityNode = segmentNode.Children[std::string(FieldText(record->SecurityID))];
        securityNode.Representative = record;
    }

    if (record->Field55326[0] != 0 &&
        Key48::FromField(record->Field55326) != Key48::FromField(record->Exchange)) {
        MasterAliasMap::Global().Set(Key48::FromField(record->Field55326), segmentName);
    }

    m_Names[std::string(FieldText(record->Field55392))] = record;
}

namespace {

// Removes the path of keys below node, leaf first, dropping nodes left without children.
// Returns whether node itself is left without children.
bool RemovePath(ChainNode& node, const std::string* keys, int count) {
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

void MasterIndexes::Remove(const MasterRecord* record) {
    std::string keys[kMasterLevels];
    ChainKeys(*record, keys);
    std::unique_lock lock(m_Lock);
    RemovePath(m_Chain, keys, kMasterLevels);

    auto group = m_Groups.find(std::string(FieldText(record->Field55320)));
    if (group != m_Groups.end()) {
        const std::string groupKeys[] = {keys[kLevelSegment], std::string(FieldText(record->SecurityID))};
        if (RemovePath(group->second, groupKeys, 2)) {
            m_Groups.erase(group);
        }
    }
}

void MasterIndexes::Clear() {
    std::unique_lock lock(m_Lock);
    m_Chain.Children.clear();
    m_Chain.Representative = nullptr;
    m_Groups.clear();
    m_Names.clear();
}

void MasterIndexes::GetEventList(std::vector<const MasterRecord*>& list) const {
    std::shared_lock lock(m_Lock);
    for (const auto& [segment, segmentNode] : m_Chain.Children) {
        for (const auto& [type, typeNode] : segmentNode.Children) {
            for (const auto& [symbol, symbolNode] : typeNode.Children) {
                for (const auto& [expiry, expiryNode] : symbolNode.Children) {
                    if (!FieldText(expiryNode.Representative->Field55444).empty()) {
                        list.push_back(expiryNode.Representative);
                    }
                }
            }
        }
    }
}

const MasterRecord* MasterIndexes::FindName(std::string_view name) const {
    std::shared_lock lock(m_Lock);
    auto it = m_Names.find(std::string(name));
    return it == m_Names.end() ? nullptr : it->second;
}

bool MasterIndexes::Empty() const {
    std::shared_lock lock(m_Lock);
    return m_Chain.Children.empty() && m_Groups.empty() && m_Names.empty();
}

namespace {
void CollectLeaves(const ChainNode& node, int depth, std::vector<const MasterRecord*>& out) {
    if (depth == kMasterLevels) {
        out.push_back(node.Representative);
        return;
    }
    for (const auto& [key, child] : node.Children) {
        CollectLeaves(child, depth + 1, out);
    }
}
}  // namespace

std::vector<const MasterRecord*> MasterIndexes::Leaves() const {
    std::shared_lock lock(m_Lock);
    std::vector<const MasterRecord*> leaves;
    CollectLeaves(m_Chain, 0, leaves);
    return leaves;
}

std::size_t MasterIndexes::GroupCount() const {
    std::shared_lock lock(m_Lock);
    return m_Groups.size();
}

std::size_t MasterIndexes::NameCount() const {
    std::shared_lock lock(m_Lock);
    return m_Names.size();
}

}  // namespace VRK::KORV
