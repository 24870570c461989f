#pragma once
// The sequenced record store: a slotted record file whose slot 0 is a header carrying the
// file's time stamp, records numbered by the server (record number = slot) and versioned
// by a sequence number per exchange, an age/size/stamp test at opening that may throw the
// file away, a load that rebuilds the indexes, and ApplyRecord for one server record.
// The symbol information, option volatility, closing price and underlying stores are this
// one engine over different data: their record layouts and rules are StoreRules tables.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/containers/flat_pointer_table.h"
#include "base/records/record_file.h"
#include "base/vrk_lock.h"
#include "base/wire/field_table.h"
#include "base/wire/tag_value.h"

namespace VRK::KORV {

using VRK::Base::CTagValueMessage;
using VRK::Base::CTagValueReader;

inline constexpr std::int32_t kSequenceBucket = 1000;
inline constexpr std::size_t kExchangeWidth = 48;

// When a header record's stamp is taken as the file stamp.
enum class HeaderStamp : std::uint8_t {
    LoadWhileZero,  // while loading, and only while the file stamp is still 0
    Load,           // while loading, whatever the stamp was
    Always,         // loading and live; live it is also written back into slot 0
};

// What tells the four stores apart.
struct StoreRules {
    const char* className;  // for log lines
    std::uint16_t code;
    std::size_t recordSize;
    std::uint16_t deletedOffset;
    std::int32_t exchangeOffset;        // -1: one sequence state for the whole store
    std::span<const FieldSpec> group1;  // in file order, without the message code
    std::span<const FieldSpec> group2;
    std::uint16_t group1StopTag;            // 0: group 1 is read up to its end marker
    std::span<const FieldSpec> keyTexts;    // the key, compared text after text
    std::span<const FieldSpec> restFields;  // what the rest of a message fills
    // A record number of 0 with either of these texts empty is the header.
    std::uint16_t headerTextA;
    std::uint16_t headerTextB;
    bool headerNeedsEmptyRecordNumber;
    std::uint16_t headerStampTag;
    HeaderStamp headerStampRule;
    std::uint16_t stampFieldOffset;  // where the header keeps the stamp in its own record
    std::int32_t slotSize;
    bool checkAllowedExchanges;
    bool splitExchangeList;
    bool checkServerStamp;
    std::int64_t maxAgeSeconds;  // 0: no age test
    bool newStampIsNow;          // a new file is stamped now, not with the server stamp
    // A header that arrives live holds its stamp back until CompleteStamp: a store the
    // server was cut off in the middle of never claims to be complete.
    bool stampOnceComplete = false;
    bool withdrawnSequenceIndexed;  // a withdrawn record's sequence is indexed at load
    bool logOpenFailure;
    const char* openFailureText;
    int openFailureLine;
    const char* backupLogFormat;  // nullptr: no line for a non-empty file
};

// Letters, digits, '_' and '-', at most 48 characters: only such exchange names become
// folder and file names.
bool IsPlainStoreName(const std::string& name);
// Folder under the current directory, created when missing.
std::string MakeStoreFolder(const std::string& relative);

// Text conversion with no caller in the system: name-suffix:rest becomes name: (and, with
// keepRest, name:rest). False with the result untouched when the text has no such form.
bool ConvertKeyText(const char* text, char result[49], bool keepRest);

// Thread: its exchange's load thread while InitializeFile runs, then by the session's
// work-pool thread; m_storeLock guards the containers, the record fields are written in
// place by the one applying thread and read by others through the pointers they hold.
class CSequencedStore : public VRK::Base::CVRKFileImpl {
public:
    using Consumer = std::function<bool(CTagValueMessage&)>;

    explicit CSequencedStore(const StoreRules& rules);
    ~CSequencedStore() override;

    bool OnRecord(CTagValueReader& reader) override;
    // Opens, tests and loads the file; false only when it cannot be opened.
    virtual bool InitializeFile(const std::string& folder, const std::string& name, const std::string& exchangeList,
                                const std::int64_t& serverStamp,
                                const std::string& extension = VRK::Base::kRecordFileExtension);
    // Applies one framed record message. status: 0 known and unchanged, 1 inserted,
    // 2 changed, 3 ignored (the scratch record is returned). Null for a header record.
    void* Apply(CTagValueReader& reader, int& status);
    virtual void Clear();
    virtual void OnRecordStored(void* record);
    // The server has sent every record behind the last live header: its held stamp becomes
    // the file stamp and goes into slot 0. False when no stamp was held. Applying thread.
    bool CompleteStamp();

    void EncodeRecord(CTagValueMessage& message, const void* record, bool exact) const;
    void EncodeKeyGroup(CTagValueMessage& message, const void* record, bool exact) const;
    // Every known field of a message into the given record, touching no container.
    void ReadFields(CTagValueReader& reader, void* record) const;
    // The stored record with the key texts of probe, or null.
    void* FindByProbe(const void* probe);
    std::int32_t GetLastSequence(const std::string& exchange);
    // Hands the records of an exchange newer than sequence, in sequence order, encoded
    // with texts at their length; false when the consumer stopped the walk.
    bool ReplayAfter(const std::string& exchange, const Consumer& consumer, std::int32_t sequence);
    // Copies of every stored record in key order (all exchanges).
    void CopyAll(const std::function<void(const void*)>& visit);
    bool HasRecordsOf(const std::string& exchange);
    std::size_t RecordCount();

