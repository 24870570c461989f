#include "base/master/master_store.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
// 32-byte vectors in the functions built for them, taken where the CPU has them.
#define KORVU_WIDE_SLOT_CHECK 1
#endif

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <utility>

#include "base/log/vrk_log.h"
#include "base/tags.h"
#include "base/wire/master_record_codec.h"
#include "base/wire/tag_value.h"

namespace VRK::KORV {

using VRK::Base::CTagValueMessage;
using VRK::Base::CTagValueReader;
using VRK::Thread::CScopedLock;

namespace {

// Where each tag of the record lives. The value's width follows from the tag's range;
// texts take the field's width less its closing zero.
struct FieldSlot {
    uint16_t Tag;
    uint16_t Offset;
    uint16_t Size;
    int8_t Width;  // the value's on the wire, TagValueWidth(Tag)
};

#define MASTER_FIELD(tag, member)                                                                 \
    FieldSlot                                                                                     \
    {                                                                                             \
        tag, static_cast<uint16_t>(offsetof(MasterRecord, member)), sizeof(MasterRecord::member), \
            static_cast<int8_t>(VRK::Base::TagValueWidth(tag))                                    \
    }

constexpr FieldSlot kKeyGroup[] = {
    MASTER_FIELD(Tag::MasterRecordNumber, RecordNo),
    MASTER_FIELD(Tag::Sequence, Sequence),
    MASTER_FIELD(Tag::Deleted, Deleted),
    MASTER_FIELD(Tag::Exchange, Exchange),
    MASTER_FIELD(Tag::SecurityID, SecurityID),
    MASTER_FIELD(Tag::UpdateStamp, UpdateStamp),
};

constexpr FieldSlot kBody[] = {
    MASTER_FIELD(Tag::Field55146, Field55146),
    MASTER_FIELD(Tag::Field55147, Field55147),
    MASTER_FIELD(Tag::SecurityType, SecurityType),
    MASTER_FIELD(Tag::ScriptName, ScriptName),
    MASTER_FIELD(Tag::Symbol, Symbol),
    MASTER_FIELD(Tag::ScriptID, ScriptID),
    MASTER_FIELD(Tag::Field55443, Field55443),
    MASTER_FIELD(Tag::ExpiryTime, ExpiryTime),
    MASTER_FIELD(Tag::Field50012, Field50012),
    MASTER_FIELD(Tag::ExpiryDate, ExpiryDate),
    MASTER_FIELD(Tag::ExpiryKey, ExpiryKey),
    MASTER_FIELD(Tag::OptionType, OptionType),
    MASTER_FIELD(Tag::StrikePrice, StrikePrice),
    MASTER_FIELD(Tag::StrikeText, StrikeText),
    MASTER_FIELD(Tag::Multiplier, Multiplier),
    MASTER_FIELD(Tag::TickSize, TickSize),
    MASTER_FIELD(Tag::Field40007, Field40007),
    MASTER_FIELD(Tag::LowerBand, LowerBand),
    MASTER_FIELD(Tag::UpperBand, UpperBand),
    MASTER_FIELD(Tag::Field55128, BaseCurrency),
    MASTER_FIELD(Tag::Field55133, SettleCurrency),
    MASTER_FIELD(Tag::PriceDecimals, PriceDecimals),
    MASTER_FIELD(Tag::StrikePattern, StrikePattern),
    MASTER_FIELD(Tag::ClosePrice, PrevClose),
    MASTER_FIELD(Tag::Field40118, Field40118),
    MASTER_FIELD(Tag::QtyMultiplier, QtyMultiplier),
    MASTER_FIELD(Tag::Field55190, Field55190),
    MASTER_FIELD(Tag::Field5002, Field5002),
    MASTER_FIELD(Tag::Field5012, Field5012),
    MASTER_FIELD(Tag::SecondSymbol, SecondSymbol),
    MASTER_FIELD(Tag::UnderlyingName, UnderlyingName),
    MASTER_FIELD(Tag::Field5050, Field5050),
    MASTER_FIELD(Tag::Field55323, Field55323),
    MASTER_FIELD(Tag::Field55324, Field55324),
    MASTER_FIELD(Tag::Field40073, Field40073),
    MASTER_FIELD(Tag::Field40074, Field40074),
    MASTER_FIELD(Tag::QuoteExchange, QuoteExchange),
    MASTER_FIELD(Tag::QuoteSecurityID, QuoteSecurityID),
    MASTER_FIELD(Tag::Field5059, Field5059),
    MASTER_FIELD(Tag::Field40105, Field40105),
    MASTER_FIELD(Tag::Field20124, Field20124),
    MASTER_FIELD(Tag::Field30003, Field30003),
    MASTER_FIELD(Tag::PreferredFlag, PreferredFlag),
    MASTER_FIELD(Tag::Field20135, Field20135),
    MASTER_FIELD(Tag::ImportType, ImportType),
    MASTER_FIELD(Tag::CaText, CaText),
    MASTER_FIELD(Tag::Field40034, Field40034),
    MASTER_FIELD(Tag::Field40111, Field40111),
    MASTER_FIELD(Tag::PrevOpenInterest, PrevOpenInterest),
    MASTER_FIELD(Tag::MonthlyExpiry, MonthlyExpiry),
    MASTER_FIELD(Tag::WeeklyExpiry, WeeklyExpiry),
    MASTER_FIELD(Tag::Field5098, Field5098),
    MASTER_FIELD(Tag::Field20171, Field20171),
    MASTER_FIELD(Tag::Field20173, Field20173),
    MASTER_FIELD(Tag::UnderlyingPreferredFlag, UnderlyingPreferredFlag),
};
#undef MASTER_FIELD

// Tag -> slot of kKeyGroup/kBody + 1 (0: not a field of the record); built once.
const std::array<uint8_t, 65536>& TagSlots()
{
    static const auto slots = [] {
        std::array<uint8_t, 65536> table{};
        uint8_t n = 1;
        for (const FieldSlot& f : kKeyGroup)
            table[f.Tag] = n++;
        for (const FieldSlot& f : kBody)
            table[f.Tag] = n++;
        return table;
    }();
    return slots;
}

// The fields by slot index (1 on; 0 is no field), the key group's first.
constexpr auto kSlotsByIndex = [] {
    std::array<FieldSlot, 1 + std::size(kKeyGroup) + std::size(kBody)> slots{};
    std::size_t n = 1;
    for (const FieldSlot& f : kKeyGroup)
        slots[n++] = f;
    for (const FieldSlot& f : kBody)
        slots[n++] = f;
    return slots;
}();

const FieldSlot& SlotAt(uint8_t index) { return kSlotsByIndex[index]; }

bool PutField(CTagValueMessage& message, const MasterRecord& record, const FieldSlot& f, bool exact)
{
    const char* at = reinterpret_cast<const char*>(&record) + f.Offset;
    int width = VRK::Base::TagValueWidth(f.Tag);
    switch (width) {
    case VRK::Base::kTagValueLengthPrefixed:
        return message.AddString(f.Tag, at, static_cast<uint16_t>(f.Size - 1), exact);
    case 1: {
        uint8_t v;
        std::memcpy(&v, at, 1);
        return message.Add(f.Tag, v);
    }
    case 4: {
        int32_t v;
        std::memcpy(&v, at, 4);
        return message.Add(f.Tag, v);
    }
    case 8: {
        uint64_t v;  // doubles and 64-bit integers travel as their bits
        std::memcpy(&v, at, 8);
        return message.Add(f.Tag, v);
    }
    default:
        return false;
    }
}

// Byte moves without a call: a record's values are some 60 short ones, copied for every
// record a log-in receives. Moves of a fixed width, the last one overlapping the one before
// when the size is not a multiple of it; nothing outside [0, size) is read or written.
inline void CopyBytes(uint8_t* to, const uint8_t* from, std::size_t size)
{
    if (size >= 16) {
        for (std::size_t i = 0; i + 16 < size; i += 16) {
            std::memcpy(to + i, from + i, 16);
        }
        std::memcpy(to + size - 16, from + size - 16, 16);
    } else if (size >= 8) {
        std::memcpy(to, from, 8);
        std::memcpy(to + size - 8, from + size - 8, 8);
    } else if (size >= 4) {
        std::memcpy(to, from, 4);
        std::memcpy(to + size - 4, from + size - 4, 4);
    } else {
        for (std::size_t i = 0; i < size; ++i) {
            to[i] = from[i];
        }
    }
}

inline void ZeroBytes(uint8_t* to, std::size_t size)
{
    static constexpr uint8_t kZeros[16] = {};
    if (size >= 16) {
        for (std::size_t i = 0; i + 16 < size; i += 16) {
            std::memcpy(to + i, kZeros, 16);
        }
        std::memcpy(to + size - 16, kZeros, 16);
    } else if (size >= 8) {
        std::memcpy(to, kZeros, 8);
        std::memcpy(to + size - 8, kZeros, 8);
    } else {
        for (std::size_t i = 0; i < size; ++i) {
            to[i] = 0;
        }
    }
}

// Where the first zero byte among size bytes is; size when there is none. Reads nothing
// outside [0, size).
inline std::size_t FirstZero(const uint8_t* from, std::size_t size)
{
    std::size_t i = 0;
#if defined(__SSE2__)
    if (size >= 16) {
        const __m128i zero = _mm_setzero_si128();
        for (; i + 16 <= size; i += 16) {
            const auto bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i));
            if (const unsigned found = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, zero)))) {
                return i + static_cast<std::size_t>(__builtin_ctz(found));
            }
        }
        if (i < size) {  // the tail, as the last 16 bytes, of which those before i are known
            const std::size_t last = size - 16;
            const auto bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + last));
            const unsigned found = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, zero))) >> (i - last);
            if (found) {
                return i + static_cast<std::size_t>(__builtin_ctz(found));
            }
        }
        return size;
    }
