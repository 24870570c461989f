#pragma once
// The symbol information store: per exchange, which symbols and series belong to which
// index, kept in "SymbolInfo/<exchange>.qrf" and updated by the server's records (code 373).

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "base/sequenced_store.h"

namespace VRK::KORV {

inline constexpr std::uint16_t kSymbolInfoCode = 373;
inline constexpr std::uint16_t kSymbolInfoRequestCode = 372;

struct SymbolInfoRecord {
    std::int32_t recordNumber;
    std::int32_t sequence;
    char exchange[49];
    char indexName[49];
    char symbol[33];
    char series[33];
    char text55361[49];
    char text55363[65];
    char text55364[49];
    char text55320[17];
    std::int64_t token;  // in the header slot, the file's time stamp
    std::uint8_t deleted;
};

extern const StoreRules kSymbolInfoRules;

// Load thread of its exchange during InitializeFile, then the session's work-pool thread;
// the store's lock guards its containers (see CSequencedStore).
class CVRKSymbolInfo : public CSequencedStore {
public:
    CVRKSymbolInfo() : CSequencedStore(kSymbolInfoRules) {}

    SymbolInfoRecord* ApplyRecord(CTagValueReader& reader, int& status)
    {
        return static_cast<SymbolInfoRecord*>(Apply(reader, status));
    }
    SymbolInfoRecord* FindByKey(const char* exchange, const char* indexName, const char* symbol, const char* series);
};

// The store the application makes, one per exchange, with its index membership tree
// (index name → upper-cased symbol → series), guarded by the store's lock.
class CVRKSymbol : public CVRKSymbolInfo {
public:
    bool OpenFile(const std::string& exchange, const std::int64_t& serverStamp);
    void OnRecordStored(void* record) override;
    void RemoveFromIndex(const SymbolInfoRecord* record);
    // Index names containing filter (all when empty), in order.
    std::vector<std::string> IndexNames(const std::string& filter);
    // "SYMBOL,SERIES" for every symbol of the index whose upper-cased symbol contains filter.
    std::vector<std::string> Constituents(const std::string& indexName, const std::string& filter);

    std::string exchangeName;
    std::int64_t serverStamp = 0;

private:
    struct Node {
        const SymbolInfoRecord* record = nullptr;
        std::map<std::string, Node, std::less<>> children;
    };
    std::map<std::string, Node, std::less<>> m_tree;
};

using SymbolInfoStoreMap = CStoreMap<CVRKSymbol>;

}  // namespace VRK::KORV
