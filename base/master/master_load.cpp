// The parallel load of a master file: four workers decode contiguous ranges of slots
// into records of their own, then one merge in file order enters them in the store, so
// the result is exactly that of applying the slots one after another.

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <memory>
#include <mutex>
#include <span>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "base/containers/prefetch.h"
#include "base/log/vrk_log.h"
#include "base/master/master_index.h"
#include "base/master/master_task_pool.h"
#include "base/wire/tag_value.h"

namespace VRK::KORV {

using VRK::Thread::CScopedLock;

namespace {

// Slots are read in blocks of about this size: a small buffer stays in the cache and
// is reused, where one buffer for the whole file would fault in every page of it.
constexpr std::size_t kLoadBlockBytes = std::size_t{1} << 20;

// Makes room for count entries of a load's working array, whose size is known up front. One
// of more than a few dozen small pages takes at least a whole huge page: each fresh 4 KB page
// costs a fault, dearer than zeroing the spare rest of a huge page, and these arrays live
// only while the load runs.
template <typename T>
void ReserveOnHugePages(VRK::Base::HugePageVector<T>& entries, std::size_t count)
{
    constexpr std::size_t kHugeEntries = (VRK::Base::kHugePageBytes + sizeof(T) - 1) / sizeof(T);
    entries.reserve(count * sizeof(T) > VRK::Base::kSmallGrowthBytes ? std::max(count, kHugeEntries) : count);
}

bool ReadAt(int fd, uint8_t* into, std::size_t length, int64_t offset)
{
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

// Reads bytes [at, at + 16) of a text as two numbers that order as the bytes do; bytes
// past its end read as zeros, which order first.
std::pair<uint64_t, uint64_t> TextPrefix(std::string_view text, std::size_t at)
{
    uint64_t high = 0;
    uint64_t low = 0;
    if (at + 16 <= text.size()) {
        std::memcpy(&high, text.data() + at, 8);
        std::memcpy(&low, text.data() + at + 8, 8);
    } else {
        unsigned char bytes[16] = {};
        if (at < text.size()) {
            std::memcpy(bytes, text.data() + at, text.size() - at);
        }
        std::memcpy(&high, bytes, 8);
        std::memcpy(&low, bytes + 8, 8);
    }
    return {__builtin_bswap64(high), __builtin_bswap64(low)};
}

// Sorts entry numbers (given in file order) by text(entry), equal texts by tie(a, b).
// Each carries sixteen bytes of its text as two numbers: sorted on those, and each run
// that ties on them sorted again on its next sixteen bytes, most comparisons read no text
// and the texts are read once per run, not once per comparison.
template <typename TextOf, typename Tie>
void SortByText(std::span<uint32_t> entries, TextOf text, Tie tie)
{
    // The text's place rides along, so a run's texts are read without the entries.
    struct Sortable {
        uint64_t High;
        uint64_t Low;
        const char* Text;
        uint32_t Length;
        uint32_t Entry;
        std::string_view View() const { return std::string_view(Text, Length); }
    };
    const auto byPrefix = [](const Sortable& a, const Sortable& b) {
        return a.High != b.High ? a.High < b.High : a.Low < b.Low;
    };
    // Sorts [first, last), whose texts agree before byte at and whose prefixes hold
    // bytes [at, at + 16).
    const auto sortFrom = [&](auto& self, Sortable* first, Sortable* last, std::size_t at) -> void {
        std::sort(first, last, byPrefix);
        for (Sortable* run = first; run != last;) {
            Sortable* end = run + 1;
            while (end != last && end->High == run->High && end->Low == run->Low) {
                ++end;
            }
            if (end - run > 1) {
                bool longer = false;
                for (Sortable* e = run; e != end; ++e) {
                    if (end - e > 8) {
                        VRK::Base::PrefetchLine(e[8].Text + at + 16);
                    }
                    longer = longer || e->Length > at + 16;
                    std::tie(e->High, e->Low) = TextPrefix(e->View(), at + 16);
                }
                if (longer) {
                    self(self, run, end, at + 16);
                } else {
                    // Texts that agree in every byte: the shorter first, then the tie.
                    std::sort(run, end, [&](const Sortable& a, const Sortable& b) {
                        return a.Length != b.Length ? a.Length < b.Length : tie(a.Entry, b.Entry);
                    });
                }
            }
            run = end;
        }
    };
    if (entries.size() < 2) {
        return;
    }
    // Bytes every text shares (a segment's name, say) decide nothing: the prefixes start
    // after them.
    const std::string_view first = text(entries[0]);
    std::size_t shared = first.size();
    for (uint32_t e : entries) {
        const std::string_view t = text(e);
        std::size_t n = 0;
        const std::size_t most = std::min(shared, t.size());
        while (n < most && t[n] == first[n]) {
            ++n;
        }
        shared = n;
    }
    VRK::Base::HugePageVector<Sortable> sortable;
    ReserveOnHugePages(sortable, entries.size());
    for (uint32_t e : entries) {
        const std::string_view t = text(e);
        const auto [high, low] = TextPrefix(t, shared);
        sortable.push_back({high, low, t.data(), static_cast<uint32_t>(t.size()), e});
    }
    sortFrom(sortFrom, sortable.data(), sortable.data() + sortable.size(), shared);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        entries[i] = sortable[i].Entry;
    }
}

}  // namespace

// One worker's share of the load: its records and what the merge must apply itself.
struct CVRKMaster::LoadPart {
    struct Entry {
        MasterRecord* Record;  // null: a deferred slot, its bytes in Deferred at DeferredAt;
                               // after the merge: where the record is stored
        uint64_t Hash;
        int64_t Slot;
        std::size_t DeferredAt;
        // What the merge needs of the record, taken while it was in the worker's cache.
        int64_t UpdateStamp;
        int32_t RecordNo;
        int32_t Sequence;
        bool Expired;
        // A live contract's chain key, name and group entry in Keys.
        uint32_t KeyAt;
        uint16_t ChainLength;
        uint16_t NameLength;
        uint16_t GroupLength;
        Key48 Security;
    };
    MasterRecordPool Pool;
    VRK::Base::HugePageVector<Entry> Entries;  // in file order
    VRK::Base::HugePageVector<uint8_t> Deferred;
    VRK::Base::HugePageVector<char> Keys;
    // A contract in a sorted run, with what the merge reads of it, so the merge reads each
    // run front to back instead of reaching into the entries.
    struct Run {
        Key48 Security;
        MasterRecord* Record;  // as stored (brought up to date after the lookup inserts)
        uint32_t Entry;
        uint32_t KeyAt;
        uint16_t ChainLength;
        uint16_t NameLength;
        uint16_t GroupLength;
        bool Expired;
    };
    // A live contract in a run sorted by one of its texts in Keys.
    struct KeyRun {
        uint32_t Entry;
        uint32_t KeyAt;
        uint16_t Length;
    };
    VRK::Base::HugePageVector<Run> Order;          // the contracts in SecurityID order
    // The live ones by chain key, then SecurityID, and by name, then SecurityID: both in
    // KeyRuns, which one huge page holds where each alone would take a fresh one.
    VRK::Base::HugePageVector<KeyRun> KeyRuns;
    std::span<const KeyRun> ChainOrder;
    std::span<const KeyRun> NameOrder;
    // The contracts' entries by lookup shard, each shard's in file order: shard s holds
    // ByShard[ShardStart[s]] up to ByShard[ShardStart[s + 1]]. In Numbers, whose rest holds
    // the parse's sorted entry numbers while it runs.
    VRK::Base::HugePageVector<uint32_t> Numbers;
    std::span<const uint32_t> ByShard;
    uint32_t ShardStart[MasterKeyTable::kShards + 1] = {};
    // The parse's entry numbers to sort, in Numbers: the contracts, the live ones twice.
    std::span<uint32_t> SortedOrder;
    std::span<uint32_t> SortedChain;
    std::span<uint32_t> SortedName;
    // Second segment names that differ from the record's own, each once.
    std::vector<Key48> Aliases;
    bool ReadFailed = false;

