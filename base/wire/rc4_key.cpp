#include "base/wire/rc4_key.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "base/text_util.h"

namespace VRK::Base {

CRC4Key PacketKey;
CRC4Key SettingsKey;
const CRC4Key* g_pPacketKey = nullptr;

bool CRC4Key::SetKey(const void* bytes, uint16_t length)
{
    std::unique_ptr<uint8_t[]> copy;
    if (length) {
        copy.reset(new (std::nothrow) uint8_t[length]);
        if (!copy)
            return false;
        std::memcpy(copy.get(), bytes, length);
    }
    Free();
    key_ = std::move(copy);
    keyLength_ = length;
    return true;
}

void CRC4Key::Free()
{
    if (key_)
        std::memset(key_.get(), 0, keyLength_);  // key bytes do not outlive the record
    key_.reset();
    keyLength_ = 0;
}

bool CRC4Key::Apply(void* buffer, size_t length) const
{
    if (length == 0 || !HasKey())
        return false;

    // 32-bit state words: a byte load and a word load cost the same, and word stores never
    // merge into a wider load.
    alignas(64) uint32_t s[256];
    for (uint32_t i = 0; i < 256; ++i)
        s[i] = i;
    // The key repeated over 256 bytes: the schedule then reads it by the same index as
    // the state, with no wrap test per step.
    alignas(64) uint8_t k[256];
    size_t filled = std::min<size_t>(keyLength_, sizeof k);
    std::memcpy(k, key_.get(), filled);
    while (filled < sizeof k) {
        const size_t n = std::min(filled, sizeof k - filled);
        std::memcpy(k + filled, k, n);
        filled += n;
    }
    uint32_t j = 0;
    for (uint32_t i = 0; i < 256; ++i) {
        const uint32_t a = s[i];
        j = (j + a + k[i]) & 0xFF;
        s[i] = s[j];
        s[j] = a;
    }

    // y is a byte so that its update is one add: it is the only chain that runs from one
    // output byte to the next.
    auto* p = static_cast<uint8_t*>(buffer);
    uint32_t x = 0;
    uint8_t y = 0;
    size_t n = 0;
    const auto step = [&](uint32_t& sx) -> uint8_t {
        const uint32_t a = sx;
        y = static_cast<uint8_t>(y + a);
        const uint32_t b = s[y];
        s[y] = a;
        sx = b;
        return static_cast<uint8_t>(s[(a + b) & 0xFF]);
    };
    // Single bytes until x + 1 starts a block of eight, so a block never wraps the state.
    while (n < length && ((x + 1) & 7) != 0) {
        x = (x + 1) & 0xFF;
        p[n++] ^= step(s[x]);
    }
    // Eight bytes of key stream gathered in two registers, then two 4-byte exclusive ors:
    // 32-bit shifts and ors are shorter than 64-bit ones.
    for (; n + 8 <= length; n += 8) {
        uint32_t* sx = s + ((x + 1) & 0xFF);
        uint32_t low = step(sx[0]);
        low |= static_cast<uint32_t>(step(sx[1])) << 8;
        low |= static_cast<uint32_t>(step(sx[2])) << 16;
        low |= static_cast<uint32_t>(step(sx[3])) << 24;
        uint32_t high = step(sx[4]);
        high |= static_cast<uint32_t>(step(sx[5])) << 8;
        high |= static_cast<uint32_t>(step(sx[6])) << 16;
        high |= static_cast<uint32_t>(step(sx[7])) << 24;
        x = (x + 8) & 0xFF;
        uint32_t word;
        std::memcpy(&word, p + n, 4);
        word ^= low;
        std::memcpy(p + n, &word, 4);
        std::memcpy(&word, p + n + 4, 4);
        word ^= high;
        std::memcpy(p + n + 4, &word, 4);
    }
    while (n < length) {
        x = (x + 1) & 0xFF;
        p[n++] ^= step(s[x]);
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
