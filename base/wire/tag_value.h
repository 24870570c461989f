#pragma once
// The tag-value message: the one binary format of the system. Server requests and
// replies, plug-in messages, clipboard records and record-file slots are all built by
// CTagValueMessage and read by CTagValueReader.
//
// Layout: a fixed 10-byte header ('#', tag 1, 2-byte mode, '#', tag 10001, 2-byte body
// length) and a body of fields ('#', 16-bit tag, value whose width follows from the
// tag's range). Every integer is little-endian and nothing is padded.

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>

#include "base/tags.h"
#include "base/wire/tag_type.h"

namespace VRK::Base {

static_assert(std::endian::native == std::endian::little,
              "the codec copies values as they lie in memory, which must be the wire order");

inline constexpr uint8_t kTagMark = '#';

inline constexpr uint16_t kTagValueModePlain = 0;
inline constexpr uint16_t kTagValueModeCompressed = 1;
inline constexpr uint16_t kTagValueModeCiphered = 2;
inline constexpr uint16_t kTagValueModeCipheredAlt = 100;  // read like mode 2, never written

inline constexpr uint16_t kTagValueHeaderLength = 10;
inline constexpr uint16_t kTagValueModeOffset = 3;
inline constexpr uint16_t kTagValueLengthOffset = 8;
inline constexpr uint32_t kTagValueBlockSize = 4096;
inline constexpr uint32_t kTagValueMaxMessageSize = 15 * kTagValueBlockSize;  // 61,440
inline constexpr uint32_t kTagValueMaxReadSize = 65535;
// A larger body would make the packet overflow a 16-bit size, so such a header is garbage.
inline constexpr uint32_t kTagValueMaxBodyLength = kTagValueMaxReadSize - kTagValueHeaderLength;

// Values the fixed-width putters and getters take: a number, an enumeration or an
// address of 1, 2, 4 or 8 bytes, or a plain 16-byte value (tags 45001-50000).
template <typename T>
concept TagValueScalar = ((std::is_arithmetic_v<T> || std::is_enum_v<T> ||
                           std::is_pointer_v<T>)&&(sizeof(T) == 1 || sizeof(T) == 2 || sizeof(T) == 4 ||
                                                   sizeof(T) == 8)) ||
                         (std::is_trivially_copyable_v<T> && !std::is_pointer_v<T> && sizeof(T) == 16);

// The bytes of the layout, written at `at`: every writer of a message (the builder, and a
// message placed straight in bytes the caller holds) lays it out through these.
// The header of a message of the given mode and body length.
inline void PutTagValueHeader(uint8_t* at, uint16_t mode, uint16_t bodyLength)
{
    const uint16_t modeTag = Tag::HeaderMode, lengthTag = Tag::HeaderLength;
    at[0] = kTagMark;
    std::memcpy(at + 1, &modeTag, 2);
    std::memcpy(at + kTagValueModeOffset, &mode, 2);
    at[5] = kTagMark;
    std::memcpy(at + 6, &lengthTag, 2);
    std::memcpy(at + kTagValueLengthOffset, &bodyLength, 2);
}
// A field of `width` value bytes; answers the byte after it.
inline uint8_t* PutTagValueField(uint8_t* at, uint16_t tag, const void* value, uint32_t width)
{
    at[0] = kTagMark;
    std::memcpy(at + 1, &tag, 2);
    if (width)
        std::memcpy(at + 3, value, width);
    return at + 3 + width;
}
// The mark, tag and length of a length-prefixed field; answers where its value goes.
inline uint8_t* PutTagValueLengthPrefix(uint8_t* at, uint16_t tag, uint16_t length)
{
    at[0] = kTagMark;
    std::memcpy(at + 1, &tag, 2);
    std::memcpy(at + 3, &length, 2);
    return at + 5;
}

// Builder of one message. Thread: one at a time; holds no lock.
class CTagValueMessage {
public:
    explicit CTagValueMessage(uint16_t mode = kTagValueModePlain);
    ~CTagValueMessage();
    CTagValueMessage(const CTagValueMessage&) = delete;
    CTagValueMessage& operator=(const CTagValueMessage&) = delete;
    CTagValueMessage(CTagValueMessage&&) noexcept = default;
    CTagValueMessage& operator=(CTagValueMessage&&) noexcept = default;

