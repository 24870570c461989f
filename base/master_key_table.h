#pragma once

// Flat lookup tables of the security master: contract key -> record and record number ->
// record. A load enters hundreds of thousands of contracts; these take one probe of a
// flat array each, where ordered or node-based maps allocate and chase pointers.

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "base/master_record.h"

namespace VRK::KORV {

// Hash of a contract key (two zero-padded 48-character texts).
std::uint64_t HashMasterKey(const Key48& exchange, const Key48& security);
// The same for the key a record carries.
std::uint64_t HashMasterKey(const MasterRecord& record);

// Contract key -> record, open addressing with linear probing. The key is read from the
// record itself, so a record's Exchange and SecurityID must not change while it is in
// the table (stored records keep their key: see MasterRecordGuard::Publish).
// Not thread-safe: the owning store's lock guards it.
class MasterKeyTable {
public:
    MasterRecord* Find(const Key48& exchange, const Key48& security) const {
        return Find(exchange, security, HashMasterKey(exchange, security));
    }
    MasterRecord* Find(const Key48& exchange, const Key48& security, std::uint64_t hash) const;
    // Enters a record under its own key, replacing the record of an equal key.
    void Insert(MasterRecord* record) { Insert(record, HashMasterKey(*record)); }
    void Insert(MasterRecord* record, std::uint64_t hash);
    // Takes out the record of the key and returns it (null when absent).
    MasterRecord* Take(const Key48& exchange, const Key48& security);
    void Reserve(std::size_t count);
    void Clear();
    std::size_t Size() const { return m_Count; }
    bool Empty() const { return m_Count == 0; }
    // Every record, in no particular order.
    template <typename Fn>
    void ForEach(Fn&& fn) const {
        for (const Entry& e : m_Entries) {
            if (e.Record) fn(e.Record);
        }
    }

private:
    struct Entry {
        std::uint64_t Hash = 0;
        MasterRecord* Record = nullptr;
    };
    std::size_t SlotOf(const Key48& exchange, const Key48& security, std::uint64_t hash) const;
    void Grow(std::size_t capacity);

    std::vector<Entry> m_Entries;  // size a power of two, at most 70% used
    std::size_t m_Count = 0;
};

// Record number -> record: a dense array for the slot numbers a master file has (1 to the
// number of contracts), a hash map for numbers far outside them.
class MasterRecordNumberMap {
public:
    void Set(std::int32_t number, MasterRecord* record);
    void Erase(std::int32_t number);
    MasterRecord* Find(std::int32_t number) const;
    void Reserve(std::size_t count);
    void Clear();

private:
    std::vector<MasterRecord*> m_Dense;
    std::unordered_map<std::int32_t, MasterRecord*> m_Sparse;
};

}  // namespace VRK::KORV