#endif
    for (; i < size; ++i) {
        if (from[i] == 0) {
            return i;
        }
    }
    return size;
}

#if defined(__SSE2__)
// Texts shorter than this are copied as one 16-byte move.
constexpr uint32_t kShortText = 16;
// 0, 1, ... 15: each byte's place in a 16-byte move.
inline __m128i ShortTextPlaces() { return _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15); }
#endif

// Reads the value of the reader's current tag into the record; a cut-short value leaves
// the field as it was, a text longer than its field is cut to the field's width, and a text
// ends at its first zero byte with the rest of the field zero. zeroed: the field is known to
// be all zero, so only copied bytes past a zero inside the text need clearing.
inline void GetField(CTagValueReader& reader, MasterRecord& record, const FieldSlot& f, bool zeroed = false)
{
    char* at = reinterpret_cast<char*>(&record) + f.Offset;
    const int width = f.Width;
    if (width == VRK::Base::kTagValueLengthPrefixed) {
        // The usual text: whole in the message and no wider than the field. Its bytes up to a
        // zero are copied straight from the message, and the read goes on right behind it.
        const uint8_t* data = reader.GetData();
        const uint32_t position = reader.GetPosition();
        if (data != nullptr && position + 2u <= reader.GetEnd()) {
            uint16_t length;
            std::memcpy(&length, data + position, sizeof length);
            if (length < f.Size && position + 2u + length <= reader.GetEnd()) {
                const uint8_t* from = data + position + 2;
#if defined(__SSE2__)
                // A short text with the message's next 16 bytes behind it, into a field of at
                // least 16: read whole, cut at its end or its first zero, stored with zeros
                // behind it in one move.
                if (length < kShortText && f.Size >= kShortText && position + 2u + kShortText <= reader.GetEnd()) {
                    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
                    const unsigned zeros =
                        static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_setzero_si128())));
                    const int n = __builtin_ctz(zeros | (1u << length));
                    const __m128i keep = _mm_cmplt_epi8(ShortTextPlaces(), _mm_set1_epi8(static_cast<char>(n)));
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(at), _mm_and_si128(bytes, keep));
                    if (!zeroed) {
                        ZeroBytes(reinterpret_cast<uint8_t*>(at) + kShortText, f.Size - kShortText);
                    }
                    reader.SetPosition(static_cast<uint16_t>(position + 2u + length));
                    return;
                }
#endif
                const std::size_t n = FirstZero(from, length);
                CopyBytes(reinterpret_cast<uint8_t*>(at), from, n);
                if (!zeroed) {
                    ZeroBytes(reinterpret_cast<uint8_t*>(at) + n, f.Size - n);
                }
                reader.SetPosition(static_cast<uint16_t>(position + 2u + length));
                return;
            }
        }
        // Otherwise as a read of the value would take it: a text cut to the field's width, the
        // rest of the value passed over by its length. A read that fails leaves the field
        // untouched; GetBytes zeroes the byte after a text shorter than the room.
        uint16_t copied = static_cast<uint16_t>(f.Size - 1);
        if (reader.GetBytes(at, copied)) {
            const void* zero = std::memchr(at, 0, copied);
            const std::size_t n = zero ? static_cast<std::size_t>(static_cast<const char*>(zero) - at) : copied;
            if (!zeroed) {
                std::memset(at + n, 0, f.Size - n);
            } else if (n < copied) {
                std::memset(at + n, 0, copied - n);
            }
        }
        return;
    }
    uint8_t value[8];
    bool ok = false;
    switch (width) {
    case 1:
        ok = reader.Get(*reinterpret_cast<uint8_t*>(value));
        break;
    case 4: {
        uint32_t v;
        ok = reader.Get(v);
        std::memcpy(value, &v, 4);
        break;
    }
    case 8: {
        uint64_t v;
        ok = reader.Get(v);
        std::memcpy(value, &v, 8);
        break;
    }
    default:
        break;
    }
    if (ok && static_cast<std::size_t>(width) == f.Size) {
        std::memcpy(at, value, f.Size);
    }
}

// The encoding of a record, as EncodeSecurity writes it.
bool EncodeFields(CTagValueMessage& message, const MasterRecord& record, bool exact)
{
    bool ok = message.Add(Tag::MessageCode, kMasterRecordCode);
    for (const FieldSlot& f : kKeyGroup) {
        ok = PutField(message, record, f, exact) && ok;
    }
    ok = message.AddEnd() && ok;
    for (const FieldSlot& f : kBody) {
        ok = PutField(message, record, f, exact) && ok;
    }
    return message.AddEnd() && ok;
}

// Where a full-width encoding puts each field's value (see SlotLayout), worked out when
// compiling, so a slot is filled by moves of fixed places and widths; the layout made at
// run time from a real encoding is checked against it before it is used.
struct SlotCopy {
    uint16_t SlotAt;
    uint16_t RecordAt;
    uint16_t Size;
};
constexpr std::size_t kSlotFields = std::size(kKeyGroup) + std::size(kBody);
struct SlotPlan {
    std::array<SlotCopy, kSlotFields> Copies{};
    bool Whole = true;  // every field a text or a number of 1, 4 or 8 bytes, the slot kMasterSlotSize long
};
constexpr SlotPlan kSlotPlan = [] {
    SlotPlan plan;
    constexpr std::size_t kTagLength = 3;  // '#' and the tag
    constexpr std::size_t kTextLength = 2;
    std::size_t at = VRK::Base::kTagValueHeaderLength + kTagLength + sizeof kMasterRecordCode;
    std::size_t n = 0;
    const auto place = [&](const FieldSlot& f) {
        if (f.Width == VRK::Base::kTagValueLengthPrefixed) {
            at += kTagLength + kTextLength;
            plan.Copies[n++] = {static_cast<uint16_t>(at), f.Offset, static_cast<uint16_t>(f.Size - 1)};
            at += f.Size - 1u;
        } else if (f.Width == 1 || f.Width == 4 || f.Width == 8) {
            at += kTagLength;
            plan.Copies[n++] = {static_cast<uint16_t>(at), f.Offset, static_cast<uint16_t>(f.Width)};
            at += static_cast<std::size_t>(f.Width);
        } else {
            plan.Whole = false;
        }
    };
    for (const FieldSlot& f : kKeyGroup)
        place(f);
    at += kTagLength;  // the key group's end
    for (const FieldSlot& f : kBody)
        place(f);
    at += kTagLength;
    plan.Whole = plan.Whole && at == static_cast<std::size_t>(kMasterSlotSize);
    return plan;
}();

// Copies the slot's bytes before value I (its tag, and for the first the packet header)
// from the template, then the value from the record: every place and width fixed.
template <std::size_t I>
inline void FillSlotField(uint8_t* slot, const uint8_t* skeleton, const uint8_t* record)
{
    constexpr SlotCopy c = kSlotPlan.Copies[I];
    constexpr std::size_t kGapAt = I == 0 ? 0 : kSlotPlan.Copies[I - 1].SlotAt + kSlotPlan.Copies[I - 1].Size;
    std::memcpy(slot + kGapAt, skeleton + kGapAt, c.SlotAt - kGapAt);
    std::memcpy(slot + c.SlotAt, record + c.RecordAt, c.Size);
}

template <std::size_t... I>
inline void FillSlotFields(uint8_t* slot, const uint8_t* skeleton, const uint8_t* record, std::index_sequence<I...>)
{
    (FillSlotField<I>(slot, skeleton, record), ...);
    constexpr std::size_t kTailAt = kSlotPlan.Copies[kSlotFields - 1].SlotAt + kSlotPlan.Copies[kSlotFields - 1].Size;
    std::memcpy(slot + kTailAt, skeleton + kTailAt, kMasterSlotSize - kTailAt);
}

