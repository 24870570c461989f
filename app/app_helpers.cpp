#include "app/app_helpers.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <vector>

#include "base/log/vrk_log_bin.h"
#include "base/master/master_record.h"
#include "base/tags.h"
#include "base/text_util.h"
#include "base/wire/tag_value.h"
#include "net/access/position_seams.h"

namespace VRK::KORV {
namespace {

constexpr int kMaxDecimals = 9;
constexpr double kWholeNumberSlack = 1e-9;
constexpr std::size_t kStrikeTextChars = 24;
constexpr char kExchangeMessagePartMark = static_cast<char>(0xFE);
constexpr const char* kBuildTag = "64R";

std::string FieldText(const char* field, std::size_t size) { return std::string(field, ::strnlen(field, size)); }

// The strike as the name shows it: the instrument's decimals (two unless 3 to 6), at most
// 24 characters, zeros after the point dropped, and the point when nothing follows it.
std::string StrikeText(double strike, int decimals)
{
    const int shown = (decimals >= 3 && decimals <= 6) ? decimals : 2;
    char buffer[400];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, strike, std::chars_format::fixed, shown);
    std::string text = result.ec == std::errc() ? std::string(buffer, result.ptr) : std::string();
    if (text.size() > kStrikeTextChars)
        text.resize(kStrikeTextChars);
    if (text.find('.') != std::string::npos) {
        while (!text.empty() && text.back() == '0')
            text.pop_back();
        if (!text.empty() && text.back() == '.')
            text.pop_back();
    }
    return text;
}

// A 16-bit length and that many bytes at the reader's position; the text up to its first
// zero byte. False when the length or the bytes run past the message.
bool ReadCountedText(const VRK::Base::CTagValueReader& reader, std::string& text)
{
    const std::uint8_t* data = reader.GetData();
    const std::size_t at = reader.GetPosition();
    const std::size_t end = reader.GetEnd();
    if (data == nullptr || at + 2 > end)
        return false;
    const std::size_t length = static_cast<std::size_t>(data[at] | (data[at + 1] << 8));
    if (at + 2 + length > end)
        return false;
    const char* bytes = reinterpret_cast<const char*>(data + at + 2);
    text.assign(bytes, ::strnlen(bytes, length));
    return true;
}

}  // namespace

void HexEncode(std::string& buffer)
{
    if (buffer.empty())
        return;
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(buffer.size() * 2);
    for (const char c : buffer) {
        const auto b = static_cast<unsigned char>(c);
        text += kDigits[b >> 4];
        text += kDigits[b & 0x0F];
    }
    buffer = std::move(text);
}

std::size_t HexDecode(std::string& buffer)
{
    if (buffer.size() % 2 != 0) {
        buffer.clear();
        return 0;
    }
    std::string bytes(buffer.size() / 2, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const int high = VRK::Util::HexDigit(buffer[2 * i]);
        if (high < 0)
            continue;
        const int low = VRK::Util::HexDigit(buffer[2 * i + 1]);
        bytes[i] = static_cast<char>(low < 0 ? high : high * 16 + low);
    }
    buffer = std::move(bytes);
    return buffer.size();
}

double RoundToDecimals(double value, int decimals, bool away)
{
    if (decimals > kMaxDecimals)
        return value;
    const double scale = std::pow(10.0, decimals);
    double scaled = value * scale;
    const double nearest = std::round(scaled);
    if (std::fabs(scaled - nearest) < kWholeNumberSlack)
        scaled = nearest;
    double rounded = 0;
    if (away)
        rounded = scaled >= 0 ? std::ceil(scaled) : std::floor(scaled);
    else
        rounded = std::trunc(scaled);
    return rounded / scale;
}

double RoundHalfAway(double value, int decimals)
{
    if (decimals > kMaxDecimals)
        return value;
    const double scale = std::pow(10.0, decimals);
    const double scaled = value * scale;
    const double rounded = scaled >= 0 ? std::floor(scaled + 0.5) : std::ceil(scaled - 0.5);
    return rounded / scale;
}

void ResetString(std::string& text) { text.clear(); }

void ResetString(std::u16string& text) { text.clear(); }

std::string FormatContractName(const ContractNameFields& contract)
{
    std::string name(contract.symbol);
    if (contract.instrumentType.starts_with("FUT")) {
        name += contract.expiry;
        name += "FUT";
    } else if (contract.instrumentType.starts_with("OPT")) {
        name += contract.expiry;
        name += StrikeText(contract.strikePrice, contract.priceDecimals);
        name += contract.optionType;
    } else {
        name += '-';
        name += contract.expiry;
    }
    return name;
}

std::string FormatContractName(const MasterRecord& contract)
{
    const std::string symbol = FieldText(contract.Symbol, sizeof contract.Symbol);
    const std::string type = FieldText(contract.SecurityType, sizeof contract.SecurityType);
    const std::string expiry = FieldText(contract.ExpiryDate, sizeof contract.ExpiryDate);
    const std::string option = FieldText(contract.OptionType, sizeof contract.OptionType);
    return FormatContractName(
        ContractNameFields{symbol, type, expiry, contract.StrikePrice, contract.PriceDecimals, option});
}

std::string FormatContractName(const VRK::Net::EodPositionRecord& position)
{
    const std::string symbol = FieldText(position.Symbol, sizeof position.Symbol);
    const std::string type = FieldText(position.InstrumentType, sizeof position.InstrumentType);
    const std::string expiry = FieldText(position.ExpiryDate, sizeof position.ExpiryDate);
    const std::string option = FieldText(position.OptionType, sizeof position.OptionType);
    return FormatContractName(
        ContractNameFields{symbol, type, expiry, position.StrikePrice, position.PriceDecimals, option});
}

const char* GetBuildTag() { return kBuildTag; }

void ParseExchangeMessage(VRK::Base::CTagValueReader& reader)
{
    std::string exchange;
    std::string message;
    while (reader.NextTag()) {
        const std::uint16_t tag = reader.GetTag();
        if (tag != Tag::Exchange && tag != Tag::MessageText)
            continue;
        std::string text;
        if (!ReadCountedText(reader, text))
            continue;
        (tag == Tag::Exchange ? exchange : message) = std::move(text);
    }
    for (const std::string& part : Util::SplitString(message, kExchangeMessagePartMark))
        Util::CVRKLogBin::Instance().WriteFormat("CCC", "ExMsg", exchange.c_str(), part.c_str());
}

}  // namespace VRK::KORV
