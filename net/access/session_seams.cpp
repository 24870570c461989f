/*
 * Writes session events to a binary log and starts the program anew with given credentials. Both
 * classes only translate between the session interfaces and the services below them, and hold
 * nothing but pointers to objects they do not own.
 */
#include "net/access/session_seams.h"

#include "base/log/vrk_log.h"
#include "base/log/vrk_log_bin.h"
#include "base/text_util.h"
#include "base/wire/tag_value.h"
#include "platform/process_restart.h"

namespace VRK::Net {

// ---- CBinaryEventLog --------------------------------------------------------------------------

CBinaryEventLog::CBinaryEventLog() : m_log(&VRK::Util::CVRKLogBin::Instance()) {}

void CBinaryEventLog::WriteEvent(std::string_view format, std::string_view label, std::string_view text)
{
    const std::string labelText(label);
    // Text for "CW" is converted from UTF-8 to UTF-16; any other format is written as "CC".
    if (format == "CW") {
        const std::u16string wide = VRK::Util::Utf8ToUtf16(text);
        m_log->WriteFormat("CW", labelText.c_str(), wide.c_str());
    } else {
        // A view need not end in a null character, so the log gets a copy whose c_str() does.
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
        VRK::Util::CVRKLog::Log(("restart failed: " + error).c_str(), 0,
                                "VRK::Net::CProcessRestarter::RestartApplication", __LINE__);
        return false;
    }
    VRK::Util::CVRKLog::Print("Restarted as process #i", true, static_cast<std::int32_t>(child));
    if (close && m_mainFrame != nullptr)
        m_mainFrame->PostMessage(VRK::Platform::WM_CLOSE, 0, 0);
    return true;
}

}  // namespace VRK::Net
