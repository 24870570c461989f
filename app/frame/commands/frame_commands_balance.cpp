#include "app/frame/commands/frame_commands_balance.h"

#include "base/log/vrk_log.h"
#include "base/tags.h"

namespace VRK::KORV {

CUseBalanceRequest::CUseBalanceRequest(VRK::Net::CUseBalanceState& state, Clock clock, Send send)
    : m_state(state), m_clock(std::move(clock)), m_send(std::move(send))
{}

VRK::Base::CTagValueMessage CUseBalanceRequest::BuildRequest(const std::string& loginId)
{
    VRK::Base::CTagValueMessage message;
    message.Add(VRK::Tag::MessageCode, kMsgUseBalanceRequest);
    // The login id, at most 20 characters.
    message.AddString(VRK::Tag::ClientID, loginId.c_str(), kUseBalanceLoginIdLength);
    return message;
}

void CUseBalanceRequest::Expire()
{
    if (m_state.Requested() && m_clock() - m_sentAt >= kUseBalanceTimeoutMs) {
        m_state.End();
        VRK::Util::CVRKLog::Log("no use-balance reply within 30 s; the next refresh asks again", 0,
                                "VRK::KORV::CUseBalanceRequest::Expire", __LINE__);
    }
}

void CUseBalanceRequest::OnDisconnect() { m_state.End(); }

bool CUseBalanceRequest::Request(const std::string& loginId)
{
    Expire();
    if (!m_state.Begin())
        return false;
    m_sentAt = m_clock();
    VRK::Base::CTagValueMessage message = BuildRequest(loginId);
    if (!m_send || !m_send(message)) {
        m_state.End();
        VRK::Util::CVRKLog::Log("the use-balance request could not be sent", 0,
                                "VRK::KORV::CUseBalanceRequest::Request", __LINE__);
        return false;
    }
    return true;
}

}  // namespace VRK::KORV
