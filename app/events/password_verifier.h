#pragma once
// The check behind the lock screen and the plug-ins' password confirmation: a salted
// PBKDF2 hash of the log-in password, taken when a log-in is accepted or the password
// changes, compared in constant time. No dialog ever reads the clear password. After
// three failures in a row, OK stays disabled 2, 4, 8 ... at most 60 seconds.

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

namespace VRK::KORV {

inline constexpr const char* kInvalidPasswordCue = "Invalid Password";

// What a dialog does after OK.
struct PasswordAnswer {
    bool Accepted = false;
    bool ClearEdit = false;
    std::string Cue;                            // the edit's cue text, empty: unchanged
    std::chrono::milliseconds OkDisabledFor{};  // 0: OK stays enabled
};

// Thread: the UI thread checks; the log-in handling may remember from another thread.
// m_lock guards every member.
class CPasswordVerifier {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    static constexpr int kIterations = 100000;
    static constexpr int kFreeFailures = 3;
    static constexpr std::chrono::seconds kLongestBackOff{60};

    explicit CPasswordVerifier(Clock clock = {}, int iterations = kIterations);

    // At an accepted log-in or a changed password.
    void Remember(std::string_view password);
    // At log-out: nothing verifies until the next log-in.
    void Forget();
    bool HasPassword() const;

    // OK of a password dialog: who names the dialog in the failure's log line.
    PasswordAnswer Check(std::string_view typed, const char* who);
    // How long OK stays disabled from now.
    std::chrono::milliseconds RemainingBackOff() const;
    int Failures() const;

    // The wait after that many failures in a row: 0 for the first two, then 2 s doubling to 60 s.
    static std::chrono::milliseconds BackOffAfter(int failures);

private:
    using Digest = std::array<std::uint8_t, 32>;
    bool Derive(std::string_view password, Digest& out) const;
    std::chrono::steady_clock::time_point Now() const;

    Clock m_clock;
    int m_iterations;
    mutable std::mutex m_lock;
    bool m_hasPassword = false;
    std::array<std::uint8_t, 16> m_salt{};
    Digest m_hash{};
    int m_failures = 0;
    std::chrono::steady_clock::time_point m_blockedUntil{};
};

}  // namespace VRK::KORV
