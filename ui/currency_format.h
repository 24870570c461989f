#pragma once
// Currency amounts as the user's monetary locale writes them: a record filled once from the
// locale, and a formatter of our own over it (grouping such as 12,34,567 included).
// Plain C++; the record is read-only once filled, so any thread may format with it.

#include <cstdint>
#include <string>
#include <string_view>

namespace VRK::UI {

// The locale's monetary conventions, in the form the amounts are formatted from.
struct CurrencyFormat {
    // Digits per group from the decimal separator leftward, one digit per group and the
    // last one repeating: 3 is 1,234,567; 32 is 12,34,567; 0 groups nothing.
    int Grouping = 3;
    int LeadingZero = 1;    // "0.5" rather than ".5"
    int NumDigits = 2;      // decimals shown
    int PositiveOrder = 0;  // 0 $1.1, 1 1.1$, 2 $ 1.1, 3 1.1 $
    int NegativeOrder = 1;  // 0 ($1.1) ... 15 (1.1 $), as the sixteen placements of sign and symbol
    std::string DecimalSep = ".";
    std::string ThousandSep = ",";
    std::string CurrencySymbol;
};

// What the C library's monetary locale says, as FillCurrencyFormat reads it.
struct MonetaryConventions {
    std::string grouping;  // mon_grouping: group sizes, CHAR_MAX or end stops
    std::string decimalPoint;
    std::string thousandsSep;
    std::string currencySymbol;
    int fracDigits = 2;
    int positiveSymbolPrecedes = 1, positiveSeparatedBySpace = 0;
    int negativeSymbolPrecedes = 1, negativeSeparatedBySpace = 0, negativeSignPosition = 1;
};

void FillCurrencyFormat(CurrencyFormat& record, const MonetaryConventions& conventions);
// The user's monetary locale (LC_MONETARY of the environment; "C" when it cannot be made).
void InitCurrencyFormat(CurrencyFormat& record);

// The value with two decimals, then placed by the record; empty when the result would pass
// 99 characters or the value is not a finite number.
std::string FormatCurrency(const double* value, const CurrencyFormat& record);
std::string FormatCurrencyInt(const std::int32_t* value, const CurrencyFormat& record);

}  // namespace VRK::UI
