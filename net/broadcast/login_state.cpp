/*
 * Keeps the log-in's texts behind one lock and passes them in and out by value. Getters return
 * copies, so a later log-in can't change what a caller already holds.
 */
#include "net/broadcast/login_state.h"

#include <mutex>
#include <utility>

namespace VRK::Net {

void CLoginState::SetUserExchanges(std::set<std::string> exchanges)
{
    std::lock_guard guard(m_textLock);
    // The argument was built before the lock was taken, so only a move happens under it; the new
    // set replaces the old one whole.
    m_userExchanges = std::move(exchanges);
}

std::set<std::string> CLoginState::UserExchanges() const
{
    std::lock_guard guard(m_textLock);
    // The copy is complete before the guard releases the lock.
    return m_userExchanges;
}

std::vector<std::string> CLoginState::UserExchangeNames() const
{
    std::lock_guard guard(m_textLock);
    return std::vector<std::string>(m_userExchanges.begin(), m_userExchanges.end());
}

void CLoginState::SetLoginId(std::string loginId)
{
    std::lock_guard guard(m_textLock);
    m_loginId = std::move(loginId);
}

std::string CLoginState::LoginId() const
{
    std::lock_guard guard(m_textLock);
    return m_loginId;
}

std::string CLoginState::LoginExchangeList(std::string& loginId) const
{
    std::string exchanges;
    std::lock_guard guard(m_textLock);
    for (const std::string& exchange : m_userExchanges) {
        // The comma goes before every name but the first: {"A", "B"} gives "A,B", and an empty set
        // gives "".
        if (!exchanges.empty()) {
            exchanges += ',';
        }
        exchanges += exchange;
    }
    // Overwrites the caller's string even when the list is empty.
    loginId = m_loginId;
    return exchanges;
}

std::string CLoginState::SelectedServer() const
{
    std::lock_guard guard(m_textLock);
    return m_selectedServer;
}

void CLoginState::SetSelectedServer(std::string name)
{
    std::lock_guard guard(m_textLock);
    m_selectedServer = std::move(name);
}

}  // namespace VRK::Net
