// Browsing the chain index: lists of one level's values and resolving a contract from
// a path, with the request kinds the plug-in export serves.

#include <cstdio>
#include <mutex>

#include "base/master_chain_index.h"

namespace VRK::KORV {

std::string StrikeText(double strike) {
    char text[64];
    std::snprintf(text, sizeof text, "%.2lf", strike);
    return text;
}

namespace {

using ChildEntry = std::pair<const std::string, ChainNode>;

bool Contains(std::string_view text, std::string_view filter) {
    return filter.empty() || text.find(filter) != std::string_view::npos;
}

bool StartsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

// Level 3 lists preferred expiries first: flagged by Field5060, and when the contract
// has a group key, only the group's own flag (Field5108) counts.
bool LeadsExpiryList(const MasterRecord& record) {
    return record.Field5060 && (record.Field55320[0] == 0 || record.Field5108);
}

bool IsPreferredChild(const MasterRecord& record) {
    return record.Field55320[0] != 0 ? record.Field5108 != 0 : record.Field5060 != 0;
}

}  // namespace

const ChildEntry* SelectChild(const ChainNode& node, int level, std::string_view text) {
    if (level == kLevelInstrumentType || level == kLevelExpiry) {
        for (const auto& child : node.Children) {
            const MasterRecord& rep = *child.second.Representative;
            std::string_view value =
                level == kLevelInstrumentType ? FieldText(rep.SecurityType) : FieldText(rep.ExpiryDate);
            if (value == text) {
                return &child;
            }
        }
        return nullptr;
    }
    auto it = node.Children.find(std::string(text));
    return it == node.Children.end() ? nullptr : &*it;
}

const ChildEntry* PreferredChild(const ChainNode& node) {
    if (node.Children.empty()) {
        return nullptr;
    }
    for (const auto& child : node.Children) {
        if (IsPreferredChild(*child.second.Representative)) {
            return &child;
        }
    }
    return &*node.Children.begin();
}

void MasterIndexes::QueryList(const MasterPath& path, int level, std::string_view filter, MasterTextList& list,
                              MasterSeenSet& seen, std::size_t limit) const {
    std::shared_lock lock(m_Lock);
    QueryListAt(m_Chain, path, level, filter, list, seen, limit);
}

void MasterIndexes::QueryListAt(const ChainNode& node, const MasterPath& path, int level,
                                std::string_view filter, MasterTextList& list, MasterSeenSet& seen,
                                std::size_t limit) const {
    if (level >= kMasterLevels || static_cast<std::size_t>(level) >= path.size() || list.size() >= limit) {
        return;
    }
    const std::string& component = path[level];
    bool more = static_cast<std::size_t>(level) + 1 < path.size();

    if (!component.empty()) {
        const ChildEntry* child = SelectChild(node, level, component);
        if (child && more) {
            QueryListAt(child->second, path, level + 1, filter, list, seen, limit);
        }
        return;
    }
    if (more) {
        for (const auto& [key, child] : node.Children) {
            QueryListAt(child, path, level + 1, filter, list, seen, limit);
            if (list.size() >= limit) {
                return;
            }
        }
        return;
    }
    for (const auto& [key, child] : node.Children) {
        if (list.size() >= limit) {
            return;
        }
        const MasterRecord& rep = *child.Representative;
        std::string text;
        bool passes = false;
        switch (level) {
            case kLevelInstrumentType:
                text = FieldText(rep.SecurityType);
                passes = Contains(text, filter);
                break;
            case kLevelSymbol:
                text = key;
                passes = StartsWith(text, filter);
                break;
            case kLevelExpiry:
                text = FieldText(rep.ExpiryDate);
                passes = Contains(text, filter);
                break;
            case kLevelStrike:
                text = StrikeText(rep.StrikePrice);
                passes = StartsWith(text, filter);
                break;
            default:
                text = key;
                passes = Contains(text, filter);
                break;
        }
        if (!passes || !seen.insert(text).second) {
            continue;
        }
        if (level == kLevelExpiry && LeadsExpiryList(rep)) {
            list.insert(list.begin(), std::move(text));
        } else {
            list.push_back(std::move(text));
        }
    }
}

const MasterRecord* MasterIndexes::QueryTree(const MasterPath& path, int level, int targetLevel,
                                             int direction) const {
    std::shared_lock lock(m_Lock);
    return QueryTreeAt(m_Chain, path, level, targetLevel, direction);
}

const MasterRecord* MasterIndexes::QueryTreeAt(const ChainNode& node, const MasterPath& path, int level,
                                               int targetLevel, int direction) const {
    if (level >= kMasterLevels || static_cast<std::size_t>(level) >= path.size() || node.Children.empty()) {
        return nullptr;
    }
    const std::string& component = path[level];
    bool more = static_cast<std::size_t>(level) + 1 < path.size();
    const ChildEntry* selected = nullptr;

    if (component.empty()) {
        if (!more) {
            return node.Children.begin()->second.Representative;
        }
        selected = PreferredChild(node);
    } else {
        selected = SelectChild(node, level, component);
        if (selected && more && level == targetLevel) {
            auto it = node.Children.find(selected->first);
            if (direction == 0) {
                if (std::next(it) != node.Children.end()) {
                    ++it;
                }
            } else if (it != node.Children.begin()) {
                --it;
            }
            selected = &*it;
        }
        if (!selected) {
            if (level == kLevelExpiry) {
                selected = PreferredChild(node);
            } else if (level == kLevelInstrumentType) {
                selected = &*node.Children.begin();
            } else {
                for (const auto& child : node.Children) {
                    bool fits = more ? child.second.Children.count(path[level + 1]) != 0
                                     : StrikeText(child.second.Representative->StrikePrice) == component;
                    if (fits) {
                        selected = &child;
                        break;
                    }
                }
                if (!selected) {
                    selected = &*node.Children.begin();
                }
            }
        }
    }
    if (more) {
        return QueryTreeAt(selected->second, path, level + 1, targetLevel, direction);
    }
    return selected->second.Representative;
}

}  // namespace VRK::KORV
