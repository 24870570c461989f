#pragma once
// The days-to-expiry value GetDTEData hands plug-ins: whole days to the contract's expiry
// plus the part of today's session still to run, over the segment's profile entry.

#include <cstdint>

#include "positions/reference/dte_entry.h"

namespace VRK::KORV::Exports {

// Whole days between the UTC calendar dates of now and expiry (day of year, wrapped at a
// year's end); 0 once the expiry has passed.
std::int32_t WholeDaysToExpiry(std::int64_t expiryTime, std::int64_t now);

// Seconds of the day of a profile time ("09:15:AM"); 0 for a text that is no time.
std::int32_t ProfileSecondsOfDay(const char* text, std::size_t width);

// Fills entry from the segment's profile entry and computes its value for a contract
// expiring at expiryTime, with "Expiry Difference" Include or not. The valid flag is set
// only when a value was computed: not past the days limit, and a session of some length.
void ComputeDaysToExpiry(const DTEEntry& profile, std::int64_t expiryTime, std::int64_t now, bool includeExpiryDay,
                         DTEEntry& entry);

}  // namespace VRK::KORV::Exports
