#pragma once

// The in-memory indexes of one segment's security master: the six-level chain index
// (segment, instrument type, symbol, expiry, option type, strike), the group index and
// the name index, plus the alias map shared by every segment.

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <shared_mutex>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/containers/flat_text_map.h"
#include "base/containers/huge_page_allocator.h"
#include "base/master/master_record.h"

namespace VRK::KORV {

// Levels of the chain index, from the root.
enum MasterLevel : int {
    kLevelSegment = 0,
    kLevelInstrumentType = 1,
    kLevelSymbol = 2,
    kLevelExpiry = 3,
    kLevelOptionType = 4,
    kLevelStrike = 5,
    kMasterLevels = 6,
};

// One node of the chain or group index: the record most recently indexed under it and
// its children in ordinal key order. Children sit side by side in one array per node, so
// a load's hundreds of thousands of leaves take no allocation of their own.
struct ChainNode {
    // Defined below, once ChainNode is complete: defined in the class, they would need the
    // children's entries (which hold a ChainNode) complete while the class is not yet, and
    // clang with libstdc++ rejects that.
    ChainNode() noexcept;
    explicit ChainNode(const MasterRecord* representative) noexcept;
    ChainNode(ChainNode&&) noexcept;
    ChainNode& operator=(ChainNode&&) noexcept;
    ~ChainNode();

    const MasterRecord* Representative = nullptr;
    VRK::Base::FlatTextMap<ChainNode> Children;
};
inline ChainNode::ChainNode() noexcept = default;
inline ChainNode::ChainNode(const MasterRecord* representative) noexcept : Representative(representative) {}
inline ChainNode::ChainNode(ChainNode&&) noexcept = default;
inline ChainNode& ChainNode::operator=(ChainNode&&) noexcept = default;
inline ChainNode::~ChainNode() = default;
using ChainChild = VRK::Base::FlatTextMap<ChainNode>::value_type;

// A path of up to six level texts; an empty text is a wildcard.
using MasterPath = std::vector<std::string>;
// Texts in the order they were added.
using MasterTextList = std::vector<std::string>;
using MasterSeenSet = std::set<std::string>;

// Map from a contract's second segment name (QuoteExchange) to the segment it belongs to, one
// per set of segments (the session's MasterStoreMap); written by every segment's indexing,
// read by the queries.
// Thread: any; its own lock guards the map.
class MasterAliasMap {
public:
    void Set(const Key48& alias, std::string_view segment);
    // As Set on each in turn, under one taking of the lock.
    void SetAll(std::span<const Key48> aliases, std::string_view segment);
    std::optional<std::string> Find(std::string_view alias) const;
    void Clear();

private:
    mutable std::shared_mutex m_Lock;
    std::map<Key48, std::string> m_Map;
};

// Chain, group and name index of one segment. Thread: written by the load thread and the
// session's message thread, read by query callers on theirs; m_Lock guards all three
// indexes (taken before the store's lock, never inside it).
class MasterIndexes {
public:
    // Keys of the chain levels as the indexing computes them.
    static std::string ExpiryLevelKey(const MasterRecord& record);
    // The same into a buffer of kMaxExpiryLevelKey bytes (bytes past the key may be written
    // too), without a closing zero; returns its length.
    static constexpr std::size_t kMaxExpiryLevelKey = 64;
    static std::size_t FormatExpiryLevelKey(const MasterRecord& record, char* out);
    // Appends the record's chain key: its six level texts joined by zero bytes, which
    // orders as the texts one after another (no text holds a zero).
    static void AppendChainKey(const MasterRecord& record, VRK::Base::HugePageVector<char>& out);
    static void ChainKeys(const MasterRecord& record, std::string (&keys)[kMasterLevels]);
    // Appends what the group index takes of a record that has a group: its group text, its
    // SecurityID and its preference flag (UnderlyingPreferredFlag) as '1' or '0', the texts each closed by
    // a zero byte; nothing for a record without a group.
    static void AppendGroupEntry(const MasterRecord& record, VRK::Base::HugePageVector<char>& out);

