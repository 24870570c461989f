#pragma once
// The reference-data stores that the log-in downloads (security master, symbol
// information, option volatility, closing prices, underlying master) and the tags of the
// download requests and steps. The load threads, the requests and the steps are members
// of CDownloadSequence (net/access/message_sequence.h).

#include <cstdint>
#include <string>

#include "base/master/master_index.h"
#include "base/records/bhav_copy_store.h"
#include "base/records/opt_volatility_store.h"
#include "base/records/symbol_info_store.h"
#include "base/records/underlying_master_store.h"

namespace VRK::Net {

// The stores of a session: the composition root owns them; tests and benchmarks make their
// own. Each map guards itself (see its header).
struct DownloadStores {
    DownloadStores();
    explicit DownloadStores(const std::string& rootFolder);

    // Where the store folders lie ("Master", "SymbolInfo", ...): the application folder
    // unless given.
    const std::string& RootFolder() const { return m_root; }

    // Finds or creates the store of an exchange, placed under the root folder.
    VRK::KORV::CVRKMaster* Master(const std::string& exchange);
    VRK::KORV::CVRKSymbol* SymbolInfo(const std::string& exchange);
    VRK::KORV::CVRKOptionVolatility* Volatility(const std::string& exchange);

    VRK::KORV::MasterStoreMap Masters;
    VRK::KORV::SymbolInfoStoreMap SymbolInfos;
    VRK::KORV::OptVolatilityStoreMap Volatilities;
    VRK::KORV::BhavCopyStoreMap BhavCopies;
    VRK::KORV::CVRKUnderLineMaster Underlying;

private:
    std::string m_root;
};

}  // namespace VRK::Net
