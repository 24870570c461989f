#pragma once

// The application's security master of one exchange segment (the record store plus its
// indexes and its parallel load), and the run-wide map from segment name to master.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/master/master_chain_index.h"
#include "base/master/master_store.h"
#include "base/vrk_lock.h"

namespace VRK::KORV {

// Number of threads that parse a master file.
inline constexpr int kMasterLoadWorkers = 4;
inline constexpr const char* kMasterFolder = "Master";
inline constexpr const char* kMasterExtension = ".qrf";
inline constexpr std::size_t kMaxSegmentNameLength = 48;

// A segment name from the server may name a file only when it is plain: letters, digits,
// '_' and '-', at most 48 characters.
bool IsPlainSegmentName(std::string_view name);

// Thread: opened by the segment's load thread, then changed by the session's message
// thread, queried by any thread. Lock order: the index lock (inside MasterIndexes) is
// taken before the store's lock, never inside it.
class CVRKMaster : public CVRKMasterImpl {
public:
    // aliases: the alias map of the segments' set, which outlives the master. mergeLock: the
    // set's, so the merges of its segments' loads run one at a time; alone, its own.
    explicit CVRKMaster(MasterAliasMap& aliases);
    CVRKMaster(MasterAliasMap& aliases, std::mutex& mergeLock);
    ~CVRKMaster() override;

    // Clears the store and reopens it from the segment's master file.
    bool OpenMasterFile(const std::string& segment, int64_t serverStamp);
    void ReadAll() override;
    // Frames one record from raw bytes and applies it; a record that throws is skipped.
    void ProcessRecordBytes(const uint8_t* bytes, std::size_t length);
    int64_t OnSecurityChanged(const MasterRecord* record) override;
    bool CompleteAdded(MasterRecord& record) override;
    int64_t OnSecurityAdded(const MasterRecord* record) override;
    int64_t IndexSecurity(const MasterRecord* record);
    // Enters the records indexed since the last call in one go (the end of a download).
    void IndexPending();
    // Hands them to the indexes' own thread, which enters them in one go while the next
    // are indexed (the end of a download step that more steps follow). Behind contracts the
    // follower still indexes, the follower hands them over in their turn.
    void HandOverPending();
    // Hands them over as the last of a download: entered as HandOverPending's, and the memory
    // kept for taking more let go of once they are (what IndexPending does, off this thread).
    void HandOverLast();
    static std::string ExpiryLevelKey(const MasterRecord& record) { return MasterIndexes::ExpiryLevelKey(record); }
    void RemoveFromIndex(const MasterRecord* record);
    void GetEventList(std::vector<const MasterRecord*>& list) const { m_Indexes.GetEventList(list); }

    void QueryList(const MasterPath& path, std::string_view filter, MasterTextList& list, MasterSeenSet& seen,
                   std::size_t limit) const
    {
        m_Indexes.QueryList(path, 0, filter, list, seen, limit);
    }
    const MasterRecord* QueryTree(const MasterPath& path, int targetLevel, int direction) const
    {
        return m_Indexes.QueryTree(path, 0, targetLevel, direction);
    }

    const MasterIndexes& Indexes() const { return m_Indexes; }
    const std::string& GetSegmentName() const { return m_SegmentName; }
    // The follower reads the name for every contract it indexes: it is drained first.
    void SetSegmentName(std::string_view name)
    {
        DrainFollower();
        m_SegmentName = std::string(name.substr(0, kMaxSegmentNameLength));
    }
    int64_t GetServerStamp() const { return m_ServerStamp; }
    void SetServerStamp(int64_t stamp) { m_ServerStamp = stamp; }
    int64_t GetStartOfDay() const { return m_StartOfDay; }
    int64_t GetHighestUpdateStamp() const { return m_HighUpdateStamp; }

