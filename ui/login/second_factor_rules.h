#pragma once
// The second factor of the log-in: the rules of the one-question dialog (C2FALoginQueDlg)
// and of the six-question dialog (C2FASecurityQyeDlg) with its fixed questions. The run's
// table of answers they fill, and the answer request 202 built from it, belong to the
// session: the rules reach it through ISecondFactorAnswers, which the shell implements.

#include <array>
#include <cstddef>
#include <string>

#include "base/session_codes/login_limits.h"

namespace VRK::UI {

using VRK::Net::kLoginAnswerMaxChars;
using VRK::Net::kSecondFactorAnswerCount;
using VRK::Net::kSecurityAnswerMaxChars;

// The run's answers to the second factor's questions, numbered 1 to 6, which the session
// sends in its answer and log-in requests. Thread: the UI thread; the table behind it
// guards itself against the session's threads.
class ISecondFactorAnswers {
public:
    virtual ~ISecondFactorAnswers() = default;
    // Answer n (1 to 6); the table keeps at most what its request carries.
    virtual void SetAnswer(std::size_t number, const std::string& answer) = 0;
    virtual void ClearAnswer(std::size_t number) = 0;
};

inline constexpr std::size_t kAnswerMinChars = 3;
inline constexpr const char* kLoginAnswerLengthText = "OTP length between 3 to 16 character.";
inline constexpr const char* kSecurityAnswerLengthText = "Answer length between 3 to 20 character.";
inline constexpr const char* kSecurityAnswerCharacterText = "Allow Spacial character only \"!@$%^&*.\"";

// The six fixed questions, each with the hint shown on the line after it.
struct SecurityQuestion {
    const char* Question;
    const char* Hint;
};
extern const std::array<SecurityQuestion, kSecondFactorAnswerCount> SecurityQuestions;

// C2FALoginQueDlg. Thread: the UI thread.
class C2FALoginQueRules {
public:
    explicit C2FALoginQueRules(ISecondFactorAnswers& answers) : m_answers(answers) {}
    // Submit: 3 to 16 characters become answer 1 and the dialog closes with OK; otherwise
    // the error line's text and the dialog stays.
    bool OnBnClickedSubmit(const std::string& answer, std::string& error);

private:
    ISecondFactorAnswers& m_answers;
};

// C2FASecurityQyeDlg. Thread: the UI thread.
class C2FASecurityQyeRules {
public:
    explicit C2FASecurityQyeRules(ISecondFactorAnswers& answers) : m_answers(answers) {}
    // OnInitDialog empties answer 1.
    void OnInitDialog();
    // The question line n (1 to 6): the question, a line break and its hint.
    static std::string QuestionText(std::size_t number);
    // The check of one answer: empty error text when good.
    static std::string CheckAnswer(const std::string& answer);
    // Save: the first failing answer's number (1 to 6) with its error, or 0 when all six
    // passed and went into the table.
    std::size_t OnBnClickedSave(const std::array<std::string, kSecondFactorAnswerCount>& answers, std::string& error);

private:
    ISecondFactorAnswers& m_answers;
};

}  // namespace VRK::UI
