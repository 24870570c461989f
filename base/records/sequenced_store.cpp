/*
 * Keeps records of one layout, described by StoreRules, in memory grouped by exchange, and mirrors
 * them into a file of equal slots: the record number picks the slot and slot 0 holds a header.
 * InitializeFile loads the file, after which Apply merges a message into its stored record,
 * indexes it by sequence and writes it out. ReplayAfter uses that index to let a reader catch up.
 * m_storeLock guards the containers and m_writerLock the output buffers. The scratch buffers have
 * no lock, so messages must be applied one at a time.
 */
#include "base/records/sequenced_store.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <stdexcept>

#include "base/log/vrk_log.h"
#include "base/tags.h"
#include "base/wire/tag_value.h"

namespace VRK::KORV {

namespace {

// Chunks double from this size until kMaxChunkBytes stops them: records of 100 bytes come in
// chunks of 64, 128 and so on up to 32768, then 41943 each.
constexpr std::size_t kFirstChunkRecords = 64;
constexpr std::size_t kMaxChunkBytes = std::size_t{4} << 20;
constexpr std::size_t kHugePage = std::size_t{2} << 20;
constexpr std::size_t kMaxReservedRecords = std::size_t{1} << 18;
constexpr std::uint16_t kRecordNumberOffset = 0;  // every record starts number, sequence
constexpr std::uint16_t kSequenceOffset = 4;

// Goes through memcpy because a field's offset need not be aligned for its type.
std::int32_t Int32At(const std::uint8_t* record, std::size_t offset)
{
    std::int32_t value;
    std::memcpy(&value, record + offset, sizeof value);
    return value;
}

void SetInt32At(std::uint8_t* record, std::size_t offset, std::int32_t value)
{
    std::memcpy(record + offset, &value, sizeof value);
}

std::int32_t RecordNumberOf(const std::uint8_t* record) { return Int32At(record, kRecordNumberOffset); }

std::int32_t SequenceOf(const std::uint8_t* record) { return Int32At(record, kSequenceOffset); }

const char* TextAt(const std::uint8_t* record, std::size_t offset)
{
    return reinterpret_cast<const char*>(record + offset);
}

// Cuts a name to the width GroupOf reads from a record, so that a longer name still meets its
// group.
std::string CutExchange(const std::string& text) { return text.substr(0, std::min(text.size(), kExchangeWidth)); }

// The bytes of the record a field covers.
std::size_t FieldSize(const FieldSpec& field)
{
    switch (field.kind) {
    case FieldKind::Byte:
        return 1;
    case FieldKind::Int16:
        return 2;
    case FieldKind::Int32:
        return 4;
    case FieldKind::Int64:
    case FieldKind::Double:
    case FieldKind::TimeText:
        return 8;
    case FieldKind::Text:
    case FieldKind::TextInPlace:
        // A text covers one byte more than its width: a width of 8 takes 9 bytes, both in
        // PutRest's copy and in the constructor's overlap check.
        return field.width + 1u;
    }
    return 0;
}

// The exact flag reaches only the texts. Writing to the file passes true, ReplayAfter passes
// false.
void EncodeField(CTagValueMessage& message, const FieldSpec& field, const std::uint8_t* record, bool exact)
{
    const std::uint8_t* at = record + field.offset;
    switch (field.kind) {
    case FieldKind::Byte:
        message.Add(field.tag, *at);
        break;
    case FieldKind::Int16: {
        std::int16_t v;
        std::memcpy(&v, at, sizeof v);
        message.Add(field.tag, v);
        break;
    }
    case FieldKind::Int32:
        message.Add(field.tag, Int32At(record, field.offset));
        break;
    case FieldKind::Int64: {
        std::int64_t v;
        std::memcpy(&v, at, sizeof v);
        message.Add(field.tag, v);
        break;
    }
    case FieldKind::Double: {
        double v;
        std::memcpy(&v, at, sizeof v);
        message.Add(field.tag, v);
        break;
    }
    case FieldKind::Text:
    case FieldKind::TextInPlace:
        message.AddString(field.tag, reinterpret_cast<const char*>(at), field.width, exact);
        break;
    case FieldKind::TimeText:
        break;  // read only: the stores write times as numbers
    }
}

}  // namespace

// Neither '/' nor '.' gets through, so a name that passes cannot point to another folder once it
// is part of a path.
bool IsPlainStoreName(const std::string& name)
{
    if (name.empty() || name.size() > kExchangeWidth)
        return false;
    for (const char c : name) {
        const bool ok =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
        if (!ok)
            return false;
    }
    return true;
}

// mkdir makes one level at a time, so "a/b" makes "a" and then "a/b"; a leading slash leaves
// partial empty and is skipped. Results are ignored, since a level that already exists fails too,
// and the caller is not told of a folder that could not be made.
std::string MakeStoreFolder(const std::string& relative)
{
    std::string partial;
    for (std::size_t i = 0; i <= relative.size(); ++i) {
        if (i == relative.size() || relative[i] == '/') {
            if (!partial.empty())
                ::mkdir(partial.c_str(), 0755);
        }
        if (i < relative.size())
            partial += relative[i];
    }
    return relative;
}

// Drops what stands between the last dash before the colon and the colon itself: "A-B-C:1" becomes
// "A-B:1", or "A-B:" without keepRest. Returns false, with result untouched, when the text is null
// or has no colon or no dash before it.
bool ConvertKeyText(const char* text, char result[49], bool keepRest)
{
    if (!text)
        return false;
    const char* colon = std::strchr(text, ':');
    if (!colon)
        return false;
    const char* dash = nullptr;
    for (const char* p = text; p < colon; ++p)
        if (*p == '-')
            dash = p;
    if (!dash)
        return false;
    const std::size_t nameLength = std::min<std::size_t>(dash - text, 47);
    std::memset(result, 0, 49);
    std::memcpy(result, text, nameLength);
    result[nameLength] = ':';
    if (keepRest) {
        // Bounds the result to its 49 bytes. A name of 3 leaves room for 43 more, 47 characters in
        // all; a name of 47 leaves none, and the colon and the terminator fill the array.
        const std::size_t room = 47 - std::min<std::size_t>(nameLength + 1, 47);
        std::strncat(result, colon + 1, room);
    }
    return true;
}

// Orders by the key texts in the order the rules list them; the first that differs decides. Equal
// keys give false, as std::sort demands of its comparison.
bool CSequencedStore::KeyLess::operator()(const std::uint8_t* a, const std::uint8_t* b) const
{
    for (const FieldSpec& key : rules->keyTexts) {
        const int c = std::strncmp(TextAt(a, key.offset), TextAt(b, key.offset), key.width);
        if (c != 0)
            return c < 0;
    }
    return false;
}

// m_retired is given the address of the caller's rules, so these must outlive the store. Throws
// std::logic_error when the rules break what ReadRest and PutRest rely on.
CSequencedStore::CSequencedStore(const StoreRules& rules)
    : m_rules(rules),
      m_scratch(new std::uint8_t[rules.recordSize]()),
      m_before(new std::uint8_t[rules.recordSize]()),
      m_rest(new std::uint8_t[rules.recordSize]()),
      m_retired(&rules)
{
    // The rest of a message is read aside and copied out field by field (ReadRest): that
    // equals reading it into the record only while each field has bytes of its own.
    const auto overlap = [](const FieldSpec& a, std::size_t offset, std::size_t size) {
        // Half-open ranges: 4 bytes at offset 8 and 4 bytes at offset 12 touch but do not overlap.
        return a.offset < offset + size && offset < a.offset + FieldSize(a);
    };
    // RestOfMessage marks each field read by one bit of a 64-bit mask, hence the limit.
    bool fit = rules.restFields.size() <= 64;
    for (std::size_t i = 0; i < rules.restFields.size(); ++i) {
        const FieldSpec& field = rules.restFields[i];
        fit = fit && field.tag != Tag::Sequence && !overlap(field, kSequenceOffset, sizeof(std::int32_t));
        for (std::size_t j = 0; j < i; ++j)
            fit = fit && !overlap(field, rules.restFields[j].offset, FieldSize(rules.restFields[j]));
    }
    if (!fit)
        throw std::logic_error(std::string(rules.className) + ": rest fields that cannot be read aside");
    MakeSlotImage();
}

// Prepares one encoded slot that WriteRecord can patch with a record's values instead of encoding
// it afresh. The positions are computed here and then checked against the real encoder; on any
// difference m_slotImage stays empty and WriteRecord keeps to the encoder.
void CSequencedStore::MakeSlotImage()
{
    // Where each value goes: after the header and the message code, each field is its
    // mark and tag, a text's length, then the value; each group ends in an end marker.
    std::size_t at = VRK::Base::kTagValueHeaderLength + 3 + sizeof m_rules.code;
    const auto place = [&](std::span<const FieldSpec> group) {
        for (const FieldSpec& field : group) {
            // A field at position 20 with an encoded size of 7 and a lead of 3 has its 4 value
            // bytes at 23, and the next field starts at 27.
            const std::size_t lead = field.kind == FieldKind::Text ? 5 : 3;
            m_slotValues.push_back({static_cast<std::uint16_t>(at + lead), field.offset,
                                    static_cast<std::uint16_t>(EncodedFieldSize(field) - lead)});
            at += static_cast<std::size_t>(EncodedFieldSize(field));
        }
        at += 3;
    };
    place(m_rules.group1);
    place(m_rules.group2);
    // A record of distinct bytes, encoded both ways.
    std::vector<std::uint8_t> record(m_rules.recordSize);
    // Gives 1, 8, 15 and so on, repeating only after 256 bytes, so that a value taken from a wrong
    // offset shows in the comparison below.
    for (std::size_t i = 0; i < record.size(); ++i)
        record[i] = static_cast<std::uint8_t>(i * 7 + 1);
    CTagValueMessage empty, filled;
    EncodeRecord(empty, std::vector<std::uint8_t>(m_rules.recordSize).data(), true);
    EncodeRecord(filled, record.data(), true);
    std::vector<std::uint8_t> image(empty.GetData(), empty.GetData() + empty.GetSize());
    // The tallied length, the encoder's length and the slot size must all agree, or patched bytes
    // would land beside their fields.
    if (image.size() != at || static_cast<std::int32_t>(image.size()) != m_rules.slotSize) {
        m_slotValues.clear();
        return;
    }
    for (const SlotValue& value : m_slotValues)
        std::memcpy(image.data() + value.at, record.data() + value.offset, value.size);
    if (image.size() != filled.GetSize() || std::memcmp(image.data(), filled.GetData(), image.size()) != 0) {
        m_slotValues.clear();
        return;
    }
    m_slotImage = std::move(image);
}

CSequencedStore::~CSequencedStore() = default;

// The view points into the record itself, so it holds only while those bytes stay unchanged.
// Without an exchange column all records share the empty group. strnlen covers a text that fills
// its width with no terminator.
std::string_view CSequencedStore::GroupOf(const std::uint8_t* record) const
{
    if (m_rules.exchangeOffset < 0)
        return {};
    return std::string_view(TextAt(record, m_rules.exchangeOffset),
                            strnlen(TextAt(record, m_rules.exchangeOffset), kExchangeWidth));
}

// Remembers the group found last, since messages of one exchange often follow each other. The
// remembered pointers lead into the map, so whoever clears the map must reset them too, as
// DropContainers does. A miss leaves them as they were.
template <typename Map, typename Value>
Value* CSequencedStore::FindGroup(Map& map, LastGroup<Value>& last, std::string_view group)
{
    if (last.value && *last.group == group)
        return last.value;
    const auto it = map.find(group);
    if (it == map.end())
        return nullptr;
    last = {&it->first, &it->second};
    return &it->second;
}

CSequencedStore::RecordSet& CSequencedStore::RecordsOf(std::string_view group)
{
    if (RecordSet* records = FindRecords(group))
        return *records;
    auto it = m_records.emplace(std::string(group), RecordSet(&m_rules)).first;
    // Only the first group created during a load gets the reservation. Zeroing it keeps each
    // further exchange from reserving room for the whole file.
    if (m_loading && m_loadSlots > 0) {
        it->second.Reserve(m_loadSlots);
        m_loadSlots = 0;
    }
    m_lastRecords = {&it->first, &it->second};
    return it->second;
}

// The caller holds m_storeLock and passes the hash that HashOf gives for this same probe.
std::uint8_t* CSequencedStore::FindLocked(const std::uint8_t* probe, std::uint64_t hash)
{
    RecordSet* records = FindRecords(GroupOf(probe));
    return records ? records->Find(probe, hash) : nullptr;
}

// Chunks come from malloc or aligned_alloc, so they must go back through free and not delete[].
void CSequencedStore::FreeChunk::operator()(std::uint8_t* chunk) const { std::free(chunk); }

// Returns memory that holds a copy of source. Chunks are not moved or given back while the store
// lives, so a record's address stays usable.
std::uint8_t* CSequencedStore::NewRecord(const std::uint8_t* source, std::uint64_t hash)
{
    // A retired record with the same key is taken first, so a pointer obtained before
    // DropContainers leads to that key's new record.
    std::uint8_t* record = m_retired.empty() ? nullptr : m_retired.Take(source, hash);
    if (!record) {
        if (m_chunks.empty() || m_chunkUsed == m_chunkRecords) {
            // Not zero-filled: every record is copied in whole below.
            const std::size_t size = m_rules.recordSize;
            m_chunkRecords = m_chunks.empty()
                                 ? kFirstChunkRecords
                                 : std::min(m_chunkRecords * 2, std::max<std::size_t>(1, kMaxChunkBytes / size));
            const std::size_t bytes = m_chunkRecords * size;
            // aligned_alloc wants a size that is a multiple of the alignment, so 3 MiB is rounded
            // up to 4 MiB.
            void* memory = bytes >= kHugePage
                               ? std::aligned_alloc(kHugePage, (bytes + kHugePage - 1) / kHugePage * kHugePage)
                               : std::malloc(bytes);
            if (!memory)
                throw std::bad_alloc();
            if (bytes >= kHugePage)
                ::madvise(memory, bytes, MADV_HUGEPAGE);
            m_chunks.emplace_back(static_cast<std::uint8_t*>(memory));
            m_chunkUsed = 0;
        }
        record = m_chunks.back().get() + m_chunkUsed++ * m_rules.recordSize;
    }
    std::memcpy(record, source, m_rules.recordSize);
    return record;
}

// Must agree with SameKey: texts that compare equal there have to hash alike. That is why reading
// stops at the terminator or the width, and leftover bytes behind a terminator do not count.
std::uint64_t CSequencedStore::RecordSet::HashOf(const StoreRules& rules, const std::uint8_t* record)
{
    std::uint64_t h = 0x9e3779b97f4a7c15ull;
    for (const FieldSpec& key : rules.keyTexts) {
        const char* text = TextAt(record, key.offset);
        const std::size_t n = strnlen(text, key.width);
        std::size_t i = 0;
        for (; i + 8 <= n; i += 8) {
            std::uint64_t word;
            std::memcpy(&word, text + i, 8);
            h = VRK::Base::MixHash(h, word);
        }
        // Zeroed first so that unused bytes are defined. A text of 11 characters mixes one word of
        // 8, a tail of 3 and then the length 11.
        std::uint64_t tail = 0;
        std::memcpy(&tail, text + i, n - i);
        h = VRK::Base::MixHash(VRK::Base::MixHash(h, tail), n);
    }
    return h ^ (h >> 32);
}

namespace {
// Equal key texts, compared as the ordered walks compare them.
struct SameKey {
    const StoreRules* rules;
    const std::uint8_t* probe;
    bool operator()(const std::uint8_t* record) const
    {
        for (const FieldSpec& key : rules->keyTexts)
            if (std::strncmp(TextAt(record, key.offset), TextAt(probe, key.offset), key.width) != 0)
                return false;
        return true;
    }
};
}  // namespace

std::uint8_t* CSequencedStore::RecordSet::Find(const std::uint8_t* probe, std::uint64_t hash) const
{
    return m_table.Find(hash, SameKey{m_rules, probe});
}

void CSequencedStore::RecordSet::Insert(std::uint8_t* record, std::uint64_t hash)
{
    m_table.Insert(record, hash, SameKey{m_rules, record});
}

std::uint8_t* CSequencedStore::RecordSet::Take(const std::uint8_t* probe, std::uint64_t hash)
{
    return m_table.Take(hash, SameKey{m_rules, probe});
}

// The table keeps no key order, so each call collects the pointers and sorts them anew.
std::vector<std::uint8_t*> CSequencedStore::RecordSet::Sorted() const
{
    std::vector<std::uint8_t*> records;
    records.reserve(m_table.Size());
    m_table.ForEach([&](std::uint8_t* record) { records.push_back(record); });
    std::sort(records.begin(), records.end(), KeyLess{m_rules});
    return records;
}

// Entries stay ascending with one per sequence. When nothing matches, the result is the place to
// insert: with 5 and 8 present, 6 gives the position of 8. A sequence above the last entry, the
// usual case for new records, skips the search.
std::vector<CSequencedStore::Bucket::Entry>::iterator CSequencedStore::Bucket::Find(std::int32_t sequence, bool& found)
{
    auto it = m_entries.end();
    if (m_entries.empty() || m_entries.back().first < sequence) {
        found = false;
        return it;
    }
    it = std::lower_bound(m_entries.begin(), m_entries.end(), sequence,
                          [](const Entry& e, std::int32_t s) { return e.first < s; });
    found = it != m_entries.end() && it->first == sequence;
    return it;
}

// The newest record wins a sequence that is already taken.
void CSequencedStore::Bucket::Set(std::int32_t sequence, std::uint8_t* record)
{
    bool found = false;
    auto it = Find(sequence, found);
    if (found)
        it->second = record;
    else
        m_entries.insert(it, Entry{sequence, record});
}

// Unlike Set, leaves an existing entry alone, so that a withdrawn record's null cannot push out a
// stored one.
void CSequencedStore::Bucket::Add(std::int32_t sequence, std::uint8_t* record)
{
    bool found = false;
    auto it = Find(sequence, found);
    if (!found)
        m_entries.insert(it, Entry{sequence, record});
}

// Another record may have taken the sequence over since; its entry must survive, hence the
// comparison of pointers.
void CSequencedStore::Bucket::Erase(std::int32_t sequence, const std::uint8_t* record)
{
    bool found = false;
    auto it = Find(sequence, found);
    if (found && it->second == record)
        m_entries.erase(it);
}

void CSequencedStore::AddAllowedExchange(const std::string& exchange)
{
    std::lock_guard guard(m_storeLock);
    m_allowed.insert(CutExchange(exchange));
}

bool CSequencedStore::IsAllowed(std::string_view group)
{
    // Exchanges are only ever added until the store is cleared: one found stays allowed.
    if (m_lastAllowed && *m_lastAllowed == group)
        return true;
    const auto it = m_allowed.find(group);
    if (it == m_allowed.end())
        return false;
    // Points at the element inside m_allowed, which is why Clear resets it along with the set.
    // Misses are not remembered, as the exchange may be added later.
    m_lastAllowed = &*it;
    return true;
}

void CSequencedStore::ResetScratch()
{
    // The whole scratch, not only its key: a record stored from it must not inherit the
    // fields of the message before.
    std::memset(m_scratch.get(), 0, m_rules.recordSize);
}

// Fills the scratch with the first group and leaves the reader where ReadRest takes over. Unknown
// tags are skipped; false means that the message ran out before the group end or the stop tag.
bool CSequencedStore::ReadGroup1(CTagValueReader& reader)
{
    std::size_t hint = 0;
    while (reader.NextTag()) {
        const std::uint16_t tag = reader.GetTag();
        if (tag == Tag::GroupEnd)
            return true;
        if (const FieldSpec* field = FindField(m_rules.group1, tag, hint)) {
            ReadField(reader, *field, m_scratch.get());
            if (tag == m_rules.group1StopTag)
                return true;
        }
    }
    return false;
}

// Reads into m_rest because it is not yet known whether the fields go to a stored record, a new
// one or the scratch. m_rest is not cleared between messages: only fields whose bit is set belong
// to this one.
CSequencedStore::RestOfMessage CSequencedStore::ReadRest(CTagValueReader& reader)
{
    RestOfMessage rest;
    std::size_t hint = 0;
    while (reader.NextTag()) {
        const std::uint16_t tag = reader.GetTag();
        if (tag == Tag::Sequence) {
            // Taken for a withdrawn record that is not stored; no rest field is a sequence.
            std::int32_t sequence;
            if (reader.Get(sequence)) {
                rest.sequence = sequence;
                rest.hasSequence = true;
            }
            continue;
        }
        if (const FieldSpec* field = FindField(m_rules.restFields, tag, hint))
            if (ReadField(reader, *field, m_rest.get()))
                rest.fields |= std::uint64_t{1} << (field - m_rules.restFields.data());
    }
    return rest;
}

// Walks the set bits from the lowest. A mask of 10 copies field 1, becomes 8, copies field 3 and
// ends at 0. Fields missing from the message keep the value the record has.
void CSequencedStore::PutRest(const RestOfMessage& rest, std::uint8_t* record) const
{
    for (std::uint64_t fields = rest.fields; fields != 0; fields &= fields - 1) {
        const FieldSpec& field = m_rules.restFields[static_cast<std::size_t>(std::countr_zero(fields))];
        std::memcpy(record + field.offset, m_rest.get() + field.offset, FieldSize(field));
    }
}

// Runs through both groups to the end of the message. Fields that do not occur leave the record's
// bytes as they were, so the caller decides what it starts from.
void CSequencedStore::ReadFields(CTagValueReader& reader, void* record) const
{
    auto* out = static_cast<std::uint8_t*>(record);
    std::size_t hint1 = 0, hint2 = 0;
    while (reader.NextTag()) {
        const std::uint16_t tag = reader.GetTag();
        if (const FieldSpec* field = FindField(m_rules.group1, tag, hint1))
            ReadField(reader, *field, out);
        else if (const FieldSpec* field2 = FindField(m_rules.group2, tag, hint2))
            ReadField(reader, *field2, out);
    }
}

// MakeSlotImage computes its positions from this order of code, fields and end marker; a change
// here without one there turns the prepared slot off.
void CSequencedStore::EncodeKeyGroup(CTagValueMessage& message, const void* record, bool exact) const
{
    const auto* in = static_cast<const std::uint8_t*>(record);
    message.Add(Tag::MessageCode, m_rules.code);
    for (const FieldSpec& field : m_rules.group1)
        EncodeField(message, field, in, exact);
    message.AddEnd();
}

void CSequencedStore::EncodeRecord(CTagValueMessage& message, const void* record, bool exact) const
{
    EncodeKeyGroup(message, record, exact);
    const auto* in = static_cast<const std::uint8_t*>(record);
    for (const FieldSpec& field : m_rules.group2)
        EncodeField(message, field, in, exact);
    message.AddEnd();
}

bool CSequencedStore::WriteRecord(const std::uint8_t* record)
{
    // Reference data: a record lost in the stream's buffer by a crash is asked for again,
    // since the next request starts from the last sequence the file holds.
    std::lock_guard guard(m_writerLock);
    // Every record overwrites the same value positions, so nothing of the record written before
    // remains in the shared image.
    if (!m_slotImage.empty()) {
        for (const SlotValue& value : m_slotValues)
            std::memcpy(m_slotImage.data() + value.at, record + value.offset, value.size);
        return WriteRecordBytesAt(m_slotImage.data(), m_slotImage.size(), RecordNumberOf(record), false);
    }
    m_writer.ResetBody();
    EncodeRecord(m_writer, record, true);
    return WriteRecordAtNoFlush(m_writer, RecordNumberOf(record));
}

// All other bytes are zero, the record number among them, and that number sends the record to slot
// 0.
bool CSequencedStore::WriteHeader(std::int64_t stamp)
{
    std::unique_ptr<std::uint8_t[]> header(new std::uint8_t[m_rules.recordSize]());
    std::memcpy(header.get() + m_rules.stampFieldOffset, &stamp, sizeof stamp);
    return WriteRecord(header.get());
}

// Takes the stamp from a header as the rules allow and, outside a load, also writes the header to
// the file. Apply calls this without m_storeLock, which AddAllowedExchange takes itself.
void CSequencedStore::HandleHeader(CTagValueReader& reader)
{
    const bool take = m_rules.headerStampRule == HeaderStamp::Always ||
                      (m_loading && m_rules.headerStampRule == HeaderStamp::Load) ||
                      (m_loading && m_rules.headerStampRule == HeaderStamp::LoadWhileZero && m_fileStamp == 0);
    if (!take)
        return;
    std::int64_t stamp = 0;
    bool found = false;
    while (reader.NextTag()) {
        if (reader.GetTag() == m_rules.headerStampTag && reader.Get(stamp))
            found = true;
    }
    const bool hold = !m_loading && m_rules.stampOnceComplete;
    if (found && !hold)
        m_fileStamp = stamp;
    // While loading, the header came from the file and must not be written back to it.
    if (m_loading || m_rules.headerStampRule != HeaderStamp::Always)
        return;
    // The server started this store again: its header re-admits the exchange and is kept
    // in slot 0 with the server's stamp.
    AddAllowedExchange(std::string(GroupOf(m_scratch.get())));
    if (hold) {
        // The stamp tells the server that the whole store is here: until the records
        // behind this header are all in, slot 0 and the store claim none.
        m_heldHeader.assign(m_scratch.get(), m_scratch.get() + m_rules.recordSize);
        // With a stamp of 500, slot 0 shows 0 until CompleteStamp writes 500. If the file is
        // reopened in between, KeepFile turns it down where the server stamp is checked and is
        // 500.
        m_heldStamp = found ? stamp : m_fileStamp;
        m_stampHeld = true;
        m_fileStamp = 0;
    }
    WriteHeaderRecord(m_scratch.get());
}

// Puts the current m_fileStamp into the header before writing, so set that first. If group 2 has
// no stamp field, the header goes out as it is.
bool CSequencedStore::WriteHeaderRecord(std::uint8_t* header)
{
    std::size_t hint = 0;
    const FieldSpec* stampField = FindField(m_rules.group2, m_rules.headerStampTag, hint);
    if (stampField)
        std::memcpy(header + stampField->offset, &m_fileStamp, sizeof m_fileStamp);
    return WriteRecord(header);
}

// Releases a held stamp once; without one it changes nothing and returns false.
bool CSequencedStore::CompleteStamp()
{
    if (!m_stampHeld)
        return false;
    m_stampHeld = false;
    m_fileStamp = m_heldStamp;
    WriteHeaderRecord(m_heldHeader.data());
    return true;
}

// The probe is laid out like a record, with key texts and exchange filled in. The hash is worked
// out before the lock to keep the hold short.
void* CSequencedStore::FindByProbe(const void* probe)
{
    const auto* key = static_cast<const std::uint8_t*>(probe);
    const std::uint64_t hash = RecordSet::HashOf(m_rules, key);
    std::lock_guard guard(m_storeLock);
    return FindLocked(key, hash);
}

void CSequencedStore::RaiseLastSequence(SequenceState& state, std::int32_t sequence)
{
    if (sequence > state.lastSequence)
        state.lastSequence = sequence;
}

// Buckets are named by their first sequence: if kSequenceBucket were 100, sequence 257 would go to
// bucket 200. Consecutive sequences mostly hit the remembered bucket and save the map lookup.
void CSequencedStore::EnterBucket(SequenceState& state, std::int32_t sequence, std::uint8_t* record)
{
    const std::int32_t start = sequence / kSequenceBucket * kSequenceBucket;
    if (!state.lastBucket || state.lastBucketStart != start) {
        state.lastBucket = &state.buckets[start];
        state.lastBucketStart = start;
    }
    state.lastBucket->Set(sequence, record);
}

void CSequencedStore::LeaveBucket(SequenceState& state, std::int32_t sequence, const std::uint8_t* record)
{
    const auto bucket = state.buckets.find(sequence / kSequenceBucket * kSequenceBucket);
    if (bucket == state.buckets.end())
        return;
    bucket->second.Erase(sequence, record);
    if (bucket->second.empty()) {
        // The remembered pointer would dangle once the bucket is erased, and the next EnterBucket
        // would write through it.
        if (state.lastBucket == &bucket->second)
            state.lastBucket = nullptr;
        state.buckets.erase(bucket);
    }
}

// Returns null for a header, otherwise the record, with status 0 for unchanged, 1 for new, 2 for
// changed and 3 for refused or withdrawn without being stored. With status 3 the pointer is the
// scratch, which the next message overwrites. While loading, a record already stored reports 0
// even if it changed.
void* CSequencedStore::Apply(CTagValueReader& reader, int& status)
{
    ResetScratch();
    status = 0;
    std::uint8_t* scratch = m_scratch.get();
    ReadGroup1(reader);

    const std::int32_t number = RecordNumberOf(scratch);
    const bool emptyA = TextAt(scratch, m_rules.headerTextA)[0] == '\0';
    const bool emptyB = TextAt(scratch, m_rules.headerTextB)[0] == '\0';
    // Number 0 alone does not make a header: with both texts filled the message falls through to
    // the range check and is refused.
    const bool header =
        m_rules.headerNeedsEmptyRecordNumber ? number == 0 && (emptyA || emptyB) : number == 0 && emptyB;
    if (header) {
        HandleHeader(reader);
        return nullptr;
    }
    if (number < 1 || number > VRK::Base::kMaxRecordIndex) {
        // The record number is the slot: a bad one would overwrite the header or grow a
        // huge sparse file.
        const std::string text = "Record number out of range: " + std::to_string(number) + " in " + GetFullPath();
        VRK::Util::CVRKLog::Log(text.c_str(), 0, MethodName("ApplyRecord").c_str(), __LINE__);
        status = 3;
        return scratch;
    }

    // Both stay valid while the rest is read, because ReadRest writes to m_rest and leaves the
    // scratch alone.
    const std::uint64_t hash = RecordSet::HashOf(m_rules, scratch);
    const std::string_view group = GroupOf(scratch);
    {
        // The key's table slot, mostly not in the cache, loads while the rest is read.
        std::lock_guard guard(m_storeLock);
        if (const RecordSet* records = FindRecords(group))
            records->Prefetch(hash);
    }
    const RestOfMessage rest = ReadRest(reader);
    std::unique_lock guard(m_storeLock);
    // Looked up again, since the lock was released while the rest was read and the containers may
    // have changed.
    RecordSet* records = FindRecords(group);
    std::uint8_t* record = records ? records->Find(scratch, hash) : nullptr;
    if (record) {
        guard.unlock();
        // Kept to tell below whether anything changed and under which sequence the record was
        // indexed. A load needs neither.
        if (!m_loading)
            std::memcpy(m_before.get(), record, m_rules.recordSize);
        // Only the deleted flag and the sequence are taken over from group 1 here; the number in
        // the message does not move the record to another slot.
        record[m_rules.deletedOffset] = scratch[m_rules.deletedOffset];
        SetInt32At(record, kSequenceOffset, SequenceOf(scratch));
    } else {
        // Found missing and entered under one hold of the lock.
        if (m_rules.checkAllowedExchanges && !IsAllowed(group))
            scratch[m_rules.deletedOffset] = 1;
        // There is nothing stored to delete. The caller still gets the filled scratch, because its
        // sequence counts as received.
        if (scratch[m_rules.deletedOffset] != 0) {
            guard.unlock();
            PutRest(rest, scratch);
            if (rest.hasSequence)
                SetInt32At(scratch, kSequenceOffset, rest.sequence);
            status = 3;
            return scratch;
        }
        // The copy's exchange is the scratch's: the rest is not in yet.
        record = NewRecord(scratch, hash);
        RecordsOf(group).Insert(record, hash);
        status = 1;
        m_byNumber.Set(number, record);
        // During a load OnRecord enters the sequence instead.
        if (!m_loading) {
            SequenceState& state = SequencesOf(group);
            RaiseLastSequence(state, SequenceOf(record));
            EnterBucket(state, SequenceOf(record), record);
        }
        guard.unlock();
    }

    PutRest(rest, record);
    if (m_loading)
        return record;
    // Called before the comparison, so changes a derived store makes to the record here count as
    // changes and reach the file.
    OnRecordStored(record);

    if (status == 0) {
        // A repeated message costs neither a write nor a new index entry, and status stays 0.
        if (std::memcmp(record, m_before.get(), m_rules.recordSize) == 0)
            return record;
        std::lock_guard guard(m_storeLock);
        SequenceState& state = SequencesOf(GroupOf(record));
        const std::int32_t oldSequence = SequenceOf(m_before.get());
        // A record going from sequence 120 to 305 gives up its entry at 120, so ReplayAfter
        // delivers it once, under 305.
        if (oldSequence > 0 || !m_rules.withdrawnSequenceIndexed)
            LeaveBucket(state, oldSequence, record);
        EnterBucket(state, SequenceOf(record), record);
        RaiseLastSequence(state, SequenceOf(record));
        status = 2;
    }
    WriteRecord(record);
    return record;
}

// Adds what Apply leaves out during a load: the sequence index and the OnRecordStored call. Always
// returns true, so a refused record does not show in the result.
bool CSequencedStore::OnRecord(CTagValueReader& reader)
{
    int status = 0;
    auto* record = static_cast<std::uint8_t*>(Apply(reader, status));
    if (!record)
        return true;
    std::lock_guard guard(m_storeLock);
    SequenceState& state = SequencesOf(GroupOf(record));
    const std::int32_t number = RecordNumberOf(record);
    if (static_cast<std::uint32_t>(number) > static_cast<std::uint32_t>(m_lastRecordNumber))
        m_lastRecordNumber = number;
    RaiseLastSequence(state, SequenceOf(record));
    // The last sequence has risen above even for status 3, but a scratch pointer must not enter
    // the index; at most a null marks its sequence.
    if (status != 3) {
        EnterBucket(state, SequenceOf(record), record);
        OnRecordStored(record);
    } else if (m_rules.withdrawnSequenceIndexed) {
        state.buckets[SequenceOf(record) / kSequenceBucket * kSequenceBucket].Add(SequenceOf(record), nullptr);
    }
    return true;
}

void CSequencedStore::OnRecordStored(void*) {}

// Judges a loaded file by its size, stamp and age. With slots of 100 bytes, a file of 250 ends in
// a partial slot and is dropped.
bool CSequencedStore::KeepFile(std::int64_t fileSize, std::int64_t serverStamp)
{
    if (fileSize % m_rules.slotSize != 0)
        return false;
    // A server stamp of 0 means that none was given, so the comparison is skipped.
    if (m_rules.checkServerStamp && serverStamp != 0 && serverStamp != m_fileStamp)
        return false;
    if (m_rules.maxAgeSeconds > 0 && m_fileStamp < Now() - m_rules.maxAgeSeconds)
        return false;
    return true;
}

// Records are retired, not freed, and NewRecord hands them out again. The remembered groups are
// reset with the maps they point into. Allowed exchanges and stamps stay.
void CSequencedStore::DropContainers()
{
    std::lock_guard guard(m_storeLock);
    for (auto& [group, records] : m_records)
        records.ForEach([&](std::uint8_t* record) { m_retired.Insert(record); });
    m_records.clear();
    m_lastRecords = {};
    m_byNumber.Clear();
    m_sequences.clear();
    m_lastSequences = {};
    m_lastRecordNumber = 0;
}

void CSequencedStore::ResetFile()
{
    m_fileStamp = Now();
    DropContainers();
    Recreate();
}

// Empties the memory side only; the file is not touched. DropContainers takes m_storeLock itself
// and therefore runs before the guard.
void CSequencedStore::Clear()
{
    DropContainers();
    std::lock_guard guard(m_storeLock);
    m_allowed.clear();
    m_lastAllowed = nullptr;
    m_fileStamp = 0;
    m_stampHeld = false;
}

// The order matters: exchanges are admitted first, since loading may refuse records of others,
// then the file is read, judged and, if empty or dropped, given a new header. Returns false only
// when the file cannot be opened.
bool CSequencedStore::InitializeFile(const std::string& folder, const std::string& name,
                                     const std::string& exchangeList, const std::int64_t& serverStamp,
                                     const std::string& extension)
{
    SetFileName(folder, name, false, extension);
    if (m_rules.splitExchangeList) {
        std::size_t start = 0;
        // Empty parts are skipped: "A,,B" admits A and B. A missing last comma counts as standing
        // at the end of the text.
        while (start <= exchangeList.size()) {
            const std::size_t comma = std::min(exchangeList.find(',', start), exchangeList.size());
            if (comma > start)
                AddAllowedExchange(exchangeList.substr(start, comma - start));
            start = comma + 1;
        }
    } else if (!exchangeList.empty()) {
        AddAllowedExchange(exchangeList);
    }
    if (!Open(true, "r+b", "w+b", VRK::Base::kShareDenyWrite)) {
        if (m_rules.logOpenFailure)
            VRK::Util::CVRKLog::Log(m_rules.openFailureText, errno, MethodName("InitializeFile").c_str(),
                                    m_rules.openFailureLine);
        return false;
    }
    // Until this is cleared Apply writes nothing, so reading the file does not rewrite it.
    m_loading = true;
    const std::int64_t size = GetSize();
    {
        // A file of 1000000 slots reserves 262144; an empty one, or a failed size, reserves none.
        std::lock_guard guard(m_storeLock);
        // A sparse file's slots say little of its records: past the cap the table grows.
        m_loadSlots = size > 0 ? std::min(static_cast<std::size_t>(size / m_rules.slotSize), kMaxReservedRecords) : 0;
        if (m_records.empty())
            m_byNumber.Reserve(m_loadSlots);
    }
    ReadAll();
    {
        std::lock_guard guard(m_storeLock);
        m_loadSlots = 0;
    }
    bool fresh = size == 0;
    if (!fresh) {
        if (m_rules.backupLogFormat)
            VRK::Util::CVRKLog::Print(m_rules.backupLogFormat, 1, static_cast<long long>(size),
                                      static_cast<int>(m_rules.slotSize), static_cast<long long>(GetBytesRead()),
                                      static_cast<long long>(m_fileStamp), static_cast<long long>(serverStamp));
        if (!KeepFile(size, serverStamp)) {
            ResetFile();
            fresh = true;
        }
    }
    if (fresh) {
        m_fileStamp = m_rules.newStampIsNow ? Now() : serverStamp;
        const bool written = WriteHeader(m_fileStamp);
        // Flush runs even if the write failed. Either failure is only logged, and the store goes
        // on as opened.
        if (!Flush() || !written) {
            // The records that come will be held, and served, from memory alone.
            const std::string text = "Header not written, records kept in memory only: " + GetFullPath();
            VRK::Util::CVRKLog::Log(text.c_str(), 0, MethodName("InitializeFile").c_str(), __LINE__);
        }
    }
    m_loading = false;
    return true;
}

// Creates the group when it is missing, so the caller must hold m_storeLock. The plain readers
// below use find and add nothing.
CSequencedStore::SequenceState& CSequencedStore::SequencesOf(std::string_view group)
{
    if (SequenceState* state = FindGroup(m_sequences, m_lastSequences, group))
        return *state;
    auto it = m_sequences.emplace(std::string(group), SequenceState{}).first;
    m_lastSequences = {&it->first, &it->second};
    return it->second;
}

std::string CSequencedStore::MethodName(const char* method) const
{
    return std::string(m_rules.className) + "::" + method;
}

// Also creates the folders on the way, not just the path.
std::string CSequencedStore::StoreFolder(const std::string& relative) const
{
    return MakeStoreFolder(m_root + "/" + relative);
}

bool CSequencedStore::CheckPlainName(const std::string& name) const
{
    if (IsPlainStoreName(name))
        return true;
    const std::string text = "Exchange name not usable as a file name: " + name.substr(0, 64);
    VRK::Util::CVRKLog::Log(text.c_str(), 0, MethodName("OpenFile").c_str(), __LINE__);
    return false;
}

// Returns 0 for an exchange without any sequence yet. Stores without an exchange column ignore the
// name and use their single empty group.
std::int32_t CSequencedStore::GetLastSequence(const std::string& exchange)
{
    std::lock_guard guard(m_storeLock);
    const auto it = m_sequences.find(m_rules.exchangeOffset < 0 ? std::string() : CutExchange(exchange));
    return it == m_sequences.end() ? 0 : it->second.lastSequence;
}

// Delivers records above the given sequence in ascending order and returns false as soon as the
// consumer does. The consumer runs under m_storeLock, so it holds up other users, and it must copy
// what it keeps because one message is reused for all records.
bool CSequencedStore::ReplayAfter(const std::string& exchange, const Consumer& consumer, std::int32_t sequence)
{
    CTagValueMessage message;
    std::lock_guard guard(m_storeLock);
    const auto it = m_sequences.find(m_rules.exchangeOffset < 0 ? std::string() : CutExchange(exchange));
    if (it == m_sequences.end() || sequence == it->second.lastSequence)
        return true;
    const auto& buckets = it->second.buckets;
    // Starts at the bucket the sequence itself falls in, as that may hold later ones too; the loop
    // skips the earlier entries. Null entries stand for withdrawn records.
    for (auto bucket = buckets.lower_bound(sequence / kSequenceBucket * kSequenceBucket); bucket != buckets.end();
         ++bucket) {
        for (const auto& [seq, record] : bucket->second) {
            if (!record || seq <= sequence || record[m_rules.deletedOffset] == 1)
                continue;
            message.ResetBody();
            EncodeRecord(message, record, false);
            if (!consumer(message))
                return false;
        }
    }
    return true;
}

// Visits every stored record, deleted ones included, group by group and in key order within each.
// The visitor runs under m_storeLock and sees the store's own memory, not a copy.
void CSequencedStore::CopyAll(const std::function<void(const void*)>& visit)
{
    std::lock_guard guard(m_storeLock);
    for (const auto& [group, records] : m_records)
        for (const std::uint8_t* record : records.Sorted())
            visit(record);
}

bool CSequencedStore::HasRecordsOf(const std::string& exchange)
{
    std::lock_guard guard(m_storeLock);
    const auto it = m_records.find(CutExchange(exchange));
    return it != m_records.end() && !it->second.empty();
}

// Counts stored records whether or not they are flagged deleted; withdrawn ones that were never
// stored do not appear.
std::size_t CSequencedStore::RecordCount()
{
    std::lock_guard guard(m_storeLock);
    std::size_t count = 0;
    for (const auto& [group, records] : m_records)
        count += records.size();
    return count;
}

}  // namespace VRK::KORV
