#include "app/access_property_change.h"

#include <cstring>
#include <string_view>

#include "base/tag_value.h"
#include "base/vrk_log.h"
#include "net/message_codes.h"

namespace VRK::KORV {
namespace {

constexpr const char* kHiddenValue = "******";

std::string_view Text(const char* field, std::size_t most)
{
    return std::string_view(field, ::strnlen(field, most));
}

}  // namespace

void BuildAccessPropertyMessage(const Net::AccessPropertyRecord& record, const std::string& value,
                                Base::CTagValueMessage& message)
{
    message.Add(Base::kTagMessageCode, Net::MSG_ACCESS_PROPERTY);
    message.Add(std::uint16_t{5005}, record.Deleted);
    message.Add(std::uint16_t{5029}, record.Field5029);
    message.Add(std::uint16_t{5004}, record.Field5004);
    message.AddString(55010, Text(record.Exchange, 48));
    message.AddString(55131, Text(record.Field55131, 20));
    message.AddString(55012, Text(record.Field55012, 20));
    message.Add(std::uint16_t{110}, std::uint8_t{1});
    message.AddEnd();
    message.Add(std::uint16_t{20069}, record.PropertyId);
    message.AddString(55202, Text(record.Field55202, 64));
    message.AddString(55206, Text(record.Field55206, 512));
    message.AddString(55145, Text(record.Field55145, 2048));
    message.Add(std::uint16_t{20067}, record.Field20067);
    message.AddString(55204, Text(record.Field55204, 512));
    message.AddString(55152, std::string_view(value).substr(0, kAccessValueChars));
    message.Add(std::uint16_t{20004}, record.Unfilled);
}

bool SendAccessPropertyChange(const std::map<std::uint32_t, Net::AccessPropertyRecord>& records,
                              const AccessPropertyEdit& edit, const std::string& loginId,
                              const AccessPropertySeams& seams)
{
    const auto found = records.find(edit.id);
    if (found == records.end() || !seams.send)
        return false;
    if (loginId != kAccessPropertyAdmin) {
        Util::CVRKLog::Log(("access property " + std::to_string(edit.id) + " not sent: only " +
                            kAccessPropertyAdmin + " may change it")
                               .c_str(),
                           0, "VRK::KORV::SendAccessPropertyChange", __LINE__);
        return false;
    }
    Net::AccessPropertyRecord record = found->second;
    const std::string value = record.Field20067 == kAccessValueFlag ? (edit.flag ? "true" : "false") : edit.text;
    Base::CTagValueMessage message(Base::kTagValueModePlain);
    BuildAccessPropertyMessage(record, value, message);
    message.Finish();
    if (seams.logCopy) {
        if (record.Field20067 == kAccessValuePassword) {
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
