#pragma once
// The frame's log-in parts as the frame's tests stand them in: one fake per interface, each
// writing what the frame asked into a shared list of calls (when one is given) and answering
// as the test sets it. FakeFrameLogin bundles the four with their list; a test adds its own
// events pieces (CFrameEvents) where it has them. With a sessions' root, the session fake
// logs in on it and the dialogs fake may run the real login dialog (frame_test_support.h).

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "app/frame/flows/frame_login_host.h"
#include "app/frame/flows/frame_login_services.h"
#include "app/session_root.h"
#include "base/tags.h"
#include "base/wire/tag_value.h"
#include "net/session/session_dispatch.h"
#include "net/access/server_table.h"
#include "net/wire/message_codes.h"

#include <gtest/gtest.h>

namespace VRK::KORV::FrameTests {

// Writes into the list when there is one.
class FakeCallList {
protected:
    explicit FakeCallList(std::vector<std::string>* calls) : m_calls(calls) {}
    void Record(const std::string& call)
    {
        if (m_calls != nullptr)
            m_calls->push_back(call);
    }

private:
    std::vector<std::string>* m_calls;
};

// The terms page, the login dialog and the log-out question are recorded; the circular is
// taken as read, unrecorded (once a day, whichever test runs first).
class FakeLoginDialogs : public IFrameLoginDialogs, private FakeCallList {
public:
    explicit FakeLoginDialogs(std::vector<std::string>* calls = nullptr) : FakeCallList(calls) {}

    bool dialogAnswer = true;
    // The dialog and the terms page as the test runs them (unset: recorded and answered).
    std::function<bool(LoginDialogMode mode, QWidget* frame)> runDialog;
    std::function<bool(QWidget* frame)> termsPage;
    // Set: the log-out question goes to this box, as the frame's own does.
    VRK::UI::IMessageBox* logOutBox = nullptr;

    bool RunLoginDialog(LoginDialogMode mode, QWidget* frame) override
    {
        if (runDialog)
            return runDialog(mode, frame);
        Record("dialog");
        return dialogAnswer;
    }
    bool LoginDialogOpen(bool& passwordExpiredMode) override
    {
        passwordExpiredMode = false;
        return false;
    }
    void CancelLoginDialog() override {}
    bool ShowOpenLoginDialog() override { return false; }
    bool ShowTermsPage(QWidget* frame) override
    {
        if (termsPage)
            return termsPage(frame);
        Record("terms page");
        return true;
    }
    bool ShowCircular(QWidget*) override { return true; }
    bool AskLogOut(QWidget* frame) override
    {
        if (logOutBox != nullptr)
            return AskLogOutQuestion(logOutBox, frame);
        Record("ask log-out");
        return true;
    }
    void ShowBroadcastStatus(QWidget*) override {}
    VRK::Platform::LRESULT AnswerSecondFactor(VRK::Platform::WPARAM, QWidget*) override { return 0; }
};

// Without a sessions' root: the server "LOOPBACK" is known, "connect" then "reconnect" and
// "server 102" are recorded. With one: its selected server, a real log-in (counted in
// `connects`) and request 102 through its session.
class FakeLoginSession : public IFrameLoginSession, private FakeCallList {
public:
    explicit FakeLoginSession(std::vector<std::string>* calls = nullptr) : FakeCallList(calls) {}

    CSessionRoot* sessions = nullptr;
    bool hadSession = false;
    int connects = 0;

    void SetAutoLogin(bool) override {}
    bool ServerSecondStep() override { return false; }
    bool TakePasswordExpired() override { return false; }
    bool SelectedServerKnown(std::string& name) override
    {
        if (sessions == nullptr) {
            name = "LOOPBACK";
            return true;
        }
        name = sessions->Servers().SelectedServer();
        return sessions->Servers().Contains(name);
    }
    bool ConnectSession() override
    {
        ++connects;
        if (sessions != nullptr) {
            const bool had = sessions->Connected();
            LoginInfo& login = sessions->Login();
            EXPECT_TRUE(sessions->LogIn(login.GetLoginId(), login.GetPassword(), login.GetHostAddress()));
            return had;
        }
        Record(hadSession ? "reconnect" : "connect");
        return std::exchange(hadSession, true);
    }
    void SendServerLogout() override
    {
        if (sessions == nullptr) {
            Record("server 102");
            return;
        }
        VRK::Base::CTagValueMessage request;
        request.Add(VRK::Tag::MessageCode, VRK::Net::MSG_LOGOUT_REPLY);
        request.AddStdString(VRK::Tag::UserID, sessions->Login().GetLoginId());
        EXPECT_TRUE(sessions->Session().Send(request));
    }
};

// Notices and the plug-ins' load are recorded; completed log-ins are counted; the commands
// asked are kept, and those from firstCommand to lastCommand taken.
class FakePluginHost : public IFramePluginHost, private FakeCallList {
public:
    explicit FakePluginHost(std::vector<std::string>* calls = nullptr) : FakeCallList(calls) {}

    int completed = 0;
    std::vector<int> commands;
    int firstCommand = 0;
    int lastCommand = -1;

    void LoadPlugins() override { Record("load plug-ins"); }
    void PluginUpdateList() override {}
    void PluginNotice(std::uint16_t code) override { Record("plug-ins " + std::to_string(code)); }
    bool PluginCommand(int id) override
    {
        commands.push_back(id);
        return id >= firstCommand && id <= lastCommand;
    }
    void LoginCompleted() override { ++completed; }
};

// Notifications are recorded as "category|text".
class FakeLoginEvents : public IFrameLoginEvents, private FakeCallList {
public:
    explicit FakeLoginEvents(std::vector<std::string>* calls = nullptr) : FakeCallList(calls) {}

    void Notify(const std::string& category, const std::string& text) override { Record(category + "|" + text); }
    void CloseStartupPage() override {}
    void LoginAccepted() override {}
};

// The fakes over one list of calls; `services` lends them (the events part left to the test).
struct FakeFrameLogin {
    std::vector<std::string> calls;
    FakeLoginDialogs dialogs{&calls};
    FakeLoginSession session{&calls};
    FakePluginHost plugins{&calls};
    FakeLoginEvents events{&calls};
    FrameLoginServices services{&dialogs, &session, &plugins, nullptr, nullptr};

    FakeFrameLogin() = default;
    FakeFrameLogin(const FakeFrameLogin&) = delete;
    FakeFrameLogin& operator=(const FakeFrameLogin&) = delete;
};

}  // namespace VRK::KORV::FrameTests
