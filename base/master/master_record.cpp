#include "base/master/master_record.h"

#include <algorithm>
#include <array>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>

#include "base/containers/prefetch.h"
#include "base/containers/kept_blocks.h"

namespace VRK::KORV {

namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;
constexpr std::size_t kCacheLine = 64;


}  // namespace

MasterRecordPool::~MasterRecordPool()
{
    for (const Chunk& chunk : m_Chunks) {
        VRK::Base::GiveBackHugeBlock(chunk.Records, chunk.Bytes);
    }
}

void MasterRecordPool::AddChunk(std::size_t records)
{
    const std::size_t bytes = (records * sizeof(MasterRecord) + kHugePage - 1) / kHugePage * kHugePage;
    const bool standard = bytes == kChunkBytes;
    m_Chunks.reserve(m_Chunks.size() + 1);
    Chunk chunk{};
    // A readied chunk when there is one (or the one being readied, once it is).
    chunk.Records = static_cast<MasterRecord*>(VRK::Base::TakeHugeBlock(bytes, &chunk.Bytes));
    m_Chunks.push_back(chunk);
    m_Used = 0;
    m_Capacity = chunk.Bytes / sizeof(MasterRecord);
    // A pool filled one record after another (a log-in's download) has its next chunk
    // faulted in by the block readiers while this one fills, so the thread that stores the
    // records does not wait for the system to zero pages. One readied and kept already
    // counts: the pool stays a chunk ahead while the readiers keep up, more while they lag.
    if (standard) {
        VRK::Base::ReadyHugeBlocksAhead(kChunkBytes, 1);
    }
}

void MasterRecordPool::ReadyAhead()
{
    m_FilledInTurn = true;
    VRK::Base::ReadyHugeBlocksAhead(kChunkBytes, kChunksAhead);
}

MasterRecord* MasterRecordPool::Allocate()
{
    if (m_Used == m_Capacity) {
        AddChunk(kChunk);
    }
    ++m_Count;
    MasterRecord* record = m_Chunks.back().Records + m_Used++;
    // A pool filled one record after another from chunks readied ahead asks now for the
    // record after the next, held for writing: the chunk's pages were zeroed on a block
    // readier, so its lines are nowhere near this thread's caches, and the whole-record copy
    // that fills a record waited for each line in turn.
    if (m_FilledInTurn && m_Used + 1 < m_Capacity) {
        const auto* ahead = reinterpret_cast<const char*>(record + 2);
        for (std::size_t at = 0; at < sizeof(MasterRecord); at += kCacheLine) {
            Base::PrefetchForWrite(ahead + at);
        }
    }
    return record;
}

void MasterRecordPool::Reserve(std::size_t count)
{
    if (m_Capacity - m_Used < count) {
        AddChunk(count);
    }
}

void MasterRecordPool::Splice(MasterRecordPool&& other)
{
    if (other.m_Chunks.empty()) {
        return;
    }
    // The other pool's last chunk may be partly used; keep allocating from our own
    // last chunk by putting the spliced chunks in front of it.
    if (!m_Chunks.empty()) {
        m_Chunks.insert(m_Chunks.end() - 1, other.m_Chunks.begin(), other.m_Chunks.end());
    } else {
        m_Chunks = std::move(other.m_Chunks);
        m_Used = other.m_Used;
        m_Capacity = other.m_Capacity;
    }
    m_Count += other.m_Count;
    other.m_Chunks.clear();
    other.m_Used = 0;
    other.m_Capacity = 0;
    other.m_Count = 0;
}

namespace {
constexpr std::size_t kGuardStripes = 64;
// Process-wide: a record's guard is found from its address alone, by readers (the exports'
// master queries among them) that hold a record pointer and nothing of its store.
std::mutex g_GuardStripes[kGuardStripes];
}  // namespace

std::mutex& MasterRecordGuard::For(const MasterRecord* record)
{
    auto bits = reinterpret_cast<std::uintptr_t>(record) / sizeof(MasterRecord);
    return g_GuardStripes[std::hash<std::uintptr_t>{}(bits) % kGuardStripes];
}

