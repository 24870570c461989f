#pragma once
// What the reference dialogs ask of the security master (request kinds 2, 3 and 4),
// as functions the composition root binds to HandleMasterRequest and tests script.

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace VRK::KORV {

class MasterStoreMap;
struct MasterRequestContext;

inline constexpr std::size_t kReferenceListLimit = 30;

// Thread: the UI thread.
struct ReferenceMasterQuery {
    // Kind 2: the user's exchange segments containing the filter, at most limit.
    std::function<std::vector<std::string>(const std::string& filter, std::size_t limit)> Segments;
    // Kind 3: whether a security master of the segment is loaded.
    std::function<bool(const std::string& segment)> HasSegment;
    // Kind 4: the instrument types of the segment's master, at most limit.
    std::function<std::vector<std::string>(const std::string& segment, std::size_t limit)> Types;
};

// The three kinds served by HandleMasterRequest over the masters (which must outlive it).
ReferenceMasterQuery MasterQueryOver(const MasterStoreMap& masters, const MasterRequestContext& context);

}  // namespace VRK::KORV
