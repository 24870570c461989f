/*
 * Finds, enters and takes out master records by contract key. Each operation hands a shard's table
 * the hash and a predicate that reads the key from the stored record, so no copy of the key is
 * kept. The hash also picks the shard, so it must come from HashMasterKey over the same two texts.
 */
#include "base/master/master_key_table.h"

#include <cstring>

namespace VRK::KORV {

namespace {

inline std::uint64_t MixKey(std::uint64_t h, const Key48& key)
{
    // The whole width is mixed, padding included, so bytes after the text must be zero or equal
    // texts would hash apart.
    for (std::size_t i = 0; i < kMasterKeyTextWidth; i += 8) {
        std::uint64_t word;
        std::memcpy(&word, key.Bytes.data() + i, 8);
        h = VRK::Base::MixHash(h, word);
    }
    return h;
}

// A record's key field against a key text: equal over the first 48 characters.
inline bool FieldIs(const char* field, const Key48& key)
{
    std::size_t n = ::strnlen(field, kMasterKeyTextWidth);
    // A field filling the whole width has no terminator, and the first test then keeps key.Bytes
    // from being indexed past that width. Otherwise the key must end where the field does: field
    // "AB" gives n = 2, and key "ABC" fails on its 'C'.
    return (n == kMasterKeyTextWidth || key.Bytes[n] == 0) && std::memcmp(field, key.Bytes.data(), n) == 0;
}

struct HoldsKey {
    const Key48& Exchange;
    const Key48& Security;
    bool operator()(const MasterRecord* record) const
    {
        return FieldIs(record->SecurityID, Security) && FieldIs(record->Exchange, Exchange);
    }
};

// Two records of the same contract key: equal texts over their first 48 characters.
struct SameKeyAs {
    const MasterRecord& Record;
    bool operator()(const MasterRecord* other) const
    {
        // strncmp stops at the terminator, so leftover bytes behind a field's text do not matter.
        return std::strncmp(other->SecurityID, Record.SecurityID, kMasterKeyTextWidth) == 0 &&
               std::strncmp(other->Exchange, Record.Exchange, kMasterKeyTextWidth) == 0;
    }
};

}  // namespace

// The shard must be the one ShardOf gives for the hash; nothing here checks it.
MasterRecord* MasterKeyTable::FindLike(const Table& shard, const MasterRecord& record, std::uint64_t hash)
{
    return shard.Find(hash, SameKeyAs{record});
}

void MasterKeyTable::InsertNew(Table& shard, MasterRecord* record, std::uint64_t hash)
{
    shard.Insert(record, hash, SameKeyAs{*record});
}

MasterRecord* MasterKeyTable::TakeLike(Table& shard, const MasterRecord& record, std::uint64_t hash)
{
    return shard.Take(hash, SameKeyAs{record});
}

// With four shards, a count of 200,000 reserves 50,000 + 6,250 = 56,250 in each.
void MasterKeyTable::Reserve(std::size_t count)
{
    // A hash spreads keys nearly evenly; an eighth more covers the unevenness of a load's
    // few hundred thousand keys without growing a shard.
    const std::size_t each = count / kShards + count / (kShards * 8);
    for (Table& shard : m_Shards) {
        shard.Reserve(each);
    }
}

void MasterKeyTable::Clear()
{
    for (Table& shard : m_Shards) {
        shard.Clear();
    }
}

std::size_t MasterKeyTable::Size() const
{
    std::size_t size = 0;
    for (const Table& shard : m_Shards) {
        size += shard.Size();
    }
    return size;
}

std::uint64_t HashMasterKey(const Key48& exchange, const Key48& security)
{
    std::uint64_t h = MixKey(MixKey(0x9e3779b97f4a7c15ull, exchange), security);
    // Folds the upper half into the low bits, where a shard's table probes; the top bits that
    // choose the shard stay unchanged.
    return h ^ (h >> 32);
}

std::uint64_t HashMasterKey(const MasterRecord& record)
{
    return HashMasterKey(Key48::FromField(record.Exchange), Key48::FromField(record.SecurityID));
}

MasterRecord* MasterKeyTable::Find(const Key48& exchange, const Key48& security, std::uint64_t hash) const
{
    return m_Shards[ShardOf(hash)].Find(hash, HoldsKey{exchange, security});
}

void MasterKeyTable::Insert(MasterRecord* record, std::uint64_t hash)
{
    Insert(record, Key48::FromField(record->Exchange), Key48::FromField(record->SecurityID), hash);
}

void MasterKeyTable::Insert(MasterRecord* record, const Key48& exchange, const Key48& security, std::uint64_t hash)
{
    // The texts must equal the record's own key, since later lookups compare against the record's
    // fields.
    m_Shards[ShardOf(hash)].Insert(record, hash, HoldsKey{exchange, security});
}

MasterRecord* MasterKeyTable::Take(const Key48& exchange, const Key48& security)
{
    const std::uint64_t hash = HashMasterKey(exchange, security);
    return m_Shards[ShardOf(hash)].Take(hash, HoldsKey{exchange, security});
}

}  // namespace VRK::KORV