void MasterRecordGuard::Publish(MasterRecord* dst, const MasterRecord& src)
{
    if (dst == &src) {
        return;
    }
    constexpr std::size_t kKeyStart = offsetof(MasterRecord, Exchange);
    constexpr std::size_t kKeyEnd = offsetof(MasterRecord, Field55146);
    auto* to = reinterpret_cast<char*>(dst);
    const auto* from = reinterpret_cast<const char*>(&src);
    std::lock_guard<std::mutex> guard(For(dst));
    std::memcpy(to, from, kKeyStart);
    if (std::memcmp(to + kKeyStart, from + kKeyStart, kKeyEnd - kKeyStart) != 0) {
        std::memcpy(to + kKeyStart, from + kKeyStart, kKeyEnd - kKeyStart);
    }
    std::memcpy(to + kKeyEnd, from + kKeyEnd, sizeof(MasterRecord) - kKeyEnd);
}

MasterRecord MasterRecordGuard::Read(const MasterRecord* src)
{
    MasterRecord copy;
    std::lock_guard<std::mutex> guard(For(src));
    std::memcpy(static_cast<void*>(&copy), src, sizeof(MasterRecord));
    return copy;
}

MasterKey MakeMasterKey(const MasterRecord& record)
{
    MasterKey key{};
    std::memcpy(key.Exchange, record.Exchange, kMasterKeyTextWidth);
    std::memcpy(key.SecurityID, record.SecurityID, kMasterKeyTextWidth);
    return key;
}

std::string ExpiryKey(const MasterRecord& record)
{
    if (record.ExpiryTime >= 1) {
        char text[24];
        return std::string(text, FormatZeroPadded(record.ExpiryTime, 12, text));
    }
    return std::string(FieldText(record.ExpiryKey));
}

namespace {

constexpr int kPriceKeyWidth = 23;
constexpr int kMaxIntegerDecimals = 9;
constexpr double kPowersOfTen[kMaxIntegerDecimals + 1] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9};

// "00" to "99", so that digits go two to a division.
constexpr std::array<char, 200> kDigitPairs = [] {
    std::array<char, 200> pairs{};
    for (int i = 0; i < 100; ++i) {
        pairs[static_cast<std::size_t>(2 * i)] = static_cast<char>('0' + i / 10);
        pairs[static_cast<std::size_t>(2 * i + 1)] = static_cast<char>('0' + i % 10);
    }
    return pairs;
}();

// Writes the digits of value right-aligned, ending just before end; returns the first.
char* DigitsBefore(char* end, std::uint64_t value)
{
    while (value >= 100) {
        const std::size_t pair = static_cast<std::size_t>(value % 100) * 2;
        value /= 100;
        end -= 2;
        std::memcpy(end, kDigitPairs.data() + pair, 2);
    }
    if (value >= 10) {
        end -= 2;
        std::memcpy(end, kDigitPairs.data() + value * 2, 2);
    } else {
        *--end = static_cast<char>('0' + value);
    }
    return end;
}

// "%023.*lf" by integer arithmetic, for the prices where that is exact: the scaled price
// must lie clearly inside half a unit of a whole number, so that rounding the exact binary
// value (what printf does) gives that number too. Returns 0 where it cannot decide.
std::size_t FormatPriceKeyExactly(double price, int decimals, char* out, std::size_t size)
{
    if (decimals < 0 || decimals > kMaxIntegerDecimals || !(price > -1e15 && price < 1e15)) {
        return 0;
    }
    const double scaled = std::fabs(price) * kPowersOfTen[decimals];
    if (scaled >= 0x1p52) {
        return 0;
    }
    // The nearest whole number wherever the test below passes (no two lie within half a unit
    // of the price); where adding the half rounds up past it, the test fails. A plain
    // conversion, not a call of the C library.
    const double whole = static_cast<double>(static_cast<std::uint64_t>(scaled + 0.5));
    // The product is off the exact one by at most half an ulp of it (2^-53 relative).
    if (std::fabs(scaled - whole) >= 0.5 - scaled * 0x1p-51 - 0x1p-30) {
        return 0;
    }
    const auto units = static_cast<std::uint64_t>(whole);
    // Zeros ahead of the digits already in place: the padding goes out with them in one copy.
    char text[48];
    std::memset(text, '0', sizeof text);
    char* const end = text + sizeof text;
    // The scaled price's digits in one go, with the padding's zeros ahead of them as the
    // leading digits of a short fraction and the whole part's "0" (no division by the
    // scale). The point then takes its place by moving what lies before it one byte
    // ahead: a fixed width, more than the whole part's at most 16 digits.
    const std::size_t digits = static_cast<std::size_t>(end - DigitsBefore(end, units));
    const auto fraction = static_cast<std::size_t>(decimals);
    std::size_t body = std::max(digits, fraction + 1);
    if (fraction > 0) {
        constexpr std::size_t kWholeMove = 24;
        char* const point = end - fraction - 1;
        // Through a copy of its own: the two places overlap (a move of fixed width is a call).
        char whole[kWholeMove];
        std::memcpy(whole, point - kWholeMove + 1, kWholeMove);
        std::memcpy(point - kWholeMove, whole, kWholeMove);
        *point = '.';
        ++body;
    }
    // printf keeps the sign of a negative price that rounds to zero ("-0.00").
    const bool negative = std::signbit(price);
    const std::size_t length = std::max<std::size_t>(kPriceKeyWidth, body + (negative ? 1 : 0));
    if (length + 1 > size) {
        return 0;
    }
    // The sign over the first of the padding's zeros, and the key out in one copy: of fixed
    // width (a few moves, not a call) for the usual key, no wider than the padding.
    char* const first = end - length;
    if (negative) {
        *first = '-';
    }
    if (length == kPriceKeyWidth) {
        std::memcpy(out, first, kPriceKeyWidth);
    } else {
        std::memcpy(out, first, length);
    }
    out[length] = '\0';
    return length;
}

}  // namespace

