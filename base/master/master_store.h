#pragma once

// The record store of one exchange segment's security master: the records in memory,
// their fixed slots in the segment's ".qrf" file, and the rules by which the server's
// records and updates replace what is stored.

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/containers/follow_queue.h"
#include "base/containers/huge_page_allocator.h"
#include "base/master/master_key_table.h"
#include "base/master/master_record.h"
#include "base/records/record_file.h"
#include "base/vrk_lock.h"

namespace VRK::Base {
class CTagValueMessage;
class CTagValueReader;
}  // namespace VRK::Base

namespace VRK::KORV {

inline constexpr uint16_t kMasterRecordCode = 7001;
inline constexpr uint16_t kMasterUpdateCode = 8128;
// An all-zero record encoded at full width: every slot of the master file has this length.
inline constexpr int64_t kMasterSlotSize = 1395;
// A master file older than this is rebuilt from the server.
inline constexpr int64_t kMasterFileMaxAge = 31'536'000;

// Outcomes of ApplyServerRecord.
enum MasterApplyOutcome : int32_t {
    kMasterUnchanged = 0,
    kMasterAdded = 1,
    kMasterChanged = 2,
    kMasterRefused = 3,  // withdrawn, or of a segment this store does not keep
};

// The contracts of one segment in SecurityID order: one sorted flat table, where a map
// would allocate a node per contract. Contracts added one at a time (a log-in's records)
// wait in an unsorted tail and enter the table together, sorted, at the next walk.
// Thread: not thread-safe; the owning store's lock guards it.
class MasterSecurityTable {
public:
    using Entry = std::pair<Key48, MasterRecord*>;
    using Entries = VRK::Base::HugePageVector<Entry>;

    // Enters or replaces the record of a SecurityID: security is the record's own, which a
    // stored record keeps for good, so the tail holds the record alone and reads its key
    // back when it settles (an eighth of the memory a log-in's records fill one at a time).
    void Set(const Key48& security, MasterRecord* record)
    {
        static_cast<void>(security);
        VRK::Base::GrowOntoHugePages(m_Tail, 1);
        m_Tail.push_back(record);
    }
    // Appends records given in strictly increasing SecurityID order, all above the table's.
    void AppendSorted(const Key48& security, MasterRecord* record) { m_Sorted.emplace_back(security, record); }
    void Reserve(std::size_t count) { m_Sorted.reserve(count); }
    // Adds count entries after the table's for a caller to fill in place, in strictly
    // increasing SecurityID order above the table's (a load's ranges, side by side).
    std::span<Entry> ExtendSorted(std::size_t count)
    {
        const std::size_t at = m_Sorted.size();
        m_Sorted.resize(at + count);
        return std::span<Entry>(m_Sorted.data() + at, count);
    }
    // Brings the tail into the table (a walk does this first).
    void Settle();
    // Calls visit(record) for every entry, settled or not, in no particular order. The
    // store sets a SecurityID only while the key is unknown to it, so each is met once.
    template <typename Visit>
    void ForEachUnordered(Visit&& visit) const
    {
        for (const Entry& entry : m_Sorted)
            visit(static_cast<const MasterRecord*>(entry.second));
        for (const MasterRecord* record : m_Tail)
            visit(record);
    }
    // Walks in SecurityID order; the table must be settled.
    Entries::const_iterator begin() const { return m_Sorted.begin(); }
    Entries::const_iterator end() const { return m_Sorted.end(); }
    std::size_t size() const { return m_Sorted.size() + m_Tail.size(); }
    bool empty() const { return m_Sorted.empty() && m_Tail.empty(); }

