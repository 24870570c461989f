// The second-factor dialogs' rules without a window: the answer limits of both dialogs, the
// six fixed questions and what Save puts in the run's table of answers.

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "login_test_support.h"
#include "ui/login/second_factor_rules.h"

namespace VRK::UI {
namespace {

using Test::FakeSecondFactorAnswers;

// The lengths step across each bound: 2 and 3 for the minimum both dialogs share, 16 and 17 for
// the single question, 20 and 21 for the six. A length of 17 therefore fails one dialog and passes
// the other.
TEST(SecondFactorRules, AnswerLengthsOfBothDialogs)
{
    struct Case {
        std::size_t length;
        bool oneQuestion;   // C2FALoginQueDlg: 3 to 16
        bool sixQuestions;  // C2FASecurityQyeDlg: 3 to 20
    } cases[] = {{2, false, false}, {3, true, true},   {16, true, true},
                 {17, false, true}, {20, false, true}, {21, false, false}};
    // A fresh store for each case, so Get(1) cannot return an answer left by the case before.
    for (const auto& c : cases) {
        FakeSecondFactorAnswers answers;
        C2FALoginQueRules one(answers);
        std::string error;
        const std::string answer(c.length, 'a');
        EXPECT_EQ(one.OnBnClickedSubmit(answer, error), c.oneQuestion) << c.length;
        EXPECT_EQ(error, c.oneQuestion ? "" : "OTP length between 3 to 16 character.");
        EXPECT_EQ(answers.Get(1), c.oneQuestion ? answer : "");
        EXPECT_EQ(C2FASecurityQyeRules::CheckAnswer(answer).empty(), c.sixQuestions) << c.length;
    }
    // A space: only the six-question dialog refuses it.
    FakeSecondFactorAnswers answers;
    C2FALoginQueRules one(answers);
    std::string error;
    EXPECT_TRUE(one.OnBnClickedSubmit("my pet", error));
    // Six characters are within the length limits, so the refusal here can come from the space
    // alone.
    EXPECT_EQ(C2FASecurityQyeRules::CheckAnswer("my pet"), "Allow Spacial character only \"!@$%^&*.\"");
    EXPECT_EQ(C2FASecurityQyeRules::CheckAnswer("ab"), "Answer length between 3 to 20 character.");
    EXPECT_EQ(C2FASecurityQyeRules::CheckAnswer("Tommy.1!"), "");
}

// Goes through one dialog's life on a single store: opening it clears the old answer, a refused
// Save leaves the store alone, and a corrected Save fills all six places.
TEST(SecondFactorRules, SixQuestionsAndSave)
{
    EXPECT_EQ(C2FASecurityQyeRules::QuestionText(1),
              "What was your favourite place to visit as a child?\n(Eg. Garden,Theme Park,etc...)");
    EXPECT_EQ(C2FASecurityQyeRules::QuestionText(6), "Which is your favourite movie?\n(Eg. Sholay,3 Idiots,etc...)");
    for (std::size_t n = 1; n <= 6; ++n)
        EXPECT_NE(C2FASecurityQyeRules::QuestionText(n).find("\n(Eg. "), std::string::npos);

    FakeSecondFactorAnswers answers;
    // Puts something in the store first, so the empty answer after OnInitDialog shows that the
    // rules cleared it.
    answers.SetAnswer(1, "old");
    C2FASecurityQyeRules rules(answers);
    rules.OnInitDialog();
    EXPECT_EQ(answers.Get(1), "");
    std::string error;
    std::array<std::string, 6> typed = {"garden", "tommy", "green", "firefox", "a b", "sholay"};
    // The result is the one-based number of the refused answer: "a b" sits at index 4, so 5 comes
    // back. Zero means that all six were accepted.
    EXPECT_EQ(rules.OnBnClickedSave(typed, error), 5u);
    EXPECT_EQ(error, "Allow Spacial character only \"!@$%^&*.\"");
    // Answer 2, "tommy", is valid and comes before the refused one, so its absence shows that the
    // answers are checked before any is stored.
    EXPECT_EQ(answers.Get(2), "");  // nothing stored
    typed[4] = "pune";
    EXPECT_EQ(rules.OnBnClickedSave(typed, error), 0u);
    for (std::size_t n = 1; n <= 6; ++n)
        EXPECT_EQ(answers.Get(n), typed[n - 1]);
}

}  // namespace
}  // namespace VRK::UI
