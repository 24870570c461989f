#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>

#include "ui/grid/grid_model.h"

namespace VRK::UI {

namespace {

constexpr double kPowersOfTen[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7, 1e8,
                                   1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16};
constexpr int kMostQuickDecimals = 15;
constexpr double kExactIntegers = 9007199254740992.0;  // 2^53

// A value whose exact binary expansion ends on a 5 just past the shown decimals: the quick
// road rounds such a tie to even, Qt's own formatting away from zero, and a cell must show
// what it always showed.
bool IsExactTie(double value, int decimals, std::uint64_t& scaled)
{
    const double power = kPowersOfTen[decimals + 1];
    const double product = value * power;
    const double magnitude = std::fabs(product);
    if (magnitude >= kExactIntegers || product != std::trunc(product) || std::fma(value, power, -product) != 0)
        return false;
    scaled = static_cast<std::uint64_t>(magnitude);
    return scaled % 10 == 5;
}

bool AllZero(const char* begin, const char* end)
{
    for (const char* c = begin; c != end; ++c)
        if (*c != '0' && *c != '.')
            return false;
    return true;
}

}  // namespace

qsizetype FormatFixedNumber(char (&buffer)[kNumberTextChars], double value, int decimals)
{
    if (!std::isfinite(value) || decimals < 0 || decimals > kMostQuickDecimals ||
        std::fabs(value) * kPowersOfTen[decimals + 1] >= kExactIntegers)
        return -1;
    char* end = nullptr;
    std::uint64_t scaled = 0;
    if (IsExactTie(value, decimals, scaled)) {
        // The rounded magnitude as digits, then the point placed before the last `decimals`.
        const std::uint64_t rounded = scaled / 10 + 1;
        char digits[24];
        char* digitsEnd = std::to_chars(digits, digits + sizeof digits, rounded).ptr;
        const int count = static_cast<int>(digitsEnd - digits);
        char* out = buffer;
        if (value < 0)
            *out++ = '-';
        const int whole = count - decimals;
        if (whole <= 0) {
            *out++ = '0';
            if (decimals > 0)
                *out++ = '.';
            for (int pad = -whole; pad > 0; --pad)
                *out++ = '0';
            for (int i = 0; i < count; ++i)
                *out++ = digits[i];
        } else {
            for (int i = 0; i < count; ++i) {
                if (i == whole)
                    *out++ = '.';
                *out++ = digits[i];
            }
        }
        end = out;
    } else {
        end = std::to_chars(buffer, buffer + kNumberTextChars, value, std::chars_format::fixed, decimals).ptr;
    }
    // A value that rounds to zero shows no sign: "-0.00" reads as a loss that is not there.
    if (buffer[0] == '-' && AllZero(buffer + 1, end)) {
        for (char* c = buffer; c + 1 != end; ++c)
            *c = c[1];
        --end;
    }
    return end - buffer;
}

void CVRKPGridItem::MakeText() const
{
    m_textPending = false;
    char buffer[kNumberTextChars];
    const qsizetype length = FormatFixedNumber(buffer, m_shownNumber, m_decimals);
    if (length < 0) {
        m_text = QString::number(m_shownNumber, 'f', m_decimals);
        const bool zero = std::all_of(m_text.cbegin() + (m_text.startsWith(u'-') ? 1 : 0), m_text.cend(),
                                      [](QChar c) { return c == u'0' || c == u'.'; });
        if (zero && m_text.startsWith(u'-'))
            m_text.remove(0, 1);
        return;
    }
    // Written into the cell's own buffer: a busy sheet makes thousands of texts a second,
    // and a fresh string for each was the grid's largest cost.
    if (!m_text.isDetached() || m_text.capacity() < length) {
        m_text = QString();
        m_text.reserve(std::max<qsizetype>(length, kReservedCellChars));
    }
    m_text.resize(length);
    char16_t* out = reinterpret_cast<char16_t*>(m_text.data());
    for (qsizetype i = 0; i < length; ++i)
        out[i] = static_cast<unsigned char>(buffer[i]);
}

}  // namespace VRK::UI