    std::string_view Text(const KeyRun& r) const { return std::string_view(Keys.data() + r.KeyAt, r.Length); }
    std::string_view ChainKey(const Run& r) const { return std::string_view(Keys.data() + r.KeyAt, r.ChainLength); }
    std::string_view Name(const Run& r) const
    {
        return std::string_view(Keys.data() + r.KeyAt + r.ChainLength, r.NameLength);
    }
    std::string_view Group(const Run& r) const
    {
        return std::string_view(Keys.data() + r.KeyAt + r.ChainLength + r.NameLength, r.GroupLength);
    }
    // After the parse, three sorts make the runs: Order, ChainOrder and NameOrder. Each is a
    // step of its own, which any thread may take: a worker done with its range takes those
    // of a worker still busy, so the parse's slowest range does not hold up the rest alone.
    static constexpr int kSortBySecurity = 0;
    static constexpr int kSortByChain = 1;
    static constexpr int kSortByName = 2;
    static constexpr int kSortSteps = 3;
    void SortStep(int step);

    // Brings the runs' record pointers up to date with the entries'.
    void RefreshRuns()
    {
        for (Run& r : Order) {
            r.Record = Entries[r.Entry].Record;
        }
    }
};

void CVRKMaster::ParseSlots(LoadPart& part, int64_t slot, int64_t first, int64_t last) const
{
    const int64_t perBlock = std::max<int64_t>(1, static_cast<int64_t>(kLoadBlockBytes) / slot);
    // On a huge page of its own: fresh small pages would cost a fault per 4 KB.
    VRK::Base::HugePageVector<uint8_t> block;
    ReserveOnHugePages(block, static_cast<std::size_t>(perBlock * slot));
    block.resize(static_cast<std::size_t>(perBlock * slot));
    const int fd = ::fileno(m_file);
    const Key48 segment(m_SegmentName);
    ReserveOnHugePages(part.Entries, static_cast<std::size_t>(last - first));
    part.Pool.Reserve(static_cast<std::size_t>(last - first));
    part.Keys.reserve(static_cast<std::size_t>(last - first) * 96);

    MasterRecord* record = nullptr;  // decoded into; kept for the next slot when not used
    for (int64_t at = first; at < last; at += perBlock) {
        const int64_t count = std::min(perBlock, last - at);
        if (!ReadAt(fd, block.data(), static_cast<std::size_t>(count * slot), at * slot)) {
            part.ReadFailed = true;
            return;
        }
        for (int64_t i = 0; i < count; ++i) {
            const uint8_t* bytes = block.data() + i * slot;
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
                case LoadSlot::Deferred: {
                    LoadPart::Entry entry{};
                    entry.Slot = at + i;
                    entry.DeferredAt = part.Deferred.size();
                    part.Entries.push_back(entry);
                    part.Deferred.insert(part.Deferred.end(), bytes, bytes + slot);
                    break;
                }
                case LoadSlot::Contract: {
                    LoadPart::Entry entry{};
                    entry.Record = record;
                    entry.Hash = HashMasterKey(*record);
                    entry.Slot = at + i;
                    entry.UpdateStamp = record->UpdateStamp;
                    entry.RecordNo = record->RecordNo;
                    entry.Sequence = record->Sequence;
                    entry.Expired = IsExpired(*record);
                    entry.Security = Key48::FromField(record->SecurityID);
                    if (!entry.Expired) {
                        FillComputedFields(*record);
                        // The index keys are made here, while the record is in this
                        // worker's cache, instead of by one thread after the merge.
                        entry.KeyAt = static_cast<uint32_t>(part.Keys.size());
                        MasterIndexes::AppendChainKey(*record, part.Keys);
                        entry.ChainLength = static_cast<uint16_t>(part.Keys.size() - entry.KeyAt);
                        const std::string_view name = FieldText(record->ScriptID);
                        part.Keys.insert(part.Keys.end(), name.begin(), name.end());
                        entry.NameLength = static_cast<uint16_t>(name.size());
                        const std::size_t groupAt = part.Keys.size();
                        MasterIndexes::AppendGroupEntry(*record, part.Keys);
                        entry.GroupLength = static_cast<uint16_t>(part.Keys.size() - groupAt);
                        const Key48 alias = Key48::FromField(record->QuoteExchange);
                        if (!alias.Empty() && alias != segment &&
                            std::find(part.Aliases.begin(), part.Aliases.end(), alias) == part.Aliases.end()) {
                            part.Aliases.push_back(alias);
                        }
                    }
                    part.Entries.push_back(entry);
                    record = nullptr;
                    break;
                }
                }
            } catch (...) {
                // One slot that cannot be taken is skipped; the load goes on.
            }
        }
    }
    // The entry numbers the sort steps order (for the merge and the chain index), and the
    // contracts binned by the lookup shard their key falls in.
    uint32_t inShard[MasterKeyTable::kShards] = {};
    std::size_t contracts = 0;
    for (const LoadPart::Entry& e : part.Entries) {
        contracts += e.Record != nullptr;
    }
    // The read buffer goes back first: the sorts' working array takes its pages.
    VRK::Base::HugePageVector<uint8_t>().swap(block);
    // The shard bins, then the contracts in SecurityID order, the live ones by chain key and
    // by name, side by side in one array: what a fresh huge page each would hold in a few
    // hundred kilobytes.
    ReserveOnHugePages(part.Numbers, 4 * contracts);
    part.Numbers.resize(4 * contracts);
    uint32_t* const byShard = part.Numbers.data();
    uint32_t* const order = byShard + contracts;
    uint32_t* const chainOrder = order + contracts;
    std::size_t live = 0;
    {
        uint32_t* nextInOrder = order;
        for (uint32_t e = 0; e < part.Entries.size(); ++e) {
            if (part.Entries[e].Record) {
                *nextInOrder++ = e;
                ++inShard[MasterKeyTable::ShardOf(part.Entries[e].Hash)];
                if (!part.Entries[e].Expired) {
                    chainOrder[live++] = e;
                }
            }
        }
    }
    for (std::size_t s = 0; s < MasterKeyTable::kShards; ++s) {
        part.ShardStart[s + 1] = part.ShardStart[s] + inShard[s];
    }
    uint32_t next[MasterKeyTable::kShards];
    std::copy(part.ShardStart, part.ShardStart + MasterKeyTable::kShards, next);
    for (uint32_t e = 0; e < part.Entries.size(); ++e) {
        if (part.Entries[e].Record) {
            byShard[next[MasterKeyTable::ShardOf(part.Entries[e].Hash)]++] = e;
        }
    }
    part.ByShard = std::span<const uint32_t>(byShard, contracts);
    part.SortedOrder = std::span<uint32_t>(order, contracts);
    part.SortedChain = std::span<uint32_t>(chainOrder, live);
    part.SortedName = std::span<uint32_t>(chainOrder + live, live);
    std::copy(part.SortedChain.begin(), part.SortedChain.end(), part.SortedName.begin());
    // The chain and name runs fill their halves of KeyRuns, each in a step of its own.
    ReserveOnHugePages(part.KeyRuns, 2 * live);
    part.KeyRuns.resize(2 * live);
    part.ChainOrder = std::span<const LoadPart::KeyRun>(part.KeyRuns.data(), live);
    part.NameOrder = std::span<const LoadPart::KeyRun>(part.KeyRuns.data() + live, live);
}

