#include "base/master_record.h"

#include <cinttypes>
#include <cstdio>
#include <functional>

namespace VRK::KORV {

MasterRecord* MasterRecordPool::Allocate() {
    if (m_Used == kChunk) {
        // Left uninitialised: every caller writes a whole record before it is used.
        m_Chunks.push_back(std::unique_ptr<MasterRecord[]>(new MasterRecord[kChunk]));
        m_Used = 0;
    }
    ++m_Count;
    return &m_Chunks.back()[m_Used++];
}

void MasterRecordPool::Splice(MasterRecordPool&& other) {
    if (other.m_Chunks.empty()) {
        return;
    }
    // The other pool's last chunk may be partly used; keep allocating from our own
    // last chunk by putting the spliced chunks in front of it.
    std::unique_ptr<MasterRecord[]> last;
    if (!m_Chunks.empty()) {
        last = std::move(m_Chunks.back());
        m_Chunks.pop_back();
    }
    for (auto& chunk : other.m_Chunks) {
        m_Chunks.push_back(std::move(chunk));
    }
    if (last) {
        m_Chunks.push_back(std::move(last));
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
    std::lock_guard<std::mutex> guard(For(dst));
    std::memcpy(static_cast<void*>(dst), &src, sizeof(MasterRecord));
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

std::string PriceKey(const MasterRecord& record) {
    int decimals = record.PriceDecimals;
    int n = std::snprintf(nullptr, 0, "%023.*lf", decimals, record.StrikePrice);
    std::string text(n > 0 ? static_cast<std::size_t>(n) : 0, '\0');
    if (n > 0) {
        std::snprintf(text.data(), text.size() + 1, "%023.*lf", decimals, record.StrikePrice);
    }
    return text;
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
