/*
 * Turns log-in state into tagged fields on a message that the caller supplies and sends. Set fills
 * the shared table of answers, AddSecurityAnswerFields reads it back through Get, and
 * TakeLoginAnswer removes answer 1 as it hands it out. The two password functions keep no state
 * and append the strings they are given.
 */
#include "net/access/login_requests.h"

#include <string_view>

#include "base/tags.h"
#include "base/wire/tag_value.h"
#include "net/access/secret_fields.h"

namespace VRK::Net {

namespace {
constexpr std::uint16_t kChangePasswordCode = 136;
}  // namespace

bool SecondFactorAnswers::Set(std::size_t number, const std::string& answer)
{
    // The check comes first because number - 1 is unsigned: 0 would wrap round to a huge index.
    if (number < 1 || number > kSecondFactorAnswerCount)
        return false;
    std::lock_guard guard(m_lock);
    m_answers[number - 1] = answer.substr(0, kSecurityAnswerMaxChars);
    return true;
}

std::string SecondFactorAnswers::Get(std::size_t number) const
{
    // A bad number gives the same empty text as an answer that was not set.
    if (number < 1 || number > kSecondFactorAnswerCount)
        return {};
    std::lock_guard guard(m_lock);
    return m_answers[number - 1];
}

void SecondFactorAnswers::Clear(std::size_t number) { Set(number, ""); }

// Reading and clearing share one lock, so two callers cannot both take the same answer. Characters
// 17 to 20 of a longer answer are dropped with it.
std::string SecondFactorAnswers::TakeLoginAnswer()
{
    std::lock_guard guard(m_lock);
    std::string answer = m_answers[0].substr(0, kLoginAnswerMaxChars);
    m_answers[0].clear();
    return answer;
}

void AddSecurityAnswerFields(VRK::Base::CTagValueMessage& message, const SecondFactorAnswers& answers,
                             std::pair<std::int32_t, std::int32_t> asked)
{
    const auto add = [&](std::size_t number) {
        const std::string answer = answers.Get(number);
        message.AddString(Tag::SecurityAnswer, std::string_view(answer).substr(0, kSecurityAnswerMaxChars));
    };
    // The first number decides: {3, 5} writes answers 3 and 5, {3, 0} writes 3 alone, and {0, 5}
    // writes all six.
    if (asked.first != 0) {
        // A number outside the table still adds a field, with empty text. A negative one becomes a
        // very large size_t, which Get refuses.
        add(static_cast<std::size_t>(asked.first));
        if (asked.second != 0)
            add(static_cast<std::size_t>(asked.second));
        return;
    }
    for (std::size_t number = 1; number <= kSecondFactorAnswerCount; ++number)
        add(number);
}

void BuildChangePasswordRequest(VRK::Base::CTagValueMessage& message, const std::string& userId,
                                const std::string& currentPassword, const std::string& newPassword)
{
    message.Add(Tag::MessageCode, kChangePasswordCode);
    message.AddStdString(VRK::KORV::Tag::UserID, userId);
    message.AddStdString(Tag::Password, currentPassword);
    message.AddStdString(Tag::NewPassword, newPassword);
}

void AddPasswordResetFields(VRK::Base::CTagValueMessage& message, const std::string& userId,
                            const std::string& oneTimeCode, const std::string& newPassword)
{
    message.AddStdString(VRK::KORV::Tag::UserID, userId);
    message.AddStdString(Tag::OneTimeCode, oneTimeCode);
    message.AddStdString(Tag::NewPassword, newPassword);
}

}  // namespace VRK::Net