    // As ForEachUnordered, for a walk that reads little of each record but the bytes at
    // `offset`: those of the records some entries on are asked for meanwhile. The records lie
    // far apart, and every read would otherwise wait for memory in turn.
    template <typename Visit>
    void ForEachUnorderedReading(std::size_t offset, Visit&& visit) const
    {
        constexpr std::size_t kAhead = 8;
        const auto walk = [&](auto recordAt, std::size_t count) {
            for (std::size_t i = 0; i < count; ++i) {
                if (i + kAhead < count)
                    __builtin_prefetch(reinterpret_cast<const char*>(recordAt(i + kAhead)) + offset);
                visit(static_cast<const MasterRecord*>(recordAt(i)));
            }
        };
        walk([this](std::size_t i) { return m_Sorted[i].second; }, m_Sorted.size());
        walk([this](std::size_t i) { return m_Tail[i]; }, m_Tail.size());
    }

private:
    Entries m_Sorted;
    VRK::Base::HugePageVector<MasterRecord*> m_Tail;  // in the order set; the last of equal SecurityIDs wins
};

// Thread: the segment's load thread while the file opens, then the session's message
// thread writes; any thread reads. m_StoreLock guards the maps, the pool and the counters;
// stored records are written only through MasterRecordGuard so readers never see half a
// record. Records are never freed before the store ends (see MasterRecordPool).
class CVRKMasterImpl : public VRK::Base::CVRKFileImpl {
public:
    // SecurityID -> record, one table per segment.
    using SecurityMap = MasterSecurityTable;

    CVRKMasterImpl();
    ~CVRKMasterImpl() override;

    bool OnRecord(VRK::Base::CTagValueReader& reader) override;
    // Flush and Close first wait for the new contracts handed to the follower (see
    // m_Follower); FlushBehind, behind contracts it still writes, is handed to it instead.
    bool Flush() override;
    bool FlushBehind() override;
    void Close() override;

    virtual bool InitializeFile(const std::string& directory, const std::string& name, const std::string& segments,
                                int64_t& serverStamp, const std::string& extension);
    virtual bool EncodeSecurity(VRK::Base::CTagValueMessage& message, const MasterRecord& record, bool exact);
    virtual void DecodeSecurity(VRK::Base::CTagValueReader& reader, MasterRecord& record);
    virtual bool EncodeSecurityKey(VRK::Base::CTagValueMessage& message, const MasterRecord& record, bool exact);
    // The record's slot in the master file, the bytes EncodeSecurity gives at full width,
    // made without a message; false (slot untouched) where they cannot be made so.
    static bool EncodeSlot(const MasterRecord& record, uint8_t (&slot)[kMasterSlotSize]);
    virtual const MasterRecord* ApplyServerRecord(VRK::Base::CTagValueReader& reader, int32_t& outcome);
    // The store keeps no history of versions, so there is nothing to send.
    virtual bool SendUpdatesSince(std::string_view segment, void* receiver, int32_t sequence);
    virtual void Clear();
    // Called after a record was added or changed.
    virtual int64_t OnSecurityChanged(const MasterRecord* record);
    // A record about to enter the store as a new contract, which no other thread can see
    // yet: what OnSecurityChanged would change in the stored record may be changed here, in
    // place, so the record is published once, whole, and its slot written from it. True when
    // it was: OnSecurityAdded then stands in for OnSecurityChanged and changes nothing in it.
    virtual bool CompleteAdded(MasterRecord& record);
    // Called after a record CompleteAdded completed entered the store.
    virtual int64_t OnSecurityAdded(const MasterRecord* record) { return OnSecurityChanged(record); }
    virtual const MasterRecord* ApplyUpdate(VRK::Base::CTagValueReader& reader);

    // What a load worker makes of one framed slot of the master file.
    enum class LoadSlot {
        Skip,      // a header: nothing to apply
        Contract,  // a live contract of the segment, decoded whole into the record
        Deferred,  // anything else: applied in file order through OnRecord at the merge
    };
    // Decodes a slot as ApplyServerRecord would add it to an empty store, touching nothing
    // of the store: the record is cleared, then filled from the message.
    static LoadSlot DecodeLoadSlot(VRK::Base::CTagValueReader& reader, const Key48& segment, MasterRecord& record);
    // Whether a slot's bytes but its values and packet header are those of a record encoded
    // at full width, which lets DecodeLoadSlot take the values from their places: checked
    // with 32-byte vectors (wide, where WideSlotCheck says the CPU has them) or 16-byte ones.
    // The load takes the wide check where it can.
    static bool SlotHasLayout(const uint8_t* slot, bool wide);
    static bool WideSlotCheck();

