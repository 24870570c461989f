#include "base/master_index.h"

#include <omp.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <ctime>
#include <mutex>
#include <new>

#include "base/app_paths.h"
#include "base/code_tables.h"
#include "base/vrk_log.h"
#include "base/tag_value.h"
#include "base/time_util.h"

namespace VRK::KORV {

using VRK::Thread::CScopedLock;

bool IsPlainSegmentName(std::string_view name) {
    if (name.empty() || name.size() > kMaxSegmentNameLength) {
        return false;
    }
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    });
}

namespace {

// The merge of the load workers runs in one critical section for the whole process.
std::mutex g_MergeLock;

}  // namespace

CVRKMaster::CVRKMaster() = default;
CVRKMaster::~CVRKMaster() = default;

bool CVRKMaster::OpenMasterFile(const std::string& segment, int64_t serverStamp) {
    if (!IsPlainSegmentName(segment)) {
        std::string message = "Master segment name refused as a file name: " + segment;
        VRK::Util::CVRKLog::Log(message.c_str(), 0, "VRK::KORV::CVRKMaster::OpenMasterFile", __LINE__);
        return false;
    }
    Clear();
    m_Indexes.Clear();
    m_SegmentName = segment;
    m_ServerStamp = serverStamp;
    m_HighUpdateStamp = 0;

    int64_t now = Now() + m_ServerClockOffset;
    int64_t offset = VRK::Util::GetUtcOffsetSeconds();
    m_StartOfDay = (now + offset) / VRK::Util::kSecondsPerDay * VRK::Util::kSecondsPerDay - offset;

    std::string folder = m_MasterFolder.empty() ? VRK::Util::MakeAppFolderPath(kMasterFolder) : m_MasterFolder;

    int64_t stamp = serverStamp;
    if (!InitializeFile(folder, segment, segment, stamp, kMasterExtension)) {
        return false;
    }
    // A rebuilt file dropped its records; indexes built from them must go too.
    if (RecordCount() == 0) {
        m_Indexes.Clear();
    }
    return true;
}

void CVRKMaster::ProcessRecordBytes(const uint8_t* bytes, std::size_t length) {
    VRK::Base::CTagValueReader reader(bytes, length);
    if (!reader.Frame()) {
        return;
    }
    try {
        OnRecord(reader);
    } catch (...) {
        // One bad slot is skipped; the load goes on.
    }
}

void CVRKMaster::MergeFrom(CVRKMaster& worker) {
    Key48 segment(m_SegmentName);
    CScopedLock lock(m_StoreLock);
    auto from = worker.m_Securities.find(segment);
    if (from != worker.m_Securities.end()) {
        SecurityMap& into = m_Securities[segment];
        for (auto& [security, record] : from->second) {
            // A contract already merged keeps its record.
            if (into.count(security) == 0) {
                InsertLocked(*record, record);
            }
        }
    }
    m_Pool.Splice(std::move(worker.m_Pool));
    m_HighUpdateStamp = std::max(m_HighUpdateStamp, worker.m_HighUpdateStamp);
    m_HighSequence = std::max(m_HighSequence, worker.m_HighSequence);
    m_HighRecordNo = std::max(m_HighRecordNo, worker.m_HighRecordNo);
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
    // Not zero-filled: the read fills it whole.
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[static_cast<std::size_t>(size)]);
    if (!buffer || Read(buffer.get(), static_cast<uint64_t>(size)) != static_cast<uint64_t>(size)) {
        VRK::Util::CVRKLog::Log("Master file read short: ", errno, "VRK::KORV::CVRKMaster::ReadAll", __LINE__);
        return;
    }
    const int64_t slots = size / slot;
    ProcessRecordBytes(buffer.get(), static_cast<std::size_t>(slot));

    auto parseRange = [&](CVRKMaster& target, int64_t first, int64_t last) {
        for (int64_t i = first; i < last; ++i) {
            target.ProcessRecordBytes(buffer.get() + i * slot, static_cast<std::size_t>(slot));
        }
    };
    auto makeWorker = [this](CVRKMaster& worker) {
        worker.m_Loading = m_Loading;
        worker.m_SegmentName = m_SegmentName;
        worker.m_ServerStamp = m_ServerStamp;
        worker.m_StartOfDay = m_StartOfDay;
        worker.m_KnownSegments.insert(Key48(m_SegmentName));
    };

    if (slots > 1 && m_SequentialLoad) {
        CVRKMaster worker;
        makeWorker(worker);
        parseRange(worker, 1, slots);
        MergeFrom(worker);
    } else if (slots > 1) {
        omp_set_dynamic(0);
#pragma omp parallel num_threads(kMasterLoadWorkers)
        {
            const int64_t count = slots - 1;
            const int64_t id = omp_get_thread_num();
            const int64_t threads = omp_get_num_threads();
            // Contiguous ranges of nearly equal size, as a static schedule gives them.
            const int64_t first = 1 + count * id / threads;
            const int64_t last = 1 + count * (id + 1) / threads;
            CVRKMaster worker;
            makeWorker(worker);
            parseRange(worker, first, last);
#pragma omp barrier
            {
                std::lock_guard<std::mutex> merge(g_MergeLock);
                MergeFrom(worker);
            }
        }
    }
    m_bytesRead = static_cast<uint64_t>(size);

    // Indexes are built once, after the merge, in SecurityID order.
    std::vector<const MasterRecord*> records;
    FindExchange(m_SegmentName, [&](const SecurityMap& securities) {
        records.reserve(securities.size());
        for (const auto& [security, record] : securities) {
            records.push_back(record);
        }
    });
    for (const MasterRecord* record : records) {
        IndexSecurity(record);
    }
}