std::size_t FormatPriceKey(const MasterRecord& record, char* out, std::size_t size)
{
    double price;
    std::memcpy(&price, &record.StrikePrice, sizeof price);
    if (std::size_t n = FormatPriceKeyExactly(price, record.PriceDecimals, out, size)) {
        return n;
    }
    int n = std::snprintf(out, size, "%023.*lf", static_cast<int>(record.PriceDecimals), price);
    return n > 0 ? static_cast<std::size_t>(n) : 0;
}

std::size_t FormatZeroPadded(std::int64_t value, int width, char* out)
{
    constexpr std::size_t kMaxZeroPadded = 20;
    // The usual case, a value that fits the width (a time at width 12): its digits straight
    // into place behind the padding, without a copy.
    constexpr int kMaxFixedWidth = 19;
    static constexpr auto kLimits = [] {
        std::array<std::uint64_t, kMaxFixedWidth + 1> limits{};
        std::uint64_t power = 1;
        for (std::uint64_t& limit : limits) {
            limit = power;
            power *= 10;
        }
        return limits;
    }();
    if (value >= 0 && width >= 1 && width <= kMaxFixedWidth &&
        static_cast<std::uint64_t>(value) < kLimits[static_cast<std::size_t>(width)]) {
        // Zeros over the whole room a caller gives (a copy of fixed width, not a call), the
        // digits over their end.
        std::memset(out, '0', kMaxZeroPadded);
        DigitsBefore(out + width, static_cast<std::uint64_t>(value));
        return static_cast<std::size_t>(width);
    }
    char text[24];
    char* end = text + sizeof text;
    const bool negative = value < 0;
    const std::uint64_t magnitude =
        negative ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    char* at = DigitsBefore(end, magnitude);
    const std::size_t digits = static_cast<std::size_t>(end - at);
    const std::size_t length = std::max<std::size_t>(static_cast<std::size_t>(width), digits + (negative ? 1 : 0));
    char* write = out;
    if (negative) {
        *write++ = '-';
    }
    const std::size_t zeros = length - digits - (negative ? 1 : 0);
    std::memset(write, '0', zeros);
    std::memcpy(write + zeros, at, digits);
    return length;
}

std::string PriceKey(const MasterRecord& record)
{
    char text[64];
    std::size_t n = FormatPriceKey(record, text, sizeof text);
    if (n < sizeof text) {
        return std::string(text, n);
    }
    std::string wide(n, '\0');
    FormatPriceKey(record, wide.data(), n + 1);
    return wide;
}

bool CollapseKeySegment(std::string_view text, std::string& out)
{
    constexpr std::size_t kMaxCollapsed = 47;
    std::size_t colon = text.find(':');
    if (colon == std::string_view::npos) {
        return false;
    }
    std::size_t dash = text.substr(0, colon).rfind('-');
    if (dash == std::string_view::npos) {
        return false;
    }
    std::string result(text.substr(0, dash));
    result += ':';
    result += text.substr(colon + 1);
    if (result.size() > kMaxCollapsed) {
        result.resize(kMaxCollapsed);
    }
    out = std::move(result);
    return true;
}

std::string UpperAscii(std::string_view text)
{
    std::string upper(text);
    for (char& c : upper) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return upper;
}

}  // namespace VRK::KORV
