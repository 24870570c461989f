#pragma once
// The reference-data stores that the log-in downloads (security master, symbol
// information, option volatility, closing prices, underlying master), the records the
// server sends into them, and the download steps that move each per-exchange download on.
// The load threads and the requests themselves are members of CDownloadSequence
// (net/message_sequence.h); the handlers below find the session's sequence.

#include <cstdint>
#include <string>

#include "base/bhav_copy_store.h"
#include "base/master_index.h"
#include "base/opt_volatility_store.h"
#include "base/symbol_info_store.h"
#include "base/underlying_master_store.h"

namespace VRK::Base {
class CTagValueReader;
}

namespace VRK::Net {

class CaClient;

// Tags of the download requests and steps.
inline constexpr std::uint16_t kTagDownloadDone = 5055;
inline constexpr std::uint16_t kTagExchangeName = 55010;
inline constexpr std::uint16_t kTagLastSequence = 20083;
inline constexpr std::uint16_t kTagNewestUpdate = 50027;
inline constexpr std::uint16_t kTagServerStamp = 50006;

// The stores of the run. One process-wide instance (ProcessStores); tests and benchmarks
// make their own. Each map guards itself (see its header).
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

DownloadStores& ProcessStores();

// ---- Records of the download (work-pool thread), each into the store of its exchange;
// a record of an exchange without a store is dropped.

// 7001 and 8128. A 7001 is held back only while the exchange's master file is loading
// (its records would be overwritten by the file); the answers of the fallback request 7000
// arrive after the load and are stored.
void ApplyMasterRecord(VRK::Base::CTagValueReader& reader, DownloadStores& stores);
// 373, 60089, 60070, 60113.
void ApplySymbolInfoRecord(VRK::Base::CTagValueReader& reader, DownloadStores& stores);
void ApplyOptVolatilityRecord(VRK::Base::CTagValueReader& reader, DownloadStores& stores);
void ApplyClosingPriceRecord(VRK::Base::CTagValueReader& reader, DownloadStores& stores);
void ApplyUnderlyingRecord(VRK::Base::CTagValueReader& reader, DownloadStores& stores);

// ---- Download steps by code, for the message dispatch: each finds the session's sequence.
void OnMasterDownloadStep(VRK::Base::CTagValueReader& reader, CaClient& session);        // 7002, 7033, 8129
void OnSymbolInfoDownloadStep(VRK::Base::CTagValueReader& reader, CaClient& session);    // 374
void OnOptVolatilityDownloadStep(VRK::Base::CTagValueReader& reader, CaClient& session); // 60090

}  // namespace VRK::Net
