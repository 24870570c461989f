#include "app/frame/commands/frame_commands_balance.h"

#include "base/log/vrk_log.h"
#include "base/tags.h"

namespace VRK::KORV {

CUseBalanceRequest::CUseBalanceRequest(std::atomic<bool>& busy, std::atomic<double>& total, Clock clock, Send send)
    : m_busy(busy), m_total(total), m_clock(std::move(clock)), m_send(std::move(send))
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
    if (m_busy.load() && m_clock() - m_sentAt >= kUseBalanceTimeoutMs) {
        m_busy = false;
        VRK::Util::CVRKLog::Log("no use-balance reply within 30 s; the next refresh asks again", 0,
                                "VRK::KORV::CUseBalanceRequest::Expire", __LINE__);
    }
}

void CUseBalanceRequest::OnDisconnect() { m_busy = false; }

bool CUseBalanceRequest::Request(const std::string& loginId)
{
    Expire();
    if (m_busy.exchange(true))
        return false;
    m_total = 0.0;
    m_sentAt = m_clock();
    VRK::Base::CTagValueMessage message = BuildRequest(loginId);
    if (!m_send || !m_send(message)) {
        m_busy = false;
        VRK::Util::CVRKLog::Log("the use-balance request could not be sent", 0,
                                "VRK::KORV::CUseBalanceRequest::Request", __LINE__);
        return false;
    }
    return true;
}

}  // namespace VRK::KORV
