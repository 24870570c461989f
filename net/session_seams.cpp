#include "net/session_seams.h"

#include "base/tag_value.h"
#include "base/text_util.h"
#include "base/vrk_log.h"
#include "base/vrk_log_bin.h"
#include "platform/process_restart.h"

namespace VRK::Net {

namespace {

std::vector<std::uint8_t> FinishedBytes(VRK::Base::CTagValueMessage& message)
{
    message.Finish();
    const std::uint8_t* data = message.GetData();
    return std::vector<std::uint8_t>(data, data + message.GetSize());
}

}  // namespace

// ---- CBinaryEventLog --------------------------------------------------------------------------

CBinaryEventLog::CBinaryEventLog() : m_log(&VRK::Util::CVRKLogBin::Instance()) {}

void CBinaryEventLog::WriteEvent(std::string_view format, std::string_view label, std::string_view text)
{
    const std::string labelText(label);
    if (format == "CW") {
        const std::u16string wide = VRK::Util::Utf8ToUtf16(text);
        m_log->WriteFormat("CW", labelText.c_str(), wide.c_str());
    } else {
        const std::string narrow(text);
        m_log->WriteFormat("CC", labelText.c_str(), narrow.c_str());
    }
}

// ---- CProcessRestarter -------------------------------------------------------------------------

bool CProcessRestarter::RestartApplication(const std::string& loginId, const std::string& password, bool close)
{
    pid_t child = 0;
    std::string error;
    if (!VRK::Platform::RestartWithCredentials(loginId, password, child, error)) {
        VRK::Util::CVRKLog::Log(("restart failed: " + error).c_str(), 0, "VRK::Net::CProcessRestarter::RestartApplication",
                                __LINE__);
        return false;
    }
    VRK::Util::CVRKLog::Print("Restarted as process #i", true, static_cast<std::int32_t>(child));
    if (close && m_mainFrame != nullptr)
        m_mainFrame->PostMessage(VRK::Platform::WM_CLOSE, 0, 0);
    return true;
}

// ---- CRecordingSessionLink --------------------------------------------------------------------

bool CRecordingSessionLink::Send(VRK::Base::CTagValueMessage& message)
{
    std::lock_guard guard(m_mutex);
    m_sent.push_back(FinishedBytes(message));
    return true;
}

bool CRecordingSessionLink::SendToSelectedServer(VRK::Base::CTagValueMessage& message)
{
    std::lock_guard guard(m_mutex);
    if (!m_hasSelectedServer)
        return false;
    m_sentSelected.push_back(FinishedBytes(message));
    return true;
}

void CRecordingSessionLink::SetReportDisconnect(bool on)
{
    std::lock_guard guard(m_mutex);
    m_reportDisconnect = on;
}

void CRecordingSessionLink::SetClientConnected(bool on)
{
    std::lock_guard guard(m_mutex);
    m_clientConnected = on;
}

bool CRecordingSessionLink::AccessPropertyReceived() const
{
    std::lock_guard guard(m_mutex);
    return m_accessPropertyReceived;
}

std::string CRecordingSessionLink::ForgotPasswordContact() const
{
    std::lock_guard guard(m_mutex);
    return m_forgotContact;
}

std::vector<std::vector<std::uint8_t>> CRecordingSessionLink::Sent() const
{
    std::lock_guard guard(m_mutex);
    return m_sent;
}

std::vector<std::vector<std::uint8_t>> CRecordingSessionLink::SentToSelected() const
{
    std::lock_guard guard(m_mutex);
    return m_sentSelected;
}

bool CRecordingSessionLink::ReportDisconnect() const
{
    std::lock_guard guard(m_mutex);
    return m_reportDisconnect;
}

bool CRecordingSessionLink::ClientConnected() const
{
    std::lock_guard guard(m_mutex);
    return m_clientConnected;
}

void CRecordingSessionLink::SetAccessPropertyReceived(bool on)
{
    std::lock_guard guard(m_mutex);
    m_accessPropertyReceived = on;
}

void CRecordingSessionLink::SetForgotPasswordContact(std::string contact)
{
    std::lock_guard guard(m_mutex);
    m_forgotContact = std::move(contact);
}

void CRecordingSessionLink::SetHasSelectedServer(bool on)
{
    std::lock_guard guard(m_mutex);
    m_hasSelectedServer = on;
}

// ---- other fakes ------------------------------------------------------------------------------

void CRecordingEventLog::WriteEvent(std::string_view format, std::string_view label, std::string_view text)
{
    std::lock_guard guard(m_mutex);
    m_entries.push_back({std::string(format), std::string(label), std::string(text)});
}

std::vector<CRecordingEventLog::Entry> CRecordingEventLog::Entries() const
{
    std::lock_guard guard(m_mutex);
    return m_entries;
}

bool CRecordingRestarter::RestartApplication(const std::string& loginId, const std::string& password, bool close)
{
    std::lock_guard guard(m_mutex);
    m_calls.push_back({loginId, password, close});
    return true;
}

std::vector<CRecordingRestarter::Call> CRecordingRestarter::Calls() const
{
    std::lock_guard guard(m_mutex);
    return m_calls;
}

void CRecordingPluginReplyPath::CallReply(std::uint64_t callback, VRK::Base::CTagValueMessage& message)
{
    std::lock_guard guard(m_mutex);
    m_replies.push_back({callback, FinishedBytes(message)});
}

std::vector<CRecordingPluginReplyPath::Reply> CRecordingPluginReplyPath::Replies() const
{
    std::lock_guard guard(m_mutex);
    return m_replies;
}

}  // namespace VRK::Net