// How a load takes each value of kSlotPlan's layout, as GetField does: a number whole when
// it is its field's width (else not at all), a text up to its first zero byte.
struct SlotTake {
    bool Skip;
    bool Text;
};
constexpr auto kSlotTakes = [] {
    std::array<SlotTake, kSlotFields> takes{};
    std::size_t n = 0;
    const auto take = [&](const FieldSlot& f) {
        if (f.Width == VRK::Base::kTagValueLengthPrefixed) {
            takes[n++] = {false, true};
        } else if (f.Width == 1 || f.Width == 4 || f.Width == 8) {
            takes[n++] = {static_cast<std::size_t>(f.Width) != f.Size, false};
        }
    };
    for (const FieldSlot& f : kKeyGroup)
        take(f);
    for (const FieldSlot& f : kBody)
        take(f);
    return takes;
}();

// A text of width W from a slot into its zeroed field: the bytes before the first zero.
// Sixteen bytes at a time where the slot holds sixteen more past every start (its last
// sixteen may then read the next value's bytes, which it drops): a libc call per field was
// most of a record's decode.
template <std::size_t W, std::size_t SlotAt>
inline void TakeText(char* to, const uint8_t* from)
{
    constexpr std::size_t kWhole = W / 16;
    constexpr std::size_t kRest = W % 16;
#if defined(__SSE2__)
    if constexpr (kRest == 0 || SlotAt + (kWhole + 1) * 16 <= static_cast<std::size_t>(kMasterSlotSize)) {
        const __m128i zero = _mm_setzero_si128();
        const __m128i index = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
        // Bytes before place n of sixteen kept, the rest zero.
        const auto before = [&](const __m128i bytes, int n) {
            return _mm_and_si128(bytes, _mm_cmplt_epi8(index, _mm_set1_epi8(static_cast<char>(n))));
        };
        for (std::size_t c = 0; c < kWhole; ++c) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + c * 16));
            const unsigned zeros = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, zero)));
            if (zeros == 0) {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(to + c * 16), bytes);
                continue;
            }
            // The text ends here: the field's bytes after it are zero already.
            _mm_storeu_si128(reinterpret_cast<__m128i*>(to + c * 16), before(bytes, std::countr_zero(zeros)));
            return;
        }
        if constexpr (kRest != 0) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + kWhole * 16));
            // The field's width ends the text where no zero byte does.
            const unsigned zeros =
                static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, zero))) | (1u << kRest);
            alignas(16) char kept[16];
            _mm_store_si128(reinterpret_cast<__m128i*>(kept), before(bytes, std::countr_zero(zeros)));
            std::memcpy(to + kWhole * 16, kept, kRest);
        }
        return;
    }
#endif
    std::memcpy(to, from, ::strnlen(reinterpret_cast<const char*>(from), W));
}

template <std::size_t I>
inline void TakeSlotValue(const uint8_t* slot, char* record)
{
    constexpr SlotCopy c = kSlotPlan.Copies[I];
    constexpr SlotTake t = kSlotTakes[I];
    if constexpr (t.Text) {
        TakeText<c.Size, c.SlotAt>(record + c.RecordAt, slot + c.SlotAt);
    } else if constexpr (!t.Skip) {
        std::memcpy(record + c.RecordAt, slot + c.SlotAt, c.Size);
    }
}

// Values First + I of kSlotPlan's layout from a slot into a zeroed record.
template <std::size_t First, std::size_t... I>
inline void TakeSlotValues(const uint8_t* slot, char* record, std::index_sequence<I...>)
{
    (TakeSlotValue<First + I>(slot, record), ...);
}

// A slot is a record encoded at full width: every field takes its whole width whatever
// the record holds, so all slots share their bytes but the values. A slot is made by
// copying the record's values into an all-zero record's slot, without building a message.
class SlotLayout {
public:
    static const SlotLayout& Get()
    {
        static const SlotLayout layout;
        return layout;
    }
    // False when the slot would not be kMasterSlotSize bytes long (then slots are encoded).
    bool Usable() const { return m_Usable; }

    // The reverse, for a load: a slot whose layout bytes (tags, text lengths, the message
    // code) are the template's holds each value at a known place, and the record takes it
    // there as decoding tag by tag would, without walking the tags. Walking them was most
    // of a load's work besides the memory.
    bool Decodable() const { return m_Decodable; }
    // Whether the slot's bytes but its values (and its packet header, which the reader has
    // checked) are the template's.
    bool Matches(const uint8_t* slot) const { return Matches(slot, m_Wide); }
    // The same with 32-byte vectors (wide, only where the CPU has them) or 16-byte ones: the
    // check reads every byte of a slot, and at 16 bytes a step it was most of a record's
    // decode once the values were taken from their places.
    bool Matches(const uint8_t* slot, bool wide) const
    {
#if defined(KORVU_WIDE_SLOT_CHECK)
        if (wide) {
            return MatchesWide(slot);
        }
#else
        static_cast<void>(wide);
#endif
        return MatchesNarrow(slot);
    }
    // Whether the CPU has the 32-byte vectors the wide check needs.
    static bool WideAvailable()
    {
#if defined(KORVU_WIDE_SLOT_CHECK)
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2");
#else
        return false;
#endif
    }
    // The key group's values into a zeroed record; then, for a contract, the body's.
    void DecodeKeys(const uint8_t* slot, MasterRecord& record) const
    {
        if (m_TakesPlanned) {
            TakeSlotValues<0>(slot, reinterpret_cast<char*>(&record), std::make_index_sequence<std::size(kKeyGroup)>());
            return;
        }
        Decode(slot, m_KeyValues, record);
    }
    void DecodeBody(const uint8_t* slot, MasterRecord& record) const
    {
        if (m_TakesPlanned) {
            TakeSlotValues<std::size(kKeyGroup)>(slot, reinterpret_cast<char*>(&record),
                                                 std::make_index_sequence<kSlotFields - std::size(kKeyGroup)>());
            return;
        }
        Decode(slot, m_BodyValues, record);
    }
    void Fill(const MasterRecord& record, uint8_t (&slot)[kMasterSlotSize]) const
    {
        if (m_Planned) {
            FillSlotFields(slot, m_Template.data(), reinterpret_cast<const uint8_t*>(&record),
                           std::make_index_sequence<kSlotFields>());
            return;
        }
        std::memcpy(slot, m_Template.data(), kMasterSlotSize);
        const auto* from = reinterpret_cast<const uint8_t*>(&record);
        for (const Copy& c : m_Copies) {
            CopyBytes(slot + c.SlotAt, from + c.RecordAt, c.Size);
        }
    }

private:
    bool MatchesNarrow(const uint8_t* slot) const
    {
        uint64_t differ = 0;
        std::size_t first = 0;
#if defined(__SSE2__)
        // Two words at a time.
        const std::size_t words = m_SkeletonWords.size();
        __m128i differs = _mm_setzero_si128();
        for (; first + 2 <= words; first += 2) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(slot + first * sizeof(uint64_t)));
            const __m128i mask = _mm_loadu_si128(reinterpret_cast<const __m128i*>(m_MaskWords.data() + first));
            const __m128i skeleton = _mm_loadu_si128(reinterpret_cast<const __m128i*>(m_SkeletonWords.data() + first));
            differs = _mm_or_si128(differs, _mm_xor_si128(_mm_and_si128(bytes, mask), skeleton));
        }
        differ = static_cast<uint64_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(differs, _mm_setzero_si128())) != 0xFFFF);
#endif
        return differ == 0 && RestMatches(slot, first);
    }
#if defined(KORVU_WIDE_SLOT_CHECK)
    // Four words a step, two steps a turn (each into its own sum, so they need not wait on
    // each other).
    __attribute__((target("avx2"))) bool MatchesWide(const uint8_t* slot) const
    {
        const std::size_t words = m_SkeletonWords.size();
        const uint64_t* masks = m_MaskWords.data();
        const uint64_t* skeletons = m_SkeletonWords.data();
        const auto step = [&](std::size_t i) __attribute__((target("avx2"))) {
            const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(slot + i * sizeof(uint64_t)));
            const __m256i mask = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(masks + i));
            const __m256i skeleton = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(skeletons + i));
            return _mm256_xor_si256(_mm256_and_si256(bytes, mask), skeleton);
        };
        __m256i differsA = _mm256_setzero_si256();
        __m256i differsB = _mm256_setzero_si256();
        std::size_t first = 0;
        for (; first + 8 <= words; first += 8) {
            differsA = _mm256_or_si256(differsA, step(first));
            differsB = _mm256_or_si256(differsB, step(first + 4));
        }
        if (first + 4 <= words) {
            differsA = _mm256_or_si256(differsA, step(first));
            first += 4;
        }
        const __m256i differs = _mm256_or_si256(differsA, differsB);
        return _mm256_testz_si256(differs, differs) != 0 && RestMatches(slot, first);
    }