    // Switches the message to an enciphered body.
    void SetCiphered();

    // Putters: false (message unchanged) when the field would pass the size limit or
    // memory ran out. A tag of the dictionary takes only a value of its own width and kind
    // (base/wire/tag_type.h); anything else does not compile.
    template <typename U, typename T>
        requires TagValueOf<T, U>
    bool Add(TagOf<T> tag, U value)
    {
        return AddRaw(tag.number, value);
    }
    template <typename U, typename T>
        requires(!TagValueOf<T, U>)
    bool Add(TagOf<T> tag, U value) = delete;  // the value's width or kind is not the tag's
    // A tag held as a number: tables of fields that carry their own kind, and tests that
    // write a field the wrong width on purpose. The value's own width is written.
    template <TagValueScalar T>
    bool Add(uint16_t tag, T value)
    {
        return AddRaw(tag, value);
    }
    bool AddFloat(float value) { return Add(Tag::Float, value); }
    bool AddBytes(uint16_t tag, const void* bytes, uint16_t length);
    // With exact false the value stops at the text's terminator or at length, whichever
    // comes first; with exact true length bytes are copied whatever the source holds, so
    // fixed-width character fields keep their width.
    bool AddString(uint16_t tag, const char* text, uint16_t length, bool exact = false);
    // The text's bytes, without terminator.
    bool AddString(uint16_t tag, std::string_view text);
    // n = length, or the text's length when 0: a value of n + 1 bytes, the text with its
    // terminator cut to that size and zero-padded behind it.
    bool AddStdString(uint16_t tag, const std::string& text, uint16_t length = 0);
    // Closes one element of a repeated group.
    bool AddEnd() { return Put(Tag::GroupEnd, nullptr, 0); }

    // Makes the final bytes; may be called any number of times.
    void Finish();
    // The bytes to send or store (after Finish) and their number.
    const uint8_t* GetData();
    uint16_t GetSize();
    // Back to the header alone, keeping the mode, so one builder carries several messages.
    void ResetBody();

    uint16_t GetMode() const { return mode_; }
    uint16_t GetCapacity() const { return capacity_; }
    // The plain bytes written so far (header and body), whatever the mode.
    const uint8_t* GetPlainData() const { return buffer_.get(); }
    uint16_t GetPlainSize() const { return writePos_; }

private:
    template <TagValueScalar T>
    bool AddRaw(uint16_t tag, T value)
    {
        if constexpr (std::is_pointer_v<T>) {
            const uint64_t address = reinterpret_cast<uintptr_t>(value);
            return Put(tag, &address, sizeof address);
        } else {
            return Put(tag, &value, sizeof value);
        }
    }
    bool Put(uint16_t tag, const void* value, uint32_t width)
    {
        const uint32_t need = 3 + width;
        if (writePos_ + need > capacity_ && !Grow(need))
            return false;
        PutTagValueField(buffer_.get() + writePos_, tag, value, width);
        writePos_ = static_cast<uint16_t>(writePos_ + need);
        DropEncoded();
        return true;
    }
    // Opens a length-prefixed field of n value bytes; returns where the value goes.
    uint8_t* PutLengthPrefixed(uint16_t tag, uint32_t n);
    bool Grow(uint32_t need);
    // A field written after Finish must reach the next Finish, so the old encoded copy goes.
    void DropEncoded()
    {
        if (encoded_) {
            encoded_.reset();
            encodedSize_ = 0;
        }
    }
    void Compress();
    void WriteMode(uint16_t mode);

