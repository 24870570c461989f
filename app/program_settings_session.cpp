#include "app/program_settings_session.h"

#include "app/session_root.h"
#include "app/shell_globals.h"

namespace VRK::KORV {

bool CProgramSettingsSession::LoggedIn() { return m_globals.g_LoggedIn.load(); }

std::int32_t CProgramSettingsSession::UserType() { return m_sessions ? m_sessions->UserType() : std::int32_t{3}; }

}  // namespace VRK::KORV
