#include "base/wire/tag_value.h"

#include <algorithm>
#include <new>

#include <zlib.h>

#include "base/tags.h"
#include "base/wire/rc4_key.h"

namespace VRK::Base {

namespace {

static_assert(kTagValueMaxMessageSize == 61440);
static_assert(kTagValueMaxBodyLength == 65525);
static_assert(TagValueWidth(0) == 0 && TagValueWidth(1) == 1 && TagValueWidth(10000) == 1 &&
              TagValueWidth(10001) == 2 && TagValueWidth(20000) == 2 && TagValueWidth(20001) == 4 &&
              TagValueWidth(30000) == 4 && TagValueWidth(30001) == 8 && TagValueWidth(35000) == 8 &&
              TagValueWidth(35001) == 4 && TagValueWidth(40000) == 4 && TagValueWidth(40001) == 8 &&
              TagValueWidth(45000) == 8 && TagValueWidth(45001) == 16 && TagValueWidth(50000) == 16 &&
              TagValueWidth(50001) == 8 && TagValueWidth(55000) == 8 &&
              TagValueWidth(55001) == kTagValueLengthPrefixed && TagValueWidth(65000) == kTagValueLengthPrefixed &&
              TagValueWidth(65001) == 0 && TagValueWidth(Tag::GroupEnd) == 0);

constexpr int kZlibWindowBits = 15;
constexpr int kZlibMemLevel = 8;  // zlib's default; it shapes the output, so it is fixed here

// zlib states are large (a deflate state is about 256 KB), so each thread keeps one of
// each kind and resets it per message instead of building it again.
template <bool kDeflate>
class ZlibState {
public:
    ~ZlibState()
    {
        if (ready_)
            End();
    }
    z_stream* Acquire()
    {
        if (ready_ && Reset() == Z_OK)
            return &z_;
        if (ready_)
            End();
        z_ = z_stream{};
        ready_ = Init() == Z_OK;
        return ready_ ? &z_ : nullptr;
    }

private:
    int Init()
    {
        if constexpr (kDeflate)
            return deflateInit2(&z_, Z_DEFAULT_COMPRESSION, Z_DEFLATED, kZlibWindowBits, kZlibMemLevel,
                                Z_DEFAULT_STRATEGY);
        else
            return inflateInit2(&z_, kZlibWindowBits);
    }
    int Reset() { return kDeflate ? deflateReset(&z_) : inflateReset(&z_); }
    void End() { kDeflate ? deflateEnd(&z_) : inflateEnd(&z_); }

