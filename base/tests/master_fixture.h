#pragma once
// Builders of security-master records for the master's tests.

#include <cstdint>
#include <string>

#include "base/master_record.h"

// Specs are written with designated initialisers naming only the fields a case needs.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace VRK::KORV::Testing {

struct ContractSpec {
    std::string Exchange = "NSEFO";
    std::string SecurityID;
    std::string SecurityType = "OPTIDX";
    std::string Symbol = "NIFTY";
    std::int64_t ExpiryTime = 0;
    std::string ExpiryDate;
    std::string OptionType = "CE";
    double Strike = 0;
    std::uint8_t Decimals = 2;
    double TickSize = 0.05;
    std::string Group;        // Field55320
    std::uint8_t Flag5060 = 0;
    std::uint8_t Flag5108 = 0;
    std::string Name;         // Field55392
    std::string Event;        // Field55444
    std::string Alias;        // Field55326
    std::string Underlying;   // Field55307
    std::int32_t RecordNo = 0;
    std::int32_t Sequence = 0;
    std::int64_t Stamp = 0;
};

inline MasterRecord MakeRecord(const ContractSpec& s) {
    MasterRecord r{};
    SetFieldText(r.Exchange, s.Exchange);
    SetFieldText(r.SecurityID, s.SecurityID);
    SetFieldText(r.SecurityType, s.SecurityType);
    SetFieldText(r.Symbol, s.Symbol);
    r.ExpiryTime = s.ExpiryTime;
    SetFieldText(r.ExpiryDate, s.ExpiryDate);
    SetFieldText(r.OptionType, s.OptionType);
    r.StrikePrice = s.Strike;
    r.PriceDecimals = s.Decimals;
    r.TickSize = s.TickSize;
    SetFieldText(r.Field55320, s.Group);
    r.Field5060 = s.Flag5060;
    r.Field5108 = s.Flag5108;
    SetFieldText(r.Field55392, s.Name.empty() ? s.Symbol + s.SecurityID : s.Name);
    SetFieldText(r.Field55444, s.Event);
    SetFieldText(r.Field55326, s.Alias.empty() ? s.Exchange : s.Alias);
    SetFieldText(r.Field55327, s.SecurityID);
    SetFieldText(r.Field55307, s.Underlying);
    r.RecordNo = s.RecordNo;
    r.Sequence = s.Sequence;
    r.UpdateStamp = s.Stamp;
    return r;
}

}  // namespace VRK::KORV::Testing