    bool IsLoading() const { return m_loading; }
    std::int64_t GetFileStamp() const { return m_fileStamp; }
    std::int32_t GetLastRecordNumber() const { return m_lastRecordNumber; }
    std::int32_t GetSlotSize() const { return m_rules.slotSize; }
    void AddAllowedExchange(const std::string& exchange);
    // Store folders lie under the root: the current directory unless moved (tests).
    void SetRootFolder(const std::string& root) { m_root = root; }
    // root/relative, created when missing.
    std::string StoreFolder(const std::string& relative) const;
    // Only plain exchange names become folder and file names; others are logged.
    bool CheckPlainName(const std::string& name) const;
    // The lock plug-in queries hold while they walk a derived store's tree.
    VRK::Thread::CVRKLock& StoreLock() { return m_storeLock; }

protected:
    const StoreRules& m_rules;
    std::string m_root = ".";

private:
    struct KeyLess {
        const StoreRules* rules;
        bool operator()(const std::uint8_t* a, const std::uint8_t* b) const;
    };
    // Records by their key texts (one probe of a flat table); ordered walks sort them.
    class RecordSet {
    public:
        explicit RecordSet(const StoreRules* rules) : m_rules(rules) {}
        // Hash of a record's key texts: the same for a probe and the record made from it,
        // so Apply computes it once for the find and the insert.
        static std::uint64_t HashOf(const StoreRules& rules, const std::uint8_t* record);
        std::uint8_t* Find(const std::uint8_t* probe) const { return Find(probe, HashOf(*m_rules, probe)); }
        std::uint8_t* Find(const std::uint8_t* probe, std::uint64_t hash) const;
        void Prefetch(std::uint64_t hash) const { m_table.Prefetch(hash); }
        void Insert(std::uint8_t* record) { Insert(record, HashOf(*m_rules, record)); }
        void Insert(std::uint8_t* record, std::uint64_t hash);
        std::uint8_t* Take(const std::uint8_t* probe) { return Take(probe, HashOf(*m_rules, probe)); }
        std::uint8_t* Take(const std::uint8_t* probe, std::uint64_t hash);
        void Reserve(std::size_t count) { m_table.Reserve(count); }
        std::size_t size() const { return m_table.Size(); }
        bool empty() const { return m_table.Empty(); }
        // The records in key order.
        std::vector<std::uint8_t*> Sorted() const;
        template <typename Fn>
        void ForEach(Fn&& fn) const
        {
            m_table.ForEach(fn);
        }

    private:
        const StoreRules* m_rules;
        VRK::Base::FlatPointerTable<std::uint8_t> m_table;
    };
    // Sequence -> record of one bucket, in sequence order; records mostly come in that
    // order, so an entry is mostly appended.
    class Bucket {
    public:
        using Entry = std::pair<std::int32_t, std::uint8_t*>;
        void Set(std::int32_t sequence, std::uint8_t* record);
        // Enters a sequence only when the bucket does not hold it yet.
        void Add(std::int32_t sequence, std::uint8_t* record);
        // Takes out the sequence when it belongs to record.
        void Erase(std::int32_t sequence, const std::uint8_t* record);
        bool empty() const { return m_entries.empty(); }
        auto begin() const { return m_entries.begin(); }
        auto end() const { return m_entries.end(); }

    private:
        std::vector<Entry>::iterator Find(std::int32_t sequence, bool& found);
        std::vector<Entry> m_entries;
    };
    struct SequenceState {
        std::int32_t lastSequence = 0;
        std::map<std::int32_t, Bucket> buckets;
        // The bucket entered last (null when none or taken out): sequences mostly rise, so
        // the next record's is mostly the same one.
        Bucket* lastBucket = nullptr;
        std::int32_t lastBucketStart = 0;
    };
    // The entry of the group found last in one of the per-group maps: a store's records
    // nearly all belong to one exchange. Entries of a map stay where they are until it is
    // cleared, which forgets this too.
    template <typename Value>
    struct LastGroup {
        const std::string* group = nullptr;
        Value* value = nullptr;
    };
    template <typename Map, typename Value>
    static Value* FindGroup(Map& map, LastGroup<Value>& last, std::string_view group);
    RecordSet* FindRecords(std::string_view group) { return FindGroup(m_records, m_lastRecords, group); }

