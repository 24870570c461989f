#pragma once
// The master indexes written out as text, so two builds of them compare in one assertion and
// a difference shows as the lines that differ.

#include <functional>
#include <sstream>
#include <string>

#include "base/master/master_chain_index.h"

namespace VRK::KORV::Testing {

// Every node of the chain and group indexes with its key and representative, and the size of
// the name index.
inline std::string IndexDump(const MasterIndexes& indexes)
{
    std::ostringstream out;
    std::function<void(const ChainNode&, int)> walk = [&](const ChainNode& node, int depth) {
        for (const auto& [key, child] : node.Children) {
            out << depth << ':' << key << '=' << FieldText(child.Representative->SecurityID) << '\n';
            walk(child, depth + 1);
        }
    };
    indexes.WithChain([&](const ChainNode& chain) { walk(chain, 0); });
    indexes.WithGroups([&](const auto& groups) {
        for (const auto& [key, group] : groups) {
            out << "G:" << key << '=' << FieldText(group.Representative->SecurityID) << '\n';
            walk(group, 10);
        }
    });
    out << "names:" << indexes.NameCount();
    return out.str();
}

}  // namespace VRK::KORV::Testing
