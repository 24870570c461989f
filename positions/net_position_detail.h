#pragma once
// Small helpers the engine's source files share: trade times, field copies and the contract
// key of a position.

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/log/vrk_log.h"
#include "base/master/master_record.h"
#include "net/broadcast/market_records.h"
#include "positions/net_position_record.h"

namespace VRK::KORV::PositionDetail {

// A stored trade time at or above this is nanoseconds; below it, whole seconds.
inline constexpr std::int64_t kNanosecondTimes = 100'000'000'001;
inline constexpr std::int64_t kNanosPerSecond = 1'000'000'000;
inline constexpr std::size_t kIdChars = 20;
inline constexpr const char* kNoMasterCurrency = "INR";

inline std::int64_t TradeSeconds(std::int64_t time) { return time >= kNanosecondTimes ? time / kNanosPerSecond : time; }

template <std::size_t N>
std::string Prefix(const char (&field)[N], std::size_t chars)
{
    return std::string(FieldText(field).substr(0, chars));
}

template <std::size_t N, std::size_t M>
void CopyField(char (&to)[N], const char (&from)[M])
{
    SetFieldText(to, FieldText(from));
}

inline VRK::Net::ContractKey ContractOf(const NetPositionRecord& record)
{
    return VRK::Net::MakeContractKey(FieldText(record.Exchange), FieldText(record.SecurityID));
}

inline void LogLine(const char* text, const char* function, int line)
{
    VRK::Util::CVRKLog::Log(text, 0, function, line);
}

}  // namespace VRK::KORV::PositionDetail
