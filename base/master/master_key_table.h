#pragma once

// Lookup tables of the security master: contract key -> record and record number ->
// record. A load enters hundreds of thousands of contracts; these take one probe of a
// flat array each, where ordered or node-based maps allocate and chase pointers.

#include <cstddef>
#include <cstdint>

#include "base/containers/flat_pointer_table.h"
#include "base/master/master_record.h"

namespace VRK::KORV {

// Hash of a contract key (two zero-padded 48-character texts).
std::uint64_t HashMasterKey(const Key48& exchange, const Key48& security);
// The same for the key a record carries.
std::uint64_t HashMasterKey(const MasterRecord& record);

// Contract key -> record. The key is read from the record itself, so a record's Exchange
// and SecurityID must not change while it is in the table (stored records keep their key:
// see MasterRecordGuard::Publish). The keys are spread over kShards tables by the top bits
// of their hash, so a load's workers can each fill shards of their own side by side. One
// shard per worker: a load of some 200,000 contracts then makes each shard's table 2 MB,
// which goes onto a huge page, where sixteen of 512 KB took a fault per 4 KB page.
// Thread: not thread-safe; the owning store's lock guards it (a load's workers touch only their
// own shards, through Shard, while the load holds that lock).
class MasterKeyTable {
public:
    using Table = VRK::Base::FlatPointerTable<MasterRecord>;
    static constexpr std::size_t kShardBits = 2;
    static constexpr std::size_t kShards = std::size_t{1} << kShardBits;
    // The shard of a hash: its top bits, which the shard's own table never looks at (it
    // probes from the low bits).
    static constexpr std::size_t ShardOf(std::uint64_t hash)
    {
        return static_cast<std::size_t>(hash >> (64 - kShardBits));
    }

    MasterRecord* Find(const Key48& exchange, const Key48& security) const
    {
        return Find(exchange, security, HashMasterKey(exchange, security));
    }
    MasterRecord* Find(const Key48& exchange, const Key48& security, std::uint64_t hash) const;
    // Enters a record under its own key, replacing the record of an equal key.
    void Insert(MasterRecord* record) { Insert(record, HashMasterKey(*record)); }
    void Insert(MasterRecord* record, std::uint64_t hash);
    // The same given the record's key texts, which then are not read from it again.
    void Insert(MasterRecord* record, const Key48& exchange, const Key48& security, std::uint64_t hash);
    // The record of the key that record carries, comparing with it only where the hash
    // matches (a load's lookups read no other record).
    MasterRecord* FindLike(const MasterRecord& record, std::uint64_t hash) const
    {
        return FindLike(m_Shards[ShardOf(hash)], record, hash);
    }
    // Enters a record under its own key, as Insert, comparing keys only where hashes match.
    void InsertNew(MasterRecord* record, std::uint64_t hash) { InsertNew(m_Shards[ShardOf(hash)], record, hash); }
    // The same two on one shard (the shard of the hash), for a load's worker that owns it.
    static MasterRecord* FindLike(const Table& shard, const MasterRecord& record, std::uint64_t hash);
    static void InsertNew(Table& shard, MasterRecord* record, std::uint64_t hash);
    // Takes out the record of the key that record carries (null when absent).
    static MasterRecord* TakeLike(Table& shard, const MasterRecord& record, std::uint64_t hash);
    Table& Shard(std::size_t shard) { return m_Shards[shard]; }
    // Starts loading the table's slot of a hash into the cache.
    void Prefetch(std::uint64_t hash) const { m_Shards[ShardOf(hash)].Prefetch(hash); }
    // Takes out the record of the key and returns it (null when absent).
    MasterRecord* Take(const Key48& exchange, const Key48& security);
    // Room for count keys spread evenly (a shard that gets more grows).
    void Reserve(std::size_t count);
    void Clear();
    std::size_t Size() const;
    bool Empty() const { return Size() == 0; }

private:
    Table m_Shards[kShards];
};

// Record number -> record.
using MasterRecordNumberMap = VRK::Base::NumberedPointers<MasterRecord>;

}  // namespace VRK::KORV
