#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Small text helpers shared by every subsystem. Stateless; safe from any thread.
// Narrow text is UTF-8; wide text (as records and the UI layer carry it) is UTF-16.
namespace VRK::Util {

// The longest text the path-sized helpers handle: the size of a path buffer.
inline constexpr std::size_t kMaxPathChars = 260;

// Length counted up to kMaxPathChars; 0 for null.
std::size_t SafeStrLen(const char* text);
// Copies at most min(kMaxPathChars, size - 1) characters and a terminator; a null or
// empty text leaves the destination as it was.
void SafeStrCopy(char* destination, std::size_t size, const char* text);
// Copies the text cut to n characters and a terminator (destination holds n + 1);
// a null text gives an empty destination, a null destination does nothing.
void CopyStringN(char* destination, const char* text, std::size_t n);

// ASCII case change in place, up to n characters or the terminator.
void ToLowerN(char* text, std::size_t n);
void ToUpperN(char* text, std::size_t n);

// Only the space character counts as blank; tabs stay.
std::string TrimLeft(std::string_view text);
std::string TrimRight(std::string_view text);
std::string Trim(std::string_view text);

// Upper-cases the ASCII letters; "JAN".."DEC" become "1".."12", anything else stays.
void MonthNameToNumber(std::string& text);

// Pieces between delimiters; inner empty pieces kept, a trailing delimiter adds none,
// an empty text gives none.
std::vector<std::string> SplitString(std::string_view text, char delimiter);
// Every field between separators, empty ones too: n separators give n + 1 fields (an empty
// text gives one empty field), so a field's place keeps its meaning.
std::vector<std::string> SplitFields(std::string_view text, char separator);

// The text after its first ':' (the whole text when it has none).
std::string TextAfterColonCopy(std::string_view text);

// UTF-16 <-> UTF-8. Unpaired surrogates and malformed bytes become U+FFFD.
std::string Utf16ToUtf8(std::u16string_view text);
std::u16string Utf8ToUtf16(std::string_view text);

// The UI layer's conversion helpers, on char16_t wide text.
std::u16string IntToCString(std::int32_t value);
std::u16string StdStringToCString(std::string_view text);
std::string CStringToStdString(std::u16string_view text);

// As the C library's atoi and atof in the C locale: leading white space skipped, an
// optional sign, the number up to the first other character; no number gives 0.
std::int32_t CStringToInt(std::u16string_view text);
double CStringToDouble(std::u16string_view text);
std::int32_t TextToInt(std::string_view text);
double TextToDouble(std::string_view text);
// The value of one hexadecimal digit, either case; -1 for any other character.
int HexDigit(char c);
// Two decimals in the C locale ("%.2lf").
std::u16string DoubleToCString(double value);
// True only for exactly "true".
bool StdStringIsTrue(std::string_view text);
// The text after its first ':' (the whole text when it has none).
std::string TextAfterColon(std::string_view text);
// ASCII letters change case up to the first NUL; every other byte stays.
std::string ToLowerAscii(std::string_view text);
std::string ToUpperAscii(std::string_view text);

}  // namespace VRK::Util