#endif
    // The words from first on, one at a time, and the bytes after the last whole word.
    bool RestMatches(const uint8_t* slot, std::size_t first) const
    {
        uint64_t differ = 0;
        const std::size_t words = m_SkeletonWords.size();
        for (std::size_t i = first; i < words; ++i) {
            uint64_t word;
            std::memcpy(&word, slot + i * sizeof word, sizeof word);
            differ |= (word & m_MaskWords[i]) ^ m_SkeletonWords[i];
        }
        for (std::size_t i = words * sizeof(uint64_t); i < m_Template.size(); ++i) {
            differ |= static_cast<uint64_t>((slot[i] & m_Mask[i]) ^ (m_Template[i] & m_Mask[i]));
        }
        return differ == 0;
    }

    struct Copy {
        uint16_t SlotAt;
        uint16_t RecordAt;
        uint16_t Size;
    };
    // A value as GetField takes it: a number whole when it is the field's width (else not at
    // all), a text cut at its first zero byte with the rest of the field zero.
    struct Value {
        uint16_t SlotAt;
        uint16_t RecordAt;
        uint16_t Size;       // bytes copied
        uint16_t FieldSize;  // a text's field, its closing zero included; 0 for a number
    };
    // Into a zeroed record: a text's bytes up to its first zero are all it needs.
    static void Decode(const uint8_t* slot, const std::vector<Value>& values, MasterRecord& record)
    {
        auto* to = reinterpret_cast<char*>(&record);
        for (const Value& v : values) {
            char* at = to + v.RecordAt;
            const uint8_t* from = slot + v.SlotAt;
            if (v.FieldSize != 0) {
                std::memcpy(at, from, ::strnlen(reinterpret_cast<const char*>(from), v.Size));
                continue;
            }
            switch (v.Size) {
            case 1:
                *at = static_cast<char>(*from);
                break;
            case 4:
                std::memcpy(at, from, 4);
                break;
            default:
                std::memcpy(at, from, 8);
                break;
            }
        }
    }
    // Whether decoding tag by tag puts the field's tag into this very field, and in the key
    // group (taken before the record's kind is known) only when the field is a key field.
    static bool DecodesInto(const FieldSlot& f, bool key)
    {
        const uint8_t index = TagSlots()[f.Tag];
        if (index == 0 || (key && index > std::size(kKeyGroup))) {
            return false;
        }
        const FieldSlot& into = SlotAt(index);
        return into.Tag == f.Tag && into.Offset == f.Offset && into.Size == f.Size;
    }

    SlotLayout()
    {
        CTagValueMessage message;
        EncodeFields(message, MasterRecord{}, true);
        m_Template.assign(message.GetData(), message.GetData() + message.GetSize());
        // Where PutField puts each value: behind a tag (and a length for texts).
        std::size_t at = VRK::Base::kTagValueHeaderLength + 3 + sizeof kMasterRecordCode;
        m_Mask.assign(m_Template.size(), 0xFF);
        bool decodable = true;
        const auto place = [&](const FieldSlot& f, std::vector<Value>& values, bool key) {
            const int width = VRK::Base::TagValueWidth(f.Tag);
            std::size_t valueAt = 0;
            std::size_t length = 0;
            if (width == VRK::Base::kTagValueLengthPrefixed) {
                m_Copies.push_back({static_cast<uint16_t>(at + 5), f.Offset, static_cast<uint16_t>(f.Size - 1)});
                valueAt = at + 5;
                length = f.Size - 1u;
                values.push_back({static_cast<uint16_t>(valueAt), f.Offset, static_cast<uint16_t>(length), f.Size});
            } else if (width == 1 || width == 4 || width == 8) {
                m_Copies.push_back({static_cast<uint16_t>(at + 3), f.Offset, static_cast<uint16_t>(width)});
                valueAt = at + 3;
                length = static_cast<std::size_t>(width);
                if (length == f.Size) {
                    values.push_back({static_cast<uint16_t>(valueAt), f.Offset, f.Size, 0});
                }
            } else {
                return;
            }
            decodable = decodable && DecodesInto(f, key) && valueAt + length <= m_Mask.size();
            if (valueAt + length <= m_Mask.size()) {
                std::fill_n(m_Mask.begin() + static_cast<std::ptrdiff_t>(valueAt), length, uint8_t{0});
            }
            at = valueAt + length;
        };
        for (const FieldSlot& f : kKeyGroup) {
            place(f, m_KeyValues, true);
        }
        at += 3;  // the key group's end
        for (const FieldSlot& f : kBody) {
            place(f, m_BodyValues, false);
        }
        at += 3;
        m_Usable = at == m_Template.size() && m_Template.size() == static_cast<std::size_t>(kMasterSlotSize);
        m_Decodable = m_Usable && decodable;
        m_Planned = m_Usable && kSlotPlan.Whole && m_Copies.size() == kSlotFields &&
                    std::equal(m_Copies.begin(), m_Copies.end(), kSlotPlan.Copies.begin(),
                               [](const Copy& a, const SlotCopy& b) {
                                   return a.SlotAt == b.SlotAt && a.RecordAt == b.RecordAt && a.Size == b.Size;
                               });
        // The values a load takes, as kSlotPlan and kSlotTakes have them, key group first.
        std::vector<Value> taken(m_KeyValues);
        taken.insert(taken.end(), m_BodyValues.begin(), m_BodyValues.end());
        std::vector<Value> planned;
        for (std::size_t i = 0; i < kSlotFields; ++i) {
            const SlotCopy& c = kSlotPlan.Copies[i];
            if (!kSlotTakes[i].Skip) {
                planned.push_back({c.SlotAt, c.RecordAt, c.Size,
                                   static_cast<uint16_t>(kSlotTakes[i].Text ? c.Size + 1 : 0)});
            }
        }
        const auto plannedKeys = static_cast<std::size_t>(
            std::count_if(kSlotTakes.begin(), kSlotTakes.begin() + std::size(kKeyGroup),
                          [](const SlotTake& t) { return !t.Skip; }));
        m_TakesPlanned = m_Planned && m_Decodable && m_KeyValues.size() == plannedKeys &&
                         std::equal(taken.begin(), taken.end(), planned.begin(), planned.end(),
                                    [](const Value& a, const Value& b) {
                                        return a.SlotAt == b.SlotAt && a.RecordAt == b.RecordAt &&
                                               a.Size == b.Size && a.FieldSize == b.FieldSize;
                                    });
        // The packet header (length, mode) is the reader's to check.
        std::fill_n(m_Mask.begin(), std::min<std::size_t>(VRK::Base::kTagValueHeaderLength, m_Mask.size()), uint8_t{0});
        for (std::size_t i = 0; i + sizeof(uint64_t) <= m_Template.size(); i += sizeof(uint64_t)) {
            uint64_t mask;
            uint64_t skeleton;
            std::memcpy(&mask, m_Mask.data() + i, sizeof mask);
            std::memcpy(&skeleton, m_Template.data() + i, sizeof skeleton);
            m_MaskWords.push_back(mask);
            m_SkeletonWords.push_back(skeleton & mask);
        }
    }

    std::vector<uint8_t> m_Template;
    std::vector<Copy> m_Copies;
    bool m_Usable = false;
    std::vector<uint8_t> m_Mask;  // 0xFF on the layout's bytes, 0 on values and the header
    std::vector<uint64_t> m_MaskWords;
    std::vector<uint64_t> m_SkeletonWords;
    std::vector<Value> m_KeyValues;
    std::vector<Value> m_BodyValues;
    bool m_Decodable = false;
    bool m_Planned = false;  // the layout is kSlotPlan's: filled by fixed moves
    bool m_TakesPlanned = false;  // and decoded by fixed moves, kSlotTakes giving what each value is
    bool m_Wide = WideAvailable();
};

// The rest of a message into a record whose fields are all zero but those marked written
// (bits by slot index): a text into a field not written yet needs no clearing behind it.
// Gives what DecodeSecurity gives.
constexpr uint64_t kKeyGroupWritten = ((uint64_t{1} << std::size(kKeyGroup)) - 1) << 1;