    std::string_view GroupOf(const std::uint8_t* record) const;
    RecordSet& RecordsOf(std::string_view group);
    // The stored record with the key texts of probe, whose key hash is given; store lock held.
    std::uint8_t* FindLocked(const std::uint8_t* probe, std::uint64_t hash);
    SequenceState& SequencesOf(std::string_view group);
    std::string MethodName(const char* method) const;
    std::uint8_t* NewRecord(const std::uint8_t* source, std::uint64_t hash);
    void ResetScratch();
    bool ReadGroup1(CTagValueReader& reader);
    // What the rest of a message (after group 1) carried: the restFields entries it set,
    // in m_rest, and the last sequence it gave.
    struct RestOfMessage {
        std::uint64_t fields = 0;  // bit i: restFields[i]
        bool hasSequence = false;
        std::int32_t sequence = 0;
    };
    // Reads the rest into m_rest, touching no record: the record it belongs to is found
    // meanwhile. Each field set its whole width there, so copying it out equals reading
    // it into the record.
    RestOfMessage ReadRest(CTagValueReader& reader);
    void PutRest(const RestOfMessage& rest, std::uint8_t* record) const;
    void HandleHeader(CTagValueReader& reader);
    // Slot writes without a flush; false, logged by the file, when the write failed.
    bool WriteHeader(std::int64_t stamp);
    // Writes the header record with the file stamp in its stamp field.
    bool WriteHeaderRecord(std::uint8_t* header);
    bool WriteRecord(const std::uint8_t* record);
    void EnterBucket(SequenceState& state, std::int32_t sequence, std::uint8_t* record);
    void LeaveBucket(SequenceState& state, std::int32_t sequence, const std::uint8_t* record);
    void RaiseLastSequence(SequenceState& state, std::int32_t sequence);
    bool IsAllowed(std::string_view group);
    bool KeepFile(std::int64_t fileSize, std::int64_t serverStamp);
    void ResetFile();
    void DropContainers();

    bool m_loading = false;
    VRK::Thread::CVRKLock m_storeLock;
    std::map<std::string, RecordSet, std::less<>> m_records;
    VRK::Base::NumberedPointers<std::uint8_t> m_byNumber;
    std::map<std::string, SequenceState, std::less<>> m_sequences;
    std::set<std::string, std::less<>> m_allowed;
    LastGroup<RecordSet> m_lastRecords;
    LastGroup<SequenceState> m_lastSequences;
    const std::string* m_lastAllowed = nullptr;
    std::unique_ptr<std::uint8_t[]> m_scratch;
    std::unique_ptr<std::uint8_t[]> m_before;
    std::unique_ptr<std::uint8_t[]> m_rest;
    std::int32_t m_lastRecordNumber = 0;
    std::int64_t m_fileStamp = 0;
    // Records the file being loaded holds at most (its slots): the first exchange's table
    // is sized for them once, instead of growing and rehashing as the load goes on.
    std::size_t m_loadSlots = 0;
    // A live header's stamp and record, held until its records are complete.
    bool m_stampHeld = false;
    std::int64_t m_heldStamp = 0;
    std::vector<std::uint8_t> m_heldHeader;
    // Every slot write goes through one image of a slot; its lock lets the load thread
    // write a header. An exact encoding keeps each text at its full width, so every value
    // sits at a fixed place: the image is EncodeRecord's bytes once the values are copied
    // in (checked when the store is made; without the check's success each write encodes).
    struct SlotValue {
        std::uint16_t at;      // in the image
        std::uint16_t offset;  // in the record
        std::uint16_t size;
    };
    void MakeSlotImage();
    VRK::Thread::CVRKLock m_writerLock;
    CTagValueMessage m_writer;
    std::vector<std::uint8_t> m_slotImage;
    std::vector<SlotValue> m_slotValues;
    // Records live for the run: a cleared store keeps them here by key and reuses the same
    // memory when the key comes back, so a pointer a caller holds never dangles. Chunks
    // grow as the store does, so a small store stays small and a big one allocates rarely.
    struct FreeChunk {
        void operator()(std::uint8_t* chunk) const;
    };
    std::vector<std::unique_ptr<std::uint8_t, FreeChunk>> m_chunks;
    std::size_t m_chunkRecords = 0;
    std::size_t m_chunkUsed = 0;
    RecordSet m_retired;
};

}  // namespace VRK::KORV

namespace VRK::KORV {

// Exchange name → store, one per exchange, owned. Thread: any; its lock is held only to
// find or create a store and released before the store is used.
template <class Store>
class CStoreMap {
public:
    CStoreMap() = default;
    CStoreMap(const CStoreMap&) = delete;
    CStoreMap& operator=(const CStoreMap&) = delete;

    Store* GetOrCreate(const std::string& exchange)
    {
        std::lock_guard guard(m_lock);
        auto& slot = m_stores[exchange.substr(0, kExchangeWidth)];
        if (!slot)
            slot = std::make_unique<Store>();
        return slot.get();
    }
    Store* Find(const std::string& exchange)
    {
        std::lock_guard guard(m_lock);
        const auto it = m_stores.find(exchange.substr(0, kExchangeWidth));
        return it == m_stores.end() ? nullptr : it->second.get();
    }

protected:
    VRK::Thread::CVRKLock m_lock;
    std::map<std::string, std::unique_ptr<Store>> m_stores;
};

}  // namespace VRK::KORV