void CVRKMaster::LoadPart::SortStep(int step)
{
    LoadPart& part = *this;
    const auto chainKey = [&part](uint32_t entry) {
        const LoadPart::Entry& e = part.Entries[entry];
        return std::string_view(part.Keys.data() + e.KeyAt, e.ChainLength);
    };
    const auto name = [&part](uint32_t entry) {
        const LoadPart::Entry& e = part.Entries[entry];
        return std::string_view(part.Keys.data() + e.KeyAt + e.ChainLength, e.NameLength);
    };
    const auto security = [&part](uint32_t entry) {
        const Key48& key = part.Entries[entry].Security;
        return std::string_view(key.Bytes.data(), key.Bytes.size());
    };
    const auto bySecurity = [&part](uint32_t a, uint32_t b) {
        return part.Entries[a].Security < part.Entries[b].Security;
    };
    // The entries are read in sorted order, so scattered: each step asks for one a few
    // steps on (its two cache lines).
    constexpr std::size_t kAhead = 8;
    const auto ask = [&part](std::span<const uint32_t> sorted, std::size_t i) {
        return i + kAhead < sorted.size() ? reinterpret_cast<const char*>(&part.Entries[sorted[i + kAhead]]) : nullptr;
    };
    // A run by text: the chain keys' into KeyRuns' first half, the names' into its second.
    const auto fillKeyRuns = [&](std::span<const uint32_t> sorted, KeyRun* into, bool names) {
        for (std::size_t i = 0; i < sorted.size(); ++i) {
            if (const char* ahead = ask(sorted, i)) {
                VRK::Base::PrefetchLine(ahead + offsetof(LoadPart::Entry, KeyAt));
            }
            const uint32_t entry = sorted[i];
            const LoadPart::Entry& e = part.Entries[entry];
            into[i] = names ? KeyRun{entry, e.KeyAt + e.ChainLength, e.NameLength}
                            : KeyRun{entry, e.KeyAt, e.ChainLength};
        }
    };
    switch (step) {
    case kSortBySecurity: {
        // A repeated contract: file order.
        SortByText(SortedOrder, security, [](uint32_t a, uint32_t b) { return a < b; });
        ReserveOnHugePages(part.Order, SortedOrder.size());
        for (std::size_t i = 0; i < SortedOrder.size(); ++i) {
            if (const char* ahead = ask(SortedOrder, i)) {
                VRK::Base::PrefetchLine(ahead);
                VRK::Base::PrefetchLine(ahead + 64);
            }
            const uint32_t entry = SortedOrder[i];
            const LoadPart::Entry& e = part.Entries[entry];
            part.Order.push_back(
                {e.Security, e.Record, entry, e.KeyAt, e.ChainLength, e.NameLength, e.GroupLength, e.Expired});
        }
        break;
    }
    case kSortByChain:
        SortByText(SortedChain, chainKey, bySecurity);
        fillKeyRuns(SortedChain, part.KeyRuns.data(), false);
        break;
    case kSortByName:
        SortByText(SortedName, name, bySecurity);
        fillKeyRuns(SortedName, part.KeyRuns.data() + SortedChain.size(), true);
        break;
    default:
        break;
    }
}

