#include "base/vrk_string.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/log/vrk_log.h"
#include "base/number_util.h"
#include "base/text_util.h"

namespace VRK::Base {

namespace {

// Room kept free before each format character: enough for any integer with its sign.
constexpr std::size_t kNumberReserve = 22;
// The step by which the format engine grows the text, so log lines rarely reallocate.
constexpr std::size_t kFormatStep = 256;
// AppendDouble's reserve: sign, carry digit, 20 integer digits, point and 8 decimals.
constexpr std::size_t kDoubleReserve = 42;
constexpr char kHexDigits[] = "0123456789ABCDEF";

// 10^(n + 1) for n = 0..8, exact in a double.
constexpr double kPowersOfTen[] = {1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9};

// Fixed-point text of a double into out; returns its length. The digit behind the last
// kept one is truncated out of (f + 1) * 10^(n + 1) and decides the rounding.
std::size_t DoubleToText(double value, int decimals, char* out, std::size_t size)
{
    if (!std::isfinite(value) || std::fabs(value) >= 9.0e18) {
        // Beyond the integer conversion: the C library's text serves.
        const int written = std::snprintf(out, size, "%.*f", decimals, value);
        return written < 0 ? 0 : std::min(static_cast<std::size_t>(written), size - 1);
    }
    const bool negative = value < 0;
    const auto whole = static_cast<std::int64_t>(value);  // toward zero
    const double fraction = std::fabs(value - static_cast<double>(whole));
    std::uint64_t magnitude = whole < 0 ? ~static_cast<std::uint64_t>(whole) + 1 : static_cast<std::uint64_t>(whole);

    // '1' followed by decimals + 1 digits.
    char fractionDigits[Util::kMaxUInt64Digits + 1];
    const auto scaled = static_cast<std::uint64_t>((fraction + 1.0) * kPowersOfTen[decimals]);
    Util::UInt64ToText(fractionDigits, sizeof fractionDigits, scaled);
    char* digits = fractionDigits + 1;  // decimals kept digits, then the rounding digit
    if (fractionDigits[0] != '1') {
        // f so close to 1 that the product reached 2 * 10^(n + 1): a whole unit.
        ++magnitude;
        std::memset(digits, '0', static_cast<std::size_t>(decimals) + 1);
    } else if (digits[decimals] >= '5') {
        int i = decimals - 1;
        for (; i >= 0; --i) {
            if (digits[i] == '9') {
                digits[i] = '0';
            } else {
                ++digits[i];
                break;
            }
        }
        if (i < 0)
            ++magnitude;  // carry into the integer part
    }

    std::size_t length = 0;
    if (negative)
        out[length++] = '-';
    length += Util::UInt64ToText(out + length, size - length, magnitude);
    if (decimals > 0) {
        out[length++] = '.';
        std::memcpy(out + length, digits, static_cast<std::size_t>(decimals));
        length += static_cast<std::size_t>(decimals);
    }
    out[length] = '\0';
    return length;
}

}  // namespace

CVRKString::CVRKString() noexcept = default;

CVRKString::CVRKString(const char* text) { InitFromText(text); }

CVRKString::CVRKString(const CVRKString& other) { InitCopy(other); }

CVRKString::CVRKString(CVRKString&& other) noexcept { *this = std::move(other); }

CVRKString& CVRKString::operator=(const CVRKString& other)
{
    if (this != &other)
        AssignString(other);
    return *this;
}

CVRKString& CVRKString::operator=(CVRKString&& other) noexcept
{
    if (this == &other)
        return *this;
    Free();
    if (other.m_heap != nullptr) {
        m_heap = other.m_heap;
        m_capacity = other.m_capacity;
        other.m_heap = nullptr;
    } else {
        std::memcpy(m_inline, other.m_inline, kInlineCapacity);
    }
    m_length = other.m_length;
    other.m_length = 0;
    other.m_capacity = kInlineCapacity;
    other.m_inline[0] = '\0';
    return *this;
}

CVRKString::~CVRKString() { std::free(m_heap); }

bool CVRKString::InitFromText(const char* text)
{
    Free();
    return Append(text);
}

bool CVRKString::InitCopy(const CVRKString& other)
{
    Free();
    return AppendString(other);
}

bool CVRKString::Reserve(std::size_t n)
{
    m_length = 0;
    Data()[0] = '\0';
    return n + 1 <= m_capacity || Grow(n);
}

void CVRKString::Free()
{
    std::free(m_heap);
    m_heap = nullptr;
    m_length = 0;
    m_capacity = kInlineCapacity;
    m_inline[0] = '\0';
}

bool CVRKString::Grow(std::size_t n)
{
    const std::size_t capacity = (n / kInlineCapacity + 1) * kInlineCapacity;
    auto* fresh = static_cast<char*>(std::malloc(capacity));
    if (fresh == nullptr) {
        char message[64];
        std::snprintf(message, sizeof message, "Failed to initialize buffer: %zu, ", capacity);
        Util::CVRKLog::Log(message, ENOMEM, "VRK::Base::CVRKString::Grow", __LINE__);
        return false;
    }
    const std::size_t kept = std::min(m_length, capacity - 1);
    std::memcpy(fresh, GetString(), kept);
    fresh[kept] = '\0';
    std::free(m_heap);
    m_heap = fresh;
    m_length = kept;
    m_capacity = capacity;
    return true;
}

bool CVRKString::EnsureFree(std::size_t free, std::size_t step)
{
    if (m_length + free + 1 <= m_capacity)
        return true;
    return Grow(m_length + std::max(free, step));
}

void CVRKString::Truncate(std::size_t n)
{
    if (n < m_length) {
        m_length = n;
        Data()[n] = '\0';
    }
}

bool CVRKString::Assign(const char* text)
{
    if (text == nullptr)
        return true;
    return AssignString(CVRKString(text));
}

bool CVRKString::AssignString(const CVRKString& other)
{
    if (this == &other)
        return true;
    if (other.m_length + 1 > m_capacity && !Grow(other.m_length))
        return false;
    std::memcpy(Data(), other.GetString(), other.m_length + 1);
    m_length = other.m_length;
    return true;
}

bool CVRKString::AssignCurrentDirectory()
{
    std::vector<char> area(Util::kMaxPathChars);
    while (::getcwd(area.data(), area.size()) == nullptr) {
        if (errno != ERANGE)
            return false;
        area.resize(area.size() * 2);
    }
    CVRKString directory;
    return directory.Append(area.data()) && AssignString(directory);
}

bool CVRKString::Append(const char* text) { return text == nullptr || AppendBytes(text, std::strlen(text)); }

bool CVRKString::AppendString(const CVRKString& other)
{
    if (this == &other) {
        const CVRKString copy(other);
        return AppendBytes(copy.GetString(), copy.m_length);
    }
    return AppendBytes(other.GetString(), other.m_length);
}

bool CVRKString::AppendBytes(const void* bytes, std::size_t n)
{
    if (n == 0)
        return true;
    if (bytes == nullptr || !EnsureFree(n))
        return false;
    char* data = Data();
    std::memmove(data + m_length, bytes, n);
    m_length += n;
    data[m_length] = '\0';
    return true;
}

bool CVRKString::AppendChar(char c)
{
    if (!EnsureFree(1))
        return false;
    char* data = Data();
    data[m_length++] = c;
    data[m_length] = '\0';
    return true;
}

bool CVRKString::AppendSigned(std::int64_t value)
{
    if (!EnsureFree(kNumberReserve))
        return false;
    m_length += Util::Int64ToText(Data() + m_length, m_capacity - m_length, value);
    return true;
}

bool CVRKString::AppendUnsigned(std::uint64_t value)
{
    if (!EnsureFree(kNumberReserve))
        return false;
    m_length += Util::UInt64ToText(Data() + m_length, m_capacity - m_length, value);
    return true;
}

bool CVRKString::AppendInt(std::int32_t value) { return AppendSigned(value); }
bool CVRKString::AppendInt64(std::int64_t value) { return AppendSigned(value); }
bool CVRKString::AppendUInt64(std::uint64_t value) { return AppendUnsigned(value); }

bool CVRKString::AppendHex(const void* bytes, std::size_t n)
{
    if (n == 0)
        return true;
    if (bytes == nullptr || !EnsureFree(3 * n))
        return false;
    const auto* in = static_cast<const unsigned char*>(bytes);
    char* out = Data() + m_length;
    for (std::size_t i = 0; i < n; ++i) {
        *out++ = kHexDigits[in[i] >> 4];
        *out++ = kHexDigits[in[i] & 0x0F];
        *out++ = ' ';
    }
    *out = '\0';
    m_length += 3 * n;
    return true;
}

bool CVRKString::AppendDouble(double value, int decimals)
{
    if (decimals < 0 || decimals > kMaxDecimals)
        return false;
    if (std::isfinite(value) && std::fabs(value) < 9.0e18) {
        if (!EnsureFree(kDoubleReserve))
            return false;
        m_length += DoubleToText(value, decimals, Data() + m_length, m_capacity - m_length);
        return true;
    }
    char text[400];
    return AppendBytes(text, DoubleToText(value, decimals, text, sizeof text));
}

bool CVRKString::AppendWide(const char16_t* text)
{
    if (text == nullptr)
        return true;
    const std::string narrow = Util::Utf16ToUtf8(text);
    return EnsureFree(narrow.size(), kFormatStep) && AppendBytes(narrow.data(), narrow.size());
}

bool CVRKString::AppendFormat(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const bool ok = AppendFormatV(format, args);
    va_end(args);
    return ok;
}

bool CVRKString::Format(const char* format, ...)
{
    if (format == nullptr)
        return true;
    m_length = 0;
    Data()[0] = '\0';
    va_list args;
    va_start(args, format);
    const bool ok = AppendFormatV(format, args);
    va_end(args);
    return ok;
}

bool CVRKString::AppendFormatV(const char* format, va_list args)
{
    if (format == nullptr)
        return true;
    va_list ap;
    va_copy(ap, args);
    bool ok = true;
    const char* p = format;
    while (ok && *p != '\0') {
        if (!EnsureFree(kNumberReserve, kFormatStep)) {
            ok = false;
            break;
        }
        if (*p != '#') {
            // Copy the run of plain characters up to the next specifier in one piece.
            const char* hash = std::strchr(p, '#');
            const std::size_t run = hash != nullptr ? static_cast<std::size_t>(hash - p) : std::strlen(p);
            ok = EnsureFree(run, kFormatStep) && AppendBytes(p, run);
            p += run;
            continue;
        }
        const char letter = p[1];
        p += 2;
        switch (letter) {
        case '#':
            ok = AppendChar('#');
            break;
        case 'c':
            ok = AppendChar(static_cast<char>(va_arg(ap, int)));
            break;
        case 'C': {
            const char* text = va_arg(ap, const char*);
            if (text != nullptr) {
                const std::size_t n = std::strlen(text);
                ok = EnsureFree(n, kFormatStep) && AppendBytes(text, n);
            }
            break;
        }
        case 'W':
            ok = AppendWide(va_arg(ap, const char16_t*));
            break;
        case 't':
            ok = AppendSigned(static_cast<std::int8_t>(va_arg(ap, int)));
            break;
        case 'T':
            ok = AppendUnsigned(static_cast<std::uint8_t>(va_arg(ap, unsigned)));
            break;
        case 's':
            ok = AppendSigned(static_cast<std::int16_t>(va_arg(ap, int)));
            break;
        case 'S':
            ok = AppendUnsigned(static_cast<std::uint16_t>(va_arg(ap, unsigned)));
            break;
        case 'i':
            ok = AppendSigned(va_arg(ap, std::int32_t));
            break;
        case 'I':
            ok = AppendUnsigned(va_arg(ap, std::uint32_t));
            break;
        case 'l':
            ok = AppendSigned(va_arg(ap, std::int64_t));
            break;
        case 'L':
        case 'Z':
            ok = AppendUnsigned(va_arg(ap, std::uint64_t));
            break;
        case 'd':
        case 'D':
        case 'f':
        case 'F': {
            const double value = va_arg(ap, double);
            int decimals = 2;
            if (*p >= '0' && *p <= '9')
                decimals = *p++ - '0';
            if (decimals <= kMaxDecimals)
                ok = AppendDouble(value, decimals);
            break;
        }
        default:
            // An unknown letter, or '#' at the very end: stop here.
            if (letter == '\0')
                --p;
            ok = false;
            break;
        }
    }
    va_end(ap);
    Data()[m_length] = '\0';
    return ok;
}

}  // namespace VRK::Base