    // Writes a stored record back to its slot.
    void StoreRecord(const MasterRecord* record);
    // Changes fields of a stored record (the contract price update): the change is made on
    // a copy, published under the record's guard, then written to the slot.
    void ChangeRecord(const MasterRecord* record, const std::function<void(MasterRecord&)>& change);

    const MasterRecord* FindSecurity(const char* key) const;  // 49 + 49 bytes
    const MasterRecord* FindSecurity(const MasterKey& key) const { return FindSecurity(key.Exchange); }
    const MasterRecord* FindSecurityByText(std::string_view exchange, std::string_view security) const;
    // Walks the segment's records in SecurityID order under the store's lock; false when
    // the store holds no such segment.
    bool FindExchange(std::string_view segment, const std::function<void(const SecurityMap&)>& visit) const;
    // The same in no particular order, for a walk that needs no order: the records that
    // came one at a time (a log-in's) are not sorted for it.
    bool VisitExchange(std::string_view segment, const std::function<void(const MasterRecord*)>& visit) const;
    // The second segment names (QuoteExchange) of the segment's records that differ from the
    // segment's own name, each once, in no particular order.
    std::vector<std::string> QuoteAliases(std::string_view segment) const;
    int32_t GetLastSequence(std::string_view segment) const;
    void AppendSequenceList(VRK::Base::CTagValueMessage& message) const;

    std::size_t RecordCount() const;
    int64_t GetFileStamp() const { return m_FileStamp; }
    int32_t GetHighestRecordNo() const { return m_HighRecordNo; }
    bool IsLoading() const { return m_Loading; }
    // Length of one slot, measured by encoding an all-zero record at full width.
    int64_t SlotLength();
    // For a store opened empty, which the server fills one record after another: the memory
    // its first records take is readied now, off the thread that will store them.
    void ReadyForDownload();

protected:
    // Puts a new record into the maps: into the memory of a record of the same contract
    // retired by an earlier Clear when there is one, so old references see the new version.
    MasterRecord* InsertLocked(const MasterRecord& record, MasterRecord* fresh)
    {
        return InsertLocked(record, fresh, HashMasterKey(record));
    }
    // The same given the hash of the record's key.
    MasterRecord* InsertLocked(const MasterRecord& record, MasterRecord* fresh, std::uint64_t hash)
    {
        return InsertLocked(record, fresh, Key48::FromField(record.Exchange), Key48::FromField(record.SecurityID),
                            hash);
    }
    // The same given the record's key texts as well, which a caller that looked the key up
    // already holds.
    MasterRecord* InsertLocked(const MasterRecord& record, MasterRecord* fresh, const Key48& exchange,
                               const Key48& security, std::uint64_t hash);
    // As InsertLocked for a record decoded by a load worker, leaving the ordered security
    // table to be filled once for the whole load.
    MasterRecord* AdoptLoadedLocked(MasterRecord* loaded, std::uint64_t hash);
    // Retires every record (Clear and rebuild): maps emptied, memory kept.
    void RetireAllLocked();
    MasterRecord* FindLocked(const Key48& exchange, const Key48& security) const;
    // Whether records of the segment are kept here; a download's records all name one, which
    // is remembered.
    bool KnownSegmentLocked(const Key48& exchange)
    {
        if (m_LastKnown.Empty() || !(exchange == m_LastKnown)) {
            if (m_KnownSegments.count(exchange) == 0) {
                return false;
            }
            m_LastKnown = exchange;
        }
        return true;
    }
    // The segment's table, made when first asked for; the last asked for is remembered.
    SecurityMap& SecuritiesLocked(const Key48& exchange)
    {
        if (m_LastSecurities == nullptr || !(exchange == m_LastSecuritiesKey)) {
            m_LastSecurities = &m_Securities[exchange];
            m_LastSecuritiesKey = exchange;
        }
        return *m_LastSecurities;
    }
    // Writes the record to its slot; false, logged by the file, when the write failed.
    // Without flush the record is written by the file's writing thread and waits in the
    // file's buffer for the next Flush (the end of the download step, or the close); its
    // failure is the file's to log and that Flush's to answer for.
    bool WriteSlot(const MasterRecord& record, bool flush);
    void RaiseSequence(int32_t sequence);
    // Once a store that began empty has taken kGrowthAheadRecords records one at a time, its
    // lookup tables are about to move onto huge pages: those are readied off this thread.
    void ReadyGrowthAhead();
    static constexpr std::size_t kGrowthAheadRecords = 4096;
    // Waits until the new contracts handed to the follower are indexed and their slots
    // written: done before anything else reads the slots or the indexes or changes a
    // stored record.
    void DrainFollower() { m_Follower.Drain(); }
    // The same, and the follower's thread ends: a derived store's destructor stops it
    // before its indexes go.
    void StopFollower() { m_Follower.Stop(); }

