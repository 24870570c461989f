// The broadcast status dialog over the session's side the program gives it: its rules over
// the session's texts and flags, a recording client in place of the broadcast owner's, and
// the owner's hold on the newest dialog.

#include <gtest/gtest.h>

#include <QApplication>
#include <QFocusEvent>
#include <QPushButton>
#include <QRadioButton>
#include <thread>
#include <utility>

#include "app/frame/dialogs/broadcast_status_host.h"
#include "base/session_codes/window_messages.h"
#include "net/session/session_hub.h"
#include "ui/login/tests/login_test_support.h"
#include "ui/mask_edit.h"
#include "ui/message_box.h"
#include "ui/window_targets.h"

namespace VRK::KORV {
namespace {

using VRK::UI::CBroadCastStatus;
using VRK::UI::CBroadcastStatusDialogRef;
using VRK::UI::CScriptedMessageBox;
using VRK::UI::CWindowProxyTarget;
using VRK::UI::MB_ICON_KIND_NONE;
using VRK::UI::Test::App;
using VRK::UI::Test::KeyClicks;
using VRK::UI::Test::SpinUntil;

class FakeBroadcastControl final : public VRK::Net::IBroadcastControl {
public:
    explicit FakeBroadcastControl(std::vector<std::string>& connects, int& stops) : m_connects(connects), m_stops(stops)
    {}
    bool Running() const override { return m_running; }
    void Connect(const std::string& address) override
    {
        m_connects.push_back(address);
        m_running = true;
    }
    bool Stop() override
    {
        ++m_stops;
        return std::exchange(m_running, false);
    }

private:
    std::vector<std::string>& m_connects;
    int& m_stops;
    bool m_running = false;
};

class BroadcastStatusDialog : public ::testing::Test {
protected:
    void SetUp() override
    {
        App();
        globals.Broadcast().Endpoints().ApplyLoginHost("10.0.0.5:7000", nullptr);
    }
    std::unique_ptr<CBroadCastStatus> Make()
    {
        auto dialog = std::make_unique<CBroadCastStatus>(
            std::make_unique<CBroadcastStatusSession>(globals, std::make_unique<FakeBroadcastControl>(connects, stops)),
            &box);
        dialog->show();
        return dialog;
    }
    VRK::Net::SessionHub globals;
    CScriptedMessageBox box;
    std::vector<std::string> connects;
    int stops = 0;
};

TEST_F(BroadcastStatusDialog, ShowsBothHostsAndTheRefreshStaysHidden)
{
    globals.Broadcast().Endpoints().SetLocalHostText("127.0.0.1:9100");
    auto dialog = Make();
    EXPECT_EQ(dialog->windowTitle(), "Broadcast");
    EXPECT_EQ(dialog->ServerHostRadio()->text(), "Server Host :");
    EXPECT_EQ(dialog->LocalHostRadio()->text(), "Local Host :");
    EXPECT_EQ(dialog->ServerHostEdit()->text(), "10.0.0.5:7000");
    EXPECT_TRUE(dialog->ServerHostEdit()->isReadOnly());
    EXPECT_EQ(dialog->LocalHostEdit()->text(), "127.0.0.1:9100");
    EXPECT_TRUE(dialog->ServerHostRadio()->isChecked());
    EXPECT_EQ(dialog->ConnectButton()->text(), "Connect");
    EXPECT_EQ(dialog->DisconnectButton()->text(), "Disconnect");
    EXPECT_FALSE(dialog->RefreshButton()->isVisible());
    // Connected: only Disconnect is offered.
    EXPECT_FALSE(dialog->ConnectButton()->isEnabled());
    EXPECT_TRUE(dialog->DisconnectButton()->isEnabled());
}

TEST_F(BroadcastStatusDialog, BlankLocalHostShowsTheBoxAndChangesNothing)
{
    globals.Broadcast().Link().SetUserDisconnected(true);
    auto dialog = Make();
    dialog->LocalHostRadio()->click();
    EXPECT_TRUE(globals.Broadcast().Endpoints().UseLocalHost());
    dialog->LocalHostEdit()->clear();
    dialog->ConnectButton()->click();
    ASSERT_EQ(box.Shown().size(), 1u);
    EXPECT_EQ(box.Shown()[0].caption, "KORVU");
    EXPECT_EQ(box.Shown()[0].text, "Ip Address cannot be Blank..!!");
    EXPECT_EQ(box.Shown()[0].iconKind, MB_ICON_KIND_NONE);
    EXPECT_TRUE(connects.empty());
    EXPECT_TRUE(dialog->ConnectButton()->isEnabled());
}

TEST_F(BroadcastStatusDialog, ConnectAndDisconnectFollowTheUserDisconnectedFlagAcrossDialogs)
{
    auto dialog = Make();
    dialog->LocalHostRadio()->click();
    KeyClicks(dialog->LocalHostEdit(), "127.0.0.1:9200");
    // Leaving the field keeps its text for the session.
    QFocusEvent leave(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(dialog->LocalHostEdit(), &leave);
    dialog->DisconnectButton()->click();
    EXPECT_EQ(stops, 1);
    EXPECT_TRUE(globals.Broadcast().Link().UserDisconnected());
    EXPECT_TRUE(dialog->ConnectButton()->isEnabled());
    EXPECT_FALSE(dialog->DisconnectButton()->isEnabled());
    dialog.reset();

    // Reopened: the user's disconnect holds, and the local host is remembered.
    dialog = Make();
    EXPECT_TRUE(dialog->LocalHostRadio()->isChecked());
    EXPECT_EQ(dialog->LocalHostEdit()->text(), "127.0.0.1:9200");
    EXPECT_TRUE(dialog->ConnectButton()->isEnabled());
    dialog->ConnectButton()->click();
    EXPECT_EQ(connects, std::vector<std::string>{"127.0.0.1:9200"});
    EXPECT_FALSE(dialog->ConnectButton()->isEnabled());
    EXPECT_TRUE(dialog->DisconnectButton()->isEnabled());
}

TEST_F(BroadcastStatusDialog, TheClientsConnectReachesTheOpenDialogThroughItsTarget)
{
    globals.Broadcast().Link().SetUserDisconnected(true);
    auto dialog = Make();
    CWindowProxyTarget target;
    target.Attach(dialog.get());
    EXPECT_TRUE(dialog->ConnectButton()->isEnabled());
    globals.Broadcast().Link().SetUserDisconnected(false);  // the client's next successful connect
    std::thread worker([&] { target.PostMessage(VRK::Net::WM_BROADCAST_CONNECTED, 0, 0); });
    worker.join();
    ASSERT_TRUE(SpinUntil([&] { return !dialog->ConnectButton()->isEnabled(); }));
    EXPECT_TRUE(dialog->DisconnectButton()->isEnabled());
}

TEST_F(BroadcastStatusDialog, TheOwnersReferenceForgetsADialogDeletedWithItsParent)
{
    auto parent = std::make_unique<QWidget>();
    auto* dialog = new CBroadCastStatus(
        std::make_unique<CBroadcastStatusSession>(globals, std::make_unique<FakeBroadcastControl>(connects, stops)),
        &box, parent.get());
    CBroadcastDialogHost host(globals);
    host.KeepDialog(std::make_unique<CBroadcastStatusDialogRef>(dialog));
    ASSERT_NE(globals.Broadcast().StatusDialog(), nullptr);
    parent.reset();
    globals.Broadcast().UpdateStatusDialog();  // no dangling dialog
    host.KeepDialog(nullptr);
    EXPECT_EQ(globals.Broadcast().StatusDialog(), nullptr);
}

}  // namespace
}  // namespace VRK::KORV
