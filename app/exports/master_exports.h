#pragma once
// The work behind the master exports, callable without the installed world (tests).

#include <cstdint>

#include "base/plugin_api/korvu_plugin_api.h"
#include "positions/reference/dte_entry.h"

namespace VRK::KORV {
class MasterStoreMap;
class DTETable;
using MasterRecord = ::KorvuMasterRecord;  // the plug-in interface's record
}  // namespace VRK::KORV

namespace VRK::KORV::Exports {

struct HostApiWorld;

// GetMasterRequest: the path kinds upper-case the caller's path fields, the kinds that
// answer in a text (security id, exchange) write it back, listed texts go to list; a null
// limit lists without one. world (may be null) gives the user's exchanges.
std::int32_t ServeMasterRequest(const VRK::KORV::MasterStoreMap& masters, const HostApiWorld* world,
                                KorvuMasterRequest& request, KorvuTextSink* list, const std::int32_t* limit);

// GetDTEData: the valid flag cleared; with a record whose exchange has a profile entry, the
// entry copied and its value computed for now.
void GetDTEDataOf(const VRK::KORV::DTETable* table, const VRK::KORV::MasterRecord* record, std::int64_t now,
                  bool includeExpiryDay, DTEEntry& entry);

}  // namespace VRK::KORV::Exports
