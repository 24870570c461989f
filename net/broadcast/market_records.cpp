#include "net/broadcast/market_records.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "base/containers/fixed_text_hash.h"

namespace VRK::Net {

int CompareContractKeys(const ContractKey& a, const ContractKey& b)
{
    // strncmp compares as unsigned characters and stops at the first terminator, so bytes
    // behind a terminator never take part, and the field width bounds it.
    if (int c = std::strncmp(a.Exchange, b.Exchange, kKeyFieldSize); c != 0) {
        return c;
    }
    return std::strncmp(a.SecurityID, b.SecurityID, kKeyFieldSize);
}

std::size_t ContractKeyHash::operator()(const ContractKey& key) const
{
    return Base::HashFixedText(Base::HashFixedText(0x84222325cbf29ce4ull, key.Exchange), key.SecurityID);
}

void SetKeyField(char (&field)[kKeyFieldSize], std::string_view text)
{
    std::memset(field, 0, kKeyFieldSize);
    const std::size_t n = std::min(text.size(), kKeyTextMax);
    std::memcpy(field, text.data(), n);
    // A text with an embedded zero ends there, like any C text.
}

ContractKey MakeContractKey(std::string_view exchange, std::string_view securityId)
{
    ContractKey key;
    SetKeyField(key.Exchange, exchange);
    SetKeyField(key.SecurityID, securityId);
    return key;
}

bool IsKeyComplete(const ContractKey& key) { return key.Exchange[0] != '\0' && key.SecurityID[0] != '\0'; }

void InitPacketHeader(BroadCastPacketHeader& header, std::uint16_t length, std::uint16_t code)
{
    header.Magic[0] = kPacketMagic0;
    header.Magic[1] = kPacketMagic1;
    header.Flag = kPacketPlain;
    header.Length = length;
    header.Code = code;
}

void ProjectWatchRecord(const BroadCastRecord& q, WatchRecord& w)
{
    w.Header = q.Header;
    w.Reserved7 = q.Reserved7;
    w.Key = q.Key;
    w.UpdateTime = q.UpdateTime;
    w.Reserved113 = q.Reserved113;
    w.BuyQty = q.Bid[0].Qty;
    w.BuyPrice = q.Bid[0].Price;
    w.SellQty = q.Ask[0].Qty;
    w.SellPrice = q.Ask[0].Price;
    w.Volume = q.Volume;
    w.LTP = q.LTP;
    w.LTQty = q.LTQty;
    w.TradedTime = q.TradedTime;
    w.ATP = q.ATP;
    w.Open = q.Open;
    w.High = q.High;
    w.Low = q.Low;
    w.Close = q.Close;
    w.OpenInt = q.OpenInt;
    w.LTLow = q.LTLow;
    w.LTHigh = q.LTHigh;
    w.Value = q.Value;
}

}  // namespace VRK::Net
