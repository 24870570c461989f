/*
 * Checks typed second-factor answers and writes the accepted ones to the run's table through
 * ISecondFactorAnswers. The one-question rule tests only the length, while the six-question rule
 * also limits the characters and stores nothing until all answers pass. Errors go back as text for
 * the dialogs to show.
 */
#include "ui/login/second_factor_rules.h"

#include <cctype>
#include <cstring>

namespace VRK::UI {

// The position fixes the number: entry 0 is question 1, and its answer is stored under 1.
const std::array<SecurityQuestion, kSecondFactorAnswerCount> SecurityQuestions = {{
    {"What was your favourite place to visit as a child?", "(Eg. Garden,Theme Park,etc...)"},
    {"What is the name of your favourite pet?", "(Eg. Tommy,Moti,etc...)"},
    {"Which is your favourite color?", "(Eg. Green,Blue,etc...)"},
    {"Which is your favourite web browser?", "(Eg. Mozilla Firefox,Google Chrome,etc...)"},
    {"In which city were you born?", "(Eg. Newyork,Sidney,etc...)"},
    {"Which is your favourite movie?", "(Eg. Sholay,3 Idiots,etc...)"},
}};

bool C2FALoginQueRules::OnBnClickedSubmit(const std::string& answer, std::string& error)
{
    if (answer.size() < kAnswerMinChars || answer.size() > kLoginAnswerMaxChars) {
        error = kLoginAnswerLengthText;
        return false;
    }
    error.clear();
    m_answers.SetAnswer(1, answer);
    return true;
}

void C2FASecurityQyeRules::OnInitDialog() { m_answers.ClearAnswer(1); }

std::string C2FASecurityQyeRules::QuestionText(std::size_t number)
{
    // Numbers outside the table, such as 0 or 7, give an empty text instead of a read past the
    // array.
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
        // The unsigned value keeps std::isalnum defined for bytes above 0x7F, which are refused
        // anyway. The '\0' test is needed because strchr also finds the terminator. "ab1!" passes;
        // "a b1" fails on the space.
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
    // A separate pass after all checks: if answer 4 fails, answers 1 to 3 have not been stored
    // either.
    for (std::size_t i = 0; i < answers.size(); ++i)
        m_answers.SetAnswer(i + 1, answers[i]);
    return 0;
}

}  // namespace VRK::UI
