// The dispatch's test for secret fields: a message holds a secret only where a field of a
// secret tag starts, never where a value merely carries the same bytes.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/tag_value.h"
#include "net/access_client.h"
#include "net/access_dispatch.h"

namespace VRK::Net::Test {
namespace {

using VRK::Base::CTagValueMessage;
using VRK::Base::CTagValueReader;

// The bytes a field of the tag starts with.
std::string FieldStart(std::uint16_t tag)
{
    return std::string{static_cast<char>(VRK::Base::kTagMark), static_cast<char>(tag & 0xFF),
                       static_cast<char>(tag >> 8)};
}

TEST(SecretFields, OnlyFieldsOfSecretTagsCount)
{
    const struct {
        const char* name;
        std::vector<std::pair<std::uint16_t, std::string>> texts;
        bool secret;
    } cases[] = {
        {"no secret", {{55001, "USER1"}, {55010, "NSECM"}}, false},
        {"password first", {{kTagPassword, "pw"}, {55010, "NSECM"}}, true},
        {"new password last", {{55010, "NSECM"}, {kTagNewPassword, "pw"}}, true},
        {"one-time code", {{55001, "USER1"}, {kTagOneTimeCode, "123456"}}, true},
        {"security answer", {{kTagSecurityAnswer, "blue"}}, true},
        {"a secret tag's bytes inside a text", {{55111, "x" + FieldStart(kTagPassword) + "y"}}, false},
        {"same high byte, other tag", {{55010, "NSECM"}, {55011, "A"}, {55039, "B"}}, false},
        {"a text ending in a mark before a secret",
         {{55111, std::string("ends with #")}, {kTagSecurityAnswer, "blue"}}, true},
    };
    for (const auto& c : cases) {
        CTagValueMessage message;
        message.Add(VRK::Base::kTagMessageCode, std::uint16_t{4250});
        message.Add(20007, std::int32_t{0xD6DA23});  // a number whose bytes read '#', 55002
        for (const auto& [tag, text] : c.texts)
            message.AddStdString(tag, text);
        message.AddEnd();
        CTagValueReader reader(message);
        const std::uint16_t start = reader.GetPosition();
        EXPECT_EQ(HasSecretFields(reader, start), c.secret) << c.name;
        EXPECT_EQ(reader.GetPosition(), start) << c.name;
    }
}

}  // namespace
}  // namespace VRK::Net::Test
