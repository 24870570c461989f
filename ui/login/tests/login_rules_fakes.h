#pragma once
// Recording fakes of what the log-in dialogs' rules ask of the run's session: the starter of
// the access session and the login dialog's view of the servers, flags, clock and request 136.

#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "ui/login/login_dialog_rules.h"

namespace VRK::UI::Test {

class RecordingStarter final : public ILoginSessionStarter {
public:
    void StartSession(const std::string& text) override { started.push_back(text); }
    void ClearPendingPreLoginText() override { ++cleared; }
    void SendPasswordReset() override { ++resets; }
    std::vector<std::string> started;
    int cleared = 0, resets = 0;
};

// Thread: the test's thread (the flag the forgotten-password dialog reads is atomic).
class FakeLoginDialogSession final : public ILoginDialogSession {
public:
    struct ChangeOfPassword {
        std::string UserId, CurrentPassword, NewPassword;
        bool operator==(const ChangeOfPassword&) const = default;
    };

    std::vector<std::string> ServerNames() const override
    {
        std::vector<std::string> names;
        for (const auto& entry : servers)
            names.push_back(entry.first);
        return names;
    }
    bool FindServer(const std::string& name, std::string& address) const override
    {
        const auto it = servers.find(name);
        if (it == servers.end())
            return false;
        address = it->second;
        return true;
    }
    void SetServer(const std::string& name, const std::string& address) override { servers[name] = address; }
    std::string SelectedServer() const override { return selected; }
    void SetSelectedServer(const std::string& name) override { selected = name; }
    bool UserIdLocked() const override { return userIdLocked.load(); }
    bool AutoLoginArmed() const override { return autoLoginArmed; }
    std::int64_t SessionDayEnd() const override { return sessionDayEnd; }
    std::int64_t NowSeconds() const override { return now; }
    bool SendChangePassword(const std::string& userId, const std::string& currentPassword,
                            const std::string& newPassword) override
    {
        sent.push_back({userId, currentPassword, newPassword});
        return sendResult;
    }

    std::map<std::string, std::string> servers;  // name -> address, in byte order as the run's table
    std::string selected;
    std::atomic<bool> userIdLocked{false};
    bool autoLoginArmed = true;  // as a run starts
    std::int64_t sessionDayEnd = 0;
    std::int64_t now = 1'700'000'000;
    bool sendResult = true;
    std::vector<ChangeOfPassword> sent;
};

}  // namespace VRK::UI::Test