namespace {
// Second names default to the first ones; the codes follow the type texts.
void FillComputedFields(MasterRecord& record) {
    if (record.Field55326[0] == 0) {
        std::memcpy(record.Field55326, record.Exchange, sizeof record.Field55326);
    }
    if (record.Field55327[0] == 0) {
        std::memcpy(record.Field55327, record.SecurityID, sizeof record.Field55327);
    }
    record.InstrumentTypeCode = VRK::Base::InstrumentTypeFromText(FieldText(record.SecurityType));
    record.InstrumentGroup = VRK::Base::InstrumentGroupOf(record.InstrumentTypeCode);
    record.OptionTypeCode = VRK::Base::OptionTypeFromText(FieldText(record.OptionType));
}
}  // namespace

int64_t CVRKMaster::OnSecurityChanged(const MasterRecord* record) {
    if (m_Loading) {
        // While loading, records live in this loader's own pool and nobody else sees them.
        MasterRecord& loaded = *const_cast<MasterRecord*>(record);
        if (loaded.ExpiryTime > 0 && loaded.ExpiryTime < m_StartOfDay) {
            return loaded.ExpiryTime;
        }
        FillComputedFields(loaded);
        m_HighUpdateStamp = std::max(m_HighUpdateStamp, loaded.UpdateStamp);
        return loaded.UpdateStamp;
    }
    MasterRecord copy = MasterRecordGuard::Read(record);
    if (copy.ExpiryTime > 0 && copy.ExpiryTime < m_StartOfDay) {
        return copy.ExpiryTime;  // expired: nothing further
    }
    MasterRecord filled = copy;
    FillComputedFields(filled);
    if (std::memcmp(&filled, &copy, sizeof(MasterRecord)) != 0) {
        MasterRecordGuard::Publish(const_cast<MasterRecord*>(record), filled);
    }
    m_HighUpdateStamp = std::max(m_HighUpdateStamp, filled.UpdateStamp);
    return IndexSecurity(record);
}

int64_t CVRKMaster::IndexSecurity(const MasterRecord* record) {
    if (record->ExpiryTime > 0 && record->ExpiryTime < m_StartOfDay) {
        return record->ExpiryTime;  // expired contracts stay out of the indexes
    }
    m_Indexes.Index(record, m_SegmentName);
    return record->ExpiryTime;
}

void CVRKMaster::RemoveFromIndex(const MasterRecord* record) {
    Key48 exchange = Key48::FromField(record->Exchange);
    {
        CScopedLock lock(m_StoreLock);
        if (m_Securities.count(exchange) == 0) {
            return;
        }
    }
    m_Indexes.Remove(record);
}

MasterStoreMap::MasterStoreMap() = default;
MasterStoreMap::~MasterStoreMap() = default;

CVRKMaster* MasterStoreMap::GetOrCreate(std::string_view segment) {
    CScopedLock lock(m_Lock);
    auto& master = m_Masters[Key48(segment)];
    if (!master) {
        master = std::make_unique<CVRKMaster>();
    }
    return master.get();
}

CVRKMaster* MasterStoreMap::Find(std::string_view segment) const {
    CScopedLock lock(m_Lock);
    auto it = m_Masters.find(Key48(segment));
    return it == m_Masters.end() ? nullptr : it->second.get();
}

const MasterRecord* MasterStoreMap::FindSecurity(const char* key) const {
    CVRKMaster* master = nullptr;
    {
        CScopedLock lock(m_Lock);
        auto it = m_Masters.find(Key48::FromField(key));
        if (it == m_Masters.end()) {
            return nullptr;
        }
        master = it->second.get();
    }
    return master->FindSecurity(key);
}

CVRKMaster* MasterStoreMap::Lookup(std::string_view segment, bool previous) const {
    CScopedLock lock(m_Lock);
    if (m_Masters.empty()) {
        return nullptr;
    }
    auto it = m_Masters.find(Key48(segment));
    if (it == m_Masters.end()) {
        return m_Masters.begin()->second.get();
    }
    if (previous) {
        if (it != m_Masters.begin()) {
            --it;
        }
    } else if (std::next(it) != m_Masters.end()) {
        ++it;
    }
    return it->second.get();
}

void MasterStoreMap::Query(const MasterPath& path, MasterTextList& list, std::string_view filter,
                           std::size_t limit) const {
    CScopedLock lock(m_Lock);
    MasterSeenSet seen;
    for (const auto& [segment, master] : m_Masters) {
        if (list.size() >= limit) {
            break;
        }
        master->QueryList(path, filter, list, seen, limit);
    }
}

void MasterStoreMap::ForEach(const std::function<void(CVRKMaster&)>& visit) const {
    CScopedLock lock(m_Lock);
    for (const auto& [segment, master] : m_Masters) {
        visit(*master);
    }
}

}  // namespace VRK::KORV
