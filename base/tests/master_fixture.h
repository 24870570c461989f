#pragma once
// Builders of security-master records for the master's tests.

#include <cstdint>
#include <string>

#include "base/master/master_record.h"

// Test contracts are written with designated initialisers naming only the fields a case needs.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace VRK::KORV::Testing {

struct ContractFields {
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
    std::string Group;  // UnderlyingName
    std::uint8_t Flag5060 = 0;
    std::uint8_t Flag5108 = 0;
    std::string Name;        // ScriptID
    std::string Event;       // CaText
    std::string Alias;       // QuoteExchange
    std::string Underlying;  // SecondSymbol
    std::int32_t RecordNo = 0;
    std::int32_t Sequence = 0;
    std::int64_t Stamp = 0;
};

inline MasterRecord MakeRecord(const ContractFields& s)
{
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
    SetFieldText(r.UnderlyingName, s.Group);
    r.PreferredFlag = s.Flag5060;
    r.UnderlyingPreferredFlag = s.Flag5108;
    SetFieldText(r.ScriptID, s.Name.empty() ? s.Symbol + s.SecurityID : s.Name);
    SetFieldText(r.CaText, s.Event);
    SetFieldText(r.QuoteExchange, s.Alias.empty() ? s.Exchange : s.Alias);
    SetFieldText(r.QuoteSecurityID, s.SecurityID);
    SetFieldText(r.SecondSymbol, s.Underlying);
    r.RecordNo = s.RecordNo;
    r.Sequence = s.Sequence;
    r.UpdateStamp = s.Stamp;
    return r;
}

}  // namespace VRK::KORV::Testing

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "base/master/master_store.h"
#include "base/wire/tag_value.h"

namespace VRK::KORV::Testing {

inline constexpr std::int64_t kTestNow = 1'900'000'000;  // the tests' clock

// Encodes a record as its full-width slot.
inline std::vector<std::uint8_t> SlotBytes(const MasterRecord& record)
{
    CVRKMasterImpl encoder;
    VRK::Base::CTagValueMessage message;
    encoder.EncodeSecurity(message, record, true);
    return std::vector<std::uint8_t>(message.GetData(), message.GetData() + message.GetSize());
}

// A master file: the header carrying the stamp, then every record in slot RecordNo.
inline void WriteMasterFile(const std::filesystem::path& path, std::int64_t stamp,
                            const std::vector<MasterRecord>& records)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    CVRKMasterImpl encoder;
    VRK::Base::CTagValueMessage message;
    auto put = [&](const MasterRecord& r) {
        message.ResetBody();
        encoder.EncodeSecurity(message, r, true);
        std::fseek(f, static_cast<long>(r.RecordNo) * message.GetSize(), SEEK_SET);
        std::fwrite(message.GetData(), 1, message.GetSize(), f);
    };
    MasterRecord header{};
    header.ExpiryTime = stamp;
    put(header);
    for (const MasterRecord& r : records) {
        put(r);
    }
    std::fclose(f);
}

// A temporary folder removed at the end of the test.
struct TempFolder {
    std::filesystem::path Path;
    TempFolder()
    {
        char pattern[] = "/tmp/korvu_master_XXXXXX";
        Path = ::mkdtemp(pattern);
    }
    ~TempFolder() { std::filesystem::remove_all(Path); }
};

// A message of code 7001 framed for reading.
struct ServerMessage {
    VRK::Base::CTagValueMessage Message;
    VRK::Base::CTagValueReader Reader;
    explicit ServerMessage(const MasterRecord& record, std::uint16_t code = kMasterRecordCode)
    {
        CVRKMasterImpl encoder;
        encoder.EncodeSecurity(Message, record, false);
        if (code != kMasterRecordCode) {
            // Same fields under another code: patch the code in place.
            std::uint8_t* data = const_cast<std::uint8_t*>(Message.GetData());
            std::memcpy(data + 13, &code, 2);
        }
        Reader.Init(Message.GetData(), Message.GetSize());
        Reader.Frame();
    }
};

}  // namespace VRK::KORV::Testing

namespace VRK::KORV::Testing {

// A deterministic master of n contracts of one segment: options, futures and indexes over
// 200 symbols, four live expiries and one that ended before the test clock's day, groups,
// events and second segment names sprinkled in. Record numbers run from 1.
inline std::vector<MasterRecord> GenerateContracts(int n, const std::string& segment = "NSEFO")
{
    static const char* types[] = {"OPTIDX", "OPTSTK", "OPTSTK", "FUTSTK", "FUTIDX", "INDEX"};
    std::vector<MasterRecord> out;
    out.reserve(n);
    for (int i = 0; i < n; ++i) {
        const char* type = types[i % 6];
        bool option = type[0] == 'O';
        int expiry = (i / 7) % 5;  // 4 is expired
        std::int64_t expiryTime = expiry == 4 ? kTestNow - 2 * 86'400 : kTestNow + (expiry + 1) * 7 * 86'400;
        ContractFields s;
        s.Exchange = segment;
        s.SecurityID = std::to_string(100000 + (i * 7919) % 1000003);
        s.SecurityType = type;
        s.Symbol = "SYM" + std::to_string((i / 3) % 200);
        if (i % 50 == 0)
            s.Symbol = "low" + std::to_string(i % 7);
        s.ExpiryTime = std::string(type) == "INDEX" ? 0 : expiryTime;
        s.ExpiryDate = "EXP" + std::to_string(expiry);
        s.OptionType = option ? (i % 2 ? "CE" : "PE") : "XX";
        s.Strike = option ? 100 + (i % 97) * 12.5 : 0;
        s.Group = i % 11 == 0 ? "G" + std::to_string(i % 13) : "";
        s.Flag5060 = i % 17 == 0;
        s.Flag5108 = i % 23 == 0;
        s.Event = i % 31 == 0 ? "EVT" : "";
        s.Alias = i % 29 == 0 ? "ALT" + segment : "";
        s.Underlying = option && i % 5 == 0 ? "U" + std::to_string(i % 9) : "";
        s.RecordNo = i + 1;
        s.Sequence = i + 1;
        s.Stamp = 1000 + i;
        out.push_back(MakeRecord(s));
    }
    return out;
}

}  // namespace VRK::KORV::Testing
