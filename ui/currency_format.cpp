/*
 * Turns a number into currency text in two stages. InitCurrencyFormat reads the environment's
 * monetary locale into a MonetaryConventions, and FillCurrencyFormat reduces that to a
 * CurrencyFormat record. The two formatters then write their value as plain decimal text and hand
 * it to FormatNumberText, which rounds, groups the whole part and lets Place set the symbol and
 * sign. The formatters take the record as a parameter and touch no locale, so a record must be
 * filled, or left at its defaults, before use. Failure is reported as an empty string.
 */
#include "ui/currency_format.h"

#include <langinfo.h>
#include <locale.h>

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <vector>

namespace VRK::UI {
namespace {

// Compared with a std::string's size, so it counts bytes: a currency symbol of several UTF-8 bytes
// uses up more than one.
constexpr std::size_t kMaxResultChars = 99;

// Group sizes from the least significant group up; the last repeats (0: no grouping).
std::vector<int> GroupSizes(int grouping)
{
    // The decimal digits of the setting are read left to right as sizes: 32 gives {3, 2}. Zeros
    // and a minus sign are skipped, so 0 gives an empty list, which GroupDigits takes as no
    // grouping.
    std::vector<int> sizes;
    for (const char c : std::to_string(grouping)) {
        if (c >= '1' && c <= '9')
            sizes.push_back(c - '0');
    }
    return sizes;
}

std::string GroupDigits(std::string_view digits, int grouping, std::string_view separator)
{
    const std::vector<int> sizes = GroupSizes(grouping);
    if (sizes.empty())
        return std::string(digits);
    // Groups are cut from the right and joined in reverse. With sizes {3, 2}, 1234567 is cut into
    // 567, 34 and 12 and comes out as 12,34,567. Empty digits give an empty string.
    std::vector<std::string_view> groups;
    std::size_t end = digits.size();
    std::size_t index = 0;
    while (end > 0) {
        // Once the sizes run out, the index stays on the last one, which is how the last size
        // repeats.
        const std::size_t size = static_cast<std::size_t>(sizes[std::min(index, sizes.size() - 1)]);
        const std::size_t start = end > size ? end - size : 0;
        groups.push_back(digits.substr(start, end - start));
        end = start;
        ++index;
    }
    std::string out;
    for (auto it = groups.rbegin(); it != groups.rend(); ++it) {
        if (!out.empty())
            out += separator;
        out += *it;
    }
    return out;
}

std::string Place(bool negative, const std::string& number, const CurrencyFormat& f)
{
    // The number arrives without a sign, already grouped. An order outside the listed cases falls
    // back to symbol first without a space, with a leading minus for a negative.
    const std::string& s = f.CurrencySymbol;
    if (!negative) {
        switch (f.PositiveOrder) {
        case 1:
            return number + s;
        case 2:
            return s + " " + number;
        case 3:
            return number + " " + s;
        default:
            return s + number;
        }
    }
    switch (f.NegativeOrder) {
    case 0:
        return "(" + s + number + ")";
    case 2:
        return s + "-" + number;
    case 3:
        return s + number + "-";
    case 4:
        return "(" + number + s + ")";
    case 5:
        return "-" + number + s;
    case 6:
        return number + "-" + s;
    case 7:
        return number + s + "-";
    case 8:
        return "-" + number + " " + s;
    case 9:
        return "-" + s + " " + number;
    case 10:
        return number + " " + s + "-";
    case 11:
        return s + " " + number + "-";
    case 12:
        return s + " -" + number;
    case 13:
        return number + "- " + s;
    case 14:
        return "(" + s + " " + number + ")";
    case 15:
        return "(" + number + " " + s + ")";
    default:
        return "-" + s + number;
    }
}

// The decimal text of a number (as "%.2lf" or an int's digits give it) placed by the record.
std::string FormatNumberText(std::string_view text, const CurrencyFormat& f)
{
    // The sign is taken off the text rather than by negating a number, so the smallest 32-bit
    // integer needs no special case. Place puts the sign back.
    bool negative = false;
    if (!text.empty() && text.front() == '-') {
        negative = true;
        text.remove_prefix(1);
    }
    // from_chars ignores the process locale, so the point is read as a point even where the user
    // writes a comma. Empty text fails here and gives an empty result.
    double magnitude = 0;
    if (std::from_chars(text.data(), text.data() + text.size(), magnitude).ec != std::errc())
        return {};
    const int digits = std::clamp(f.NumDigits, 0, 9);
    // The largest double has 309 whole digits; with the point and nine decimals it still fits.
    char buffer[400];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, magnitude, std::chars_format::fixed, digits);
    if (result.ec != std::errc())
        return {};
    const std::string_view fixed(buffer, static_cast<std::size_t>(result.ptr - buffer));
    const std::size_t point = fixed.find('.');
    std::string whole(fixed.substr(0, point));
    const std::string_view fraction = point == std::string_view::npos ? std::string_view{} : fixed.substr(point + 1);
    // The zero is dropped only when decimals follow; with NumDigits 0 it stays, or nothing would
    // be left to show.
    if (whole == "0" && f.LeadingZero == 0 && !fraction.empty())
        whole.clear();
    std::string number = GroupDigits(whole, f.Grouping, f.ThousandSep);
    if (!fraction.empty())
        number += f.DecimalSep + std::string(fraction);
    // A value that rounds to zero is not shown as negative.
    if (negative && magnitude * std::pow(10.0, digits) < 0.5)
        negative = false;
    // The sign is decided after rounding: -0.40 with NumDigits 0 has a magnitude below 0.5, so it
    // is placed as a plain 0.
    std::string placed = Place(negative, number, f);
    if (placed.size() > kMaxResultChars)
        return {};
    return placed;
}

// Maps the C library's three negative-sign settings to a NegativeOrder that Place understands.
// Symbol first, no space and sign position 1 give order 1, as in -$1.1; the same with position 4
// gives order 2, $-1.1. Any nonzero separation counts as a space.
int SignPositionOrder(const MonetaryConventions& c)
{
    // The sixteen placements, by symbol first or last, a space or not, and where the sign goes.
    const bool before = c.negativeSymbolPrecedes != 0;
    const bool space = c.negativeSeparatedBySpace != 0;
    switch (c.negativeSignPosition) {
    case 0:
        return before ? (space ? 14 : 0) : (space ? 15 : 4);  // parentheses
    case 1:
        return before ? (space ? 9 : 1) : (space ? 8 : 5);  // sign before all
    case 2:
        return before ? (space ? 11 : 3) : (space ? 10 : 7);  // sign after all
    case 3:
        // With the symbol first, the sign right before it is also before everything, so these
        // orders equal those of position 1.
        return before ? (space ? 9 : 1) : (space ? 13 : 6);  // sign right before the symbol
    case 4:
        return before ? (space ? 12 : 2) : (space ? 10 : 7);  // sign right after the symbol
    default:
        return 1;
    }
}

}  // namespace