namespace {

// Does nothing: for merges whose runs' elements hold all that is compared.
struct NothingAhead {
    template <typename T>
    void operator()(std::size_t, const T&) const
    {}
};

// Elements of a run asked for ahead of their turn in a merge: a step a few elements on of
// each run asks for what less reads beside the element (text elsewhere in memory, say).
constexpr std::size_t kMergeAhead = 8;

// Merges sorted runs: calls take(run, element) in the order less(run a, element a, run b,
// element b) gives; ahead(run, element) is called for each element some steps before it
// may be compared.
template <typename T, typename Less, typename Take, typename Ahead = NothingAhead>
void MergeRuns(std::span<const std::span<const T>> runs, Less less, Take take, Ahead ahead = {})
{
    std::vector<std::size_t> next(runs.size(), 0);
    for (std::size_t p = 0; p < runs.size(); ++p) {
        for (std::size_t i = 0; i < std::min(kMergeAhead, runs[p].size()); ++i) {
            ahead(p, runs[p][i]);
        }
    }
    for (;;) {
        std::size_t pick = runs.size();
        for (std::size_t p = 0; p < runs.size(); ++p) {
            if (next[p] < runs[p].size() &&
                (pick == runs.size() || less(p, runs[p][next[p]], pick, runs[pick][next[pick]]))) {
                pick = p;
            }
        }
        if (pick == runs.size()) {
            return;
        }
        if (next[pick] + kMergeAhead < runs[pick].size()) {
            ahead(pick, runs[pick][next[pick] + kMergeAhead]);
        }
        take(pick, runs[pick][next[pick]++]);
    }
}

// The parts' runs of one kind, whole.
template <typename Parts, typename Run>
auto WholeRuns(const Parts& parts, Run run)
{
    using T = typename std::remove_cvref_t<decltype(parts[0].*run)>::value_type;
    std::vector<std::span<const T>> runs;
    for (const auto& part : parts) {
        runs.emplace_back((part.*run).data(), (part.*run).size());
    }
    return runs;
}

// As MergeRuns, calling put(place in the merged order, run, element), in ranges merged
// side by side: the longest run's elements at even steps cut every run
// where they would fall, so the ranges follow one another in the merged order. Called
// inside a parallel region it spreads over its threads; outside it runs on the caller's.
template <typename T, typename Less, typename Put, typename Ahead = NothingAhead>
void MergeRunsInRanges(const std::vector<std::span<const T>>& runs, Less less, Put put, Ahead ahead = {})
{
    constexpr std::size_t kRanges = kMasterLoadWorkers;
    std::size_t longest = 0;
    for (std::size_t p = 0; p < runs.size(); ++p) {
        if (runs[p].size() > runs[longest].size()) {
            longest = p;
        }
    }
    // cuts[r][p]: where range r starts in run p.
    std::vector<std::vector<std::size_t>> cuts(kRanges + 1, std::vector<std::size_t>(runs.size(), 0));
    for (std::size_t p = 0; p < runs.size(); ++p) {
        cuts[kRanges][p] = runs[p].size();
    }
    for (std::size_t r = 1; r < kRanges && !runs.empty(); ++r) {
        const std::size_t at = runs[longest].size() * r / kRanges;
        if (at >= runs[longest].size()) {
            cuts[r] = cuts[kRanges];
            continue;
        }
        const T& splitter = runs[longest][at];
        for (std::size_t p = 0; p < runs.size(); ++p) {
            // Every element of run p that orders before the splitter (the splitter itself
            // falls in this range when p is the longest run).
            const auto first = std::partition_point(runs[p].begin(), runs[p].end(),
                                                    [&](const T& e) { return less(p, e, longest, splitter); });
            cuts[r][p] = static_cast<std::size_t>(first - runs[p].begin());
        }
    }
    MasterTaskGroup ranges;
    for (std::size_t r = 0; r < kRanges; ++r) {
        ranges.Run([&, r] {
            std::vector<std::span<const T>> pieces;
            std::size_t at = 0;
            for (std::size_t p = 0; p < runs.size(); ++p) {
                at += cuts[r][p];
                pieces.push_back(runs[p].subspan(cuts[r][p], cuts[r + 1][p] - cuts[r][p]));
            }
            MergeRuns(std::span<const std::span<const T>>(pieces), less,
                      [&](std::size_t p, const T& e) { put(at++, p, e); }, ahead);
        });
    }
    ranges.Wait();
}

// Each of the lookup's shards, one worker's share of them per task (every worker's shards
// are its own: none is touched by two).
template <typename Fill>
void ForEachShard(Fill fill)
{
    MasterTaskGroup workers;
    for (std::size_t w = 0; w < static_cast<std::size_t>(kMasterLoadWorkers); ++w) {
        workers.Run([&fill, w] {
            for (std::size_t s = w; s < MasterKeyTable::kShards; s += kMasterLoadWorkers) {
                fill(s);
            }
        });
    }
    workers.Wait();
}

}  // namespace

