#pragma once
// The settings files' view of the log-in: the process's logged-in flag and the session's
// user type.

#include <cstdint>
#include <memory>

#include "app/settings/app_settings.h"

namespace VRK::KORV {

class CAppGlobals;
class CSessionRoot;

// Thread: the UI thread. The owners outlive it; the sessions may be absent (not made yet,
// or gone), and then the type is the one nobody logged in saves.
class CProgramSettingsSession final : public ISettingsFileSession {
public:
    CProgramSettingsSession(const CAppGlobals& globals, const std::unique_ptr<CSessionRoot>& sessions)
        : m_globals(globals), m_sessions(sessions)
    {}
    bool LoggedIn() override;
    std::int32_t UserType() override;

private:
    const CAppGlobals& m_globals;
    const std::unique_ptr<CSessionRoot>& m_sessions;
};

}  // namespace VRK::KORV