    // Enters a record whose contract is live; the segment name feeds the alias map.
    void Index(const MasterRecord* record, std::string_view segmentName);
    // As Index, in bulk: the record's keys are taken now, and the records taken this way
    // enter the indexes together, in the order given, at IndexPending or before the
    // indexes are next read or changed, whichever comes first. The result is that of
    // calling Index for each in turn.
    void IndexLater(const MasterRecord* record, std::string_view segmentName);
    // Enters them now, and lets go of the memory kept for taking more.
    void IndexPending();
    // Has the memory the first records IndexLater takes readied ahead, off the caller's
    // thread, for indexes about to take a whole download.
    void ReadyForDownload();
    // Hands the records taken so far to the indexes' own thread, which enters them while
    // the next are taken (a download's step, while the next step arrives); readers and
    // writers of the indexes still find them entered, as after IndexPending.
    void HandOverPending();
    // As HandOverPending for a download's last step: once the indexes' thread has entered
    // every batch, it lets go of the memory kept for taking more, as IndexPending does.
    void HandOverLast();
    // Enters live records given in SecurityID order, with the same result as Index on each
    // in turn. Into empty indexes (a load) the three are built side by side, each from its
    // records sorted by its keys, so no search runs per record.
    void IndexAll(const std::vector<const MasterRecord*>& records, std::string_view segmentName);
    // As IndexAll, with each record's chain key (AppendChainKey), name text and group entry
    // (AppendGroupEntry) already made (by the load's workers, while the record was in their cache),
    // the records' positions sorted by chain key and by name (equal keys in SecurityID order)
    // and the second segment names that differ from the record's own, each once.
    // The two orders are made on demand, each beside the other indexes' building.
    using LoadOrder = VRK::Base::HugePageVector<uint32_t>;
    using LoadOrderSource = std::function<LoadOrder()>;
    void IndexLoaded(std::span<const MasterRecord* const> records, std::span<const std::string_view> chainKeys,
                     const LoadOrderSource& chainOrder, std::span<const std::string_view> names,
                     const LoadOrderSource& nameOrder, std::span<const std::string_view> groups,
                     const std::vector<Key48>& aliases, std::string_view segmentName);
    // Sizes of fresh blocks IndexLoaded surely takes for `records` records into empty
    // indexes, for a load to ready while it still parses (PrepareHugeBlock).
    static std::vector<std::size_t> LoadedBlockSizes(std::size_t records);
    // Takes a withdrawn record out of the chain and group indexes (names and aliases stay).
    void Remove(const MasterRecord* record);
    void Clear();

    // Representatives of level-3 nodes whose CaText is set, in index order.
    void GetEventList(std::vector<const MasterRecord*>& list) const;

    // Browsing over the chain index; level numbers start at the segment (0).
    void QueryList(const MasterPath& path, int level, std::string_view filter, MasterTextList& list,
                   MasterSeenSet& seen, std::size_t limit) const;
    const MasterRecord* QueryTree(const MasterPath& path, int level, int targetLevel, int direction) const;

    // Read access for the request kinds: the callback runs under the index lock.
    template <typename Fn>
    auto WithChain(Fn&& fn) const
    {
        auto lock = ReadLock();
        return fn(m_Chain);
    }
    template <typename Fn>
    auto WithGroups(Fn&& fn) const
    {
        auto lock = ReadLock();
        return fn(m_Groups);
    }
    const MasterRecord* FindName(std::string_view name) const;

    bool Empty() const;
    // Every leaf of the chain index, in index order (tests compare loads with it).
    std::vector<const MasterRecord*> Leaves() const;
    std::size_t GroupCount() const;
    std::size_t NameCount() const;