    // Where the master files live (default: "Master" under the current folder).
    void SetMasterFolder(std::string folder) { m_MasterFolder = std::move(folder); }
    // Seconds the server's clock is ahead of ours (the session's time synchronisation).
    void SetServerClockOffset(int64_t seconds) { m_ServerClockOffset = seconds; }
    // Run the load on the calling thread alone (the benchmark's and tests' reference load).
    void SetSequentialLoad(bool on) { m_SequentialLoad = on; }

private:
    void HandOverIndexBatch() override;
    struct LoadPart;
    // Second names and the codes computed from the type texts.
    static void FillComputedFields(MasterRecord& record);
    bool IsExpired(const MasterRecord& record) const
    {
        return record.ExpiryTime > 0 && record.ExpiryTime < m_StartOfDay;
    }
    void ParseSlots(LoadPart& part, int64_t slot, int64_t first, int64_t last) const;
    // Enters the workers' records in file order; order receives (part, position in the
    // part's run) of each stored contract in SecurityID order. True when every slot was a new contract taken as
    // its worker decoded it (nothing applied one by one), so the workers' keys hold.
    using MasterLoadOrder = VRK::Base::HugePageVector<std::pair<uint32_t, uint32_t>>;
    bool MergeLoaded(std::vector<LoadPart>& parts, int64_t slot, MasterLoadOrder& order);
    // The merge's lookup inserts when every slot was a contract: the workers fill the lookup
    // shards side by side. False, the lookup left empty, when a contract comes twice.
    bool InsertLoadedInParallel(std::vector<LoadPart>& parts);
    // The same one slot after another in file order, applying repeated contracts and the
    // slots the workers left to the store; false when any slot was applied that way.
    bool InsertLoadedInOrder(std::vector<LoadPart>& parts, int64_t slot);

    std::string m_SegmentName;
    int64_t m_ServerStamp = 0;
    int64_t m_StartOfDay = 0;
    // Written for every new contract by the applying thread, beside what the follower reads
    // (the segment name, the start of day) and writes (the indexes' pending batch): apart.
    alignas(64) int64_t m_HighUpdateStamp = 0;
    alignas(64) MasterIndexes m_Indexes;
    std::string m_MasterFolder;
    int64_t m_ServerClockOffset = 0;
    bool m_SequentialLoad = false;
    std::mutex m_OwnMergeLock;
    std::mutex& m_MergeLock;
};

// Segment name -> that segment's master, for the whole run. Thread: any; m_Lock covers
// only finding or adding a master, which is then used after the lock is released.
class MasterStoreMap {
public:
    MasterStoreMap();
    ~MasterStoreMap();

    CVRKMaster* GetOrCreate(std::string_view segment);
    CVRKMaster* Find(std::string_view segment) const;
    const MasterRecord* FindSecurity(const char* key) const;  // 49 + 49 bytes
    // The next (or, with previous set, the previous) segment's master; the first master
    // when the segment is absent; null when the map is empty.
    CVRKMaster* Lookup(std::string_view segment, bool previous) const;
    // QueryList over every segment in order, one seen set, until the list reaches the limit.
    void Query(const MasterPath& path, MasterTextList& list, std::string_view filter, std::size_t limit) const;
    // Every master in segment order (under the map's lock).
    void ForEach(const std::function<void(CVRKMaster&)>& visit) const;
    // Second segment names to their segments, as the masters' indexing found them.
    MasterAliasMap& Aliases() { return m_Aliases; }
    const MasterAliasMap& Aliases() const { return m_Aliases; }

private:
    // Before the masters, which write to it until they go.
    MasterAliasMap m_Aliases;
    // The masters' merges run one at a time: the segments load in parallel, and each merge
    // spreads over the load's shared workers, so one at a time each has them all.
    std::mutex m_MergeLock;
    mutable VRK::Thread::CVRKLock m_Lock;
    std::map<Key48, std::unique_ptr<CVRKMaster>> m_Masters;
};

}  // namespace VRK::KORV
