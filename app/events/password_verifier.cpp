#include "app/events/password_verifier.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>

#include "base/log/vrk_log.h"

namespace VRK::KORV {

using VRK::Util::CVRKLog;

CPasswordVerifier::CPasswordVerifier(Clock clock, int iterations)
    : m_clock(std::move(clock)), m_iterations(std::max(1, iterations))
{}

std::chrono::steady_clock::time_point CPasswordVerifier::Now() const
{
    return m_clock ? m_clock() : std::chrono::steady_clock::now();
}

bool CPasswordVerifier::Derive(std::string_view password, Digest& out) const
{
    return PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), m_salt.data(),
                             static_cast<int>(m_salt.size()), m_iterations, EVP_sha256(), static_cast<int>(out.size()),
                             out.data()) == 1;
}

void CPasswordVerifier::Remember(std::string_view password)
{
    std::lock_guard lock(m_lock);
    m_hasPassword = false;
    m_failures = 0;
    m_blockedUntil = {};
    if (RAND_bytes(m_salt.data(), static_cast<int>(m_salt.size())) != 1 || !Derive(password, m_hash)) {
        CVRKLog::Log("Password hash not taken: nothing will verify", 0, "CPasswordVerifier::Remember", __LINE__);
        OPENSSL_cleanse(m_hash.data(), m_hash.size());
        return;
    }
    m_hasPassword = true;
}

void CPasswordVerifier::Forget()
{
    std::lock_guard lock(m_lock);
    m_hasPassword = false;
    OPENSSL_cleanse(m_hash.data(), m_hash.size());
    m_failures = 0;
    m_blockedUntil = {};
}

bool CPasswordVerifier::HasPassword() const
{
    std::lock_guard lock(m_lock);
    return m_hasPassword;
}

int CPasswordVerifier::Failures() const
{
    std::lock_guard lock(m_lock);
    return m_failures;
}

std::chrono::milliseconds CPasswordVerifier::BackOffAfter(int failures)
{
    if (failures < kFreeFailures)
        return std::chrono::milliseconds(0);
    const int doublings = std::min(failures - kFreeFailures, 6);
    return std::min<std::chrono::milliseconds>(std::chrono::seconds(2 << doublings), kLongestBackOff);
}

std::chrono::milliseconds CPasswordVerifier::RemainingBackOff() const
{
    std::lock_guard lock(m_lock);
    const auto now = Now();
    if (now >= m_blockedUntil)
        return std::chrono::milliseconds(0);
    return std::chrono::ceil<std::chrono::milliseconds>(m_blockedUntil - now);
}

PasswordAnswer CPasswordVerifier::Check(std::string_view typed, const char* who)
{
    PasswordAnswer answer;
    std::lock_guard lock(m_lock);
    const auto now = Now();
    if (now < m_blockedUntil) {
        // OK is disabled meanwhile; a press that still gets here is not a try.
        answer.ClearEdit = true;
        answer.Cue = kInvalidPasswordCue;
        answer.OkDisabledFor = std::chrono::ceil<std::chrono::milliseconds>(m_blockedUntil - now);
        return answer;
    }
    Digest typedHash{};
    const bool matches =
        m_hasPassword && Derive(typed, typedHash) && CRYPTO_memcmp(typedHash.data(), m_hash.data(), m_hash.size()) == 0;
    OPENSSL_cleanse(typedHash.data(), typedHash.size());
    if (matches) {
        m_failures = 0;
        m_blockedUntil = {};
        answer.Accepted = true;
        return answer;
    }
    ++m_failures;
    answer.ClearEdit = true;
    answer.Cue = kInvalidPasswordCue;
    answer.OkDisabledFor = BackOffAfter(m_failures);
    m_blockedUntil = now + answer.OkDisabledFor;
    const std::string line = std::string(who ? who : "Password check") + ": wrong password, failure " +
                             std::to_string(m_failures) + (m_hasPassword ? "" : " (no log-in to verify against)");
    CVRKLog::Log(line.c_str(), 0, "CPasswordVerifier::Check", __LINE__);
    return answer;
}

}  // namespace VRK::KORV
