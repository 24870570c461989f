/*
 * Finds passwords and other secrets in tag-value messages and builds a copy in which a mask stands
 * in their place. MaskSecretFields walks the message, asks IsSecretValue about each candidate
 * field and copies everything between the masked values unchanged. Secret tags are masked whole,
 * while a settings text goes through MaskSettingsText, which replaces only the values of password
 * entries. Detection and masking share PasswordValueAt, so both agree on what counts as a secret.
 */
#include "net/access/secret_fields.h"

#include <algorithm>
#include <cstring>

#include "base/tags.h"
#include "base/wire/tag_value.h"

namespace VRK::Net {

using VRK::Base::CTagValueReader;

namespace {

// The casts matter where char is signed: the text holds these bytes as negative values, and the
// plain number 0xFE would not compare equal to them.
constexpr char kEntrySeparator = static_cast<char>(0xFE);
constexpr char kKeyValueSeparator = static_cast<char>(0xFF);

// A text value up to its first zero byte.
std::string_view TextOf(const std::uint8_t* value, std::size_t length)
{
    // The view points into the caller's bytes and is valid only as long as they are. Without a
    // zero byte it covers the full length.
    const auto* text = reinterpret_cast<const char*>(value);
    const void* zero = std::memchr(text, 0, length);
    return std::string_view(text, zero ? static_cast<std::size_t>(static_cast<const char*>(zero) - text) : length);
}

bool HasZero(const std::uint8_t* value, std::size_t length) { return std::memchr(value, 0, length) != nullptr; }

// Calls visit(entry) for each entry of a settings text, in order.
template <class Visit>
void ForEachEntry(std::string_view settings, Visit&& visit)
{
    // Empty entries are visited too: an empty text gives one, and a trailing separator gives a
    // last empty one. MaskSettingsText needs this to put back the same number of separators.
    std::size_t start = 0;
    while (true) {
        const std::size_t at = settings.find(kEntrySeparator, start);
        visit(settings.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
        if (at == std::string_view::npos)
            return;
        start = at + 1;
    }
}

// The position of the key-value separator of a password entry with a value, or npos.
std::size_t PasswordValueAt(std::string_view entry)
{
    // Only the first separator splits the entry, so any later one belongs to the value and is
    // masked with it.
    const std::size_t separator = entry.find(kKeyValueSeparator);
    if (separator == std::string_view::npos || separator + 1 == entry.size())
        return std::string_view::npos;
    return IsPasswordSettingsKey(entry.substr(0, separator)) ? separator : std::string_view::npos;
}

bool SettingsHoldSecret(std::string_view settings)
{
    bool found = false;
    ForEachEntry(settings,
                 [&](std::string_view entry) { found = found || PasswordValueAt(entry) != std::string_view::npos; });
    return found;
}

void Append16(std::vector<std::uint8_t>& bytes, std::size_t value)
{
    // Low byte first: 300 (0x012C) is stored as 2C 01.
    bytes.push_back(static_cast<std::uint8_t>(value));
    bytes.push_back(static_cast<std::uint8_t>(value >> 8));
}

}  // namespace

bool IsSecretTag(std::uint16_t tag)
{
    return tag == Tag::Password || tag == Tag::NewPassword || tag == Tag::OneTimeCode || tag == Tag::SecurityAnswer;
}

// The word may stand anywhere in the key. Only the letters a to z are raised, so the result does
// not depend on the locale.
bool IsPasswordSettingsKey(std::string_view key)
{
    std::string upper(key);
    for (char& c : upper)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return upper.find(kKeyPropertyPassword) != std::string::npos;
}

// An empty secret, or one that starts with a zero byte, is not reported, and MaskSecretFields
// leaves such a field as it is.
bool IsSecretValue(std::uint16_t tag, const std::uint8_t* value, std::size_t length)
{
    if (IsSecretTag(tag))
        return !TextOf(value, length).empty();
    if (tag == Tag::LoginSettings)
        return SettingsHoldSecret(TextOf(value, length));
    return false;
}

std::string MaskSettingsText(std::string_view settings)
{
    std::string masked;
    masked.reserve(settings.size());
    bool first = true;
    ForEachEntry(settings, [&](std::string_view entry) {
        if (!first)
            masked += kEntrySeparator;
        first = false;
        const std::size_t separator = PasswordValueAt(entry);
        if (separator == std::string_view::npos) {
            masked += entry;
            return;
        }
        masked += entry.substr(0, separator + 1);
        masked += kSecretMask;
    });
    return masked;
}

// On false, masked must not be used: it is either untouched or filled without its header being
// corrected. The data must not lie inside masked, which is overwritten while data is still being
// read.
bool MaskSecretFields(const std::uint8_t* data, std::size_t size, std::vector<std::uint8_t>& masked)
{
    using namespace VRK::Base;
    CTagValueReader reader(data, size);
    if (!reader.Frame())
        return false;
    // The decoded body starts at 0 for an inflated packet, behind the header otherwise.
    const std::size_t bodyStart = reader.GetMode() == kTagValueModeCompressed ? 0 : kTagValueHeaderLength;
    const std::uint8_t* plain = reader.GetData();
    const std::size_t end = reader.GetEnd();

    masked.assign(data, data + kTagValueHeaderLength);
    masked.reserve(kTagValueHeaderLength + end - bodyStart + kSecretMask.size());
    std::size_t copied = bodyStart;  // the body bytes before this one are in masked
    while (reader.NextTag()) {
        const std::uint16_t tag = reader.GetTag();
        if (tag != Tag::LoginSettings && !IsSecretTag(tag))
            continue;
        const std::size_t at = reader.GetPosition();
        if (at + 2 > end)
            break;
        const std::size_t claimed = static_cast<std::size_t>(plain[at] | (plain[at + 1] << 8));
        // A claimed length beyond the message is cut to its end. With at 20, end 30 and 50
        // claimed, the value is the 8 bytes from 22 to 29.
        const std::size_t valueEnd = std::min(at + 2 + claimed, end);
        const std::uint8_t* value = plain + at + 2;
        const std::size_t length = valueEnd - (at + 2);
        if (!IsSecretValue(tag, value, length))
            continue;
        // The value (and a length that claims more than the message holds) is replaced
        // whole: nothing of the secret is copied.
        std::string replacement =
            tag == Tag::LoginSettings ? MaskSettingsText(TextOf(value, length)) : std::string(kSecretMask);
        // A value that held a zero byte keeps a closing one; whatever followed the first zero is
        // dropped.
        if (HasZero(value, length))
            replacement.push_back('\0');
        // Copies up to the length field, tag included; the length is then written anew because the
        // mask may be longer or shorter than the value.
        masked.insert(masked.end(), plain + copied, plain + at);
        Append16(masked, replacement.size());
        masked.insert(masked.end(), replacement.begin(), replacement.end());
        copied = valueEnd;
        if (valueEnd == end)
            break;
    }
    masked.insert(masked.end(), plain + copied, plain + end);

    const std::size_t bodyLength = masked.size() - kTagValueHeaderLength;
    if (bodyLength > kTagValueMaxBodyLength)
        return false;
    // The copy holds the plain body even when the packet came compressed, so the mode is cleared
    // along with setting the new length.
    masked[kTagValueModeOffset] = 0;
    masked[kTagValueModeOffset + 1] = 0;
    masked[kTagValueLengthOffset] = static_cast<std::uint8_t>(bodyLength);
    masked[kTagValueLengthOffset + 1] = static_cast<std::uint8_t>(bodyLength >> 8);
    return true;
}

}  // namespace VRK::Net