void FillCurrencyFormat(CurrencyFormat& record, const MonetaryConventions& c)
{
    // The bytes are sizes, not digit characters: bytes 3 and 2 become 3 * 10 + 2 = 32. A size
    // above 9 stops the loop because each size must fit one decimal digit.
    int grouping = 0;
    for (const char size : c.grouping) {
        if (size <= 0 || size == CHAR_MAX || size > 9)
            break;
        grouping = grouping * 10 + size;
    }
    record.Grouping = grouping;
    record.LeadingZero = 1;
    record.NumDigits = (c.fracDigits >= 0 && c.fracDigits <= 9) ? c.fracDigits : 2;
    const bool before = c.positiveSymbolPrecedes != 0;
    const bool space = c.positiveSeparatedBySpace != 0;
    record.PositiveOrder = before ? (space ? 2 : 0) : (space ? 3 : 1);
    record.NegativeOrder = SignPositionOrder(c);
    // The "C" locale has an empty monetary decimal point, and without this fallback 1.50 would
    // read 150. An empty thousands separator is kept, and the groups then simply join.
    record.DecimalSep = c.decimalPoint.empty() ? "." : c.decimalPoint;
    record.ThousandSep = c.thousandsSep;
    record.CurrencySymbol = c.currencySymbol;
}

void InitCurrencyFormat(CurrencyFormat& record)
{
    // A locale object of its own is used, so the process-wide locale is neither needed nor
    // changed. If even "C" cannot be made, the record keeps what it held.
    locale_t locale = ::newlocale(LC_MONETARY_MASK, "", static_cast<locale_t>(0));
    if (locale == static_cast<locale_t>(0))
        locale = ::newlocale(LC_MONETARY_MASK, "C", static_cast<locale_t>(0));
    if (locale == static_cast<locale_t>(0))
        return;
    // Copied into a string because the C library's text may not outlive the locale, which is freed
    // before the record is filled.
    const auto text = [&](nl_item item) { return std::string(::nl_langinfo_l(item, locale)); };
    const auto number = [&](nl_item item) {
        // These items are one byte whose value is the number itself; CHAR_MAX means the locale
        // does not say.
        const char value = *::nl_langinfo_l(item, locale);
        return value == CHAR_MAX ? 0 : static_cast<int>(value);
    };
    MonetaryConventions c;
    c.grouping = text(MON_GROUPING);
    c.decimalPoint = text(MON_DECIMAL_POINT);
    c.thousandsSep = text(MON_THOUSANDS_SEP);
    c.currencySymbol = text(CURRENCY_SYMBOL);
    // Read apart from number(), whose fallback of 0 would here mean no decimals, and for the sign
    // position below, parentheses.
    const char frac = *::nl_langinfo_l(FRAC_DIGITS, locale);
    c.fracDigits = frac == CHAR_MAX ? 2 : frac;
    c.positiveSymbolPrecedes = number(P_CS_PRECEDES);
    c.positiveSeparatedBySpace = number(P_SEP_BY_SPACE);
    c.negativeSymbolPrecedes = number(N_CS_PRECEDES);
    c.negativeSeparatedBySpace = number(N_SEP_BY_SPACE);
    const char sign = *::nl_langinfo_l(N_SIGN_POSN, locale);
    c.negativeSignPosition = sign == CHAR_MAX ? 1 : sign;
    ::freelocale(locale);
    FillCurrencyFormat(record, c);
}

std::string FormatCurrency(const double* value, const CurrencyFormat& record)
{
    if (value == nullptr || !std::isfinite(*value))
        return {};
    char buffer[400];
    // The value is rounded to two decimals before the record's NumDigits applies, so 1.239 with
    // NumDigits 3 shows 1.240, not 1.239.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, *value, std::chars_format::fixed, 2);
    if (result.ec != std::errc())
        return {};
    return FormatNumberText(std::string_view(buffer, static_cast<std::size_t>(result.ptr - buffer)), record);
}

std::string FormatCurrencyInt(const std::int32_t* value, const CurrencyFormat& record)
{
    if (value == nullptr)
        return {};
    // The integer is a whole amount, not hundredths: 5 with NumDigits 2 shows 5.00.
    return FormatNumberText(std::to_string(*value), record);
}

}  // namespace VRK::UI
