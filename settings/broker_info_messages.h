#pragma once
// The messages the broker information dialog and the notification preferences send to the
// access server: the request (398), the broker record (399), one segment row (407), one
// link row (408), the end of the exchange (400) and one notification preference (25021).
// Free texts travel with their closing zero; fields the server keeps in fixed arrays travel
// cut to their width, without it.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/session_codes/exchange_tables.h"
#include "base/wire/tag_value.h"

namespace VRK::Settings {

// Widths of the fixed fields, in bytes.
inline constexpr std::size_t kAddressLineLimit = 256;
inline constexpr std::size_t kEmailLimit = 64;
inline constexpr std::size_t kTelephoneLimit = 16;
inline constexpr std::size_t kSegmentLimit = 48;
inline constexpr std::size_t kUserIdLimit = 20;

// One segment record of the broker dialog's segment grid.
struct SegmentRow {
    std::string Segment;         // at most 48 bytes
    std::string MemberCode;      // 55131
    std::string RegistrationNo;  // 55379
    std::uint8_t Deleted = 0;    // 5005
    bool operator==(const SegmentRow&) const = default;
};

// One link record of the broker dialog's link grid.
struct LinkRow {
    std::string Name;          // 55192
    std::string Site;          // 55351
    std::uint8_t Deleted = 0;  // 5005
    bool operator==(const LinkRow&) const = default;
};

// The text's first `limit` bytes, or fewer where the cut would split a UTF-8 character.
std::string CutUtf8(std::string_view text, std::size_t limit);
// A fixed field's text (up to its zero), cut as above.
template <std::size_t N>
std::string FieldText(const char (&field)[N])
{
    std::size_t length = 0;
    while (length < N && field[length] != '\0')
        ++length;
    return CutUtf8(std::string_view(field, length), N - 1);
}

// Each writes the whole message into `message` (its body reset first).
void EncodeBrokerInfoRequest(VRK::Base::CTagValueMessage& message);                                 // 398
void EncodeBrokerInfo(VRK::Base::CTagValueMessage& message, const VRK::Net::BrokerInfoRecord& record);  // 399
void EncodeBrokerSegment(VRK::Base::CTagValueMessage& message, const SegmentRow& row);                  // 407
void EncodeBrokerLink(VRK::Base::CTagValueMessage& message, const LinkRow& row);                        // 408
void EncodeBrokerInfoEnd(VRK::Base::CTagValueMessage& message);                                       // 400
void EncodeNotificationPreference(VRK::Base::CTagValueMessage& message,
                                  const VRK::Net::NotificationPreference& entry);  // 25021

// The broker record as the dialog's fields give it: the fixed fields cut to their widths.
VRK::Net::BrokerInfoRecord MakeBrokerInfoRecord(const std::string& displayName, const std::string& firmName,
                                                const std::string& addressLine1, const std::string& addressLine2,
                                                const std::string& email, const std::string& telephone,
                                                const std::string& cdslDpId, const std::string& nsdlDpId,
                                                const std::string& websiteLink, const std::string& bankDetailsLink);

}  // namespace VRK::Settings