bool CVRKMaster::InsertLoadedInOrder(std::vector<LoadPart>& parts, int64_t slot)
{
    bool asDecoded = true;
    std::unique_ptr<uint8_t[]> reread;
    for (LoadPart& part : parts) {
        constexpr std::size_t kAhead = 8;
        for (std::size_t i = 0; i < part.Entries.size(); ++i) {
            if (i + kAhead < part.Entries.size()) {
                m_Lookup.Prefetch(part.Entries[i + kAhead].Hash);
            }
            LoadPart::Entry& e = part.Entries[i];
            if (!e.Record) {
                ProcessRecordBytes(part.Deferred.data() + e.DeferredAt, static_cast<std::size_t>(slot));
                asDecoded = false;
                continue;
            }
            if (m_Lookup.FindLike(*e.Record, e.Hash)) {
                // The same contract in an earlier slot: this one is applied over it, as
                // the one-by-one load does, from the slot's own bytes.
                if (!reread) {
                    reread.reset(new uint8_t[static_cast<std::size_t>(slot)]);
                }
                if (ReadAt(::fileno(m_file), reread.get(), static_cast<std::size_t>(slot), e.Slot * slot)) {
                    ProcessRecordBytes(reread.get(), static_cast<std::size_t>(slot));
                }
                e.Record = nullptr;
                asDecoded = false;
                continue;
            }
            if (m_Retired.Empty()) {
                m_Lookup.InsertNew(e.Record, e.Hash);
                m_ByRecordNo.Set(e.RecordNo, e.Record);
            } else {
                e.Record = AdoptLoadedLocked(e.Record, e.Hash);
            }
            m_HighSequence = std::max(m_HighSequence, e.Sequence);
            m_HighRecordNo = std::max(m_HighRecordNo, e.RecordNo);
            if (!e.Expired) {
                m_HighUpdateStamp = std::max(m_HighUpdateStamp, e.UpdateStamp);
            }
        }
    }
    return asDecoded;
}

