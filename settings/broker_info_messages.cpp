/*
 * Turns the broker dialog's records and a notification preference into tagged messages, one
 * function per message kind. Each encoder starts through Begin, which clears the message and
 * writes its code, and then adds its fields in a fixed order. Texts with a byte limit pass through
 * CutUtf8 on the way out, and MakeBrokerInfoRecord uses the same cut when it fills a record's
 * arrays. No state is kept between calls, so the caller decides the order of the messages.
 */
#include "settings/broker_info_messages.h"

#include <algorithm>
#include <cstring>

#include "base/tags.h"
#include "net/wire/message_codes.h"

namespace VRK::Settings {

using VRK::Base::CTagValueMessage;

std::string CutUtf8(std::string_view text, std::size_t limit)
{
    // This return also guards the loop below: past it the text is longer than the limit, so
    // text[limit] is a readable byte.
    if (text.size() <= limit)
        return std::string(text);
    // The byte at the limit is the first one dropped; if it continues a character, that
    // character's start must go too. With "abc" plus a two-byte character and limit 4, text[4] is
    // a continuation byte, so end falls to 3 and "abc" is returned.
    std::size_t end = limit;
    // Back up over continuation bytes to the first byte of the character the cut splits.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return std::string(text.substr(0, end));
}

namespace {

void Begin(CTagValueMessage& message, std::uint16_t code)
{
    // Clearing first lets a caller reuse one message object without fields of the previous message
    // staying in it.
    message.ResetBody();
    message.Add(Tag::MessageCode, code);
}

// A fixed field: its bytes cut to the width, no closing zero.
void AddLimited(CTagValueMessage& message, std::uint16_t tag, std::string_view text, std::size_t limit)
{
    message.AddString(tag, CutUtf8(text, limit));
}

template <std::size_t N>
std::string_view View(const char (&field)[N])
{
    // The length search stops at N, so an array filled to its last byte without a zero is not read
    // past its end.
    return std::string_view(field, strnlen(field, N));
}

template <std::size_t N>
void Store(char (&field)[N], const std::string& text)
{
    std::memset(field, 0, N);
    // One byte is held back for the closing zero, which the memset has already written. A 16-byte
    // array takes at most 15 bytes of text, fewer if a character would be split.
    const std::string cut = CutUtf8(text, N - 1);
    std::memcpy(field, cut.data(), cut.size());
}

}  // namespace

void EncodeBrokerInfoRequest(CTagValueMessage& message) { Begin(message, VRK::Net::MSG_BROKER_INFO_REQUEST); }

void EncodeBrokerInfo(CTagValueMessage& message, const VRK::Net::BrokerInfoRecord& record)
{
    Begin(message, VRK::Net::MSG_BROKER_INFO);
    message.AddStdString(Tag::BrokerName, record.BrokerName);
    message.AddStdString(Tag::FirmName, record.FirmName);
    AddLimited(message, Tag::AddressLine1, View(record.AddressLine1), kAddressLineLimit);
    AddLimited(message, Tag::AddressLine2, View(record.AddressLine2), kAddressLineLimit);
    // The e-mail travels under the PreLoginText tag; the tag's name does not show which field it
    // carries.
    AddLimited(message, Tag::PreLoginText, View(record.Email), kEmailLimit);
    AddLimited(message, Tag::Telephone, View(record.Telephone), kTelephoneLimit);
    message.AddStdString(Tag::CdslDpID, record.CdslDpID);
    message.AddStdString(Tag::NsdlDpID, record.NsdlDpID);
    message.AddStdString(Tag::WebsiteLink, record.WebsiteLink);
    message.AddStdString(Tag::BankDetailsLink, record.BankDetailsLink);
}

void EncodeBrokerSegment(CTagValueMessage& message, const SegmentRow& row)
{
    Begin(message, VRK::Net::MSG_BROKER_SEGMENTS);
    message.Add(Tag::Deleted, row.Deleted);
    AddLimited(message, Tag::Exchange, row.Segment, kSegmentLimit);
    message.AddStdString(Tag::MemberID, row.MemberCode);
    message.AddStdString(Tag::Field55379, row.RegistrationNo);
}

void EncodeBrokerLink(CTagValueMessage& message, const LinkRow& row)
{
    Begin(message, VRK::Net::MSG_BROKER_LINKS);
    message.Add(Tag::Deleted, row.Deleted);
    message.AddStdString(Tag::ShortcutName, row.Name);
    message.AddStdString(Tag::Field55351, row.Site);
}

void EncodeBrokerInfoEnd(CTagValueMessage& message) { Begin(message, VRK::Net::MSG_BROKER_INFO_RESPONSE); }

void EncodeNotificationPreference(CTagValueMessage& message, const VRK::Net::NotificationPreference& entry)
{
    Begin(message, VRK::Net::MSG_NOTIFICATION_PREFERENCE);
    message.Add(Tag::RecordNumber, entry.Number);
    AddLimited(message, Tag::Exchange, View(entry.Name), kSegmentLimit);
    AddLimited(message, Tag::UserID, View(entry.UserId), kUserIdLimit);
    message.Add(Tag::CancelledMask, entry.CancelledMask);
    message.Add(Tag::RejectedMask, entry.RejectedMask);
    message.Add(Tag::CompletedMask, entry.CompletedMask);
    message.Add(Tag::TradedMask, entry.TradedMask);
}

VRK::Net::BrokerInfoRecord MakeBrokerInfoRecord(const std::string& displayName, const std::string& firmName,
                                                const std::string& addressLine1, const std::string& addressLine2,
                                                const std::string& email, const std::string& telephone,
                                                const std::string& cdslDpId, const std::string& nsdlDpId,
                                                const std::string& websiteLink, const std::string& bankDetailsLink)
{
    VRK::Net::BrokerInfoRecord record;
    record.BrokerName = displayName;
    record.FirmName = firmName;
    // The array fields go through Store, which overwrites the whole array, while the string fields
    // are assigned at full length.
    Store(record.AddressLine1, addressLine1);
    Store(record.AddressLine2, addressLine2);
    Store(record.Email, email);
    Store(record.Telephone, telephone);
    record.CdslDpID = cdslDpId;
    record.NsdlDpID = nsdlDpId;
    record.WebsiteLink = websiteLink;
    record.BankDetailsLink = bankDetailsLink;
    return record;
}

}  // namespace VRK::Settings
