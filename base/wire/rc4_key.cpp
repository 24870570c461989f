#include "base/wire/rc4_key.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>

#include "base/text_util.h"

namespace VRK::Base {

// Process-wide: the codec enciphers with the packet key wherever a message is built, the
// exports' builders among them, with no session at hand; both keys are installed once
// before any other thread starts and only read after.
CRC4Key PacketKey;
CRC4Key SettingsKey;
const CRC4Key* g_pPacketKey = nullptr;

namespace {

constexpr size_t kStateBytes = 256;
// Bytes a block of the x86-64 key stream loop enciphers: sixteen, gathered in two 64-bit words.
constexpr size_t kBlockBytes = 16;

// The state, with a spare byte after it: the key schedule reads the entry after the one it
// swaps before it knows whether that is the last, and the spare byte makes that read safe.
using State = uint8_t[kStateBytes + 1];

constexpr std::array<uint8_t, kStateBytes> kIdentity = [] {
    std::array<uint8_t, kStateBytes> identity{};
    for (size_t i = 0; i < kStateBytes; ++i)
        identity[i] = static_cast<uint8_t>(i);
    return identity;
}();

#if defined(__x86_64__) && defined(__GNUC__)
#define KORVU_RC4_X86_64 1
#endif

// Both loops below are written in x86-64 assembly where the build allows it, for one reason:
// each step reads the next entry S[x+1] before it stores S[y], and when y turns out to be
// x + 1 it takes the value it just stored instead. Read in that order, the only chain from one
// byte to the next is the one-byte add to y; the rare fix-up must be a branch, since a
// conditional move would put a compare and a move on that chain, and the compilers we build
// with turn the branch into a conditional move. Read after the store instead (as plain C++
// does), the processor often guesses that the read depends on the store and waits for it,
// which cost about half the speed at 64 KB. Eight-bit entries let each index be one byte
// register with no widening instruction per use.

void Schedule(State& s, const uint8_t* key, size_t keyLength)
{
    std::memcpy(s, kIdentity.data(), kStateBytes);
    s[kStateBytes] = 0;
    // The key repeated over 256 bytes: the schedule then reads it by the same index as the
    // state, with no wrap test per step.
    alignas(64) uint8_t k[kStateBytes];
    size_t filled = std::min(static_cast<size_t>(keyLength), kStateBytes);
    std::memcpy(k, key, filled);
    while (filled < kStateBytes) {
        const size_t n = std::min(filled, kStateBytes - filled);
        std::memcpy(k + filled, k, n);
        filled += n;
    }
#ifdef KORVU_RC4_X86_64
    // i runs over the state; a is S[i], read one step ahead; t = a + K[i] does not wait for j,
    // so the chain per step is the one-byte add into j.
    uint64_t i = 0, j = 0, a = s[0], next, b, t;
    asm("1:\n\t"
        "movzbl (%[k],%[i]), %k[t]\n\t"
        "addl %k[a], %k[t]\n\t"
        "addb %b[t], %b[j]\n\t"
        "movzbl (%[s],%[j]), %k[b]\n\t"
        "movzbl 1(%[s],%[i]), %k[next]\n\t"
        "movb %b[b], (%[s],%[i])\n\t"
        "movb %b[a], (%[s],%[j])\n\t"
        "incl %k[i]\n\t"
        "cmpl %k[i], %k[j]\n\t"
        "je 3f\n"
        "2:\n\t"
        "movl %k[next], %k[a]\n\t"
        "cmpl %[end], %k[i]\n\t"
        "jne 1b\n\t"
        "jmp 4f\n"
        // j landed on the entry read ahead: it now holds a.
        "3:\n\t"
        "movl %k[a], %k[next]\n\t"
        "jmp 2b\n"
        "4:\n"
        : [i] "+r"(i), [j] "+r"(j), [a] "+r"(a), [next] "=&r"(next), [b] "=&r"(b), [t] "=&r"(t), "+m"(s)
        : [s] "r"(s), [k] "r"(k), "m"(k), [end] "i"(kStateBytes)
        : "cc");
#else
    uint8_t j = 0;
    for (size_t i = 0; i < kStateBytes; ++i) {
        const uint8_t a = s[i];
        j = static_cast<uint8_t>(j + a + k[i]);
        s[i] = s[j];
        s[j] = a;
    }
#endif
}

}  // namespace

bool CRC4Key::SetKey(const void* bytes, uint16_t length)
{
    std::unique_ptr<uint8_t[]> copy;
    std::unique_ptr<uint8_t[]> schedule;
    if (length) {
        copy.reset(new (std::nothrow) uint8_t[length]);
        schedule.reset(new (std::nothrow) uint8_t[sizeof(State)]);
        if (!copy || !schedule)
            return false;
        std::memcpy(copy.get(), bytes, length);
        alignas(64) State s;
        Schedule(s, copy.get(), length);
        std::memcpy(schedule.get(), s, sizeof s);
    }
    Free();
    key_ = std::move(copy);
    schedule_ = std::move(schedule);
    keyLength_ = length;
    return true;
}

void CRC4Key::Free()
{
    // Neither the key's bytes nor its schedule outlive the record.
    if (key_)
        std::memset(key_.get(), 0, keyLength_);
    if (schedule_)
        std::memset(schedule_.get(), 0, sizeof(State));
    key_.reset();
    schedule_.reset();
    keyLength_ = 0;
}

namespace {

#ifdef KORVU_RC4_X86_64
// One step of the key stream: a (register A) is S[x]; x steps on to x + 1 and N is loaded
// with the new S[x] before S[y] is stored; the key byte goes into the low byte of K, which
// then turns right by eight so that after eight steps the first byte is lowest. Label 9I
// (out of line) gives N the value stored at S[y] when y is the new x.
#define KORVU_RC4_STEP(A, N, K, I)              \
    "addb %b[" A "], %b[y]\n\t"                 \
    "movzbl (%[s],%[y]), %k[b]\n\t"             \
    "movb %b[b], (%[s],%[x])\n\t"               \
    "incb %b[x]\n\t"                            \
    "movzbl (%[s],%[x]), %k[" N "]\n\t"         \
    "movb %b[" A "], (%[s],%[y])\n\t"           \
    "addb %b[" A "], %b[b]\n\t"                 \
    "movb (%[s],%[b]), %b[" K "]\n\t"           \
    "rorq $8, %[" K "]\n\t"                     \
    "cmpb %b[x], %b[y]\n\t"                     \
    "je 9" I "f\n"                              \
    "8" I ":\n\t"
#define KORVU_RC4_FIX(A, N, I) "9" I ":\n\tmovl %k[" A "], %k[" N "]\n\tjmp 8" I "b\n"

// Enciphers whole blocks from the start of the buffer and returns how many bytes it did,
// leaving x and y as the byte loop goes on from.
size_t ApplyBlocks(State& s, uint8_t* p, size_t length, uint8_t& x, uint8_t& y)
{
    // The registers hold bytes with zero above them, so that each is also an index.
    uint64_t next = static_cast<uint8_t>(x + 1), yy = y, a0 = s[next], a1 = 0, b = 0, low = 0, high = 0;
    size_t n = 0;
    for (; n + kBlockBytes <= length; n += kBlockBytes) {
        asm(KORVU_RC4_STEP("a0", "a1", "low", "0") KORVU_RC4_STEP("a1", "a0", "low", "1")
            KORVU_RC4_STEP("a0", "a1", "low", "2") KORVU_RC4_STEP("a1", "a0", "low", "3")
            KORVU_RC4_STEP("a0", "a1", "low", "4") KORVU_RC4_STEP("a1", "a0", "low", "5")
            KORVU_RC4_STEP("a0", "a1", "low", "6") KORVU_RC4_STEP("a1", "a0", "low", "7")
            KORVU_RC4_STEP("a0", "a1", "high", "10") KORVU_RC4_STEP("a1", "a0", "high", "11")
            KORVU_RC4_STEP("a0", "a1", "high", "12") KORVU_RC4_STEP("a1", "a0", "high", "13")
            KORVU_RC4_STEP("a0", "a1", "high", "14") KORVU_RC4_STEP("a1", "a0", "high", "15")
            KORVU_RC4_STEP("a0", "a1", "high", "16") KORVU_RC4_STEP("a1", "a0", "high", "17")
            "jmp 7f\n"
            KORVU_RC4_FIX("a0", "a1", "0") KORVU_RC4_FIX("a1", "a0", "1")
            KORVU_RC4_FIX("a0", "a1", "2") KORVU_RC4_FIX("a1", "a0", "3")
            KORVU_RC4_FIX("a0", "a1", "4") KORVU_RC4_FIX("a1", "a0", "5")
            KORVU_RC4_FIX("a0", "a1", "6") KORVU_RC4_FIX("a1", "a0", "7")
            KORVU_RC4_FIX("a0", "a1", "10") KORVU_RC4_FIX("a1", "a0", "11")
            KORVU_RC4_FIX("a0", "a1", "12") KORVU_RC4_FIX("a1", "a0", "13")
            KORVU_RC4_FIX("a0", "a1", "14") KORVU_RC4_FIX("a1", "a0", "15")
            KORVU_RC4_FIX("a0", "a1", "16") KORVU_RC4_FIX("a1", "a0", "17")
            "7:\n"
            : [x] "+r"(next), [y] "+r"(yy), [a0] "+r"(a0), [a1] "+r"(a1), [b] "+r"(b), [low] "+r"(low),
              [high] "+r"(high), "+m"(s)
            : [s] "r"(s)
            : "cc");
        uint64_t word;
        std::memcpy(&word, p + n, sizeof word);
        word ^= low;
        std::memcpy(p + n, &word, sizeof word);
        std::memcpy(&word, p + n + sizeof word, sizeof word);
        word ^= high;
        std::memcpy(p + n + sizeof word, &word, sizeof word);
    }
    x = static_cast<uint8_t>(next - 1);
    y = static_cast<uint8_t>(yy);
    return n;
}
#undef KORVU_RC4_STEP
#undef KORVU_RC4_FIX
#endif

}  // namespace

bool CRC4Key::Apply(void* buffer, size_t length) const
{
    if (length == 0 || !HasKey())
        return false;
    alignas(64) State s;
    std::memcpy(s, schedule_.get(), sizeof s);

    auto* p = static_cast<uint8_t*>(buffer);
    uint8_t x = 0;
    uint8_t y = 0;
    size_t n = 0;
#ifdef KORVU_RC4_X86_64
    n = ApplyBlocks(s, p, length, x, y);
#endif
    // What is left after the blocks, and every byte where there is no assembly loop.
    for (; n < length; ++n) {
        x = static_cast<uint8_t>(x + 1);
        const uint8_t a = s[x];
        y = static_cast<uint8_t>(y + a);
        const uint8_t b = s[y];
        s[y] = a;
        s[x] = b;
        p[n] ^= s[static_cast<uint8_t>(a + b)];
    }
    return true;
}

std::string BuildPacketKey()
{
    // Masked so that the text never lies whole in the program file.
    static constexpr uint8_t kMasked[kPacketKeyLength] = {
        0x15, 0x2c, 0xf5, 0xcb, 0xed, 0x89, 0x96, 0x56, 0x62, 0x3c, 0x0e, 0xb6, 0xf7, 0x8d, 0xb6, 0x82,
        0x67, 0x50, 0x2b, 0x3e, 0xea, 0xed, 0x88, 0xaf, 0xce, 0x46, 0x78, 0x61, 0x25, 0xa0, 0xeb, 0xa2};
    std::string text;
    text.reserve(kPacketKeyLength);
    for (size_t i = 0; i < kPacketKeyLength; ++i)
        text.push_back(static_cast<char>(kMasked[i] ^ ((i * 29 + 71) & 0xFF)));
    return text;
}

std::string DefaultSettingsKey() { return "xsilimhgrenvbvmakwqmldvnw"; }

namespace {
bool SetKeyText(CRC4Key& key, std::string_view text, const std::string& fallback)
{
    const std::string_view chosen = text.empty() ? std::string_view(fallback) : text;
    if (chosen.size() > 0xFFFF)
        return false;
    return key.SetKey(chosen.data(), static_cast<uint16_t>(chosen.size()));
}

}  // namespace

bool InstallKeys(std::string_view packetKeyText, std::string_view settingsKeyText)
{
    if (!SetKeyText(PacketKey, packetKeyText, BuildPacketKey()))
        return false;
    g_pPacketKey = &PacketKey;
    return SetKeyText(SettingsKey, settingsKeyText, DefaultSettingsKey());
}

std::string EncipherRememberedPassword(std::string_view password)
{
    std::string bytes(password);
    SettingsKey.Apply(bytes.data(), bytes.size());
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(bytes.size() * 2);
    for (unsigned char c : bytes) {
        hex.push_back(kDigits[c >> 4]);
        hex.push_back(kDigits[c & 0xF]);
    }
    return hex;
}

std::string DecipherRememberedPassword(std::string_view hexText)
{
    if (hexText.size() % 2 != 0)
        return {};
    std::string bytes;
    bytes.reserve(hexText.size() / 2);
    for (size_t i = 0; i < hexText.size(); i += 2) {
        // Like a two-digit hexadecimal scan: a pair that does not start with a digit is 0,
        // a pair whose second character is no digit is its first digit alone.
        const int high = VRK::Util::HexDigit(hexText[i]);
        const int low = VRK::Util::HexDigit(hexText[i + 1]);
        int value = 0;
        if (high >= 0)
            value = low >= 0 ? high * 16 + low : high;
        bytes.push_back(static_cast<char>(value));
    }
    SettingsKey.Apply(bytes.data(), bytes.size());
    return bytes.substr(0, bytes.find('\0'));
}

}  // namespace VRK::Base
