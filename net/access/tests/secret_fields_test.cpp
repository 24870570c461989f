// The dispatch's test for secret fields: a message holds a secret only where a field of a
// secret tag starts, never where a value merely carries the same bytes.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/tags.h"
#include "base/wire/tag_value.h"
#include "net/access/access_client.h"
#include "net/access/access_dispatch.h"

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
        {"password first", {{Tag::Password, "pw"}, {55010, "NSECM"}}, true},
        {"new password last", {{55010, "NSECM"}, {Tag::NewPassword, "pw"}}, true},
        {"one-time code", {{55001, "USER1"}, {Tag::OneTimeCode, "123456"}}, true},
        {"security answer", {{Tag::SecurityAnswer, "blue"}}, true},
        {"a secret tag's bytes inside a text", {{55111, "x" + FieldStart(Tag::Password) + "y"}}, false},
        {"same high byte, other tag", {{55010, "NSECM"}, {55011, "A"}, {55039, "B"}}, false},
        {"a secret tag's bytes without a mark", {{55111, "ii\x12\xD8\x69\xD7\xDA\xD6"}}, false},
        {"log-in settings last, with a password",
         {{55010, "NSECM"}, {Tag::LoginSettings, "PROPERTY PASSWORD\xFFpw"}},
         true},
        {"security answer left empty", {{55010, "NSECM"}, {Tag::SecurityAnswer, ""}}, false},
        {"a text ending in a mark before a secret",
         {{55111, std::string("ends with #")}, {Tag::SecurityAnswer, "blue"}},
         true},
    };
    for (const auto& c : cases) {
        CTagValueMessage message;
        message.Add(Tag::MessageCode, std::uint16_t{4250});
        message.Add(Tag::MasterRecordNumber, std::int32_t{0xD6DA23});  // a number whose bytes read '#', 55002
        for (const auto& [tag, text] : c.texts)
            message.AddStdString(tag, text);
        message.AddEnd();
        CTagValueReader reader(message);
        const std::uint16_t start = reader.GetPosition();
        EXPECT_EQ(HasSecretFields(reader, start), c.secret) << c.name;
        EXPECT_EQ(reader.GetPosition(), start) << c.name;
    }
}

// A secret field is found wherever it starts, up to the message's last bytes, and a value
// holding a secret tag's bytes is passed over wherever it lies: the search for the tags'
// bytes must not miss the start or the end of the message.
TEST(SecretFields, ASecretFieldIsFoundAtEveryPlace)
{
    for (std::size_t filler = 0; filler <= 40; ++filler) {
        for (const bool inText : {false, true}) {
            CTagValueMessage message;
            message.Add(Tag::MessageCode, std::uint16_t{4250});
            message.AddStdString(55111, std::string(filler, 'x') + (inText ? FieldStart(Tag::Password) + "pw" : ""));
            if (!inText)
                message.AddStdString(Tag::Password, "pw");
            CTagValueReader reader(message);
            EXPECT_EQ(HasSecretFields(reader, reader.GetPosition()), !inText)
                << "after " << filler << " bytes" << (inText ? ", in a text" : "");
        }
    }
}

TEST(SecretFields, SettingsTextHoldsASecretOnlyInAPasswordEntryWithAValue)
{
    const std::string fe = "\xFE", ff = "\xFF";
    const struct {
        const char* name;
        std::string settings;
        bool secret;
    } cases[] = {
        {"terminal ids only", "CTCLID" + ff + "NSECM:111", false},
        {"property password", "CTCLID" + ff + "NSECM:111" + fe + "PROPERTY PASSWORD" + ff + "s3cret", true},
        {"key in lower case", "property password" + ff + "s3cret", true},
        {"empty password", "PROPERTY PASSWORD" + ff, false},
        {"no separator", "PROPERTY PASSWORD", false},
    };
    for (const auto& c : cases) {
        CTagValueMessage message;
        message.Add(Tag::MessageCode, std::uint16_t{211});
        message.AddStdString(Tag::LoginSettings, c.settings);
        CTagValueReader reader(message);
        EXPECT_EQ(HasSecretFields(reader, reader.GetPosition()), c.secret) << c.name;
    }
}