    uint16_t capacity_ = 0;
    std::unique_ptr<uint8_t[]> buffer_;
    uint16_t encodedSize_ = 0;
    std::unique_ptr<uint8_t[]> encoded_;
    uint16_t lengthOffset_ = kTagValueLengthOffset;
    uint16_t mode_ = kTagValueModePlain;
    uint16_t writePos_ = kTagValueHeaderLength;
    uint16_t headerLength_ = kTagValueHeaderLength;
};

// A plain message made straight in bytes the caller holds, for one whose size is known
// before it is made, so that it is built where it goes rather than built and copied there (a
// log entry, in its file's write block). The same calls as the builder's, laying out the same
// bytes; the size comes first from a CTagValueSize given the same calls, and nothing is
// checked here. Thread: one at a time; holds no lock.
class CTagValuePlaced {
public:
    explicit CTagValuePlaced(uint8_t* bytes) : start_(bytes), at_(bytes + kTagValueHeaderLength) {}

    template <typename U, typename T>
        requires TagValueOf<T, U>
    void Add(TagOf<T> tag, U value)
    {
        at_ = PutTagValueField(at_, tag.number, &value, sizeof value);
    }
    void AddBytes(uint16_t tag, const void* bytes, uint16_t length)
    {
        uint8_t* value = PutTagValueLengthPrefix(at_, tag, length);
        if (length)
            std::memcpy(value, bytes, length);
        at_ = value + length;
    }
    void AddString(uint16_t tag, std::string_view text)
    {
        AddBytes(tag, text.data(), static_cast<uint16_t>(text.size()));
    }
    // Writes the header, which holds the body's length; answers the message's size.
    uint32_t Finish()
    {
        const auto size = static_cast<uint32_t>(at_ - start_);
        PutTagValueHeader(start_, kTagValueModePlain, static_cast<uint16_t>(size - kTagValueHeaderLength));
        return size;
    }

private:
    uint8_t* start_;
    uint8_t* at_;
};

// The size of the plain message the same calls would make, counted without making it.
// Thread: one at a time; holds no lock.
class CTagValueSize {
public:
    template <typename U, typename T>
        requires TagValueOf<T, U>
    void Add(TagOf<T>, U)
    {
        size_ += 3 + sizeof(U);
    }
    void AddBytes(uint16_t, const void*, uint16_t length) { size_ += 5u + length; }
    void AddString(uint16_t, std::string_view text) { size_ += 5u + text.size(); }

    uint64_t GetSize() const { return size_; }
    // Whether a builder takes every one of the fields. It refuses one that takes the message
    // to its limit (a builder grown to the limit by an earlier message may take it even so)
    // and a value of more than 65,535 bytes, where CTagValuePlaced would write it: such a
    // message is the builder's to make.
    bool FitsBuilder() const { return size_ < kTagValueMaxMessageSize; }

private:
    uint64_t size_ = kTagValueHeaderLength;
};

// Reader of one message: Init (or Attach), Frame, then NextTag and getters until
// NextTag gives false. Thread: one at a time; holds no lock.
class CTagValueReader {
public:
    CTagValueReader() = default;
    CTagValueReader(const void* data, size_t length) { Init(data, length); }
    explicit CTagValueReader(CTagValueMessage& message) { Attach(message); }
    ~CTagValueReader();
    CTagValueReader(const CTagValueReader&) = delete;
    CTagValueReader& operator=(const CTagValueReader&) = delete;
    // The decoded copy moves with its owner, so the read pointer stays valid.
    CTagValueReader(CTagValueReader&&) noexcept = default;
    CTagValueReader& operator=(CTagValueReader&&) noexcept = default;

    // Reads raw bytes it does not own; at most 65,535 of them are looked at.
    void Init(const void* data, size_t length);
    // Reads a builder's finished bytes and frames them at once.
    bool Attach(CTagValueMessage& message);

    // Locates, checks and decodes one packet at the start of the data and reads its
    // message code. consumed: input bytes the caller may drop; needed: the bytes an
    // incomplete packet needs in all.
    bool Frame(uint16_t& needed, uint16_t& consumed);
    bool Frame()
    {
        uint16_t needed = 0, consumed = 0;
        return Frame(needed, consumed);
    }

