#pragma once
// The values that never reach a log or a plug-in: the secrets the terminal sends at log-in
// (password, new password, one-time code, second-factor answers), the server's user-master
// password (the same password tag) and the "PROPERTY PASSWORD" entry of a settings text
// (tag 55145) that the login reply carries. Copies that leave the session carry a mask of
// one fixed width instead, so not even a secret's length shows.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/tags.h"

namespace VRK::Net {

// Tags whose whole value is secret.
// A settings text: entries split by 0xFE, each a key and a value split by 0xFF.
// The settings entry whose value is a password (keys are matched without regard to case,
// as the login-settings parser matches them).
inline constexpr std::string_view kKeyPropertyPassword = "PROPERTY PASSWORD";

// Every tag that may carry a secret.
inline constexpr std::array<std::uint16_t, 5> kSecretFieldTags = {Tag::Password, Tag::NewPassword, Tag::OneTimeCode,
                                                                  Tag::SecurityAnswer, Tag::LoginSettings};

// What a masked secret reads, whatever its length.
inline constexpr std::string_view kSecretMask = "********";

// True for the four tags whose whole value is secret.
bool IsSecretTag(std::uint16_t tag);
// True when the settings key names a password.
bool IsPasswordSettingsKey(std::string_view key);
// True when a value of the tag (its bytes, without the length) holds a secret: a secret
// tag's non-empty text, or a settings text with a non-empty password entry.
bool IsSecretValue(std::uint16_t tag, const std::uint8_t* value, std::size_t length);
// The settings text with the value of every password entry replaced by the mask.
std::string MaskSettingsText(std::string_view settings);

// A plain (mode 0) copy of a finished message in which every secret value is replaced by
// the mask (a zero byte behind it when the secret had one); false when the bytes do not
// frame or the masked copy would not fit one message.
bool MaskSecretFields(const std::uint8_t* data, std::size_t size, std::vector<std::uint8_t>& masked);

}  // namespace VRK::Net