// One field of a test message: its tag and its exact value bytes.
struct Field {
    std::uint16_t tag;
    std::string value;
};

std::vector<std::uint8_t> Build(const std::vector<Field>& fields, std::uint16_t mode)
{
    CTagValueMessage message(mode);
    message.Add(Tag::MessageCode, std::uint16_t{211});
    for (const Field& field : fields)
        message.AddString(field.tag, field.value);
    message.AddEnd();
    return std::vector<std::uint8_t>(message.GetData(), message.GetData() + message.GetSize());
}

// The masked copy is exactly the message with each secret value replaced by the mask (and
// its zero byte): every byte of every secret is gone, whatever its length, and every
// other byte is kept.
TEST(SecretFields, MaskReplacesEverySecretWholeWithOneWidth)
{
    const std::string z(1, '\0'), fe = "\xFE", ff = "\xFF", mask(kSecretMask);
    const std::string settings = "CTCLID" + ff + "NSECM:111" + fe + "Property Password" + ff;
    const struct {
        const char* name;
        std::vector<Field> fields;
        std::vector<Field> masked;
    } cases[] = {
        {"texts with their zero byte",
         {{55001, "dealer7" + z}, {Tag::Password, "hunter22" + z}, {Tag::NewPassword, "hunter23" + z}},
         {{55001, "dealer7" + z}, {Tag::Password, mask + z}, {Tag::NewPassword, mask + z}}},
        {"texts without a zero byte, last field",
         {{Tag::OneTimeCode, "123456"}, {Tag::SecurityAnswer, "blue"}},
         {{Tag::OneTimeCode, mask}, {Tag::SecurityAnswer, mask}}},
        {"one-character secrets",
         {{Tag::Password, "Q" + z}, {Tag::SecurityAnswer, "J"}, {55010, "NSECM" + z}},
         {{Tag::Password, mask + z}, {Tag::SecurityAnswer, mask}, {55010, "NSECM" + z}}},
        {"a full-width field", {{Tag::Password, "pw" + std::string(15, '\0')}}, {{Tag::Password, mask + z}}},
        {"an empty password is no secret", {{Tag::NewPassword, z}}, {{Tag::NewPassword, z}}},
        {"the server's property password",
         {{55110, "Welcome" + z}, {Tag::LoginSettings, settings + "s3cr3tZ" + z}},
         {{55110, "Welcome" + z}, {Tag::LoginSettings, settings + mask + z}}},
        {"a one-character property password, then a secret",
         {{Tag::LoginSettings, settings + "X" + fe + "TRADERID" + ff + "7" + z}, {Tag::Password, "W" + z}},
         {{Tag::LoginSettings, settings + mask + fe + "TRADERID" + ff + "7" + z}, {Tag::Password, mask + z}}},
    };
    for (const auto& c : cases) {
        for (const std::uint16_t mode : {VRK::Base::kTagValueModePlain, VRK::Base::kTagValueModeCompressed}) {
            SCOPED_TRACE(std::string(c.name) + (mode == 0 ? ", plain" : ", compressed"));
            const std::vector<std::uint8_t> original = Build(c.fields, mode);
            std::vector<std::uint8_t> masked;
            ASSERT_TRUE(MaskSecretFields(original.data(), original.size(), masked));
            EXPECT_EQ(masked, Build(c.masked, VRK::Base::kTagValueModePlain));
        }
    }
}

TEST(SecretFields, AValueClaimingMoreThanTheMessageIsMaskedToTheEnd)
{
    std::vector<std::uint8_t> packet = Build({{55001, "dealer7"}, {Tag::Password, "hunter22"}}, 0);
    // The password's length field claims 200 bytes; the body ends after its 8.
    const std::size_t at = packet.size() - 3 - 8 - 2;
    packet[at] = 200;
    std::vector<std::uint8_t> masked;
    ASSERT_TRUE(MaskSecretFields(packet.data(), packet.size(), masked));
    const std::string text(masked.begin(), masked.end());
    EXPECT_EQ(text.find("hunter"), std::string::npos);
    EXPECT_NE(text.find("dealer7"), std::string::npos);
    EXPECT_NE(text.find(std::string(kSecretMask)), std::string::npos);
}

}  // namespace
}  // namespace VRK::Net::Test
