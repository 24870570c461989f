#pragma once
// RC4 key records: the packet key that enciphers tag-value bodies of modes 2 and 100,
// and the settings key that enciphers the remembered password in "config.ini".

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace VRK::Base {

// One RC4 key. Thread: written once at start-up before other threads exist, read-only after;
// Apply keeps its cipher state on the stack, so any number of threads may use it.
class CRC4Key {
public:
    CRC4Key() = default;
    ~CRC4Key() { Free(); }
    CRC4Key(const CRC4Key&) = delete;
    CRC4Key& operator=(const CRC4Key&) = delete;

    // Replaces the stored key by a copy of the bytes; false when memory ran out.
    bool SetKey(const void* bytes, uint16_t length);
    // RC4 over the buffer in place, from the key's initial state every call, so the same call
    // enciphers and deciphers. False, buffer untouched, for an empty buffer or no key.
    bool Apply(void* buffer, size_t length) const;
    void Free();
    bool HasKey() const { return key_ && keyLength_ != 0; }

private:
    std::unique_ptr<uint8_t[]> key_;
    // The key schedule's result, made once in SetKey: most messages are a few hundred
    // bytes, where scheduling the key again would cost as much as enciphering them.
    std::unique_ptr<uint8_t[]> schedule_;
    uint16_t keyLength_ = 0;
};

// The two process-wide key records, installed by InstallKeys.
extern CRC4Key PacketKey;
extern CRC4Key SettingsKey;
// What the codec enciphers with: null until the packet key is installed (the plug-in's
// own copy of the codec never installs one and leaves mode-2 bodies plain).
extern const CRC4Key* g_pPacketKey;

inline constexpr size_t kPacketKeyLength = 32;
inline constexpr size_t kSettingsKeyLength = 25;

// The built-in packet-key text (32 characters), composed at run time so the text never
// lies whole in the program file. It is the default of the packet-key setting.
std::string BuildPacketKey();
// The built-in settings-key text (25 lower-case letters), default of its setting.
std::string DefaultSettingsKey();

// Installs both key records from the texts read from the settings and points the codec at
// the packet key. An empty text stands for the built-in one. Run once at start-up, before
// any other thread exists. Never log the texts.
bool InstallKeys(std::string_view packetKeyText, std::string_view settingsKeyText);

// The remembered password as stored in "config.ini": its bytes enciphered with the
// settings key, as lower-case hexadecimal, two digits a byte.
std::string EncipherRememberedPassword(std::string_view password);
// The reverse: an odd-length text gives the empty password; the password ends at its
// first zero byte.
std::string DecipherRememberedPassword(std::string_view hexText);

}  // namespace VRK::Base