    // Read by the follower for every contract: kept off the lines the applying thread
    // writes for every contract (the lock, the maps, the decoded record).
    bool m_Loading = false;
    alignas(64) mutable VRK::Thread::CVRKLock m_StoreLock;
    mutable std::map<Key48, SecurityMap> m_Securities;  // ordered walks (settled by them)
    MasterKeyTable m_Lookup;                            // the same records, for lookups by key
    MasterRecordNumberMap m_ByRecordNo;
    std::set<Key48> m_KnownSegments;
    Key48 m_LastKnown;  // empty: none remembered
    SecurityMap* m_LastSecurities = nullptr;
    Key48 m_LastSecuritiesKey;
    MasterKeyTable m_Retired;
    MasterRecordPool m_Pool;
    int32_t m_HighSequence = 0;
    int32_t m_HighRecordNo = 0;
    int64_t m_FileStamp = 0;
    MasterRecord m_Current{};  // record of the operation in progress
    MasterRecord m_Update{};   // what ApplyUpdate decodes into
    MasterRecord* m_Spare = nullptr;  // a pool record ApplyUpdate decodes into, in no map yet

    // The end of a download's step, handed to the follower behind the step's new contracts
    // while it still indexes and writes them: it then hands the step's slots on to the file
    // (StepWritten) or the step's index batch on (StepIndexed, HandOverIndexBatch) in their
    // turn, and the applying thread goes on with the next step. False when the follower has
    // nothing left of the step: the caller does it now.
    enum class FollowKind : uint8_t { Added, StepWritten, StepIndexed };
    bool FollowStepEnd(FollowKind kind);
    // A step's index batch handed on, on the follower: the indexes' own store does it.
    virtual void HandOverIndexBatch() {}

private:
    struct FollowItem {
        const MasterRecord* Record = nullptr;  // a new contract (Added)
        FollowKind Kind = FollowKind::Added;
    };
    // What the follower does with a new contract of a download (OnSecurityAdded, then its
    // slot written behind) or with the end of a step.
    void Followed(const FollowItem& item);
    struct Follow {
        CVRKMasterImpl* Store;
        void operator()(const FollowItem& item) const { Store->Followed(item); }
    };
    // A download's new contracts are indexed and written by this worker while the applying
    // thread decodes the next. It reads only records that thread has finished with: every
    // change to a stored record, every slot write and every index step outside it drains it
    // first, but a step's end, which it is handed in its turn (FollowStepEnd). It takes no
    // store lock, so a holder of m_StoreLock may drain it.
    VRK::Base::FollowQueue<FollowItem, Follow> m_Follower{Follow{this}, "master-follow"};
};

}  // namespace VRK::KORV