// The fields in the order the record's encoding puts them, each group closed by its end:
// what a server sends. A message that keeps to this order is taken field after field at
// its place, without the tag table; where it leaves the order, the walk stops and the
// general decode goes on from there.
constexpr std::size_t kKeyCount = std::size(kKeyGroup);
constexpr std::size_t kInOrderSteps = kKeyCount + 1 + std::size(kBody) + 1;
constexpr FieldSlot kGroupEndStep{Tag::GroupEnd, 0, 0, static_cast<int8_t>(VRK::Base::TagValueWidth(Tag::GroupEnd))};
constexpr auto kInOrder = [] {
    std::array<FieldSlot, kInOrderSteps> steps{};
    std::size_t n = 0;
    for (const FieldSlot& f : kKeyGroup)
        steps[n++] = f;
    steps[n++] = kGroupEndStep;
    for (const FieldSlot& f : kBody)
        steps[n++] = f;
    steps[n++] = kGroupEndStep;
    return steps;
}();
// Written bits (by slot index) of the first n steps.
constexpr auto kInOrderWritten = [] {
    std::array<uint64_t, kInOrderSteps + 1> masks{};
    for (std::size_t n = 1; n <= kInOrderSteps; ++n) {
        const std::size_t step = n - 1;
        const bool end = step == kKeyCount || step == kInOrderSteps - 1;
        const std::size_t slot = step < kKeyCount ? step + 1 : step;
        masks[n] = masks[n - 1] | (end ? 0 : uint64_t{1} << slot);
    }
    return masks;
}();
static_assert(kInOrderSteps <= 64, "a bit per step");

struct InOrderWalk {
    const uint8_t* Data;
    uint32_t End;
    uint32_t At;  // the start of the next field
    uint8_t* Record;
};

// A text into its field, all zero till now: its bytes up to its first zero.
template <std::size_t Size>
[[gnu::always_inline]] inline void TakeText(uint8_t* to, const uint8_t* from, uint32_t length, uint32_t room)
{
#if defined(__SSE2__)
    if constexpr (Size >= kShortText) {
        if (length < kShortText && room >= kShortText) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
            const unsigned zeros = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_setzero_si128())));
            const int n = __builtin_ctz(zeros | (1u << length));
            const __m128i keep = _mm_cmplt_epi8(ShortTextPlaces(), _mm_set1_epi8(static_cast<char>(n)));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm_and_si128(bytes, keep));
            return;
        }
    }
#endif
    CopyBytes(to, from, FirstZero(from, length));
}

// Takes the walk's next field when it is step I's and whole in the message, as GetField
// would into a zero field: a number of its field's width, a text shorter than its field.
// Inlined whole into the walk, which then keeps its place in a register.
template <std::size_t I>
[[gnu::always_inline]] inline bool TakeStep(InOrderWalk& walk)
{
    constexpr FieldSlot f = kInOrder[I];
    // The field's mark and tag, as the first 3 bytes of a 4-byte load.
    constexpr uint32_t kHead = VRK::Base::kTagMark | (uint32_t{f.Tag} << 8);
    constexpr uint32_t kHeadMask = 0xFFFFFF;
    static_assert(std::endian::native == std::endian::little, "the wire's order");
    constexpr uint32_t kTagLength = 3;
    const uint32_t at = walk.At;
    uint32_t head;
    if constexpr (f.Width == VRK::Base::kTagValueLengthPrefixed) {
        constexpr uint32_t kTextHead = kTagLength + sizeof(uint16_t);
        if (at + kTextHead > walk.End) {
            return false;
        }
        std::memcpy(&head, walk.Data + at, sizeof head);
        if ((head & kHeadMask) != kHead) {
            return false;
        }
        uint16_t length;
        std::memcpy(&length, walk.Data + at + kTagLength, sizeof length);
        const uint32_t value = at + kTextHead;
        if (length >= f.Size || value + length > walk.End) {
            return false;  // cut to the field, or cut short: the general decode's
        }
        TakeText<f.Size>(walk.Record + f.Offset, walk.Data + value, length, walk.End - value);
        walk.At = value + length;
    } else if constexpr (f.Width == 0) {
        if (at + kTagLength > walk.End || walk.Data[at] != VRK::Base::kTagMark) {
            return false;
        }
        uint16_t tag;
        std::memcpy(&tag, walk.Data + at + 1, sizeof tag);
        if (tag != f.Tag) {
            return false;
        }
        walk.At = at + kTagLength;
    } else {
        static_assert(f.Width > 0);
        constexpr uint32_t kStep = kTagLength + static_cast<uint32_t>(f.Width);
        if (at + kStep > walk.End) {
            return false;
        }
        std::memcpy(&head, walk.Data + at, sizeof head);
        if ((head & kHeadMask) != kHead) {
            return false;
        }
        // A number of another width than its field's is passed over, as GetField leaves it.
        if constexpr (f.Width == static_cast<int>(f.Size)) {
            std::memcpy(walk.Record + f.Offset, walk.Data + at + kTagLength, f.Size);
        }
        walk.At = at + kStep;
    }
    return true;
}

template <std::size_t First, std::size_t... I>
inline std::size_t TakeSteps(InOrderWalk& walk, std::index_sequence<I...>)
{
    std::size_t taken = 0;
    (void)((TakeStep<First + I>(walk) && (++taken, true)) && ...);
    return taken;
}

// What a decode calls once a message's key group is taken whole, before its body: nothing.
struct NoKeyCall {
    void operator()(const MasterRecord&) const {}
};

// The in-order walk from the reader's place, which must be a field's start (a framed
// message, or one read up to its key group's end, written = kKeyGroupWritten): returns the
// written bits with those of the fields taken, the reader left behind them. From a framed
// message, onKey(record) is called between the key group and the body when the walk took
// the whole key group.
template <typename OnKey>
uint64_t TakeInOrder(CTagValueReader& reader, MasterRecord& record, uint64_t written, OnKey& onKey)
{
    const uint8_t* data = reader.GetData();
    if (data == nullptr) {
        return written;
    }
    InOrderWalk walk{data, reader.GetEnd(), reader.GetPosition(), reinterpret_cast<uint8_t*>(&record)};
    const uint32_t start = walk.At;
    uint64_t taken = 0;
    if (written == 0) {
        // The message's code may stand first: not a field of the record.
        constexpr uint32_t kCodeField = 3 + sizeof(uint16_t);
        uint16_t tag = 0;
        if (walk.At + kCodeField <= walk.End && data[walk.At] == VRK::Base::kTagMark) {
            std::memcpy(&tag, data + walk.At + 1, sizeof tag);
            if (tag == Tag::MessageCode) {
                walk.At += kCodeField;
            }
        }
        constexpr std::size_t kBodyFirst = kKeyCount + 1;
        std::size_t steps = TakeSteps<0>(walk, std::make_index_sequence<kBodyFirst>());
        if (steps == kBodyFirst) {
            onKey(static_cast<const MasterRecord&>(record));
            steps += TakeSteps<kBodyFirst>(walk, std::make_index_sequence<kInOrderSteps - kBodyFirst>());
        }
        taken = kInOrderWritten[steps];
    } else if (written == kKeyGroupWritten) {
        constexpr std::size_t kBodyFirst = kKeyCount + 1;
        const std::size_t steps = TakeSteps<kBodyFirst>(walk, std::make_index_sequence<kInOrderSteps - kBodyFirst>());
        taken = kInOrderWritten[kBodyFirst + steps];
    } else {
        return written;
    }
    if (walk.At != start) {
        reader.SetPosition(static_cast<uint16_t>(walk.At));
    }
    return written | taken;
}

// Decodes a message into a record whose fields are all zero but those marked written. From a
// framed message (written 0) whose key group stands first, in order, onKey(record) is called
// once that group is taken, before the body: true when it was and no key-group field came
// again after it, so the key onKey saw is the record's.
template <typename OnKey = NoKeyCall>
bool DecodeIntoFresh(CTagValueReader& reader, MasterRecord& record, uint64_t written, OnKey&& onKey = {})
{
    static_assert(std::size(kKeyGroup) + std::size(kBody) < 64, "a bit per field");
    bool keyCalled = false;
    const auto call = [&](const MasterRecord& keyed) {
        keyCalled = true;
        onKey(keyed);
    };
    written = TakeInOrder(reader, record, written, call);
    bool keyStands = keyCalled;
    const auto& slots = TagSlots();
    while (reader.NextTag()) {
        if (uint8_t slot = slots[reader.GetTag()]) {
            const uint64_t bit = uint64_t{1} << slot;
            GetField(reader, record, SlotAt(slot), (written & bit) == 0);
            written |= bit;
            keyStands = keyStands && slot > kKeyCount;
        }
    }
    return keyStands;
}

bool IsHeader(const MasterRecord& record)
{
    return record.RecordNo == 0 && (record.Exchange[0] == 0 || record.SecurityID[0] == 0);
}

}  // namespace