    // Moves to the next field; a value left unread, or read only in part, is passed over
    // by its length.
    bool NextTag()
    {
        uint32_t at = position_;
        // Pass over what is left of the current value by its length, so that a '#' inside
        // a value that was not read, or read in part, is never taken for the next field.
        // When the value claims more than remains, the scan for the next '#' takes over.
        if (valueStart_ != 0 && at >= valueStart_) {
            const uint32_t valueEnd = CurrentValueEnd();
            if (at < valueEnd && valueEnd <= end_)
                at = valueEnd;
        }
        if (at + 3 <= end_ && data_[at] == kTagMark) {  // the usual case: a field right here
            tag_ = Read16(at + 1);
            position_ = static_cast<uint16_t>(at + 3);
            valueStart_ = position_;
            return true;
        }
        position_ = static_cast<uint16_t>(at);
        return ScanToNextTag();
    }
    bool SkipValue();

    // Getters: false, and the output unchanged, when the value does not fit what remains.
    // Given the tag of the dictionary the current field was matched against, only a value
    // of the tag's own width and kind compiles.
    template <typename U, typename T>
        requires TagValueOf<T, U>
    bool Get(TagOf<T>, U& out)
    {
        return Get(out);
    }
    // The value in the width of out: for tables of fields that carry their own kind.
    template <TagValueScalar T>
    bool Get(T& out)
    {
        if (position_ + sizeof(T) > end_)
            return false;
        std::memcpy(&out, data_ + position_, sizeof(T));
        position_ = static_cast<uint16_t>(position_ + sizeof(T));
        return true;
    }
    // size 0: no limit. A terminator follows the copied bytes when they are fewer than size.
    bool GetString(char* buffer, uint16_t size);
    // As GetString; size returns the number of bytes copied. In the header: a store's
    // load reads most of a message's fields through it.
    bool GetBytes(void* buffer, uint16_t& size)
    {
        uint16_t length = 0;
        if (!ReadLength(length))
            return false;
        const uint16_t n = size == 0 ? length : std::min(size, length);
        if (position_ + static_cast<uint32_t>(n) > end_)
            return false;
        auto* out = static_cast<uint8_t*>(buffer);
        std::memcpy(out, data_ + position_, n);
        position_ = static_cast<uint16_t>(position_ + n);
        if (n < size)
            out[n] = 0;
        size = n;
        return true;
    }
    // The whole value into a fresh buffer of exactly its length.
    bool GetAlloc(std::unique_ptr<uint8_t[]>& buffer, uint16_t& length);
    // The value up to its first zero byte; the whole value is consumed.
    bool GetStdString(std::string& text);

    uint16_t GetTag() const { return tag_; }
    uint16_t GetCode() const { return code_; }
    uint16_t GetMode() const { return mode_; }
    // Read position, so a value can be read again by several consumers in turn.
    uint16_t GetPosition() const { return position_; }
    void SetPosition(uint16_t position);
    // The bytes being read: the packet in place (mode 0) or its decoded copy.
    const uint8_t* GetData() const { return data_; }
    uint16_t GetEnd() const { return end_; }
    // Bytes the last Frame passed over before its packet (or before giving up).
    uint16_t GetSkipped() const { return skipped_; }

private:
    uint16_t Read16(uint32_t at) const
    {
        uint16_t v;
        std::memcpy(&v, data_ + at, 2);
        return v;
    }
    // Where the current tag's value ends; its start when its length is not readable.
    uint32_t CurrentValueEnd() const
    {
        const int width = TagValueWidth(tag_);
        if (width != kTagValueLengthPrefixed)
            return valueStart_ + static_cast<uint32_t>(width);
        if (valueStart_ + 2u > end_)
            return valueStart_;
        return valueStart_ + 2u + Read16(valueStart_);
    }
    bool ScanToNextTag();
    bool ReadLength(uint16_t& length)
    {
        if (position_ + 2u > end_)
            return false;
        length = Read16(position_);
        position_ = static_cast<uint16_t>(position_ + 2);
        return true;
    }
    bool Inflate(uint32_t total);

    uint16_t tag_ = 0;
    uint16_t code_ = 0;
    const uint8_t* data_ = nullptr;
    std::unique_ptr<uint8_t[]> decoded_;
    uint16_t mode_ = 0;
    uint16_t position_ = 0;
    uint16_t end_ = 0;
    uint16_t decodedLength_ = 0;
    uint16_t valueStart_ = 0;
    uint16_t skipped_ = 0;
};

}  // namespace VRK::Base
