/*
 * Keeps one segment's contracts in a record store, with indexes over the live ones, and holds one
 * such master per segment. OpenMasterFile sets the segment name and the start of day, which the
 * later steps use to name index entries and to leave expired contracts out. A new or changed
 * record gets its derived fields filled, then IndexSecurity queues it in m_Indexes, which enters
 * queued records in batches. A follower may still be indexing behind the applying thread, so calls
 * that finish or undo indexing drain it first.
 */
#include "base/master/master_index.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <ctime>
#include <mutex>
#include <new>

#include "base/app_paths.h"
#include "base/code_tables.h"
#include "base/log/vrk_log.h"
#include "base/time_util.h"
#include "base/wire/tag_value.h"

namespace VRK::KORV {

using VRK::Thread::CScopedLock;

bool IsPlainSegmentName(std::string_view name)
{
    if (name.empty() || name.size() > kMaxSegmentNameLength) {
        return false;
    }
    // Dots and path separators fail this test, so a name such as "../X" cannot lead out of the
    // master folder. The ranges are spelled out, so the result does not depend on the locale.
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    });
}

CVRKMaster::CVRKMaster(MasterAliasMap& aliases) : m_Indexes(aliases), m_MergeLock(m_OwnMergeLock) {}
CVRKMaster::CVRKMaster(MasterAliasMap& aliases, std::mutex& mergeLock) : m_Indexes(aliases), m_MergeLock(mergeLock)
{}
// The follower uses m_SegmentName and m_Indexes, which are destroyed before the base class's
// destructor runs, so it has to stop here.
CVRKMaster::~CVRKMaster() { StopFollower(); }

bool CVRKMaster::OpenMasterFile(const std::string& segment, int64_t serverStamp)
{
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
    // Local midnight as a UTC time: shift to local time, cut to whole days, shift back. With now
    // 100000 and offset 19800, 119800 cuts to 86400, giving 66600.
    m_StartOfDay = (now + offset) / VRK::Util::kSecondsPerDay * VRK::Util::kSecondsPerDay - offset;

    std::string folder = m_MasterFolder.empty() ? VRK::Util::MakeAppFolderPath(kMasterFolder) : m_MasterFolder;

    int64_t stamp = serverStamp;
    if (!InitializeFile(folder, segment, segment, stamp, kMasterExtension)) {
        return false;
    }
    // A rebuilt file dropped its records; indexes built from them must go too.
    if (RecordCount() == 0) {
        m_Indexes.Clear();
        // An empty store means a whole download is to come, so memory for it is readied ahead.
        ReadyForDownload();
        m_Indexes.ReadyForDownload();
    }
    return true;
}

void CVRKMaster::ProcessRecordBytes(const uint8_t* bytes, std::size_t length)
{
    VRK::Base::CTagValueReader reader(bytes, length);
    // Bytes that do not frame as a record are dropped without a message.
    if (!reader.Frame()) {
        return;
    }
    try {
        OnRecord(reader);
    } catch (...) {
        // One bad slot is skipped; the load goes on.
    }
}

// Second names default to the first ones; the codes follow the type texts.
void CVRKMaster::FillComputedFields(MasterRecord& record)
{
    if (record.QuoteExchange[0] == 0) {
        std::memcpy(record.QuoteExchange, record.Exchange, sizeof record.QuoteExchange);
    }
    if (record.QuoteSecurityID[0] == 0) {
        std::memcpy(record.QuoteSecurityID, record.SecurityID, sizeof record.QuoteSecurityID);
    }
    // The codes of the type texts this thread met last: a download's or a load's contracts
    // share a handful of types, and looking a text up walks a table of them.
    struct Types {
        char SecurityType[sizeof record.SecurityType];
        char OptionType[sizeof record.OptionType];
        int32_t InstrumentTypeCode;
        int32_t InstrumentGroup;
        int32_t OptionTypeCode;
    };
    constexpr std::size_t kRemembered = 4;
    // One table per thread, so threads filling records at the same time need no lock here.
    thread_local Types remembered[kRemembered];
    thread_local std::size_t count = 0;
    thread_local std::size_t next = 0;
    const Types* types = nullptr;
    for (std::size_t i = 0; i < count && types == nullptr; ++i) {
        // Whole fields are compared, including bytes after the closing zero. A difference there
        // only costs another table lookup, never a wrong code.
        if (std::memcmp(remembered[i].SecurityType, record.SecurityType, sizeof record.SecurityType) == 0 &&
            std::memcmp(remembered[i].OptionType, record.OptionType, sizeof record.OptionType) == 0) {
            types = &remembered[i];
        }
    }
    if (types == nullptr) {
        Types& made = remembered[next];
        next = (next + 1) % kRemembered;
        // While the table fills, next runs 1, 2, 3, 0 and count 1, 2, 3, 4. From then on count
        // stays 4 and the oldest entry is overwritten.
        count = std::max(count, next == 0 ? kRemembered : next);
        std::memcpy(made.SecurityType, record.SecurityType, sizeof made.SecurityType);
        std::memcpy(made.OptionType, record.OptionType, sizeof made.OptionType);
        made.InstrumentTypeCode = VRK::Base::InstrumentTypeFromText(FieldText(record.SecurityType));
        made.InstrumentGroup = VRK::Base::InstrumentGroupOf(made.InstrumentTypeCode);
        made.OptionTypeCode = VRK::Base::OptionTypeFromText(FieldText(record.OptionType));
        types = &made;
    }
    record.InstrumentTypeCode = types->InstrumentTypeCode;
    record.InstrumentGroup = types->InstrumentGroup;
    record.OptionTypeCode = types->OptionTypeCode;
}

