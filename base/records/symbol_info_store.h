#pragma once
// The symbol information store: per exchange, which symbols and series belong to which
// index, kept in "SymbolInfo/<exchange>.qrf" and updated by the server's records (code 373).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/containers/huge_page_allocator.h"
#include "base/records/sequenced_store.h"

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

// Thread: the load thread of its exchange during InitializeFile, then the session's work-pool thread;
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
// Thread: as its base.
//
// The tree is kept as sorted arrays: the indexes by name, each index's symbols by their
// upper-cased text. Stores and removals are first written down, with the key texts as
// they were then, and enter the arrays together in one sort and one merge pass: at the
// end of a load, before the tree is read, and whenever as many are waiting as the tree
// holds symbols (and at least a few thousand). What a read sees is what entering each
// change in turn would have left.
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
    // The series of one symbol, each followed by a zero byte (no series holds one): nearly
    // always a single short one, which the text keeps in place without an allocation.
    class SeriesSet {
    public:
        void Add(std::string_view series);
        // False when the series was not held.
        bool Remove(std::string_view series);
        bool Empty() const { return m_texts.empty(); }

    private:
        std::size_t Find(std::string_view series) const;
        std::string m_texts;
    };
    struct SymbolNode {
        std::string key;                           // upper-cased symbol
        const SymbolInfoRecord* record = nullptr;  // the last stored under the symbol
        SeriesSet series;
    };
    struct IndexNode {
        std::string name;
        VRK::Base::HugePageVector<SymbolNode> symbols;  // by key
    };
    // A store or removal not yet in the arrays; its texts lie in m_changeText.
    struct Change {
        const SymbolInfoRecord* record;
        std::uint64_t prefix;  // the symbol's first 8 bytes, big-endian: most comparisons end here
        std::uint32_t text;    // upper-cased symbol, then series
        std::uint32_t index;   // into m_changeIndexes
        std::uint8_t symbolLength;
        std::uint8_t seriesLength;
        bool remove;
    };
    void AddChange(const SymbolInfoRecord* record, bool remove);
    // Enters every waiting change; store lock held.
    void ApplyChanges();
    void MergeSymbols(IndexNode& index, const Change* first, const Change* last);
    std::string_view SymbolOf(const Change& change) const;
    std::string_view SeriesOf(const Change& change) const;
    void DropTree();

    std::vector<IndexNode> m_tree;  // by name
    std::size_t m_symbolCount = 0;
    std::vector<Change> m_changes;
    std::vector<char> m_changeText;
    // The index names of the waiting changes, numbered as they came.
    struct TextHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
    };
    std::unordered_map<std::string, std::uint32_t, TextHash, std::equal_to<>> m_changeIndexIds;
    std::vector<const std::string*> m_changeIndexes;
    std::uint32_t m_lastChangeIndex = 0;
};

using SymbolInfoStoreMap = CStoreMap<CVRKSymbol>;

}  // namespace VRK::KORV
