#include "base/number_util.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

namespace VRK::Util {

namespace {

constexpr char kTwoDigits[] =
    "00010203040506070809"
    "10111213141516171819"
    "20212223242526272829"
    "30313233343536373839"
    "40414243444546474849"
    "50515253545556575859"
    "60616263646566676869"
    "70717273747576777879"
    "80818283848586878889"
    "90919293949596979899";
static_assert(sizeof(kTwoDigits) == 201);

constexpr std::uint64_t kPowersOfTen[kMaxUInt64Digits] = {
    1ull,
    10ull,
    100ull,
    1000ull,
    10000ull,
    100000ull,
    1000000ull,
    10000000ull,
    100000000ull,
    1000000000ull,
    10000000000ull,
    100000000000ull,
    1000000000000ull,
    10000000000000ull,
    100000000000000ull,
    1000000000000000ull,
    10000000000000000ull,
    100000000000000000ull,
    1000000000000000000ull,
    10000000000000000000ull,
};

// Digits of value: log10 estimated from the bit width (1233 / 4096 ~ log10(2)), then
// one comparison settles it.
std::size_t DigitCount(std::uint64_t value)
{
    const auto estimate = static_cast<std::size_t>((std::bit_width(value | 1) * 1233) >> 12);
    return estimate + ((value | 1) >= kPowersOfTen[estimate] ? 1 : 0);
}

// Writes exactly `digits` digits of value ending at out + digits.
void WriteDigits(char* out, std::size_t digits, std::uint64_t value)
{
    char* p = out + digits;
    while (value >= 100) {
        const auto pair = static_cast<std::size_t>(value % 100) * 2;
        value /= 100;
        *--p = kTwoDigits[pair + 1];
        *--p = kTwoDigits[pair];
    }
    if (value >= 10) {
        const auto pair = static_cast<std::size_t>(value) * 2;
        *--p = kTwoDigits[pair + 1];
        *--p = kTwoDigits[pair];
    } else {
        *--p = static_cast<char>('0' + value);
    }
}

std::size_t SignedToText(char* buffer, std::size_t size, bool negative, std::uint64_t magnitude)
{
    const std::size_t digits = DigitCount(magnitude);
    const std::size_t total = digits + (negative ? 1 : 0);
    if (buffer == nullptr || size < total + 1)
        return 0;
    if (negative)
        *buffer = '-';
    WriteDigits(buffer + (negative ? 1 : 0), digits, magnitude);
    buffer[total] = '\0';
    return total;
}

std::uint64_t Magnitude(std::int64_t value)
{
    // Negating in unsigned arithmetic keeps the most negative value exact.
    return value < 0 ? ~static_cast<std::uint64_t>(value) + 1 : static_cast<std::uint64_t>(value);
}

// Exactly one floating-point conversion ("%%" allowed around it).
bool IsSingleDoubleFormat(const std::string& format)
{
    int conversions = 0;
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%')
            continue;
        if (++i < format.size() && format[i] == '%')
            continue;
        while (i < format.size() && std::strchr("-+ #0", format[i]) != nullptr)
            ++i;
        while (i < format.size() && std::isdigit(static_cast<unsigned char>(format[i])))
            ++i;
        if (i < format.size() && format[i] == '.') {
            ++i;
            while (i < format.size() && std::isdigit(static_cast<unsigned char>(format[i])))
                ++i;
        }
        if (i < format.size() && (format[i] == 'l' || format[i] == 'L'))
            ++i;
        if (i >= format.size() || std::strchr("fFeEgGaA", format[i]) == nullptr)
            return false;
        ++conversions;
    }
    return conversions == 1;
}

}  // namespace

std::size_t UInt64ToText(char* buffer, std::size_t size, std::uint64_t value)
{
    return SignedToText(buffer, size, false, value);
}

std::size_t UInt32ToText(char* buffer, std::size_t size, std::uint32_t value)
{
    return SignedToText(buffer, size, false, value);
}

std::size_t Int64ToText(char* buffer, std::size_t size, std::int64_t value)
{
    return SignedToText(buffer, size, value < 0, Magnitude(value));
}

std::size_t Int32ToText(char* buffer, std::size_t size, std::int32_t value)
{
    return SignedToText(buffer, size, value < 0, Magnitude(value));
}

std::string UIntToString(std::uint64_t value)
{
    char text[kMaxUInt64Digits + 1];
    return std::string(text, UInt64ToText(text, sizeof text, value));
}

std::string IntToString(std::int64_t value)
{
    char text[kMaxInt64Chars + 1];
    return std::string(text, Int64ToText(text, sizeof text, value));
}

std::string FormatDouble(double value, const std::string& format)
{
    static const std::string kDefaultFormat = "%.2lf";
    const std::string& used = !format.empty() && IsSingleDoubleFormat(format) ? format : kDefaultFormat;
    char text[128];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    const int written = std::snprintf(text, sizeof text, used.c_str(), value);
#pragma GCC diagnostic pop
    if (written < 0)
        return {};
    return std::string(text, std::min<std::size_t>(static_cast<std::size_t>(written), sizeof text - 1));
}

bool IsNearlyEqual(double a, double b, double absoluteTolerance, double relativeTolerance)
{
    const double diff = std::fabs(a - b);
    if (diff <= absoluteTolerance)
        return true;
    return diff <= std::max(std::fabs(a), std::fabs(b)) * relativeTolerance;
}

double RoundToTick(int n, double v, double t, bool up)
{
    constexpr int kMaxTickDecimals = 9;
    if (n < 0 || n > kMaxTickDecimals)
        return v;
    // A tick of 1.15 at 2 decimals is 114.99999999999999 units in binary; cut to 114 it
    // would round prices onto a grid the exchange does not have. The slack keeps it 115
    // and is far too small to lift a real fraction of a unit to a whole one.
    constexpr double kTickSlack = 1e-6;
    const double scale = std::pow(10.0, n);
    const auto tick = static_cast<std::int64_t>(scale * t + kTickSlack);
    if (tick <= 0)
        return v;
    const double scaled = std::round(v * scale);  // half away from zero
    if (!(std::fabs(scaled) < 9.0e18))
        return v;
    const auto units = static_cast<std::int64_t>(scaled);
    // Floor division, so negative prices round the same way as positive ones.
    std::int64_t ticks = units / tick;
    if (units % tick != 0 && units < 0)
        --ticks;
    if (up && units % tick != 0)
        ++ticks;
    return static_cast<double>(ticks * tick) / scale;
}

double TruncateToTick(int decimals, double price, double tick)
{
    constexpr int kMaxDecimals = 9;
    if (decimals < 0 || decimals > kMaxDecimals)
        return price;
    std::int64_t scale = 1;
    for (int i = 0; i < decimals; ++i)
        scale *= 10;
    // Both products are rounded to the nearest unit before the cut: 0.29 at 2 decimals is
    // 28.999999999999996 units in binary, and cutting that would lose a whole tick.
    const double tickUnitsExact = static_cast<double>(scale) * tick;
    const double unitsExact = price * static_cast<double>(scale);
    if (!(std::fabs(tickUnitsExact) < 9.0e18) || !(std::fabs(unitsExact) < 9.0e18))
        return price;
    const std::int64_t tickUnits = std::llround(tickUnitsExact);
    if (tickUnits <= 0)
        return price;
    const std::int64_t units = std::llround(unitsExact);
    return static_cast<double>(units / tickUnits * tickUnits) / static_cast<double>(scale);
}

}  // namespace VRK::Util