    z_stream z_{};
    bool ready_ = false;
};
using DeflateState = ZlibState<true>;
using InflateState = ZlibState<false>;

thread_local DeflateState t_deflate;
thread_local InflateState t_inflate;

void Write16(uint8_t* at, uint16_t value) { std::memcpy(at, &value, 2); }

uint16_t Read16At(const uint8_t* at)
{
    uint16_t value;
    std::memcpy(&value, at, 2);
    return value;
}

bool PacketKeyInstalled() { return g_pPacketKey && g_pPacketKey->HasKey(); }

// Grows a zlib output buffer to new_size, keeping the used bytes and the stream's place.
bool GrowOutput(std::unique_ptr<uint8_t[]>& buffer, uint32_t used, uint32_t new_size, z_stream& z, uint32_t out_offset)
{
    std::unique_ptr<uint8_t[]> bigger(new (std::nothrow) uint8_t[new_size]);
    if (!bigger)
        return false;
    std::memcpy(bigger.get(), buffer.get(), used);
    const uint32_t written = static_cast<uint32_t>(z.next_out - (buffer.get() + out_offset));
    buffer = std::move(bigger);
    z.next_out = buffer.get() + out_offset + written;
    z.avail_out = new_size - out_offset - written;
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// CTagValueMessage

// The buffer is left unzeroed: only the bytes written (up to writePos_) are ever read, and a
// message built per log entry or per record would otherwise clear 4 KB each time.
CTagValueMessage::CTagValueMessage(uint16_t mode)
    : capacity_(kTagValueBlockSize), buffer_(new uint8_t[kTagValueBlockSize]), mode_(mode)
{
    PutTagValueHeader(buffer_.get(), mode, 0);
}

CTagValueMessage::~CTagValueMessage() = default;

void CTagValueMessage::WriteMode(uint16_t mode)
{
    mode_ = mode;
    Write16(buffer_.get() + kTagValueModeOffset, mode);
}

void CTagValueMessage::SetCiphered()
{
    if (mode_ == kTagValueModeCiphered)
        return;
    WriteMode(kTagValueModeCiphered);
    DropEncoded();  // an earlier Finish encoded for the old mode
}

bool CTagValueMessage::Grow(uint32_t need)
{
    // The next multiple of the block size strictly above the bytes needed.
    const uint32_t wanted = (writePos_ + need) / kTagValueBlockSize * kTagValueBlockSize + kTagValueBlockSize;
    if (wanted > kTagValueMaxMessageSize)
        return false;
    std::unique_ptr<uint8_t[]> bigger(new (std::nothrow) uint8_t[wanted]);
    if (!bigger)
        return false;
    std::memcpy(bigger.get(), buffer_.get(), writePos_);
    buffer_ = std::move(bigger);
    capacity_ = static_cast<uint16_t>(wanted);
    return true;
}

uint8_t* CTagValueMessage::PutLengthPrefixed(uint16_t tag, uint32_t n)
{
    if (n > 0xFFFF)
        return nullptr;
    const uint32_t need = 5 + n;
    if (writePos_ + need > capacity_ && !Grow(need))
        return nullptr;
    uint8_t* value = PutTagValueLengthPrefix(buffer_.get() + writePos_, tag, static_cast<uint16_t>(n));
    writePos_ = static_cast<uint16_t>(writePos_ + need);
    DropEncoded();
    return value;
}

bool CTagValueMessage::AddBytes(uint16_t tag, const void* bytes, uint16_t length)
{
    uint8_t* value = PutLengthPrefixed(tag, length);
    if (!value)
        return false;
    if (bytes)
        std::memcpy(value, bytes, length);
    else
        std::memset(value, 0, length);
    return true;
}

bool CTagValueMessage::AddString(uint16_t tag, const char* text, uint16_t length, bool exact)
{
    const uint16_t n = exact ? length : static_cast<uint16_t>(text ? strnlen(text, length) : 0);
    return AddBytes(tag, text, n);
}

bool CTagValueMessage::AddString(uint16_t tag, std::string_view text)
{
    if (text.size() > 0xFFFF)
        return false;
    return AddBytes(tag, text.data(), static_cast<uint16_t>(text.size()));
}

bool CTagValueMessage::AddStdString(uint16_t tag, const std::string& text, uint16_t length)
{
    const uint32_t n = length ? length : static_cast<uint32_t>(std::min<size_t>(text.size(), 0x10000));
    uint8_t* value = PutLengthPrefixed(tag, n + 1);
    if (!value)
        return false;
    const uint32_t copied = static_cast<uint32_t>(std::min<size_t>(n + 1, text.size() + 1));
    std::memcpy(value, text.c_str(), copied);
    std::memset(value + copied, 0, n + 1 - copied);
    return true;
}

void CTagValueMessage::Finish()
{
    if (encoded_)
        return;
    const uint16_t body = static_cast<uint16_t>(writePos_ - headerLength_);
    Write16(buffer_.get() + lengthOffset_, body);

    if (mode_ == kTagValueModeCompressed) {
        Compress();
    } else if (mode_ == kTagValueModeCiphered && body != 0) {
        encoded_.reset(new uint8_t[writePos_]);
        std::memcpy(encoded_.get(), buffer_.get(), writePos_);
        encodedSize_ = writePos_;
        // Without an installed key (the plug-in's copy of the codec) the body stays plain.
        if (g_pPacketKey)
            g_pPacketKey->Apply(encoded_.get() + headerLength_, body);
    }
}

void CTagValueMessage::Compress()
{
    const uint32_t body = writePos_ - headerLength_;
    uint32_t size = writePos_;
    std::unique_ptr<uint8_t[]> copy(new (std::nothrow) uint8_t[size]);
    z_stream* z = t_deflate.Acquire();
    bool ok = copy && z;
    if (ok) {
        z->next_in = buffer_.get() + headerLength_;
        z->avail_in = body;
        z->next_out = copy.get() + headerLength_;
        z->avail_out = body;
        for (;;) {
            const int rc = deflate(z, Z_FINISH);
            if (rc == Z_STREAM_END)
                break;
            if (rc != Z_OK && rc != Z_BUF_ERROR) {
                ok = false;
                break;
            }
            // The compressed packet must still fit a 16-bit size.
            const uint32_t bigger = std::min<uint32_t>(size + capacity_, kTagValueMaxReadSize);
            if (z->avail_out != 0 || bigger <= size ||
                !GrowOutput(copy, headerLength_ + static_cast<uint32_t>(z->total_out), bigger, *z, headerLength_)) {
                ok = false;
                break;
            }
            size = bigger;
        }
    }
    if (!ok) {
        // Sent or stored plain rather than not at all.
        WriteMode(kTagValueModePlain);
        return;
    }
    const uint16_t compressed = static_cast<uint16_t>(z->total_out);
    std::memcpy(copy.get(), buffer_.get(), headerLength_);
    Write16(copy.get() + lengthOffset_, compressed);
    encoded_ = std::move(copy);
    encodedSize_ = static_cast<uint16_t>(headerLength_ + compressed);
}

const uint8_t* CTagValueMessage::GetData()
{
    Finish();
    return encoded_ ? encoded_.get() : buffer_.get();
}

uint16_t CTagValueMessage::GetSize()
{
    Finish();
    return encoded_ ? encodedSize_ : writePos_;
}

void CTagValueMessage::ResetBody()
{
    std::memset(buffer_.get() + headerLength_, 0, writePos_ - headerLength_);
    writePos_ = headerLength_;
    DropEncoded();
}

// ---------------------------------------------------------------------------------------
// CTagValueReader

CTagValueReader::~CTagValueReader() = default;

void CTagValueReader::Init(const void* data, size_t length)
{
    tag_ = 0;
    code_ = 0;
    mode_ = 0;
    position_ = 0;
    valueStart_ = 0;
    decoded_.reset();
    decodedLength_ = 0;
    data_ = static_cast<const uint8_t*>(data);
    end_ = static_cast<uint16_t>(std::min<size_t>(length, kTagValueMaxReadSize));
}

bool CTagValueReader::Attach(CTagValueMessage& message)
{
    const uint8_t* data = message.GetData();
    Init(data, message.GetSize());
    return Frame();
}

namespace {
bool IsHeader(const uint8_t* p)
{
    const uint16_t length = Read16At(p + kTagValueLengthOffset);
    return p[0] == kTagMark && p[5] == kTagMark && Read16At(p + 1) == Tag::HeaderMode &&
           Read16At(p + 6) == Tag::HeaderLength && length != 0 && length <= kTagValueMaxBodyLength;
}
}  // namespace

bool CTagValueReader::Frame(uint16_t& needed, uint16_t& consumed)
{
    consumed = 0;
    needed = kTagValueHeaderLength;
    position_ = kTagValueHeaderLength;
    tag_ = 0;
    code_ = 0;
    valueStart_ = 0;

    // Garbage is passed over one byte at a time; a header can only start at a '#'.
    uint32_t available = end_;
    uint32_t skipped = 0;
    const uint8_t* p = data_;
    while (available >= kTagValueHeaderLength && !IsHeader(p)) {
        const auto* mark = static_cast<const uint8_t*>(std::memchr(p + 1, kTagMark, available - kTagValueHeaderLength));
        const uint32_t step = mark ? static_cast<uint32_t>(mark - p) : available - (kTagValueHeaderLength - 1);
        p += step;
        available -= step;
        skipped += step;
    }
    data_ = p;
    end_ = static_cast<uint16_t>(available);
    skipped_ = static_cast<uint16_t>(skipped);
    if (available < kTagValueHeaderLength) {
        consumed = static_cast<uint16_t>(skipped);
        return false;
    }

    const uint32_t total = kTagValueHeaderLength + Read16At(p + kTagValueLengthOffset);
    if (available < total) {
        needed = static_cast<uint16_t>(total);
        consumed = static_cast<uint16_t>(skipped);
        return false;
    }

    // From here on the packet is complete: it is consumed whether it decodes or not, so a
    // stream resumes at the next one.
    consumed = static_cast<uint16_t>(skipped + total);
    end_ = static_cast<uint16_t>(total);
    mode_ = Read16At(p + kTagValueModeOffset);

    switch (mode_) {
    case kTagValueModePlain:
        break;
    case kTagValueModeCompressed:
        if (!Inflate(total))
            return false;
        break;
    case kTagValueModeCiphered:
    case kTagValueModeCipheredAlt: {
        if (!PacketKeyInstalled())
            return false;
        std::unique_ptr<uint8_t[]> copy(new (std::nothrow) uint8_t[total]);
        if (!copy)
            return false;
        std::memcpy(copy.get(), data_, total);
        g_pPacketKey->Apply(copy.get() + kTagValueHeaderLength, total - kTagValueHeaderLength);
        decoded_ = std::move(copy);
        data_ = decoded_.get();
        decodedLength_ = static_cast<uint16_t>(total);
        break;
    }
    default:
        return false;
    }

    if (!NextTag() || tag_ != Tag::MessageCode)
        return false;
    if (position_ + 2u <= end_) {
        code_ = Read16(position_);
        position_ = static_cast<uint16_t>(position_ + 2);
    }
    return true;
}

bool CTagValueReader::Inflate(uint32_t total)
{
    // Anything that would inflate past 65,535 bytes is refused, so the output never needs
    // more than one byte beyond that to tell.
    constexpr uint32_t kLimit = kTagValueMaxReadSize + 1;
    uint32_t size = std::min(2 * total, kLimit);
    std::unique_ptr<uint8_t[]> out(new (std::nothrow) uint8_t[size]);
    z_stream* z = t_inflate.Acquire();
    if (!out || !z)
        return false;
    z->next_in = const_cast<uint8_t*>(data_ + kTagValueHeaderLength);
    z->avail_in = total - kTagValueHeaderLength;
    z->next_out = out.get();
    z->avail_out = size;
    for (;;) {
        const int rc = inflate(z, Z_NO_FLUSH);
        if (rc == Z_STREAM_END)
            break;
        if (rc != Z_OK && rc != Z_BUF_ERROR)
            return false;  // corrupt stream, dictionary wanted, no memory
        if (z->avail_out != 0)
            return false;  // the input ended before the stream did
        if (size >= kLimit)
            return false;
        const uint32_t bigger = std::min(size + total, kLimit);
        if (!GrowOutput(out, static_cast<uint32_t>(z->total_out), bigger, *z, 0))
            return false;
        size = bigger;
    }
    if (z->total_out > kTagValueMaxReadSize)
        return false;
    decoded_ = std::move(out);
    data_ = decoded_.get();
    decodedLength_ = static_cast<uint16_t>(z->total_out);
    end_ = decodedLength_;
    position_ = 0;
    return true;
}

bool CTagValueReader::ScanToNextTag()
{
    // Garbage between fields: move on byte by byte until a '#' has been passed.
    if (position_ >= end_)
        return false;
    const auto* mark = static_cast<const uint8_t*>(std::memchr(data_ + position_, kTagMark, end_ - position_));
    if (!mark) {
        position_ = end_;
        return false;
    }
    position_ = static_cast<uint16_t>(mark - data_ + 1);
    if (position_ + 2u > end_) {
        valueStart_ = position_;
        return false;
    }
    tag_ = Read16(position_);
    position_ = static_cast<uint16_t>(position_ + 2);
    valueStart_ = position_;
    return true;
}

bool CTagValueReader::SkipValue()
{
    int width = TagValueWidth(tag_);
    uint32_t at = position_;
    if (width == kTagValueLengthPrefixed) {
        if (at + 2 > end_)
            return true;
        width = Read16(at);
        at += 2;
    }
    if (at + static_cast<uint32_t>(width) > end_)
        return false;
    position_ = static_cast<uint16_t>(at + static_cast<uint32_t>(width));
    return true;
}

void CTagValueReader::SetPosition(uint16_t position)
{
    position_ = std::min(position, end_);
    valueStart_ = 0;  // nothing is left to pass over: the caller chose where to go on
}

bool CTagValueReader::GetString(char* buffer, uint16_t size) { return GetBytes(buffer, size); }

bool CTagValueReader::GetAlloc(std::unique_ptr<uint8_t[]>& buffer, uint16_t& length)
{
    uint16_t stored = 0;
    if (!ReadLength(stored))
        return false;
    if (position_ + static_cast<uint32_t>(stored) > end_)
        return false;
    std::unique_ptr<uint8_t[]> fresh(new (std::nothrow) uint8_t[stored ? stored : 1]);
    if (!fresh)
        return false;
    std::memcpy(fresh.get(), data_ + position_, stored);
    position_ = static_cast<uint16_t>(position_ + stored);
    buffer = std::move(fresh);
    length = stored;
    return true;
}

bool CTagValueReader::GetStdString(std::string& text)
{
    if (position_ + 2u > end_)
        return false;
    const uint16_t length = Read16(position_);
    if (position_ + 2u + length > end_)
        return false;
    const char* value = reinterpret_cast<const char*>(data_ + position_ + 2);
    text.assign(value, strnlen(value, length));
    position_ = static_cast<uint16_t>(position_ + 2 + length);
    return true;
}

}  // namespace VRK::Base
