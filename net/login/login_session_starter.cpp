#include "net/login/login_session_starter.h"

#include "base/app_globals.h"
#include "net/access/access_client.h"
#include "net/access/message_sequence.h"
#include "net/wire/message_codes.h"

namespace VRK::Net {

CaClient* CLoginSessionStarter::Session() const { return m_parts.Session ? m_parts.Session() : nullptr; }

void CLoginSessionStarter::StartSession(const std::string& preLoginText)
{
    if (CaClient* session = Session()) {
        session->Sequence().SetPendingPreLoginText(preLoginText);
        session->Reconnect();
        return;
    }
    CaClient* session = m_parts.Create ? m_parts.Create() : nullptr;
    if (session == nullptr)
        return;
    session->Sequence().SetPendingPreLoginText(preLoginText);
    const VRK::KORV::LoginInfo* login = session->Sequence().Context().Login;
    session->Connect(m_parts.Owner, login != nullptr ? login->GetHostAddress() : std::string());
}

void CLoginSessionStarter::ClearPendingPreLoginText()
{
    if (CaClient* session = Session())
        session->Sequence().ClearPendingPreLoginText();
}

void CLoginSessionStarter::SendPasswordReset()
{
    CaClient* session = Session();
    if (session == nullptr)
        return;
    if (AwaitedResponses* awaited = session->Sequence().Context().Awaited)
        awaited->Add(MSG_OTP_NEW_PASSWORD_REQUEST, MSG_OTP_NEW_PASSWORD_RESPONSE);
    session->Sequence().SendNextSequenceRequest();
}

}  // namespace VRK::Net