    // aliases: the map of the segments' set this segment belongs to, which outlives it.
    explicit MasterIndexes(MasterAliasMap& aliases);
    ~MasterIndexes();
    MasterIndexes(const MasterIndexes&) = delete;
    MasterIndexes& operator=(const MasterIndexes&) = delete;

private:
    // What Index reads of a record, taken by IndexLater. 32 bytes, so that a batch's records
    // that outgrow small pages move onto exactly one huge page, as its keys do, and a block
    // readied ahead for either serves both.
    struct alignas(32) PendingRecord {
        const MasterRecord* Record;
        uint32_t KeyAt;  // chain key, group, SecurityID, name and alias in the batch's keys
        uint16_t ChainLength;
        uint16_t GroupLength;
        uint16_t SecurityLength;
        uint16_t NameLength;
        uint8_t AliasLength;  // 0: none to set
        bool Preferred;       // UnderlyingPreferredFlag
    };
    static_assert(VRK::Base::kHugePageBytes % sizeof(PendingRecord) == 0);
    // Records taken by IndexLater, in the order taken, with their keys.
    struct PendingBatch {
        VRK::Base::HugePageVector<PendingRecord> Records;
        VRK::Base::HugePageVector<char> Keys;
        std::string Segment;
    };
    // The shared lock of a reader, once records taken by IndexLater have entered.
    std::shared_lock<std::shared_mutex> ReadLock() const;
    // Enters every pending record: the handed-over batches in turn, then the one filling.
    // The caller holds m_Lock alone.
    void IndexPendingLocked() const;
    // Lets go of what a download's steps kept for the next (m_Lock held, m_PendingLock not).
    void ReleaseDownloadMemoryLocked() const;
    // Takes the next batch to enter (the handed-over ones first, then, with filling set,
    // the one filling) into batch; false when there is none.
    bool TakePendingBatch(PendingBatch& batch, bool filling) const;
    void ReturnBatch(PendingBatch&& batch) const;
    void EnterBatchLocked(const PendingBatch& batch) const;
    void MergeThread();

    void BuildChain(std::span<const MasterRecord* const> records);
    template <typename Keys>
    void BuildChainFrom(std::span<const MasterRecord* const> records, const Keys& keys);
    template <typename Keys>
    void BuildNamesFrom(std::span<const MasterRecord* const> records, const Keys& keys);
    void BuildGroups(std::span<const MasterRecord* const> records);
    template <typename Groups>
    void BuildGroupsFrom(std::span<const MasterRecord* const> records, const Groups& groupTexts);
    void BuildNames(std::span<const MasterRecord* const> records);

    void QueryListAt(const ChainNode& node, const MasterPath& path, int level, std::string_view filter,
                     MasterTextList& list, MasterSeenSet& seen, std::size_t limit) const;
    const MasterRecord* QueryTreeAt(const ChainNode& node, const MasterPath& path, int level, int targetLevel,
                                    int direction) const;

    MasterAliasMap& m_Aliases;
    // The indexes change under the lock also when a reader brings in pending records.
    mutable std::shared_mutex m_Lock;
    // Where a load's chain builders took the nodes' arrays: kept while the chain may use them.
    mutable std::vector<VRK::Base::HugePageArena> m_ChainArenas;
    mutable ChainNode m_Chain;                                    // children: segments
    mutable std::map<std::string, ChainNode> m_Groups;            // UnderlyingName -> segment -> SecurityID
    mutable VRK::Base::FlatTextMap<const MasterRecord*> m_Names;  // ScriptID -> record
    // EnterBatchLocked's working arrays, kept from step to step while a download runs: made
    // afresh for every step, their memory would be fresh pages again each time.
    struct EnterScratch;
    mutable std::unique_ptr<EnterScratch> m_Scratch;

    // The records taken and not entered: guarded by m_PendingLock, which is taken inside
    // m_Lock or alone, never around it.
    mutable std::mutex m_PendingLock;
    mutable PendingBatch m_Filling;                    // what IndexLater takes
    mutable std::deque<PendingBatch> m_HandedOver;     // by HandOverPending, oldest first
    mutable std::vector<PendingBatch> m_SpareBatches;  // entered, emptied, their memory kept
    mutable std::atomic<bool> m_HasPending{false};
    // The thread that enters handed-over batches, started by the first hand-over.
    std::condition_variable m_MergeWanted;
    bool m_StopMerging = false;
    bool m_ReleaseWhenMerged = false;  // a download's last batch was handed over (m_PendingLock)
    std::thread m_Merger;
};

// Helpers shared by the query kinds.
// The child selected by a non-empty path text: by SecurityType at level 1, by ExpiryDate
// at level 3, by key elsewhere; null when none matches.
const ChainChild* SelectChild(const ChainNode& node, int level, std::string_view text);
// The child a query prefers: the first whose representative is flagged (UnderlyingPreferredFlag when it
// has a group key, PreferredFlag otherwise), else the first child; null when there is none.
const ChainChild* PreferredChild(const ChainNode& node);
// "%.2lf" of a strike price.
std::string StrikeText(double strike);

}  // namespace VRK::KORV