CVRKMasterImpl::CVRKMasterImpl() = default;
CVRKMasterImpl::~CVRKMasterImpl() { StopFollower(); }

bool CVRKMasterImpl::Flush()
{
    DrainFollower();
    return CVRKFileImpl::Flush();
}

bool CVRKMasterImpl::FlushBehind()
{
    if (FollowStepEnd(FollowKind::StepWritten)) {
        return true;  // a failure is the file's to log, as it is here
    }
    return CVRKFileImpl::FlushBehind();
}

bool CVRKMasterImpl::FollowStepEnd(FollowKind kind)
{
    // Not busy, the follower has done every item: nothing of the step is left to wait for.
    return m_Follower.Busy() && m_Follower.Push(FollowItem{nullptr, kind});
}

void CVRKMasterImpl::Close()
{
    DrainFollower();
    CVRKFileImpl::Close();
}

void CVRKMasterImpl::Followed(const FollowItem& item)
{
    try {
        switch (item.Kind) {
        case FollowKind::Added:
            OnSecurityAdded(item.Record);
            WriteSlot(*item.Record, false);
            break;
        case FollowKind::StepWritten:
            CVRKFileImpl::FlushBehind();
            break;
        case FollowKind::StepIndexed:
            HandOverIndexBatch();
            break;
        }
    } catch (const std::exception& error) {
        // Out of memory for the indexes' batch: the contract stays stored, found by its key;
        // a batch not handed over is entered at the next read or step.
        const char* what = item.Kind == FollowKind::Added ? "New contract not indexed: "
                                                          : "Download step not handed on: ";
        const std::string message = what + std::string(error.what());
        VRK::Util::CVRKLog::Log(message.c_str(), 0, "VRK::KORV::CVRKMasterImpl::Followed", __LINE__);
    }
}

bool CVRKMasterImpl::OnRecord(CTagValueReader& reader)
{
    int32_t outcome = kMasterUnchanged;
    const MasterRecord* record =
        reader.GetCode() == kMasterUpdateCode ? ApplyUpdate(reader) : ApplyServerRecord(reader, outcome);
    if (record) {
        {
            CScopedLock lock(m_StoreLock);
            m_HighSequence = std::max(m_HighSequence, record->Sequence);
            m_HighRecordNo = std::max(m_HighRecordNo, record->RecordNo);
        }
        if (outcome != kMasterRefused) {
            OnSecurityChanged(record);
        }
    }
    return true;
}

int64_t CVRKMasterImpl::SlotLength()
{
    CTagValueMessage message;
    MasterRecord zero{};
    EncodeSecurity(message, zero, true);
    return message.GetSize();
}

bool CVRKMasterImpl::InitializeFile(const std::string& directory, const std::string& name, const std::string& segments,
                                    int64_t& serverStamp, const std::string& extension)
{
    DrainFollower();
    SetFileName(directory, name, false, extension);
    {
        CScopedLock lock(m_StoreLock);
        std::size_t start = 0;
        while (start <= segments.size()) {
            std::size_t comma = std::min(segments.find(',', start), segments.size());
            if (comma > start) {
                m_KnownSegments.insert(Key48(std::string_view(segments).substr(start, comma - start)));
            }
            start = comma + 1;
        }
    }
    if (!Open(true, "r+b", "w+b", VRK::Base::kShareDenyWrite)) {
        VRK::Util::CVRKLog::Log("Error opening Master file: ", errno, "VRK::KORV::CVRKMasterImpl::InitializeFile",
                                __LINE__);
        return false;
    }

    m_Loading = true;
    int64_t fileSize = GetSize();
    ReadAll();
    int64_t slot = SlotLength();

    bool keep = false;
    // A kill during a download can leave the last slot half written: the whole slots
    // before it are good, and the download resumes after the last sequence they hold.
    if (fileSize > slot && fileSize % slot != 0) {
        const int64_t whole = fileSize - fileSize % slot;
        VRK::Util::CVRKLog::Log(("Master file ends in a partial slot of " + std::to_string(fileSize - whole) +
                                 " bytes, cut back to its last whole slot: " + GetFullPath())
                                    .c_str(),
                                0, "VRK::KORV::CVRKMasterImpl::InitializeFile", __LINE__);
        if (TruncateTo(whole))
            fileSize = whole;
    }
    if (fileSize > 0) {
        VRK::Util::CVRKLog::Print(
            "Backup Master file: Size Read #l ToTal Master #i, Decode Size #l, Local Date Time #l, "
            "Server Date Time #l",
            0, static_cast<int64_t>(fileSize), static_cast<int32_t>(slot), static_cast<int64_t>(GetBytesRead()),
            static_cast<int64_t>(m_FileStamp), static_cast<int64_t>(serverStamp));
        keep = fileSize % slot == 0 && Now() - m_FileStamp <= kMasterFileMaxAge &&
               (serverStamp == 0 || serverStamp == m_FileStamp);
        if (!keep) {
            Recreate();
            CScopedLock lock(m_StoreLock);
            RetireAllLocked();
            m_HighSequence = 0;
            m_HighRecordNo = 0;
        }
    }
    if (!keep) {
        m_FileStamp = serverStamp;
        MasterRecord header{};
        header.ExpiryTime = m_FileStamp;
        if (!WriteSlot(header, true)) {
            // The records that come will be held, and served, from memory alone.
            VRK::Util::CVRKLog::Log(
                ("Master header not written, records kept in memory only: " + GetFullPath()).c_str(), 0,
                "VRK::KORV::CVRKMasterImpl::InitializeFile", __LINE__);
        }
    }
    m_Loading = false;
    return true;
}

bool CVRKMasterImpl::EncodeSlot(const MasterRecord& record, uint8_t (&slot)[kMasterSlotSize])
{
    const SlotLayout& layout = SlotLayout::Get();
    if (!layout.Usable()) {
        return false;
    }
    layout.Fill(record, slot);
    return true;
}

bool CVRKMasterImpl::EncodeSecurityKey(CTagValueMessage& message, const MasterRecord& record, bool exact)
{
    bool ok = message.Add(Tag::MessageCode, kMasterRecordCode);
    for (const FieldSlot& f : kKeyGroup) {
        ok = PutField(message, record, f, exact) && ok;
    }
    return message.AddEnd() && ok;
}

bool CVRKMasterImpl::EncodeSecurity(CTagValueMessage& message, const MasterRecord& record, bool exact)
{
    bool ok = EncodeSecurityKey(message, record, exact);
    for (const FieldSlot& f : kBody) {
        ok = PutField(message, record, f, exact) && ok;
    }
    return message.AddEnd() && ok;
}

void DecodeMasterRecord(CTagValueReader& reader, MasterRecord& record)
{
    const auto& slots = TagSlots();
    while (reader.NextTag()) {
        if (uint8_t slot = slots[reader.GetTag()]) {
            GetField(reader, record, SlotAt(slot));
        }
    }
}

void CVRKMasterImpl::DecodeSecurity(CTagValueReader& reader, MasterRecord& record) { DecodeMasterRecord(reader, record); }

CVRKMasterImpl::LoadSlot CVRKMasterImpl::DecodeLoadSlot(CTagValueReader& reader, const Key48& segment,
                                                        MasterRecord& record)
{
    if (reader.GetCode() == kMasterUpdateCode) {
        return LoadSlot::Deferred;
    }
    std::memset(static_cast<void*>(&record), 0, sizeof(MasterRecord));
    const SlotLayout& layout = SlotLayout::Get();
    if (layout.Decodable() && reader.GetMode() == VRK::Base::kTagValueModePlain &&
        reader.GetEnd() == static_cast<uint16_t>(kMasterSlotSize) && layout.Matches(reader.GetData())) {
        layout.DecodeKeys(reader.GetData(), record);
        if (IsHeader(record)) {
            return LoadSlot::Skip;
        }
        if (record.Deleted || Key48::FromField(record.Exchange) != segment) {
            return LoadSlot::Deferred;
        }
        layout.DecodeBody(reader.GetData(), record);
        return LoadSlot::Contract;
    }
    const auto& slots = TagSlots();
    while (reader.NextTag() && reader.GetTag() != Tag::GroupEnd) {
        uint8_t slot = slots[reader.GetTag()];
        if (slot && slot <= std::size(kKeyGroup)) {
            GetField(reader, record, SlotAt(slot));
        }
    }
    if (IsHeader(record)) {
        return LoadSlot::Skip;
    }
    // A withdrawn record may withdraw a contract of an earlier slot, and one of another
    // segment is refused: both need the store, so they wait for the merge.
    if (record.Deleted || Key48::FromField(record.Exchange) != segment) {
        return LoadSlot::Deferred;
    }
    while (reader.NextTag()) {
        if (uint8_t slot = slots[reader.GetTag()]) {
            GetField(reader, record, SlotAt(slot));
        }
    }
    return LoadSlot::Contract;
}

