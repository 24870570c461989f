#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Fast decimal conversion of integers and the few numeric helpers every subsystem
// shares. Stateless; safe from any thread.
namespace VRK::Util {

// Longest decimal texts, terminator excluded: 20 digits, or a sign and 19 digits.
inline constexpr std::size_t kMaxUInt64Digits = 20;
inline constexpr std::size_t kMaxInt64Chars = 20;

// Write the decimal digits and a terminator; return the number of characters written
// (sign included). When the buffer cannot hold them and the terminator, nothing is
// written and the result is 0.
std::size_t UInt64ToText(char* buffer, std::size_t size, std::uint64_t value);
std::size_t UInt32ToText(char* buffer, std::size_t size, std::uint32_t value);
std::size_t Int64ToText(char* buffer, std::size_t size, std::int64_t value);
std::size_t Int32ToText(char* buffer, std::size_t size, std::int32_t value);

std::string UIntToString(std::uint64_t value);
std::string IntToString(std::int64_t value);

// The value through a C-library format taking one double ("%.2lf" when empty), at most
// 127 characters. A format that is not exactly one floating-point conversion falls back
// to "%.2lf", so a bad format can never read an argument that is not there.
std::string FormatDouble(double value, const std::string& format = {});

bool IsNearlyEqual(double a, double b, double absoluteTolerance, double relativeTolerance);

// v rounded to a whole number of ticks at n decimals, upward or downward; v unchanged
// when n > 9 or the tick is below one unit of the last decimal.
double RoundToTick(int n, double v, double t, bool up);

// The price cut toward zero to a whole number of ticks at that many decimals; unchanged
// for 10 or more (or negative) decimals, or a tick below one unit of the last decimal.
double TruncateToTick(int decimals, double price, double tick);

}  // namespace VRK::Util
