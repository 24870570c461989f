#include "net/login/second_factor.h"
#include "base/tags.h"

#include <cctype>
#include <cstring>
#include <string_view>

#include "base/wire/tag_value.h"
#include "net/access/secret_fields.h"

namespace VRK::Net {

const std::array<SecurityQuestion, kSecondFactorAnswerCount> SecurityQuestions = {{
    {"What was your favourite place to visit as a child?", "(Eg. Garden,Theme Park,etc...)"},
    {"What is the name of your favourite pet?", "(Eg. Tommy,Moti,etc...)"},
    {"Which is your favourite color?", "(Eg. Green,Blue,etc...)"},
    {"Which is your favourite web browser?", "(Eg. Mozilla Firefox,Google Chrome,etc...)"},
    {"In which city were you born?", "(Eg. Newyork,Sidney,etc...)"},
    {"Which is your favourite movie?", "(Eg. Sholay,3 Idiots,etc...)"},
}};

bool SecondFactorAnswers::Set(std::size_t number, const std::string& answer)
{
    if (number < 1 || number > kSecondFactorAnswerCount)
        return false;
    std::lock_guard guard(m_lock);
    m_answers[number - 1] = answer.substr(0, kSecurityAnswerMaxChars);
    return true;
}

std::string SecondFactorAnswers::Get(std::size_t number) const
{
    if (number < 1 || number > kSecondFactorAnswerCount)
        return {};
    std::lock_guard guard(m_lock);
    return m_answers[number - 1];
}

void SecondFactorAnswers::Clear(std::size_t number) { Set(number, ""); }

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
    if (asked.first != 0) {
        add(static_cast<std::size_t>(asked.first));
        if (asked.second != 0)
            add(static_cast<std::size_t>(asked.second));
        return;
    }
    for (std::size_t number = 1; number <= kSecondFactorAnswerCount; ++number)
        add(number);
}

bool C2FALoginQueRules::OnBnClickedSubmit(const std::string& answer, std::string& error)
{
    if (answer.size() < kAnswerMinChars || answer.size() > kLoginAnswerMaxChars) {
        error = kLoginAnswerLengthText;
        return false;
    }
    error.clear();
    m_answers.Set(1, answer);
    return true;
}

void C2FASecurityQyeRules::OnInitDialog() { m_answers.Clear(1); }

std::string C2FASecurityQyeRules::QuestionText(std::size_t number)
{
    if (number < 1 || number > kSecondFactorAnswerCount)
        return {};
    const SecurityQuestion& question = SecurityQuestions[number - 1];
    return std::string(question.Question) + "\n" + question.Hint;
}

std::string C2FASecurityQyeRules::CheckAnswer(const std::string& answer)
{
    if (answer.size() < kAnswerMinChars || answer.size() > kSecurityAnswerMaxChars)
        return kSecurityAnswerLengthText;
    for (const char c : answer) {
        const auto u = static_cast<unsigned char>(c);
        if (u >= 0x80 || !(std::isalnum(u) || (c != '\0' && std::strchr("!@$%^&*.", c) != nullptr)))
            return kSecurityAnswerCharacterText;
    }
    return {};
}

std::size_t C2FASecurityQyeRules::OnBnClickedSave(const std::array<std::string, kSecondFactorAnswerCount>& answers,
                                                  std::string& error)
{
    for (std::size_t i = 0; i < answers.size(); ++i) {
        error = CheckAnswer(answers[i]);
        if (!error.empty())
            return i + 1;
    }
    for (std::size_t i = 0; i < answers.size(); ++i)
        m_answers.Set(i + 1, answers[i]);
    return 0;
}

}  // namespace VRK::Net
