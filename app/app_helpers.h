#pragma once
// Small operations the shell and the other subsystems share: hexadecimal text of byte
// buffers, roundings of prices, the display name of a contract, the build tag and the
// exchange notices written to the binary log. Stateless; any thread unless said.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

struct KorvuMasterRecord;

namespace VRK::Base {
class CTagValueReader;
}
namespace VRK::KORV {
using MasterRecord = ::KorvuMasterRecord;  // the plug-in interface's record
}
namespace VRK::Net {
struct EodPositionRecord;
}

namespace VRK::KORV {

// Every byte as two lower-case hexadecimal digits; an empty buffer stays as it is.
void HexEncode(std::string& buffer);
// Hexadecimal text back to bytes, each pair read as "%x" reads it (a pair that does not
// begin with a hexadecimal digit gives 0). An odd length empties the buffer. Returns the
// new length.
std::size_t HexDecode(std::string& buffer);

// The value cut to that many decimals: toward zero, or away from zero when `away`. A scaled
// value within 1e-9 of a whole number counts as that number, so 1.15 stays 1.15. Decimals
// above 9 leave it unchanged.
double RoundToDecimals(double value, int decimals, bool away);
// Half away from zero at that many decimals; decimals above 9 leave the value unchanged.
double RoundHalfAway(double value, int decimals);

// Empties the text.
void ResetString(std::string& text);
void ResetString(std::u16string& text);

// The fields of a contract that its display name is made of.
struct ContractNameFields {
    std::string_view symbol;
    std::string_view instrumentType;
    std::string_view expiry;  // series or expiry text
    double strikePrice = 0;
    int priceDecimals = 2;
    std::string_view optionType;
};

// Symbol, then "<expiry>FUT" for futures, "<expiry><strike><option type>" for options
// (strike without trailing zeros), else "-<expiry>".
std::string FormatContractName(const ContractNameFields& contract);
std::string FormatContractName(const MasterRecord& contract);
std::string FormatContractName(const VRK::Net::EodPositionRecord& position);

// "64R".
const char* GetBuildTag();

// Writes an exchange notice (code 60000) to the binary log: one "ExMsg" entry per part of
// its text (tag 55110, parts split at byte 254) with the exchange of tag 55010. A value
// whose length runs past the message is skipped. The access session's work-pool thread.
void ParseExchangeMessage(VRK::Base::CTagValueReader& reader);

}  // namespace VRK::KORV
