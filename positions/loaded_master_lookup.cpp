/*
 * Resolves an exchange and a security id to a master record; a missing store and a loading one
 * both give null.
 */
#include "positions/loaded_master_lookup.h"

#include "base/master/master_index.h"

namespace VRK::KORV {

const MasterRecord* CLoadedMasterLookup::FindContract(std::string_view exchange, std::string_view securityId) const
{
    const CVRKMaster* store = m_masters.Find(exchange);
    if (store == nullptr || store->IsLoading())
        return nullptr;
    return store->FindSecurityByText(exchange, securityId);
}

}  // namespace VRK::KORV
