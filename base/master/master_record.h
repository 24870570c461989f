#pragma once

// The security master's record of one contract. Plug-ins receive these 1,232 bytes
// as they stand, so the layout is a format: packed, little-endian, every offset pinned by
// a static_assert in the plug-in interface header that defines it.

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

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/plugin_api/korvu_plugin_api.h"
#include "base/wire/master_record_codec.h"

namespace VRK::KORV {

// Widths of the text fields, without their closing zero byte.
inline constexpr std::size_t kMasterKeyTextWidth = 48;
inline constexpr std::size_t kMasterNameWidth = 64;
inline constexpr std::size_t kMasterRecordSize = 1232;

// The record is the plug-in interface's own: one layout, each offset asserted there.
using MasterRecord = ::KorvuMasterRecord;
static_assert(sizeof(MasterRecord) == kMasterRecordSize && kMasterRecordSize == KORVU_MASTER_RECORD_BYTES);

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
#if defined(__SSE2__)
        // Every record applied takes two: the field's 48 bytes read whole, those from its
        // first zero on cleared, with no call.
        static_assert(kMasterKeyTextWidth == 48);
        const __m128i zero = _mm_setzero_si128();
        __m128i parts[3];
        uint64_t zeros = 0;
        for (int i = 0; i < 3; ++i) {
            parts[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(field + 16 * i));
            zeros |= static_cast<uint64_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(parts[i], zero))) << (16 * i);
        }
        const int length = zeros == 0 ? 48 : __builtin_ctzll(zeros);
        const __m128i places = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
        for (int i = 0; i < 3; ++i) {
            const __m128i kept = _mm_cmplt_epi8(places, _mm_set1_epi8(static_cast<char>(length - 16 * i)));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(k.Bytes.data() + 16 * i), _mm_and_si128(parts[i], kept));
        }
#else
        std::memcpy(k.Bytes.data(), field, ::strnlen(field, kMasterKeyTextWidth));
#endif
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
    bool m_FilledInTurn = false;  // ReadyAhead was asked: records come one after another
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
// ExpiryKey (master_record_codec.h), and:
// StrikePrice as "%023.*lf" at PriceDecimals.
std::string PriceKey(const MasterRecord& record);
// The same into a buffer; returns the key's length, which may exceed size (then the
// buffer holds only its start). Prices whose rounding is clear are formatted by integer
// code, the rest by the C library: the text is the same either way.
std::size_t FormatPriceKey(const MasterRecord& record, char* out, std::size_t size);
// "%0*lld" of value at the given width (at most 20) into out, without a closing zero;
// returns the length written (at most 20). out has room for 20 bytes, which may all be
// written.
std::size_t FormatZeroPadded(std::int64_t value, int width, char* out);
// "A-B-C:D" -> "A-B:D"; false (out untouched) without ':' or without '-' before it.
bool CollapseKeySegment(std::string_view text, std::string& out);

// Upper-cases the ASCII letters of a text.
std::string UpperAscii(std::string_view text);

}  // namespace VRK::KORV
