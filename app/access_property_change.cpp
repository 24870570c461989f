#include "app/access_property_change.h"

#include <cstring>
#include <string_view>

#include "base/log/vrk_log.h"
#include "base/tags.h"
#include "base/wire/tag_value.h"
#include "net/wire/message_codes.h"

namespace VRK::KORV {
namespace {

constexpr const char* kHiddenValue = "******";

std::string_view Text(const char* field, std::size_t most) { return std::string_view(field, ::strnlen(field, most)); }

}  // namespace

void BuildAccessPropertyMessage(const Net::AccessPropertyRecord& record, const std::string& value,
                                Base::CTagValueMessage& message)
{
    message.Add(Tag::MessageCode, Net::MSG_ACCESS_PROPERTY);
    message.Add(Tag::Deleted, record.Deleted);
    message.Add(Tag::Field5029, record.Field5029);
    message.Add(Tag::Field5004, record.Field5004);
    message.AddString(Tag::Exchange, Text(record.Exchange, 48));
    message.AddString(Tag::MemberID, Text(record.MemberID, 20));
    message.AddString(Tag::CTCLID, Text(record.CTCLID, 20));
    message.Add(Tag::SubscribeKind, std::uint8_t{1});
    message.AddEnd();
    message.Add(Tag::PropertyID, record.PropertyId);
    message.AddString(Tag::Field55202, Text(record.Field55202, 64));
    message.AddString(Tag::Field55206, Text(record.Field55206, 512));
    message.AddString(Tag::LoginSettings, Text(record.LoginSettings, 2048));
    message.Add(Tag::PropertyValueType, record.ValueType);
    message.AddString(Tag::Field55204, Text(record.Field55204, 512));
    message.AddString(Tag::ValueText, std::string_view(value).substr(0, kAccessValueChars));
    message.Add(Tag::RecordNumber, record.Unfilled);
}

bool SendAccessPropertyChange(const std::map<std::uint32_t, Net::AccessPropertyRecord>& records,
                              const AccessPropertyEdit& edit, const std::string& loginId,
                              const AccessPropertySeams& seams)
{
    const auto found = records.find(edit.id);
    if (found == records.end() || !seams.send)
        return false;
    if (loginId != kAccessPropertyAdmin) {
        Util::CVRKLog::Log(("access property " + std::to_string(edit.id) + " not sent: only " + kAccessPropertyAdmin +
                            " may change it")
                               .c_str(),
                           0, "VRK::KORV::SendAccessPropertyChange", __LINE__);
        return false;
    }
    Net::AccessPropertyRecord record = found->second;
    const std::string value = record.ValueType == kAccessValueFlag ? (edit.flag ? "true" : "false") : edit.text;
    Base::CTagValueMessage message(Base::kTagValueModePlain);
    BuildAccessPropertyMessage(record, value, message);
    message.Finish();
    if (seams.logCopy) {
        if (record.ValueType == kAccessValuePassword) {
            Base::CTagValueMessage hidden(Base::kTagValueModePlain);
            BuildAccessPropertyMessage(record, kHiddenValue, hidden);
            hidden.Finish();
            seams.logCopy(hidden);
        } else {
            seams.logCopy(message);
        }
    }
    seams.send(message);
    return true;
}

}  // namespace VRK::KORV
