#pragma once
// The numeric codes of the trading vocabulary and their texts, both ways. Pure
// functions over constant tables: no state, callable from any thread.
//
// Text-to-code compares the whole text byte for byte (case matters, nothing may
// follow). Code-to-text returns a zero-terminated constant text that lives for the
// whole run. Each lookup has its own answer for a code or text it does not know.

#include <cstdint>
#include <string_view>

namespace VRK::Base {

// Codes other subsystems test for by name.
inline constexpr std::int32_t PRODUCT_CARRY_FORWARD = 2;
inline constexpr std::int32_t PRODUCT_INTRADAY = 3;

inline constexpr std::int32_t SIDE_NONE = 0;
inline constexpr std::int32_t SIDE_BUY = 1;
inline constexpr std::int32_t SIDE_SELL = 2;

inline constexpr std::int32_t OPTION_TYPE_NONE = 0;
inline constexpr std::int32_t OPTION_TYPE_CE = 1;
inline constexpr std::int32_t OPTION_TYPE_PE = 2;
inline constexpr std::int32_t OPTION_TYPE_CA = 3;
inline constexpr std::int32_t OPTION_TYPE_PA = 4;
inline constexpr std::int32_t OPTION_TYPE_XX = 5;  // not an option

inline constexpr std::int32_t ORDER_SOURCE_MANUAL = 0;

inline constexpr std::int32_t INSTRUMENT_EQUITY = 1;
inline constexpr std::int32_t INSTRUMENT_FUTURE = 13;
inline constexpr std::int32_t INSTRUMENT_OPTION = 14;
inline constexpr std::int32_t INSTRUMENT_MLEG = 3001;

// Instrument groups (InstrumentGroupOf).
inline constexpr std::int32_t INSTRUMENT_GROUP_NONE = 0;
inline constexpr std::int32_t INSTRUMENT_GROUP_INDEX = 1;
inline constexpr std::int32_t INSTRUMENT_GROUP_CASH = 101;  // cash and underlyings
inline constexpr std::int32_t INSTRUMENT_GROUP_FUTURE = 1001;
inline constexpr std::int32_t INSTRUMENT_GROUP_OPTION = 2001;
inline constexpr std::int32_t INSTRUMENT_GROUP_SPREAD = 3001;  // spreads and multi-leg

inline constexpr std::int32_t SESSION_STATE_DISCONNECT = 0;
inline constexpr std::int32_t SESSION_STATE_OPEN = 4;

// Unknown code: "". Unknown text: 0.
const char* OrderTypeName(std::uint8_t code);
std::uint8_t OrderTypeFromText(std::string_view text);

// Unknown code (negative ones too): "None". Unknown text: 0, the code of "Manual".
const char* OrderSourceName(std::int32_t code);
std::int32_t OrderSourceFromText(std::string_view text);

// Unknown code (0 too): "NONE". Unknown text ("NONE" too): 0.
const char* OpenCloseName(std::uint8_t code);
std::uint8_t OpenCloseFromText(std::string_view text);

// Unknown code: "".
const char* UserTypeName(std::int32_t code);

// "INTRADAY" gives 3; every other text 2 (carry-forward).
std::int32_t ProductCodeFromText(std::string_view text);

// "Buy" 1, "Sell" 2, else 0.
std::int32_t SideFromText(std::string_view text);

// "CE" 1, "PE" 2, "CA" 3, "PA" 4, "XX" 5, else 0.
std::int32_t OptionTypeFromText(std::string_view text);

// Unknown code: "".
const char* SessionStateName(std::int32_t code);

// Unknown text: 0.
std::int32_t InstrumentTypeFromText(std::string_view text);
// Group of an instrument type code; unknown code (0, negative, 40 ... 3000): 0.
std::int32_t InstrumentGroupOf(std::int32_t code);
// FUTURE (13) for future-like texts, OPTION (14) for option-like ones, EQUITY (1) for
// every other text (the empty one too).
std::int32_t InstrumentClassFromText(std::string_view text);

}  // namespace VRK::Base
