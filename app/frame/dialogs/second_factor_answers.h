#pragma once
// The second-factor dialogs' view of the run's table of answers, which the session sends in
// its answer request 202 and log-in request 210.

#include "net/access/login_requests.h"
#include "ui/login/second_factor_rules.h"

namespace VRK::KORV {

// Thread: the UI thread; the table guards itself against the session's threads.
class CSessionSecondFactorAnswers final : public VRK::UI::ISecondFactorAnswers {
public:
    explicit CSessionSecondFactorAnswers(VRK::Net::SecondFactorAnswers& answers) : m_answers(answers) {}
    void SetAnswer(std::size_t number, const std::string& answer) override { m_answers.Set(number, answer); }
    void ClearAnswer(std::size_t number) override { m_answers.Clear(number); }

private:
    VRK::Net::SecondFactorAnswers& m_answers;
};

}  // namespace VRK::KORV