bool CVRKMaster::InsertLoadedInParallel(std::vector<LoadPart>& parts)
{
    // Each worker fills lookup shards of its own, taking the parts' contracts of a shard in
    // file order. A key met twice (the same contract in two slots) must be applied over the
    // first by the store's own rules, in file order: then the caller starts over that way.
    std::atomic<bool> repeated{false};
    ForEachShard([&](std::size_t s) {
        MasterKeyTable::Table& shard = m_Lookup.Shard(s);
        std::size_t count = 0;
        for (const LoadPart& part : parts) {
            count += part.ShardStart[s + 1] - part.ShardStart[s];
        }
        shard.Reserve(count);
        for (const LoadPart& part : parts) {
            const uint32_t end = part.ShardStart[s + 1];
            for (uint32_t at = part.ShardStart[s]; at < end; ++at) {
                // The entries and the table's slots are both scattered: ask ahead for each.
                constexpr uint32_t kAhead = 8;
                if (at + 2 * kAhead < end) {
                    VRK::Base::PrefetchLine(&part.Entries[part.ByShard[at + 2 * kAhead]]);
                }
                if (at + kAhead < end) {
                    shard.Prefetch(part.Entries[part.ByShard[at + kAhead]].Hash);
                }
                const LoadPart::Entry& e = part.Entries[part.ByShard[at]];
                if (MasterKeyTable::FindLike(shard, *e.Record, e.Hash)) {
                    repeated = true;
                    break;
                }
                MasterKeyTable::InsertNew(shard, e.Record, e.Hash);
            }
        }
    });
    if (repeated) {
        m_Lookup.Clear();
        return false;
    }
    if (!m_Retired.Empty()) {
        // A reload's contracts go into the memory their earlier versions had (as InsertLocked
        // does), so references taken before the reload see the new versions.
        ForEachShard([&](std::size_t s) {
            MasterKeyTable::Table& retired = m_Retired.Shard(s);
            MasterKeyTable::Table& shard = m_Lookup.Shard(s);
            for (LoadPart& part : parts) {
                for (uint32_t at = part.ShardStart[s]; at < part.ShardStart[s + 1] && !retired.Empty(); ++at) {
                    LoadPart::Entry& e = part.Entries[part.ByShard[at]];
                    if (MasterRecord* earlier = MasterKeyTable::TakeLike(retired, *e.Record, e.Hash)) {
                        MasterRecordGuard::Publish(earlier, *e.Record);
                        e.Record = earlier;
                        MasterKeyTable::InsertNew(shard, earlier, e.Hash);
                    }
                }
            }
        });
    }
    return true;
}

bool CVRKMaster::MergeLoaded(std::vector<LoadPart>& parts, int64_t slot, MasterLoadOrder& order)
{
    std::lock_guard<std::mutex> merge(m_MergeLock);
    CScopedLock lock(m_StoreLock);
    std::size_t total = 0;
    for (const LoadPart& part : parts) {
        total += part.Entries.size();
    }
    // Onto a whole huge page when it spans more than a few dozen small ones, as the load's
    // working arrays are: the numbers are filled in one pass, each fresh 4 KB page a fault.
    // (Reserve keeps room for number 0 besides the count.)
    constexpr std::size_t kNumbersPerHugePage = VRK::Base::kHugePageBytes / sizeof(MasterRecord*) - 1;
    m_ByRecordNo.Reserve(total * sizeof(MasterRecord*) > VRK::Base::kSmallGrowthBytes
                             ? std::max(total, kNumbersPerHugePage)
                             : total);

    // Whether every slot was a new contract of the segment, taken as the worker decoded it
    // into an empty store: then the workers' order and keys stand for the stored records.
    bool asDecoded = m_Lookup.Empty();
    const bool contractsOnly =
        std::all_of(parts.begin(), parts.end(), [](const LoadPart& part) { return part.Deferred.empty(); });
    const bool reuse = !m_Retired.Empty();
    bool numbered = true;  // the record numbers and highest counters are entered
    if (!(asDecoded && contractsOnly && parts.size() > 1 && InsertLoadedInParallel(parts))) {
        m_Lookup.Reserve(m_Lookup.Size() + total);
        asDecoded = InsertLoadedInOrder(parts, slot) && asDecoded;
        for (LoadPart& part : parts) {
            part.RefreshRuns();
        }
    } else {
        numbered = false;
        if (reuse) {
            MasterTaskGroup refreshing;
            for (LoadPart& part : parts) {
                refreshing.Run([&part] { part.RefreshRuns(); });
            }
            refreshing.Wait();
        }
    }
    // After the parallel lookup fill, the record numbers and highest counters are entered
    // beside the SecurityID merge below (each writes tables of its own).
    MasterTaskGroup numbering;
    if (!numbered) {
        numbering.Run([&] {
            for (const LoadPart& part : parts) {
                for (const LoadPart::Entry& e : part.Entries) {
                    m_ByRecordNo.Set(e.RecordNo, e.Record);
                    m_HighSequence = std::max(m_HighSequence, e.Sequence);
                    m_HighRecordNo = std::max(m_HighRecordNo, e.RecordNo);
                    if (!e.Expired) {
                        m_HighUpdateStamp = std::max(m_HighUpdateStamp, e.UpdateStamp);
                    }
                }
            }
        });
    }

    // The workers' runs, each in SecurityID order, merged into the segment's table.
    SecurityMap& table = m_Securities[Key48(m_SegmentName)];
    const bool append = asDecoded && table.empty();
    order.clear();
    const auto orderRuns = WholeRuns(parts, &LoadPart::Order);
    const auto bySecurity = [](std::size_t, const LoadPart::Run& a, std::size_t, const LoadPart::Run& b) {
        return a.Security < b.Security;
    };
    if (append) {
        // Every run's contract is stored as decoded: each range fills its own stretch.
        std::size_t contracts = 0;
        for (const auto& run : orderRuns) {
            contracts += run.size();
        }
        const auto entries = table.ExtendSorted(contracts);
        ReserveOnHugePages(order, contracts);
        order.resize(contracts);
        MergeRunsInRanges(orderRuns, bySecurity, [&](std::size_t at, std::size_t p, const LoadPart::Run& r) {
            entries[at] = {r.Security, r.Record};
            order[at] = {static_cast<uint32_t>(p), static_cast<uint32_t>(&r - parts[p].Order.data())};
        });
    } else {
        ReserveOnHugePages(order, total);
        MergeRuns(std::span<const std::span<const LoadPart::Run>>(orderRuns), bySecurity,
                  [&](std::size_t p, const LoadPart::Run& r) {
                      if (!r.Record) {
                          return;  // applied through OnRecord, which entered it
                      }
                      table.Set(r.Security, r.Record);
                      order.emplace_back(static_cast<uint32_t>(p), static_cast<uint32_t>(&r - parts[p].Order.data()));
                  });
    }
    numbering.Wait();
    table.Settle();
    for (LoadPart& part : parts) {
        m_Pool.Splice(std::move(part.Pool));
    }
    return asDecoded;
}