bool CVRKMasterImpl::SlotHasLayout(const uint8_t* slot, bool wide)
{
    const SlotLayout& layout = SlotLayout::Get();
    return layout.Usable() && layout.Matches(slot, wide && SlotLayout::WideAvailable());
}

bool CVRKMasterImpl::WideSlotCheck() { return SlotLayout::WideAvailable(); }

MasterRecord* CVRKMasterImpl::FindLocked(const Key48& exchange, const Key48& security) const
{
    return m_Lookup.Find(exchange, security);
}

const MasterRecord* CVRKMasterImpl::FindSecurity(const char* key) const
{
    Key48 exchange = Key48::FromField(key);
    Key48 security = Key48::FromField(key + sizeof(MasterKey::Exchange));
    CScopedLock lock(m_StoreLock);
    return FindLocked(exchange, security);
}

const MasterRecord* CVRKMasterImpl::FindSecurityByText(std::string_view exchange, std::string_view security) const
{
    Key48 e(exchange);
    Key48 s(security);
    CScopedLock lock(m_StoreLock);
    return FindLocked(e, s);
}

MasterRecord* CVRKMasterImpl::InsertLocked(const MasterRecord& record, MasterRecord* fresh, const Key48& exchange,
                                           const Key48& security, std::uint64_t hash)
{
    MasterRecord* stored = m_Retired.Empty() ? nullptr : m_Retired.Take(exchange, security);
    if (stored) {
        MasterRecordGuard::Publish(stored, record);
    } else if (fresh) {
        stored = fresh;
    } else {
        stored = m_Pool.Allocate();
        MasterRecordGuard::Publish(stored, record);
    }
    if (m_Pool.Size() == kGrowthAheadRecords) {
        ReadyGrowthAhead();
    }
    SecuritiesLocked(exchange).Set(security, stored);
    m_Lookup.Insert(stored, exchange, security, hash);
    m_ByRecordNo.Set(record.RecordNo, stored);
    return stored;
}

void CVRKMasterImpl::ReadyForDownload()
{
    CScopedLock lock(m_StoreLock);
    m_Pool.ReadyAhead();
}

void CVRKMasterImpl::ReadyGrowthAhead()
{
    // Each shard of the key table, the segment's security list and the record numbers
    // outgrow their small pages together, a few thousand records on: each moves onto one
    // huge page (see FlatPointerTable and GrowOntoHugePages). The pool reaches this count
    // only once in its life, so a store's own load or a reload never asks for these.
    constexpr std::size_t kGrowingTables = MasterKeyTable::kShards + 2;
    VRK::Base::ReadyHugeBlocksAhead(VRK::Base::kHugePageBytes, kGrowingTables);
}

MasterRecord* CVRKMasterImpl::AdoptLoadedLocked(MasterRecord* loaded, std::uint64_t hash)
{
    MasterRecord* stored = loaded;
    if (!m_Retired.Empty()) {
        if (MasterRecord* retired =
                m_Retired.Take(Key48::FromField(loaded->Exchange), Key48::FromField(loaded->SecurityID))) {
            MasterRecordGuard::Publish(retired, *loaded);
            stored = retired;
        }
    }
    m_Lookup.Insert(stored, hash);
    m_ByRecordNo.Set(stored->RecordNo, stored);
    return stored;
}

void MasterSecurityTable::Settle()
{
    if (m_Tail.empty()) {
        return;
    }
    Entries tail;
    tail.reserve(m_Tail.size());
    for (MasterRecord* record : m_Tail) {
        tail.emplace_back(Key48::FromField(record->SecurityID), record);
    }
    // Sorted with the order of setting kept among equal SecurityIDs, the last of which wins.
    std::stable_sort(tail.begin(), tail.end(), [](const Entry& a, const Entry& b) { return a.first < b.first; });
    std::size_t kept = 0;
    for (std::size_t i = 0; i < tail.size(); ++i) {
        if (i + 1 < tail.size() && tail[i + 1].first == tail[i].first) {
            continue;
        }
        tail[kept++] = tail[i];
    }
    tail.resize(kept);
    Entries merged;
    merged.reserve(m_Sorted.size() + tail.size());
    auto a = m_Sorted.begin();
    auto b = tail.begin();
    while (a != m_Sorted.end() || b != tail.end()) {
        if (b == tail.end() || (a != m_Sorted.end() && a->first < b->first)) {
            merged.push_back(*a++);
        } else {
            if (a != m_Sorted.end() && a->first == b->first) {
                ++a;  // replaced
            }
            merged.push_back(*b++);
        }
    }
    m_Sorted.swap(merged);
    VRK::Base::HugePageVector<MasterRecord*>().swap(m_Tail);
}

void CVRKMasterImpl::RetireAllLocked()
{
    for (auto& [exchange, securities] : m_Securities) {
        securities.Settle();
        for (const auto& [security, record] : securities) {
            m_Retired.Insert(record);
        }
    }
    m_Securities.clear();
    m_LastSecurities = nullptr;
    m_Lookup.Clear();
    m_ByRecordNo.Clear();
}

void CVRKMasterImpl::RaiseSequence(int32_t sequence)
{
    CScopedLock lock(m_StoreLock);
    m_HighSequence = std::max(m_HighSequence, sequence);
}

bool CVRKMasterImpl::WriteSlot(const MasterRecord& record, bool flush)
{
    if (record.RecordNo < 0) {
        return false;
    }
    if (flush) {
        uint8_t slot[kMasterSlotSize];
        if (EncodeSlot(record, slot)) {
            return WriteRecordBytesAt(slot, sizeof slot, record.RecordNo, true);
        }
    } else {
        // A download's slots are written beside the thread that applies its records, each
        // encoded straight into the writing thread's block.
        bool encoded = true;
        const bool written = WriteRecordBehind(kMasterSlotSize, record.RecordNo, [&](uint8_t* bytes) {
            encoded = EncodeSlot(record, *reinterpret_cast<uint8_t(*)[kMasterSlotSize]>(bytes));
            return encoded;
        });
        if (encoded) {
            return written;
        }
    }
    CTagValueMessage message;
    EncodeSecurity(message, record, true);
    return flush ? WriteRecordAt(message, record.RecordNo) : WriteRecordAtNoFlush(message, record.RecordNo);
}

const MasterRecord* CVRKMasterImpl::ApplyServerRecord(CTagValueReader& reader, int32_t& outcome)
{
    DrainFollower();
    outcome = kMasterUnchanged;
    // Cleared whole, so a new contract never inherits fields of the one decoded before it.
    m_Current = MasterRecord{};
    const auto& slots = TagSlots();
    uint64_t written = 0;  // bits by slot index: a field not written yet is all zero
    while (reader.NextTag() && reader.GetTag() != Tag::GroupEnd) {
        uint8_t slot = slots[reader.GetTag()];
        if (slot && slot <= std::size(kKeyGroup)) {
            const uint64_t bit = uint64_t{1} << slot;
            GetField(reader, m_Current, SlotAt(slot), (written & bit) == 0);
            written |= bit;
        }
    }

    if (IsHeader(m_Current)) {
        if (m_Loading && m_FileStamp == 0) {
            while (reader.NextTag()) {
                if (reader.GetTag() == Tag::ExpiryTime) {
                    int64_t stamp = 0;
                    if (reader.Get(Tag::ExpiryTime, stamp)) {
                        m_FileStamp = stamp;
                    }
                    break;
                }
            }
        }
        return nullptr;
    }

    Key48 exchange = Key48::FromField(m_Current.Exchange);
    Key48 security = Key48::FromField(m_Current.SecurityID);
    MasterRecord* stored = nullptr;
    bool known = false;
    {
        CScopedLock lock(m_StoreLock);
        stored = FindLocked(exchange, security);
        known = KnownSegmentLocked(exchange);
    }

    MasterRecord kept;
    if (stored) {
        kept = MasterRecordGuard::Read(stored);
        if (!m_Loading && !m_Current.Deleted && kept.UpdateStamp > 0 && m_Current.UpdateStamp < kept.UpdateStamp) {
            return nullptr;  // older than what is stored
        }
        MasterRecord next = kept;
        next.UpdateStamp = m_Current.UpdateStamp;
        next.Deleted = m_Current.Deleted;
        next.Sequence = m_Current.Sequence;
        DecodeSecurity(reader, next);
        MasterRecordGuard::Publish(stored, next);
    } else {
        if (!known || m_Current.Deleted) {
            RaiseSequence(m_Current.Sequence);
            outcome = kMasterRefused;
            return nullptr;
        }
        outcome = kMasterAdded;
        // Decoded and completed in place before anyone can see it, written to its slot,
        // then entered in the maps whole.
        MasterRecord* fresh = nullptr;
        {
            CScopedLock lock(m_StoreLock);
            fresh = m_Pool.Allocate();
        }
        std::memcpy(static_cast<void*>(fresh), &m_Current, sizeof(MasterRecord));
        DecodeIntoFresh(reader, *fresh, kKeyGroupWritten);
        const bool complete = !m_Loading && CompleteAdded(*fresh);
        if (complete) {
            // Server records come in download steps, each flushed once at its end.
            WriteSlot(*fresh, false);
        }
        {
            CScopedLock lock(m_StoreLock);
            stored = InsertLocked(*fresh, fresh);
            if (!m_Loading) {
                m_HighSequence = std::max(m_HighSequence, fresh->Sequence);
            }
        }
        if (complete) {
            OnSecurityAdded(stored);
            return stored;
        }
    }
    if (m_Loading) {
        return stored;
    }

    OnSecurityChanged(stored);
    MasterRecord now = MasterRecordGuard::Read(stored);
    if (outcome == kMasterUnchanged) {
        if (std::memcmp(&now, &kept, sizeof(MasterRecord)) == 0) {
            return stored;
        }
        RaiseSequence(now.Sequence);
        outcome = kMasterChanged;
    }
    // Server records come in download steps, each flushed once at its end.
    WriteSlot(now, false);
    return stored;
}

