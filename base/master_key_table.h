#pragma once

// Lookup tables of the security master: contract key -> record and record number ->
// record. A load enters hundreds of thousands of contracts; these take one probe of a
// flat array each, where ordered or node-based maps allocate and chase pointers.

#include <cstddef>
#include <cstdint>

#include "base/flat_pointer_table.h"
#include "base/master_record.h"

namespace VRK::KORV {

// Hash of a contract key (two zero-padded 48-character texts).
std::uint64_t HashMasterKey(const Key48& exchange, const Key48& security);
// The same for the key a record carries.
std::uint64_t HashMasterKey(const MasterRecord& record);

// Contract key -> record. The key is read from the record itself, so a record's Exchange
// and SecurityID must not change while it is in the table (stored records keep their key:
// see MasterRecordGuard::Publish). Not thread-safe: the owning store's lock guards it.
class MasterKeyTable {
public:
    MasterRecord* Find(const Key48& exchange, const Key48& security) const
    {
        return Find(exchange, security, HashMasterKey(exchange, security));
    }
    MasterRecord* Find(const Key48& exchange, const Key48& security, std::uint64_t hash) const;
    // Enters a record under its own key, replacing the record of an equal key.
    void Insert(MasterRecord* record) { Insert(record, HashMasterKey(*record)); }
    void Insert(MasterRecord* record, std::uint64_t hash);
    // The record of the key that record carries, comparing with it only where the hash
    // matches (a load's lookups read no other record).
    MasterRecord* FindLike(const MasterRecord& record, std::uint64_t hash) const;
    // Enters a record under its own key, as Insert, comparing keys only where hashes match.
    void InsertNew(MasterRecord* record, std::uint64_t hash);
    // Starts loading the table's slot of a hash into the cache.
    void Prefetch(std::uint64_t hash) const { m_Table.Prefetch(hash); }
    // Takes out the record of the key and returns it (null when absent).
    MasterRecord* Take(const Key48& exchange, const Key48& security);
    void Reserve(std::size_t count) { m_Table.Reserve(count); }
    void Clear() { m_Table.Clear(); }
    std::size_t Size() const { return m_Table.Size(); }
    bool Empty() const { return m_Table.Empty(); }

private:
    VRK::Base::FlatPointerTable<MasterRecord> m_Table;
};

// Record number -> record.
using MasterRecordNumberMap = VRK::Base::NumberedPointers<MasterRecord>;

}  // namespace VRK::KORV
