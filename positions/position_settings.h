#pragma once
// The settings the position engine reads, through a view the shell implements over its
// settings object; tests plug a table of values in.

#include <string>

namespace VRK::KORV {

inline constexpr const char* kM2MFromLtp = "LTP";
inline constexpr const char* kM2MFromBidAsk = "BID/ASK";
inline constexpr const char* kNetQtyShowExpiry = "Expiry";

// Thread: any; each call returns the setting's current value.
class IPositionSettings {
public:
    virtual ~IPositionSettings() = default;
    // "M2M Calculation": "LTP" or "BID/ASK"; any other text keeps the engine's last choice.
    virtual std::string M2MCalculation() const = 0;
    // "Merge Expiry": the previous-day columns are computed.
    virtual bool MergeExpiry() const = 0;
    // "NetQty Show": "Day" or "Expiry".
    virtual std::string NetQtyShow() const = 0;
};

}  // namespace VRK::KORV
