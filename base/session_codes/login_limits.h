#pragma once
// The widths of the second factor's answers that the answer request 202 and the log-in
// request 210 carry: the session builds its requests to them and the second-factor dialogs
// take no more.

#include <cstddef>

namespace VRK::Net {

inline constexpr std::size_t kSecondFactorAnswerCount = 6;
inline constexpr std::size_t kSecurityAnswerMaxChars = 20;  // what request 202 carries
inline constexpr std::size_t kLoginAnswerMaxChars = 16;     // what request 210 carries

}  // namespace VRK::Net
