#pragma once
// The security master as the position engine searches it: the segment's store is found
// under the master-map lock, and a store that is still loading is passed over.

#include "base/records/trade_record.h"

namespace VRK::KORV {

class MasterStoreMap;

// Thread: any; the map and the stores lock themselves.
class CLoadedMasterLookup final : public IContractLookup {
public:
    explicit CLoadedMasterLookup(const MasterStoreMap& masters) : m_masters(masters) {}
    const MasterRecord* FindContract(std::string_view exchange, std::string_view securityId) const override;

private:
    const MasterStoreMap& m_masters;
};

}  // namespace VRK::KORV
