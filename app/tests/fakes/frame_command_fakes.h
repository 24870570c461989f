#pragma once
// The frame's command handlers over fakes of their two owners: the frame's part answers
// from plain fields, the program's part records what it was asked and answers from fields.
// Thread: the test's UI thread.

#include <QDialog>
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

#include "app/frame/commands/frame_command_services.h"

namespace VRK::KORV::Fakes {

class FakeCommandFrame final : public IFrameCommandFrame {
public:
    bool LoggedIn() override { return loggedIn; }
    std::int32_t UserType() override { return userType; }
    std::string LoginId() override { return loginId; }
    bool IdleLockShown() override { return idleLockShown; }
    VRK::UI::CommandVisibility CommandVisibility() override { return visibility; }
    void LockWorkstation() override {}
    void ShowGlobalProperty() override {}
    void RequestSelected(QDialog&) override {}
    void ClearErrorReportBadge() override {}
    void NewTabGroup(bool) override {}
    void MoveToNextTabGroup(bool) override {}
    void TabbedDocument() override {}
    bool TabbedDocuments() override { return true; }
    void ShowConnectionStatus(int) override {}

    bool loggedIn = true;
    std::int32_t userType = 3;
    std::string loginId = "ADMIN";
    bool idleLockShown = false;
    VRK::UI::CommandVisibility visibility;
};

class FakeCommandProgram final : public IFrameCommandProgram {
public:
    std::string PeerCertificateText() override { return certificate; }
    bool SendToAccess(VRK::Base::CTagValueMessage&) override { return false; }
    void PushFocusHistory(QWidget*) override {}
    void ClearErrorReportBadge() override { ++badgeClears; }
    void RequestErrorReports() override {}
    VRK::UI::PluginCommandTable PluginMenuCommands() override { return menuCommands ? menuCommands() : VRK::UI::PluginCommandTable{}; }
    void ShowPluginManager() override
    {
        if (pluginManager)
            pluginManager();
    }
    bool LocalTradeRect(int&, int&, int&, int&) override { return false; }

    std::string certificate;
    int badgeClears = 0;
    // What the test's plug-in host and update window answer.
    std::function<VRK::UI::PluginCommandTable()> menuCommands;
    std::function<void()> pluginManager;
};

}  // namespace VRK::KORV::Fakes