const MasterRecord* CVRKMasterImpl::ApplyUpdate(CTagValueReader& reader)
{
    MasterRecord* stored = nullptr;
    bool completed = false;
    // A download's contracts are nearly all new: each is decoded straight into the pool
    // record it is to become (m_Spare, kept for the next message when this one is not a new
    // contract), so no whole-record copy follows. Anything else decodes into m_Update.
    MasterRecord* spare = nullptr;
    MasterRecord* into = &m_Update;
    {
        // Taken before the decode, so the lookup's slot of the key, which stands first in the
        // message, is fetched into the cache while the body decodes: in a table of some 100,000
        // keys that slot is rarely cached, and waiting for it was most of a new contract's
        // lookup. (Without the lock a load could regrow the table under the fetch.)
        CScopedLock lock(m_StoreLock);
        if (!m_Loading && m_Retired.Empty()) {
            if (m_Spare == nullptr) {
                m_Spare = m_Pool.Allocate();
            }
            spare = m_Spare;
            into = spare;
        }
        MasterRecord& update = *into;
        update = MasterRecord{};
        Key48 exchange;
        Key48 security;
        std::uint64_t hash = 0;
        const auto takeKey = [&](const MasterRecord& keyed) {
            exchange = Key48::FromField(keyed.Exchange);
            security = Key48::FromField(keyed.SecurityID);
            hash = HashMasterKey(exchange, security);
        };
        if (!DecodeIntoFresh(reader, update, 0, [&](const MasterRecord& keyed) {
                takeKey(keyed);
                m_Lookup.Prefetch(hash);
            })) {
            takeKey(update);
        }
        stored = m_Lookup.Find(exchange, security, hash);
        if (stored) {
            DrainFollower();
            MasterRecord kept = MasterRecordGuard::Read(stored);
            // The same stamp rule as a server record: an older update never replaces a newer record.
            if (!update.Deleted && kept.UpdateStamp > 0 && update.UpdateStamp < kept.UpdateStamp) {
                return nullptr;
            }
            MasterRecordGuard::Publish(stored, update);
            if (kept.RecordNo != update.RecordNo) {
                m_ByRecordNo.Erase(kept.RecordNo);
                m_ByRecordNo.Set(update.RecordNo, stored);
            }
        } else if (!update.Deleted && KnownSegmentLocked(exchange)) {
            // A new contract: completed while it is ours alone, then entered in the maps (from
            // m_Update, copied into the store once), and written to its slot from that record.
            completed = CompleteAdded(update);
            MasterRecord* fresh = spare;
            if (fresh == nullptr && m_Retired.Empty()) {
                fresh = m_Pool.Allocate();
                std::memcpy(static_cast<void*>(fresh), &update, sizeof(MasterRecord));
            }
            stored = InsertLocked(update, fresh, exchange, security, hash);
            if (spare != nullptr) {
                m_Spare = nullptr;  // the store's record now
            }
        }
        m_HighSequence = std::max(m_HighSequence, update.Sequence);
    }
    const MasterRecord& update = *into;
    if (completed) {
        // A download's new contract is indexed and written beside the next one's decode.
        if (m_Loading || !m_Follower.Push(FollowItem{stored, FollowKind::Added})) {
            OnSecurityAdded(stored);
            if (!m_Loading) {
                WriteSlot(update, false);
            }
        }
        return stored;
    }
    if (stored && !update.Deleted) {
        OnSecurityChanged(stored);
    }
    // Only records this store keeps reach the file.
    if (stored && !m_Loading) {
        WriteSlot(MasterRecordGuard::Read(stored), false);
    }
    return stored;
}

void CVRKMasterImpl::StoreRecord(const MasterRecord* record)
{
    DrainFollower();
    MasterRecord copy = MasterRecordGuard::Read(record);
    if (copy.RecordNo < 0) {
        return;
    }
    CScopedLock lock(m_StoreLock);
    m_HighSequence = std::max(m_HighSequence, copy.Sequence);
    WriteSlot(copy, true);
}

void CVRKMasterImpl::ChangeRecord(const MasterRecord* record, const std::function<void(MasterRecord&)>& change)
{
    DrainFollower();
    MasterRecord copy = MasterRecordGuard::Read(record);
    change(copy);
    MasterRecordGuard::Publish(const_cast<MasterRecord*>(record), copy);
    StoreRecord(record);
}

bool CVRKMasterImpl::SendUpdatesSince(std::string_view, void*, int32_t) { return true; }

void CVRKMasterImpl::Clear()
{
    DrainFollower();
    CScopedLock lock(m_StoreLock);
    RetireAllLocked();
    m_KnownSegments.clear();
    m_LastKnown = Key48();
    m_HighSequence = 0;
    m_HighRecordNo = 0;
    m_FileStamp = 0;
}

int64_t CVRKMasterImpl::OnSecurityChanged(const MasterRecord*) { return 0; }

bool CVRKMasterImpl::CompleteAdded(MasterRecord&) { return false; }

bool CVRKMasterImpl::FindExchange(std::string_view segment, const std::function<void(const SecurityMap&)>& visit) const
{
    CScopedLock lock(m_StoreLock);
    auto it = m_Securities.find(Key48(segment));
    if (it == m_Securities.end()) {
        return false;
    }
    it->second.Settle();
    visit(it->second);
    return true;
}

bool CVRKMasterImpl::VisitExchange(std::string_view segment,
                                   const std::function<void(const MasterRecord*)>& visit) const
{
    CScopedLock lock(m_StoreLock);
    auto it = m_Securities.find(Key48(segment));
    if (it == m_Securities.end()) {
        return false;
    }
    it->second.ForEachUnordered(visit);
    return true;
}

std::vector<std::string> CVRKMasterImpl::QuoteAliases(std::string_view segment) const
{
    std::vector<std::string> aliases;
    CScopedLock lock(m_StoreLock);
    auto it = m_Securities.find(Key48(segment));
    if (it == m_Securities.end()) {
        return aliases;
    }
    // A log-in's walk of every record: most records name no alias or the one before them.
    std::string_view last;
    it->second.ForEachUnorderedReading(offsetof(MasterRecord, QuoteExchange), [&](const MasterRecord* record) {
        const std::string_view alias = FieldText(record->QuoteExchange);
        if (alias.empty() || alias == last || alias == segment) {
            return;
        }
        last = alias;
        if (std::find(aliases.begin(), aliases.end(), alias) == aliases.end()) {
            aliases.emplace_back(alias);
        }
    });
    return aliases;
}

int32_t CVRKMasterImpl::GetLastSequence(std::string_view) const
{
    CScopedLock lock(m_StoreLock);
    return m_HighSequence;
}

void CVRKMasterImpl::AppendSequenceList(CTagValueMessage& message) const
{
    CScopedLock lock(m_StoreLock);
    for (const Key48& segment : m_KnownSegments) {
        message.AddString(Tag::Exchange, segment.Bytes.data(), kMasterKeyTextWidth, false);
        message.AddEnd();
    }
}

std::size_t CVRKMasterImpl::RecordCount() const
{
    CScopedLock lock(m_StoreLock);
    return m_Lookup.Size();
}

}  // namespace VRK::KORV
