#pragma once
// The second factor of the log-in: the run's table of six answers (SecondFactorAnswers),
// the rules of the one-question dialog (C2FALoginQueDlg) and of the six-question dialog
// (C2FASecurityQyeDlg) with its fixed questions, and the answer request 202 built from
// the table.

#include <array>
#include <cstdint>
#include <mutex>
#include <string>
#include <utility>

namespace VRK::Base {
class CTagValueMessage;
}

namespace VRK::Net {

inline constexpr std::size_t kSecondFactorAnswerCount = 6;
inline constexpr std::size_t kSecurityAnswerMaxChars = 20;  // what request 202 carries
inline constexpr std::size_t kLoginAnswerMaxChars = 16;     // what request 210 carries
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

// Thread: any; m_lock guards the answers. Answers are numbered 1 to 6.
class SecondFactorAnswers {
public:
    // Keeps at most 20 characters; false for a number outside 1 to 6.
    bool Set(std::size_t number, const std::string& answer);
    std::string Get(std::size_t number) const;
    void Clear(std::size_t number);
    // Answer 1 for the login request 210 (at most 16 characters), emptied as it is taken.
    std::string TakeLoginAnswer();

private:
    mutable std::mutex m_lock;
    std::array<std::string, kSecondFactorAnswerCount> m_answers;
};

// The fields of the answer request 202 (after its code): the answers of the questions the pre-login reply named (the
// second only when named), or all six in order when it named none, each as 55314 of at
// most 20 characters without a zero byte.
void AddSecurityAnswerFields(VRK::Base::CTagValueMessage& message, const SecondFactorAnswers& answers,
                             std::pair<std::int32_t, std::int32_t> asked);

// C2FALoginQueDlg. Thread: the UI thread.
class C2FALoginQueRules {
public:
    explicit C2FALoginQueRules(SecondFactorAnswers& answers) : m_answers(answers) {}
    // Submit: 3 to 16 characters become answer 1 and the dialog closes with OK; otherwise
    // the error line's text and the dialog stays.
    bool OnBnClickedSubmit(const std::string& answer, std::string& error);

private:
    SecondFactorAnswers& m_answers;
};

// C2FASecurityQyeDlg. Thread: the UI thread.
class C2FASecurityQyeRules {
public:
    explicit C2FASecurityQyeRules(SecondFactorAnswers& answers) : m_answers(answers) {}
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
    SecondFactorAnswers& m_answers;
};

}  // namespace VRK::Net
