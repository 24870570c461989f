#pragma once
// The fields of the log-in's side requests that the download sequence builds: the answer
// request 202 from the run's table of second-factor answers (which the log-in's dialogs
// fill), the reset request 395 from the forgotten-password dialog's state, and the
// change-password request 136 that the login dialog asks for.

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <utility>

#include "base/session_codes/login_limits.h"

namespace VRK::Base {
class CTagValueMessage;
}

namespace VRK::Net {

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

// The change-password request (136), code included: 55001 the user id, 55002 the current
// password, 55003 the new password, each a text with its zero byte.
void BuildChangePasswordRequest(VRK::Base::CTagValueMessage& message, const std::string& userId,
                                const std::string& currentPassword, const std::string& newPassword);

// The fields of the reset request 395 (after its code): 55001 the user id, 55024 the
// one-time code, 55003 the new password, each a text with its zero byte.
void AddPasswordResetFields(VRK::Base::CTagValueMessage& message, const std::string& userId,
                            const std::string& oneTimeCode, const std::string& newPassword);

}  // namespace VRK::Net
