#include "base/master_key_table.h"

#include <cstring>

#include "base/record_file.h"

namespace VRK::KORV {

namespace {

constexpr std::size_t kMinCapacity = 64;

inline void MixKey(std::uint64_t& h, const Key48& key) {
    for (std::size_t i = 0; i < kMasterKeyTextWidth; i += 8) {
        std::uint64_t word;
        std::memcpy(&word, key.Bytes.data() + i, 8);
        h = (h ^ word) * 0xff51afd7ed558ccdull;
        h ^= h >> 29;
    }
}

// A record's key field against a key text: equal over the first 48 characters.
inline bool FieldIs(const char* field, const Key48& key) {
    std::size_t n = ::strnlen(field, kMasterKeyTextWidth);
    return (n == kMasterKeyTextWidth || key.Bytes[n] == 0) && std::memcmp(field, key.Bytes.data(), n) == 0;
}

inline bool Holds(const MasterRecord* record, const Key48& exchange, const Key48& security) {
    return FieldIs(record->SecurityID, security) && FieldIs(record->Exchange, exchange);
}

}  // namespace

std::uint64_t HashMasterKey(const Key48& exchange, const Key48& security) {
    std::uint64_t h = 0x9e3779b97f4a7c15ull;
    MixKey(h, exchange);
    MixKey(h, security);
    return h ^ (h >> 32);
}

std::uint64_t HashMasterKey(const MasterRecord& record) {
    return HashMasterKey(Key48::FromField(record.Exchange), Key48::FromField(record.SecurityID));
}

std::size_t MasterKeyTable::SlotOf(const Key48& exchange, const Key48& security, std::uint64_t hash) const {
    const std::size_t mask = m_Entries.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
        const Entry& e = m_Entries[i];
        if (!e.Record || (e.Hash == hash && Holds(e.Record, exchange, security))) {
            return i;
        }
    }
}

MasterRecord* MasterKeyTable::Find(const Key48& exchange, const Key48& security, std::uint64_t hash) const {
    if (m_Count == 0) {
        return nullptr;
    }
    return m_Entries[SlotOf(exchange, security, hash)].Record;
}

void MasterKeyTable::Insert(MasterRecord* record, std::uint64_t hash) {
    if ((m_Count + 1) * 10 > m_Entries.size() * 7) {
        Grow(m_Entries.empty() ? kMinCapacity : m_Entries.size() * 2);
    }
    Entry& e = m_Entries[SlotOf(Key48::FromField(record->Exchange), Key48::FromField(record->SecurityID), hash)];
    m_Count += e.Record == nullptr;
    e.Hash = hash;
    e.Record = record;
}

MasterRecord* MasterKeyTable::Take(const Key48& exchange, const Key48& security) {
    if (m_Count == 0) {
        return nullptr;
    }
    const std::size_t mask = m_Entries.size() - 1;
    std::size_t hole = SlotOf(exchange, security, HashMasterKey(exchange, security));
    MasterRecord* taken = m_Entries[hole].Record;
    if (!taken) {
        return nullptr;
    }
    m_Entries[hole] = Entry{};
    --m_Count;
    // Entries after the hole that would no longer be reached move back into it.
    for (std::size_t i = (hole + 1) & mask; m_Entries[i].Record; i = (i + 1) & mask) {
        std::size_t home = m_Entries[i].Hash & mask;
        if (((i - home) & mask) >= ((i - hole) & mask)) {
            m_Entries[hole] = m_Entries[i];
            m_Entries[i] = Entry{};
            hole = i;
        }
    }
    return taken;
}

void MasterKeyTable::Reserve(std::size_t count) {
    std::size_t capacity = kMinCapacity;
    while (count * 10 > capacity * 7) {
        capacity *= 2;
    }
    if (capacity > m_Entries.size()) {
        Grow(capacity);
    }
}

void MasterKeyTable::Grow(std::size_t capacity) {
    std::vector<Entry> old;
    old.swap(m_Entries);
    m_Entries.resize(capacity);
    const std::size_t mask = capacity - 1;
    for (const Entry& e : old) {
        if (e.Record) {
            std::size_t i = e.Hash & mask;
            while (m_Entries[i].Record) {
                i = (i + 1) & mask;
            }
            m_Entries[i] = e;
        }
    }
}

void MasterKeyTable::Clear() {
    std::vector<Entry>().swap(m_Entries);
    m_Count = 0;
}

namespace {
// Numbers up to this many past the dense part still extend it; others go to the hash map,
// so one odd number from the server cannot make a huge array.
constexpr std::size_t kDenseReach = 65'536;
}  // namespace

void MasterRecordNumberMap::Set(std::int32_t number, MasterRecord* record) {
    if (number >= 0 && static_cast<std::size_t>(number) < m_Dense.size() + kDenseReach &&
        number <= VRK::Base::kMaxRecordIndex) {
        auto at = static_cast<std::size_t>(number);
        if (at >= m_Dense.size()) {
            m_Dense.resize(at + 1);
        }
        m_Dense[at] = record;
        if (!m_Sparse.empty()) {
            m_Sparse.erase(number);
        }
        return;
    }
    m_Sparse[number] = record;
}

void MasterRecordNumberMap::Erase(std::int32_t number) {
    if (number >= 0 && static_cast<std::size_t>(number) < m_Dense.size()) {
        m_Dense[static_cast<std::size_t>(number)] = nullptr;
    }
    m_Sparse.erase(number);
}

MasterRecord* MasterRecordNumberMap::Find(std::int32_t number) const {
    if (number >= 0 && static_cast<std::size_t>(number) < m_Dense.size() && m_Dense[static_cast<std::size_t>(number)]) {
        return m_Dense[static_cast<std::size_t>(number)];
    }
    auto it = m_Sparse.find(number);
    return it == m_Sparse.end() ? nullptr : it->second;
}

void MasterRecordNumberMap::Reserve(std::size_t count) {
    m_Dense.reserve(count + 1);
}

void MasterRecordNumberMap::Clear() {
    std::vector<MasterRecord*>().swap(m_Dense);
    m_Sparse.clear();
}

}  // namespace VRK::KORV
