#pragma once

// The request kinds through which plug-ins browse the security master. The plug-in
// export wraps HandleMasterRequest; this side fixes what each kind reads and yields.

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/master/master_chain_index.h"
#include "base/master/master_record.h"

namespace VRK::KORV {

class MasterStoreMap;

// Kinds of master request.
enum MasterRequestKind : int32_t {
    kMasterFindSecurity = 0,
    kMasterPermittedSegments = 2,
    kMasterHasSegment = 3,
    kMasterListTypes = 4,
    kMasterHasType = 5,
    kMasterListSymbols = 6,
    kMasterSymbolContract = 7,
    kMasterListExpiries = 8,
    kMasterExpiryContract = 9,
    kMasterListOptionTypes = 10,
    kMasterHasOptionType = 11,
    kMasterListStrikes = 12,
    kMasterStrikeByTick = 13,
    kMasterStrikeSecurityID = 14,
    kMasterGroupContract = 16,
    kMasterIndexList = 17,
    kMasterTreeContract = 18,
    kMasterSecurityIDs = 19,
    kMasterTreeNext = 20,
    kMasterTreePrevious = 21,
    kMasterFindByAlias = 22,
    kMasterContractOverTypes = 25,
    kMasterFindByName = 26,
    kMasterSymbolsStarting = 27,
    kMasterExpiriesStarting = 28,
    kMasterOptionUnderlyings = 29,
    kMasterSymbolsOfUnderlying = 30,
};

// Texts of a request, by position.
enum MasterRequestText : int {
    kReqSegment = 0,
    kReqType = 1,
    kReqSymbol = 2,
    kReqExpiry = 3,
    kReqOptionType = 4,
    kReqStrike = 5,
    kReqFilter = 6,
    kReqSecurityID = 7,  // also a level number, and an output
    kReqGroup = 8,
    kRequestTexts = 9,
};

struct MasterRequest {
    int32_t Kind = 0;
    const MasterRecord* Result = nullptr;
    std::array<std::string, kRequestTexts> S;
};

// What the request kinds need of the session: the exchange segments the logged-in user
// may trade (kind 2).
struct MasterRequestContext {
    std::function<std::vector<std::string>()> PermittedSegments;
};

// Serves one request: fills Result, S[7] or appends at most limit texts to list (which
// may be null for the kinds that yield a contract). Returns 0 when list holds at least
// one text afterwards, else 1, except kinds 3, 5 and 11 (0 when the thing exists).
int HandleMasterRequest(const MasterStoreMap& masters, MasterRequest& request, MasterTextList* list, std::size_t limit,
                        const MasterRequestContext& context = {});

}  // namespace VRK::KORV
