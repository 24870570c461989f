#include "base/master_record.h"

#include <sys/mman.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <new>

namespace VRK::KORV {

MasterRecordPool::~MasterRecordPool() {
    for (MasterRecord* chunk : m_Chunks) {
        std::free(chunk);
    }
}

MasterRecord* MasterRecordPool::Allocate() {
    if (m_Used == kChunk) {
        // Left uninitialised: every caller writes a whole record before it is used.
        constexpr std::size_t kHugePage = std::size_t{2} << 20;
        void* memory = std::aligned_alloc(kHugePage, kChunkBytes);
        if (!memory) {
            throw std::bad_alloc();
        }
        ::madvise(memory, kChunkBytes, MADV_HUGEPAGE);
        m_Chunks.push_back(static_cast<MasterRecord*>(memory));
        m_Used = 0;
    }
    ++m_Count;
    return m_Chunks.back() + m_Used++;
}

void MasterRecordPool::Splice(MasterRecordPool&& other) {
    if (other.m_Chunks.empty()) {
        return;
    }
    // The other pool's last chunk may be partly used; keep allocating from our own
    // last chunk by putting the spliced chunks in front of it.
    MasterRecord* last = nullptr;
    if (!m_Chunks.empty()) {
        last = m_Chunks.back();
        m_Chunks.pop_back();
    }
    m_Chunks.insert(m_Chunks.end(), other.m_Chunks.begin(), other.m_Chunks.end());
    if (last) {
        m_Chunks.push_back(last);
    } else {
        m_Used = other.m_Used;
    }
    m_Count += other.m_Count;
    other.m_Chunks.clear();
    other.m_Used = kChunk;
    other.m_Count = 0;
}

namespace {
constexpr std::size_t kGuardStripes = 64;
std::mutex g_GuardStripes[kGuardStripes];
}  // namespace

std::mutex& MasterRecordGuard::For(const MasterRecord* record) {
    auto bits = reinterpret_cast<std::uintptr_t>(record) / sizeof(MasterRecord);
    return g_GuardStripes[std::hash<std::uintptr_t>{}(bits) % kGuardStripes];
}

void MasterRecordGuard::Publish(MasterRecord* dst, const MasterRecord& src) {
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

MasterRecord MasterRecordGuard::Read(const MasterRecord* src) {
    MasterRecord copy;
    std::lock_guard<std::mutex> guard(For(src));
    std::memcpy(static_cast<void*>(&copy), src, sizeof(MasterRecord));
    return copy;
}

MasterKey MakeMasterKey(const MasterRecord& record) {
    MasterKey key{};
    std::memcpy(key.Exchange, record.Exchange, kMasterKeyTextWidth);
    std::memcpy(key.SecurityID, record.SecurityID, kMasterKeyTextWidth);
    return key;
}

std::string ExpiryKey(const MasterRecord& record) {
    if (record.ExpiryTime >= 1) {
        char text[32];
        std::snprintf(text, sizeof text, "%012llu", static_cast<unsigned long long>(record.ExpiryTime));
        return text;
    }
    return std::string(FieldText(record.Field55154));
}

std::size_t FormatPriceKey(const MasterRecord& record, char* out, std::size_t size) {
    int n = std::snprintf(out, size, "%023.*lf", static_cast<int>(record.PriceDecimals), record.StrikePrice);
    return n > 0 ? static_cast<std::size_t>(n) : 0;
}

std::string PriceKey(const MasterRecord& record) {
    char text[64];
    std::size_t n = FormatPriceKey(record, text, sizeof text);
    if (n < sizeof text) {
        return std::string(text, n);
    }
    std::string wide(n, '\0');
    FormatPriceKey(record, wide.data(), n + 1);
    return wide;
}

bool CollapseKeySegment(std::string_view text, std::string& out) {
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

std::string UpperAscii(std::string_view text) {
    std::string upper(text);
    for (char& c : upper) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return upper;
}

}  // namespace VRK::KORV