void CVRKMaster::ReadAll()
{
    DrainFollower();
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
        for (int step = 0; step < LoadPart::kSortSteps; ++step) {
            parts[0].SortStep(step);
        }
    } else if (readOk && !parts.empty()) {
        // The arrays the merge and the index build's preparation take fresh once the parse is
        // done, at most one entry a slot: blocks of their sizes are readied by the workers that
        // are done with their ranges while others still parse, instead of faulted in on the way.
        const auto most = static_cast<std::size_t>(slots - 1);
        std::vector<std::size_t> ahead = {
            most * sizeof(SecurityMap::Entry),             // the segment's table
            most * sizeof(MasterRecord*),                  // the numbers' table
            most * sizeof(MasterLoadOrder::value_type),    // the SecurityID order
            most * sizeof(const MasterRecord*),            // the live records
            most * sizeof(std::string_view),               // their chain keys
            most * sizeof(std::string_view),               // their names
            most * sizeof(uint32_t),                       // their positions
            most * sizeof(uint32_t),                       // the chain order's positions
            most * sizeof(uint32_t),                       // the name order's positions
            most * sizeof(std::string_view),               // their group entries
        };
        // Then the index build's own, after the merge's: a cold load's last fresh memory.
        const std::vector<std::size_t> indexBlocks = MasterIndexes::LoadedBlockSizes(most);
        ahead.insert(ahead.end(), indexBlocks.begin(), indexBlocks.end());
        // On the load's task threads, which the merge and the index build use next: none is
        // started for the parse or left spinning after it.
        const std::size_t threads = std::min<std::size_t>(kMasterLoadWorkers, MasterTaskGroup::Threads());
        std::atomic<std::size_t> nextAhead{0};
        // Per part: whether its range is parsed, and the next of its sort steps to take; and
        // the steps not finished yet, the parses' included.
        std::atomic<bool> parsed[kMasterLoadWorkers] = {};
        std::atomic<int> nextStep[kMasterLoadWorkers] = {};
        std::atomic<std::size_t> unfinished{threads * (1 + LoadPart::kSortSteps)};
        const auto work = [&](std::size_t id) {
            // Contiguous ranges of nearly equal size.
            const auto count = static_cast<std::size_t>(slots - 1);
            ParseSlots(parts[id], slot, static_cast<int64_t>(1 + count * id / threads),
                       static_cast<int64_t>(1 + count * (id + 1) / threads));
            parsed[id].store(true);
            unfinished.fetch_sub(1);
            // The sort steps, the worker's own first, then those of the parts parsed since;
            // with none to take while others still work, the blocks ahead are readied. A
            // worker never waits for another: with nothing to take it is done.
            for (;;) {
                bool took = false;
                for (std::size_t k = 0; k < threads && !took; ++k) {
                    const std::size_t p = (id + k) % threads;
                    if (!parsed[p].load()) {
                        continue;
                    }
                    const int step = nextStep[p].fetch_add(1);
                    if (step < LoadPart::kSortSteps) {
                        parts[p].SortStep(step);
                        unfinished.fetch_sub(1);
                        took = true;
                    }
                }
                if (took) {
                    continue;
                }
                if (unfinished.load() == 0) {
                    return;
                }
                const std::size_t job = nextAhead.fetch_add(1);
                if (job >= ahead.size()) {
                    return;
                }
                VRK::Base::PrepareHugeBlock(ahead[job]);
            }
        };
        MasterTaskGroup parsing;
        for (std::size_t id = 0; id < threads; ++id) {
            parsing.Run([&work, id] { work(id); });
        }
        parsing.Wait();
    }
    if (!readOk || std::any_of(parts.begin(), parts.end(), [](const LoadPart& p) { return p.ReadFailed; })) {
        VRK::Util::CVRKLog::Log("Master file read short: ", errno, "VRK::KORV::CVRKMaster::ReadAll", __LINE__);
        return;
    }
    ProcessRecordBytes(header.get(), static_cast<std::size_t>(slot));
    MasterLoadOrder order;  // (part, run position) in SecurityID order
    const bool asDecoded = parts.empty() || MergeLoaded(parts, slot, order);
    m_bytesRead = static_cast<uint64_t>(size);

    // Indexes are built once, after the merge, from the live records in SecurityID order.
    if (asDecoded) {
        VRK::Base::HugePageVector<const MasterRecord*> records;
        VRK::Base::HugePageVector<std::string_view> chainKeys;
        VRK::Base::HugePageVector<std::string_view> names;
        VRK::Base::HugePageVector<std::string_view> groups;
        std::vector<Key48> aliases;
        for (const LoadPart& part : parts) {
            aliases.insert(aliases.end(), part.Aliases.begin(), part.Aliases.end());
        }
        std::sort(aliases.begin(), aliases.end());
        aliases.erase(std::unique(aliases.begin(), aliases.end()), aliases.end());
        // In ranges of the SecurityID order side by side: each range counts its live records,
        // then enters them from where the ranges before it end. The arrays are sized for
        // every contract (each beside the others) and cut to the live ones after.
        constexpr std::size_t kRanges = kMasterLoadWorkers;
        const auto rangeStart = [&order](std::size_t r) { return order.size() * r / kRanges; };
        // Each live record's position in SecurityID order, which breaks ties of chain keys.
        // One array for every part's, part p's from entry number positionsAt[p]: a fresh huge
        // page each would hold a few hundred kilobytes.
        VRK::Base::HugePageVector<uint32_t> positionArray;
        std::vector<std::size_t> positionsAt(parts.size() + 1, 0);
        for (std::size_t p = 0; p < parts.size(); ++p) {
            positionsAt[p + 1] = positionsAt[p] + parts[p].Entries.size();
        }
        std::vector<uint32_t*> positions(parts.size());
        std::size_t liveBefore[kRanges + 1] = {};
        {
            MasterTaskGroup sizing;
            sizing.Run([&] {
                ReserveOnHugePages(records, order.size());
                records.resize(order.size());
            });
            sizing.Run([&] {
                ReserveOnHugePages(chainKeys, order.size());
                chainKeys.resize(order.size());
            });
            sizing.Run([&] {
                ReserveOnHugePages(groups, order.size());
                groups.resize(order.size());
            });
            sizing.Run([&] {
                ReserveOnHugePages(names, order.size());
                names.resize(order.size());
                ReserveOnHugePages(positionArray, positionsAt.back());
                positionArray.resize(positionsAt.back());
                for (std::size_t p = 0; p < parts.size(); ++p) {
                    positions[p] = positionArray.data() + positionsAt[p];
                }
            });
            for (std::size_t r = 0; r < kRanges; ++r) {
                sizing.Run([&, r] {
                    std::size_t live = 0;
                    for (std::size_t i = rangeStart(r); i < rangeStart(r + 1); ++i) {
                        live += !parts[order[i].first].Order[order[i].second].Expired;
                    }
                    liveBefore[r + 1] = live;
                });
            }
            sizing.Wait();
        }
        for (std::size_t r = 0; r < kRanges; ++r) {
            liveBefore[r + 1] += liveBefore[r];
        }
        {
            MasterTaskGroup entering;
            for (std::size_t r = 0; r < kRanges; ++r) {
                entering.Run([&, r] {
                    std::size_t at = liveBefore[r];
                    for (std::size_t i = rangeStart(r); i < rangeStart(r + 1); ++i) {
                        const auto [p, run] = order[i];
                        const LoadPart::Run& e = parts[p].Order[run];
                        if (e.Expired) {
                            continue;
                        }
                        positions[p][e.Entry] = static_cast<uint32_t>(at);
                        records[at] = e.Record;
                        chainKeys[at] = parts[p].ChainKey(e);
                        groups[at] = parts[p].Group(e);
                        names[at++] = parts[p].Name(e);
                    }
                });
            }
            entering.Wait();
        }
        records.resize(liveBefore[kRanges]);
        chainKeys.resize(liveBefore[kRanges]);
        names.resize(liveBefore[kRanges]);
        groups.resize(liveBefore[kRanges]);
        // The workers' runs by chain key and by name, merged; equal texts in SecurityID order.
        const auto merged = [&](std::span<const LoadPart::KeyRun> LoadPart::*run) {
            VRK::Base::HugePageVector<uint32_t> positionsInOrder;
            ReserveOnHugePages(positionsInOrder, records.size());
            positionsInOrder.resize(records.size());
            MergeRunsInRanges(
                WholeRuns(parts, run),
                [&](std::size_t pa, const LoadPart::KeyRun& a, std::size_t pb, const LoadPart::KeyRun& b) {
                    const int c = parts[pa].Text(a).compare(parts[pb].Text(b));
                    return c < 0 || (c == 0 && positions[pa][a.Entry] < positions[pb][b.Entry]);
                },
                [&](std::size_t at, std::size_t p, const LoadPart::KeyRun& r) {
                    positionsInOrder[at] = positions[p][r.Entry];
                },
                // Each run's texts and positions lie scattered: asked for before they are read.
                [&](std::size_t p, const LoadPart::KeyRun& r) {
                    VRK::Base::PrefetchLine(parts[p].Keys.data() + r.KeyAt);
                    VRK::Base::PrefetchLine(&positions[p][r.Entry]);
                });
            return positionsInOrder;
        };
        m_Indexes.IndexLoaded(
            records, chainKeys, [&] { return merged(&LoadPart::ChainOrder); }, names,
            [&] { return merged(&LoadPart::NameOrder); }, groups, aliases, m_SegmentName);
        return;
    }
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
