// The parallel load of a master file: four workers decode contiguous ranges of slots
// into records of their own, then one merge in file order enters them in the store, so
// the result is exactly that of applying the slots one after another.

#include <omp.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "base/master_index.h"
#include "base/tag_value.h"
#include "base/vrk_log.h"

namespace VRK::KORV {

using VRK::Thread::CScopedLock;

namespace {

// The merges of every segment's load run one at a time in the process.
std::mutex g_MergeLock;

// Slots are read in blocks of about this size: a small buffer stays in the cache and
// is reused, where one buffer for the whole file would fault in every page of it.
constexpr std::size_t kLoadBlockBytes = std::size_t{1} << 20;

bool ReadAt(int fd, uint8_t* into, std::size_t length, int64_t offset) {
    while (length > 0) {
        ssize_t n = ::pread(fd, into, length, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        into += n;
        length -= static_cast<std::size_t>(n);
        offset += n;
    }
    return true;
}

}  // namespace

// One worker's share of the load: its records and what the merge must apply itself.
struct CVRKMaster::LoadPart {
    struct Entry {
        MasterRecord* Record;  // null: a deferred slot, its bytes in Deferred at DeferredAt
        uint64_t Hash;
        int64_t Slot;
        std::size_t DeferredAt;
    };
    MasterRecordPool Pool;
    std::vector<Entry> Entries;  // in file order
    std::vector<uint8_t> Deferred;
    bool ReadFailed = false;
};

void CVRKMaster::ParseSlots(LoadPart& part, int64_t slot, int64_t first, int64_t last) const {
    const int64_t perBlock = std::max<int64_t>(1, static_cast<int64_t>(kLoadBlockBytes) / slot);
    std::unique_ptr<uint8_t[]> block(new uint8_t[static_cast<std::size_t>(perBlock * slot)]);
    const int fd = ::fileno(m_file);
    const Key48 segment(m_SegmentName);
    part.Entries.reserve(static_cast<std::size_t>(last - first));

    MasterRecord* record = nullptr;  // decoded into; kept for the next slot when not used
    for (int64_t at = first; at < last; at += perBlock) {
        const int64_t count = std::min(perBlock, last - at);
        if (!ReadAt(fd, block.get(), static_cast<std::size_t>(count * slot), at * slot)) {
            part.ReadFailed = true;
            return;
        }
        for (int64_t i = 0; i < count; ++i) {
            const uint8_t* bytes = block.get() + i * slot;
            VRK::Base::CTagValueReader reader(bytes, static_cast<std::size_t>(slot));
            if (!reader.Frame()) {
                continue;
            }
            try {
                if (!record) {
                    record = part.Pool.Allocate();
                }
                switch (DecodeLoadSlot(reader, segment, *record)) {
                    case LoadSlot::Skip:
                        break;
                    case LoadSlot::Deferred:
                        part.Entries.push_back({nullptr, 0, at + i, part.Deferred.size()});
                        part.Deferred.insert(part.Deferred.end(), bytes, bytes + slot);
                        break;
                    case LoadSlot::Contract:
                        if (!IsExpired(*record)) {
                            FillComputedFields(*record);
                        }
                        part.Entries.push_back({record, HashMasterKey(*record), at + i, 0});
                        record = nullptr;
                        break;
                }
            } catch (...) {
                // One slot that cannot be taken is skipped; the load goes on.
            }
        }
    }
}

void CVRKMaster::MergeLoaded(std::vector<LoadPart>& parts, int64_t slot) {
    std::lock_guard<std::mutex> merge(g_MergeLock);
    CScopedLock lock(m_StoreLock);
    std::size_t total = 0;
    for (const LoadPart& part : parts) {
        total += part.Entries.size();
    }
    m_Lookup.Reserve(m_Lookup.Size() + total);
    m_ByRecordNo.Reserve(total);

    std::vector<MasterRecord*> added;
    added.reserve(total);
    std::unique_ptr<uint8_t[]> reread;
    for (LoadPart& part : parts) {
        for (const LoadPart::Entry& e : part.Entries) {
            if (!e.Record) {
                ProcessRecordBytes(part.Deferred.data() + e.DeferredAt, static_cast<std::size_t>(slot));
                continue;
            }
            const Key48 exchange = Key48::FromField(e.Record->Exchange);
            const Key48 security = Key48::FromField(e.Record->SecurityID);
            if (m_Lookup.Find(exchange, security, e.Hash)) {
                // The same contract in an earlier slot: this one is applied over it, as
                // the one-by-one load does, from the slot's own bytes.
                if (!reread) {
                    reread.reset(new uint8_t[static_cast<std::size_t>(slot)]);
                }
                if (ReadAt(::fileno(m_file), reread.get(), static_cast<std::size_t>(slot), e.Slot * slot)) {
                    ProcessRecordBytes(reread.get(), static_cast<std::size_t>(slot));
                }
                continue;
            }
            MasterRecord* stored = AdoptLoadedLocked(e.Record, e.Hash);
            added.push_back(stored);
            m_HighSequence = std::max(m_HighSequence, stored->Sequence);
            m_HighRecordNo = std::max(m_HighRecordNo, stored->RecordNo);
            if (!IsExpired(*stored)) {
                m_HighUpdateStamp = std::max(m_HighUpdateStamp, stored->UpdateStamp);
            }
        }
    }
    EnterSecurityMapLocked(Key48(m_SegmentName), added);
    for (LoadPart& part : parts) {
        m_Pool.Splice(std::move(part.Pool));
    }
}

void CVRKMaster::ReadAll() {
    if (!IsOpen()) {
        return;
    }
    int64_t size = GetSize();
    if (size <= 0) {
        return;
    }
    SeekStart();
    int64_t slot = SlotLength();
    if (size % slot != 0) {
        VRK::Util::CVRKLog::Print("Master #C size not match with record size #i and full master length #l", 0,
                                  GetFullPath().c_str(), static_cast<int32_t>(slot), static_cast<int64_t>(size));
        return;
    }
    const int fd = ::fileno(m_file);
    const int64_t slots = size / slot;
    std::unique_ptr<uint8_t[]> header(new uint8_t[static_cast<std::size_t>(slot)]);
    std::vector<LoadPart> parts(slots <= 1 ? 0 : m_SequentialLoad ? 1 : kMasterLoadWorkers);
    bool readOk = ReadAt(fd, header.get(), static_cast<std::size_t>(slot), 0);
    if (readOk && parts.size() == 1) {
        ParseSlots(parts[0], slot, 1, slots);
    } else if (readOk && !parts.empty()) {
        omp_set_dynamic(0);
#pragma omp parallel num_threads(kMasterLoadWorkers)
        {
            const int64_t count = slots - 1;
            const int64_t id = omp_get_thread_num();
            const int64_t threads = omp_get_num_threads();
            // Contiguous ranges of nearly equal size, as a static schedule gives them.
            ParseSlots(parts[static_cast<std::size_t>(id)], slot, 1 + count * id / threads,
                       1 + count * (id + 1) / threads);
        }
    }
    if (!readOk || std::any_of(parts.begin(), parts.end(), [](const LoadPart& p) { return p.ReadFailed; })) {
        VRK::Util::CVRKLog::Log("Master file read short: ", errno, "VRK::KORV::CVRKMaster::ReadAll", __LINE__);
        return;
    }
    ProcessRecordBytes(header.get(), static_cast<std::size_t>(slot));
    if (!parts.empty()) {
        MergeLoaded(parts, slot);
    }
    m_bytesRead = static_cast<uint64_t>(size);

    // Indexes are built once, after the merge, from the live records in SecurityID order.
    std::vector<const MasterRecord*> records;
    FindExchange(m_SegmentName, [&](const SecurityMap& securities) {
        records.reserve(securities.size());
        for (const auto& [security, record] : securities) {
            if (!IsExpired(*record)) {
                records.push_back(record);
            }
        }
    });
    m_Indexes.IndexAll(records, m_SegmentName);
}

}  // namespace VRK::KORV