int64_t CVRKMaster::OnSecurityChanged(const MasterRecord* record)
{
    if (m_Loading) {
        // While loading, records live in this loader's own pool and nobody else sees them.
        MasterRecord& loaded = *const_cast<MasterRecord*>(record);
        // An ExpiryTime of 0 means no expiry, and a contract expiring exactly at the start of day
        // still counts as live.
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
    // Publishes only when filling changed something, so an already complete record is not
    // rewritten under its readers.
    if (std::memcmp(&filled, &copy, sizeof(MasterRecord)) != 0) {
        MasterRecordGuard::Publish(const_cast<MasterRecord*>(record), filled);
    }
    m_HighUpdateStamp = std::max(m_HighUpdateStamp, filled.UpdateStamp);
    return IndexSecurity(record);
}

// Completes the caller's record in place and returns true for expired records too, so expiry does
// not show in the result.
bool CVRKMaster::CompleteAdded(MasterRecord& record)
{
    if (!IsExpired(record)) {  // an expired one is kept as received, as OnSecurityChanged keeps it
        FillComputedFields(record);
        m_HighUpdateStamp = std::max(m_HighUpdateStamp, record.UpdateStamp);
    }
    return true;
}

int64_t CVRKMaster::OnSecurityAdded(const MasterRecord* record)
{
    if (m_Loading) {
        return record->UpdateStamp;  // loaded records are indexed with the whole load
    }
    return IndexSecurity(record);
}

// Returns the expiry time whether or not the record was queued, so the result alone does not tell
// the two apart.
int64_t CVRKMaster::IndexSecurity(const MasterRecord* record)
{
    if (record->ExpiryTime > 0 && record->ExpiryTime < m_StartOfDay) {
        return record->ExpiryTime;  // expired contracts stay out of the indexes
    }
    // Taken now, entered with the others of the download step (or before the next read).
    m_Indexes.IndexLater(record, m_SegmentName);
    return record->ExpiryTime;
}

void CVRKMaster::IndexPending()
{
    // Contracts still waiting with the follower would otherwise reach the indexes only after this
    // call had finished.
    DrainFollower();
    m_Indexes.IndexPending();
}

void CVRKMaster::HandOverPending()
{
    // When the follower takes the step's end, it calls HandOverIndexBatch itself after the
    // contracts ahead of it. Otherwise nothing is queued before this step and the batch goes over
    // at once.
    if (!FollowStepEnd(FollowKind::StepIndexed)) {
        HandOverIndexBatch();
    }
}

void CVRKMaster::HandOverIndexBatch() { m_Indexes.HandOverPending(); }

void CVRKMaster::HandOverLast()
{
    DrainFollower();
    m_Indexes.HandOverLast();
}

void CVRKMaster::RemoveFromIndex(const MasterRecord* record)
{
    // Without this, the follower could index the record again after its removal.
    DrainFollower();
    Key48 exchange = Key48::FromField(record->Exchange);
    {
        // The store's lock is released before Remove takes the index lock, since the index lock
        // may never be taken inside it.
        CScopedLock lock(m_StoreLock);
        if (m_Securities.count(exchange) == 0) {
            return;
        }
    }
    m_Indexes.Remove(record);
}

MasterStoreMap::MasterStoreMap() = default;
MasterStoreMap::~MasterStoreMap() = default;

CVRKMaster* MasterStoreMap::GetOrCreate(std::string_view segment)
{
    CScopedLock lock(m_Lock);
    // Adds an empty entry for a new segment, filled just below. Entries are never erased, so the
    // returned pointer holds as long as the map does.
    auto& master = m_Masters[Key48(segment)];
    if (!master) {
        master = std::make_unique<CVRKMaster>(m_Aliases, m_MergeLock);
    }
    return master.get();
}

CVRKMaster* MasterStoreMap::Find(std::string_view segment) const
{
    CScopedLock lock(m_Lock);
    auto it = m_Masters.find(Key48(segment));
    return it == m_Masters.end() ? nullptr : it->second.get();
}

const MasterRecord* MasterStoreMap::FindSecurity(const char* key) const
{
    CVRKMaster* master = nullptr;
    {
        // The key begins with the segment's field. The lock covers only finding the master, so a
        // search in one segment does not hold up the others.
        CScopedLock lock(m_Lock);
        auto it = m_Masters.find(Key48::FromField(key));
        if (it == m_Masters.end()) {
            return nullptr;
        }
        master = it->second.get();
    }
    return master->FindSecurity(key);
}

// Stops at the ends instead of wrapping: among A, B and C, the next after C is C and the previous
// before A is A.
CVRKMaster* MasterStoreMap::Lookup(std::string_view segment, bool previous) const
{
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
                           std::size_t limit) const
{
    CScopedLock lock(m_Lock);
    // Shared by all segments, so a text found in two of them is listed once.
    MasterSeenSet seen;
    for (const auto& [segment, master] : m_Masters) {
        if (list.size() >= limit) {
            break;
        }
        master->QueryList(path, filter, list, seen, limit);
    }
}

void MasterStoreMap::ForEach(const std::function<void(CVRKMaster&)>& visit) const
{
    // Held through every visit, so a slow one keeps other threads from finding or adding masters.
    CScopedLock lock(m_Lock);
    for (const auto& [segment, master] : m_Masters) {
        visit(*master);
    }
}

}  // namespace VRK::KORV
