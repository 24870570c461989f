#pragma once

// The security master's record of one contract. Plug-ins receive these 1,232 bytes
// as they stand, so the layout below is a format: packed, little-endian, every offset
// pinned by a static_assert.

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace VRK::KORV {

// Widths of the text fields, without their closing zero byte.
inline constexpr std::size_t kMasterKeyTextWidth = 48;
inline constexpr std::size_t kMasterNameWidth = 64;
inline constexpr std::size_t kMasterRecordSize = 1232;

#pragma pack(push, 1)
struct MasterRecord {
    int32_t RecordNo;     // slot in the master file; 0 is the header record
    int32_t Sequence;     // server's sequence number of this version
    char Exchange[49];    // first half of the contract key
    char SecurityID[49];  // second half of the contract key
    char Field55146[49];
    char Field55147[49];
    char ScriptID[65];  // 55392: contract name, key of the name index
    char Field55443[65];
    int32_t InstrumentTypeCode;  // computed from SecurityType, never encoded
    int32_t InstrumentGroup;     // computed from InstrumentTypeCode, never encoded
    char SecurityType[17];
    char Symbol[33];
    char ScriptName[49];  // 55107
    int64_t ExpiryTime;   // 0 or less: no expiry; header record: the file's stamp
    int64_t Field50012;
    char ExpiryDate[33];
    char ExpiryKey[17];      // 55154: stands for the expiry in index keys when set
    int32_t OptionTypeCode;  // computed from OptionType, never encoded
    char OptionType[17];
    double StrikePrice;
    char StrikeText[25];  // 55196
    double Multiplier;
    double TickSize;
    double UpperBand;  // 40005
    double LowerBand;  // 40006
    double Field40007;
    char Field55128[17];
    char Field55133[17];
    uint8_t Deleted;        // 1: withdrawn; kept in the store, out of the indexes
    char StrikePattern[9];  // 55169
    uint8_t PriceDecimals;
    double PrevClose;  // 40036
    double Field40118;
    double QtyMultiplier;
    char Field55190[33];
    char SecondSymbol[49];  // 55307
    uint8_t Field5002;
    uint8_t Field5012;
    uint8_t Field5050;
    uint8_t Field5059;
    uint8_t Reserved756[42];
    char UnderlyingName[17];  // 55320: group key of the group index
    uint8_t Reserved815[8];
    char Field55324[49];
    char Field55323[33];
    double Field40073;
    double Field40074;
    char QuoteExchange[49];    // 55326: second segment name; Exchange when empty
    char QuoteSecurityID[49];  // 55327: second security id; SecurityID when empty
    double Field40105;
    int32_t Field20124;
    uint64_t Field30003;
    uint8_t PreferredFlag;  // 5060: preference flag when UnderlyingName is empty
    int32_t Field20135;
    char Field55366[129];
    char CaText[11];  // 55444: reported by the event list when set
    double Field40034;
    double Field40111;
    double PrevOpenInterest;  // 40112
    uint8_t MonthlyExpiry;    // 129
    uint8_t WeeklyExpiry;     // 130
    uint8_t Reserved1210[4];
    uint8_t Field5098;
    int32_t Field20171;
    int32_t Field20173;
    uint8_t UnderlyingPreferredFlag;  // 5108: preference flag when UnderlyingName is set
    int64_t UpdateStamp;              // an older version never replaces a newer one
};
#pragma pack(pop)

static_assert(sizeof(MasterRecord) == kMasterRecordSize);
static_assert(offsetof(MasterRecord, RecordNo) == 0);
static_assert(offsetof(MasterRecord, Sequence) == 4);
static_assert(offsetof(MasterRecord, Exchange) == 8);
static_assert(offsetof(MasterRecord, SecurityID) == 57);
static_assert(offsetof(MasterRecord, Field55146) == 106);
static_assert(offsetof(MasterRecord, Field55147) == 155);
static_assert(offsetof(MasterRecord, ScriptID) == 204);
static_assert(offsetof(MasterRecord, Field55443) == 269);
static_assert(offsetof(MasterRecord, InstrumentTypeCode) == 334);
static_assert(offsetof(MasterRecord, InstrumentGroup) == 338);
static_assert(offsetof(MasterRecord, SecurityType) == 342);
static_assert(offsetof(MasterRecord, Symbol) == 359);
static_assert(offsetof(MasterRecord, ScriptName) == 392);
static_assert(offsetof(MasterRecord, ExpiryTime) == 441);
static_assert(offsetof(MasterRecord, Field50012) == 449);
static_assert(offsetof(MasterRecord, ExpiryDate) == 457);
static_assert(offsetof(MasterRecord, ExpiryKey) == 490);
static_assert(offsetof(MasterRecord, OptionTypeCode) == 507);
static_assert(offsetof(MasterRecord, OptionType) == 511);
static_assert(offsetof(MasterRecord, StrikePrice) == 528);
static_assert(offsetof(MasterRecord, StrikeText) == 536);
static_assert(offsetof(MasterRecord, Multiplier) == 561);
static_assert(offsetof(MasterRecord, TickSize) == 569);
static_assert(offsetof(MasterRecord, UpperBand) == 577);
static_assert(offsetof(MasterRecord, LowerBand) == 585);
static_assert(offsetof(MasterRecord, Field40007) == 593);
static_assert(offsetof(MasterRecord, Field55128) == 601);
static_assert(offsetof(MasterRecord, Field55133) == 618);
static_assert(offsetof(MasterRecord, Deleted) == 635);
static_assert(offsetof(MasterRecord, StrikePattern) == 636);
static_assert(offsetof(MasterRecord, PriceDecimals) == 645);
static_assert(offsetof(MasterRecord, PrevClose) == 646);
static_assert(offsetof(MasterRecord, Field40118) == 654);
static_assert(offsetof(MasterRecord, QtyMultiplier) == 662);
static_assert(offsetof(MasterRecord, Field55190) == 670);
static_assert(offsetof(MasterRecord, SecondSymbol) == 703);
static_assert(offsetof(MasterRecord, Field5002) == 752);
static_assert(offsetof(MasterRecord, Field5012) == 753);
static_assert(offsetof(MasterRecord, Field5050) == 754);
static_assert(offsetof(MasterRecord, Field5059) == 755);
static_assert(offsetof(MasterRecord, Reserved756) == 756);
static_assert(offsetof(MasterRecord, UnderlyingName) == 798);
static_assert(offsetof(MasterRecord, Reserved815) == 815);
static_assert(offsetof(MasterRecord, Field55324) == 823);
static_assert(offsetof(MasterRecord, Field55323) == 872);
static_assert(offsetof(MasterRecord, Field40073) == 905);
static_assert(offsetof(MasterRecord, Field40074) == 913);
static_assert(offsetof(MasterRecord, QuoteExchange) == 921);
static_assert(offsetof(MasterRecord, QuoteSecurityID) == 970);
static_assert(offsetof(MasterRecord, Field40105) == 1019);
static_assert(offsetof(MasterRecord, Field20124) == 1027);
static_assert(offsetof(MasterRecord, Field30003) == 1031);
static_assert(offsetof(MasterRecord, PreferredFlag) == 1039);
static_assert(offsetof(MasterRecord, Field20135) == 1040);
static_assert(offsetof(MasterRecord, Field55366) == 1044);
static_assert(offsetof(MasterRecord, CaText) == 1173);
static_assert(offsetof(MasterRecord, Field40034) == 1184);
static_assert(offsetof(MasterRecord, Field40111) == 1192);
static_assert(offsetof(MasterRecord, PrevOpenInterest) == 1200);
static_assert(offsetof(MasterRecord, MonthlyExpiry) == 1208);
static_assert(offsetof(MasterRecord, WeeklyExpiry) == 1209);
static_assert(offsetof(MasterRecord, Reserved1210) == 1210);
static_assert(offsetof(MasterRecord, Field5098) == 1214);
static_assert(offsetof(MasterRecord, Field20171) == 1215);
static_assert(offsetof(MasterRecord, Field20173) == 1219);
static_assert(offsetof(MasterRecord, UnderlyingPreferredFlag) == 1223);
static_assert(offsetof(MasterRecord, UpdateStamp) == 1224);

// Contract key as market data and plug-ins pass it: two 49-byte texts.
#pragma pack(push, 1)
struct MasterKey {
    char Exchange[49];
    char SecurityID[49];
};
#pragma pack(pop)
static_assert(sizeof(MasterKey) == 98);

// The text of a fixed-width field: up to its first zero byte or the field's end,
// whichever comes first (a full-width text has no terminator inside the field).
template <std::size_t N>
inline std::string_view FieldText(const char (&field)[N])
{
    return std::string_view(field, ::strnlen(field, N));
}

// Copies a text into a fixed-width field, cut to the field's width (N - 1), the rest zero.
template <std::size_t N>
inline void SetFieldText(char (&field)[N], std::string_view text)
{
    std::size_t n = text.size() < N - 1 ? text.size() : N - 1;
    std::memset(field, 0, N);
    std::memcpy(field, text.data(), n);
}

// A 48-character key text, zero padded. Byte comparison over the padded array is the
// same as strncmp over 48 characters, and building one never allocates.
struct Key48 {
    std::array<char, kMasterKeyTextWidth> Bytes{};

    Key48() = default;
    explicit Key48(std::string_view text)
    {
        // An empty view may carry no pointer at all, which the C string calls must not see.
        if (text.empty())
            return;
        std::size_t n = ::strnlen(text.data(), text.size() < Bytes.size() ? text.size() : Bytes.size());
        std::memcpy(Bytes.data(), text.data(), n);
    }
    // From a zero-terminated or full-width field of at least 48 bytes.
    static Key48 FromField(const char* field)
    {
        Key48 k;
        std::memcpy(k.Bytes.data(), field, ::strnlen(field, kMasterKeyTextWidth));
        return k;
    }
    std::string_view View() const { return std::string_view(Bytes.data(), ::strnlen(Bytes.data(), Bytes.size())); }
    bool Empty() const { return Bytes[0] == 0; }
    friend bool operator==(const Key48& a, const Key48& b) = default;
    friend std::strong_ordering operator<=>(const Key48& a, const Key48& b)
    {
        int c = std::memcmp(a.Bytes.data(), b.Bytes.data(), a.Bytes.size());
        return c < 0 ? std::strong_ordering::less
                     : (c > 0 ? std::strong_ordering::greater : std::strong_ordering::equal);
    }
};

// Owns stored records for the store's whole life. Records never move and are never
// freed before the store ends, so references handed to plug-ins, trades and orders
// stay valid across a reload. Memory comes in large blocks (on huge pages where the
// system allows), so a load of many contracts takes few page faults and no allocation
// per record. The blocks of a pool that ends are kept for the next (see kept_blocks.h),
// so a record handed out may hold an earlier store's bytes until it is written. Thread: not
// thread-safe; the owning store's lock guards it (the block readiers only fault in chunks
// to come, which nobody sees until they are handed out).
class MasterRecordPool {
public:
    MasterRecordPool() = default;
    ~MasterRecordPool();
    MasterRecordPool(const MasterRecordPool&) = delete;
    MasterRecordPool& operator=(const MasterRecordPool&) = delete;

    // Memory for one record, not initialised: the caller writes the whole record.
    MasterRecord* Allocate();
    // Makes room for count more records in one block, so a load's worker that knows how
    // many slots it reads takes its memory at once (and faults it in itself, beside the
    // other workers) instead of one chunk at a time.
    void Reserve(std::size_t count);
    // Takes over every chunk of another pool (the parallel load's merge).
    void Splice(MasterRecordPool&& other);
    // Has the chunks the next records take readied ahead, off the caller's thread, for a
    // pool about to be filled one record after another (a whole download).
    void ReadyAhead();
    std::size_t Size() const { return m_Count; }

private:
    static constexpr std::size_t kChunkBytes = std::size_t{4} << 20;
    static constexpr std::size_t kChunk = kChunkBytes / sizeof(MasterRecord);
    // Chunks readied ahead for a pool about to be filled one record after another.
    static constexpr std::size_t kChunksAhead = 2;
    void AddChunk(std::size_t records);

    struct Chunk {
        MasterRecord* Records;
        std::size_t Bytes;
    };
    std::vector<Chunk> m_Chunks;
    std::size_t m_Used = 0;      // used slots of the last chunk
    std::size_t m_Capacity = 0;  // slots of the last chunk
    std::size_t m_Count = 0;
};

// Readers never see a half-written record: every in-place write of a stored record and
// every consistent read of one take the record's stripe of this lock table.
// Thread: any; the stripe's mutex guards the record's bytes.
class MasterRecordGuard {
public:
    static std::mutex& For(const MasterRecord* record);
    // Copies src over the stored record dst under its guard. The contract key of a stored
    // record never changes (lookup tables read it without this guard), so the key bytes
    // are written only when they differ.
    static void Publish(MasterRecord* dst, const MasterRecord& src);
    // A consistent copy of a stored record.
    static MasterRecord Read(const MasterRecord* src);
};

// The record's contract key.
MasterKey MakeMasterKey(const MasterRecord& record);

// Level keys shared by the store and its indexes.
// "%012llu" of ExpiryTime when it is at least 1, else ExpiryKey.
std::string ExpiryKey(const MasterRecord& record);
// StrikePrice as "%023.*lf" at PriceDecimals.
std::string PriceKey(const MasterRecord& record);
// The same into a buffer; returns the key's length, which may exceed size (then the
// buffer holds only its start). Prices whose rounding is clear are formatted by integer
// code, the rest by the C library: the text is the same either way.
std::size_t FormatPriceKey(const MasterRecord& record, char* out, std::size_t size);
// "%0*lld" of value at the given width (at most 20) into out, without a closing zero;
// returns the length written (at most 20).
std::size_t FormatZeroPadded(std::int64_t value, int width, char* out);
// "A-B-C:D" -> "A-B:D"; false (out untouched) without ':' or without '-' before it.
bool CollapseKeySegment(std::string_view text, std::string& out);

// Upper-cases the ASCII letters of a text.
std::string UpperAscii(std::string_view text);

}  // namespace VRK::KORV
