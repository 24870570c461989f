// The log-in dialogs' side requests: the bytes of 136 and 395 and their masked copies, the
// second factor's answer table and the bytes of 202 and 210's answer.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/tags.h"
#include "base/wire/tag_value.h"
#include "net/access/login_requests.h"
#include "net/access/secret_fields.h"

namespace VRK::Net {
namespace {

using VRK::Base::CTagValueMessage;
using VRK::Base::CTagValueReader;

// The fields of finished bytes as (tag, text) pairs.
std::vector<std::pair<std::uint16_t, std::string>> TextFields(CTagValueMessage& message)
{
    message.Finish();
    CTagValueReader reader(message.GetData(), message.GetSize());
    std::vector<std::pair<std::uint16_t, std::string>> fields;
    if (!reader.Frame())
        return fields;
    while (reader.NextTag()) {
        std::string text;
        reader.GetStdString(text);
        fields.emplace_back(reader.GetTag(), text);
    }
    return fields;
}

// The binary log's copy of the message.
std::string MaskedText(CTagValueMessage& message)
{
    message.Finish();
    std::vector<std::uint8_t> masked;
    EXPECT_TRUE(MaskSecretFields(message.GetData(), message.GetSize(), masked));
    return std::string(masked.begin(), masked.end());
}

// ---- the log-in dialogs' requests -----------------------------------------------------------

TEST(LoginRequests, ChangePasswordRequestFieldsAndTheirMaskedCopy)
{
    CTagValueMessage message;
    BuildChangePasswordRequest(message, "U1", "old-pw", "aB3d.f");
    EXPECT_EQ(TextFields(message), (std::vector<std::pair<std::uint16_t, std::string>>{
                                       {55001, "U1"}, {Tag::Password, "old-pw"}, {Tag::NewPassword, "aB3d.f"}}));
    CTagValueReader reader(message.GetData(), message.GetSize());
    ASSERT_TRUE(reader.Frame());
    EXPECT_EQ(reader.GetCode(), 136);
    // The binary log's copy hides both passwords.
    const std::string masked = MaskedText(message);
    EXPECT_EQ(masked.find("old-pw"), std::string::npos);
    EXPECT_EQ(masked.find("aB3d.f"), std::string::npos);
    EXPECT_NE(masked.find("U1"), std::string::npos);
}

TEST(LoginRequests, ResetRequestFields)
{
    CTagValueMessage message;
    message.Add(Tag::MessageCode, std::uint16_t{395});
    AddPasswordResetFields(message, "U1", "123456", "aB3d.f");
    EXPECT_EQ(TextFields(message), (std::vector<std::pair<std::uint16_t, std::string>>{
                                       {55001, "U1"}, {Tag::OneTimeCode, "123456"}, {Tag::NewPassword, "aB3d.f"}}));
    const std::string masked = MaskedText(message);
    EXPECT_EQ(masked.find("123456"), std::string::npos);
    EXPECT_EQ(masked.find("aB3d.f"), std::string::npos);
    EXPECT_NE(masked.find("U1"), std::string::npos);
}

// ---- second factor ----------------------------------------------------------------------------

TEST(SecondFactorRules, AnswerRequestFieldsNamedOrAll)
{
    SecondFactorAnswers answers;
    for (std::size_t n = 1; n <= 6; ++n)
        answers.Set(n, "answer" + std::to_string(n));
    answers.Set(3, std::string(25, 'x'));  // kept at 20
    struct Case {
        std::pair<std::int32_t, std::int32_t> asked;
        std::vector<std::string> sent;
    } cases[] = {
        {{2, 5}, {"answer2", "answer5"}},
        {{4, 0}, {"answer4"}},
        {{0, 0}, {"answer1", "answer2", std::string(20, 'x'), "answer4", "answer5", "answer6"}},
    };
    for (const auto& c : cases) {
        CTagValueMessage message;
        message.Add(Tag::MessageCode, std::uint16_t{202});
        AddSecurityAnswerFields(message, answers, c.asked);
        message.Finish();
        CTagValueReader reader(message.GetData(), message.GetSize());
        ASSERT_TRUE(reader.Frame());
        std::vector<std::string> sent;
        while (reader.NextTag()) {
            ASSERT_EQ(reader.GetTag(), Tag::SecurityAnswer);
            // The whole value: a zero byte behind the text would show in it.
            char buffer[64];
            std::uint16_t size = sizeof buffer;
            ASSERT_TRUE(reader.GetBytes(buffer, size));
            sent.emplace_back(buffer, size);
        }
        EXPECT_EQ(sent, c.sent);
        const std::string masked = MaskedText(message);
        for (const auto& answer : c.sent)
            EXPECT_EQ(masked.find(answer), std::string::npos);
    }
}

TEST(SecondFactorRules, LoginAnswerIsTakenOnceAndCutTo16)
{
    SecondFactorAnswers answers;
    answers.Set(1, std::string(20, 'k'));
    EXPECT_EQ(answers.TakeLoginAnswer(), std::string(16, 'k'));
    EXPECT_EQ(answers.TakeLoginAnswer(), "");
    EXPECT_FALSE(answers.Set(0, "x"));
    EXPECT_FALSE(answers.Set(7, "x"));
}

}  // namespace
}  // namespace VRK::Net
