#include "app/frame/commands/frame_commands.h"
#include "app/tests/fakes/frame_command_fakes.h"

#include <gtest/gtest.h>
#include <QDialog>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTimer>

#include "app/frame/commands/command_ids.h"
#include "base/tags.h"
#include "ui/menubar/command_visibility.h"
#include "ui/tests/ui_test_support.h"

namespace VRK::KORV {
namespace {

// ---- the use-balance request

struct BalanceFixture {
    VRK::Net::CUseBalanceState state;
    std::int64_t now = 1'000'000;
    std::vector<std::string> sent;
    BalanceFixture() { state.Add(12.5); }
    CUseBalanceRequest request{state, [this] { return now; },
                               [this](VRK::Base::CTagValueMessage& message) {
                                   VRK::Base::CTagValueReader reader(message);
                                   const std::uint16_t code = reader.GetCode();
                                   std::string login;
                                   while (reader.NextTag()) {
                                       if (reader.GetTag() == VRK::Tag::ClientID)
                                           reader.GetStdString(login);
                                   }
                                   sent.push_back(std::to_string(code) + ":" + login);
                                   return true;
                               }};
};

TEST(UseBalanceTest, ASecondRefreshSendsNothing)
{
    BalanceFixture f;
    EXPECT_TRUE(f.request.Request("DEALER1"));
    EXPECT_TRUE(f.state.Requested());
    EXPECT_EQ(f.state.Total(), 0.0);
    EXPECT_FALSE(f.request.Request("DEALER1"));
    EXPECT_EQ(f.sent, (std::vector<std::string>{"189:DEALER1"}));
    // The reply clears the flag: the next refresh asks again.
    EXPECT_TRUE(f.state.TakeRequested());
    EXPECT_TRUE(f.request.Request("DEALER1"));
    EXPECT_EQ(f.sent.size(), 2u);
}

struct ClearCase {
    const char* name;
    std::int64_t after;
    bool disconnect;
    bool sendsAgain;
};

class UseBalanceClearTest : public ::testing::TestWithParam<ClearCase> {};

TEST_P(UseBalanceClearTest, FlagClears)
{
    const ClearCase& c = GetParam();
    BalanceFixture f;
    ASSERT_TRUE(f.request.Request("U"));
    f.now += c.after;
    if (c.disconnect)
        f.request.OnDisconnect();
    EXPECT_EQ(f.request.Request("U"), c.sendsAgain);
    EXPECT_EQ(f.sent.size(), c.sendsAgain ? 2u : 1u);
}

INSTANTIATE_TEST_SUITE_P(Cases, UseBalanceClearTest,
                         ::testing::Values(ClearCase{"JustBeforeTimeOut", 29'999, false, false},
                                           ClearCase{"AtTimeOut", 30'000, false, true},
                                           ClearCase{"Disconnect", 1, true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(UseBalanceTest, AFailedSendLeavesNoFlag)
{
    VRK::Net::CUseBalanceState state;
    CUseBalanceRequest request(
        state, [] { return std::int64_t{0}; }, [](VRK::Base::CTagValueMessage&) { return false; });
    EXPECT_FALSE(request.Request("U"));
    EXPECT_FALSE(state.Requested());
}

TEST(UseBalanceTest, LoginIdIsTwentyCharactersWide)
{
    VRK::Base::CTagValueMessage message = CUseBalanceRequest::BuildRequest(std::string(30, 'X'));
    VRK::Base::CTagValueReader reader(message);
    std::string login;
    while (reader.NextTag()) {
        if (reader.GetTag() == VRK::Tag::ClientID)
            reader.GetStdString(login);
    }
    EXPECT_EQ(login, std::string(20, 'X'));
}

// ---- the dialogs and the menus

class RecordingFactory : public IFrameDialogFactory {
public:
    QDialog* MakeDialog(FrameDialog which, QWidget* parent) override
    {
        made.push_back(which);
        if (!available)
            return nullptr;
        auto* dialog = new QDialog(parent);
        // Modal ones close as soon as their loop runs.
        QTimer::singleShot(0, dialog, &QDialog::reject);
        return dialog;
    }
    bool available = true;
    std::vector<FrameDialog> made;
};

struct CommandsFixture {
    CommandsFixture()
    {
        VRK::UI::Test::App();
        FrameCommandServices services;
        services.program = &program;
        services.dialogs = &factory;
        commands = std::make_unique<CFrameCommands>(nullptr, host, std::move(services));
    }
    Fakes::FakeCommandFrame host;
    Fakes::FakeCommandProgram program;
    RecordingFactory factory;
    std::unique_ptr<CFrameCommands> commands;
};

TEST(FrameCommandsTest, DialogKinds)
{
    CommandsFixture f;
    // Modeless once: the second command shows the same window.
    f.commands->Execute(Cmd::kLocalTrade);
    QDialog* first = f.commands->OpenDialog(FrameDialog::LocalTrade);
    ASSERT_NE(first, nullptr);
    f.commands->Execute(Cmd::kLocalTrade);
    EXPECT_EQ(f.commands->OpenDialog(FrameDialog::LocalTrade), first);
    // Interest Rate: a new window each time, the newest kept.
    f.commands->Execute(Cmd::kInterestRate);
    QDialog* rate = f.commands->OpenDialog(FrameDialog::InterestRate);
    f.commands->Execute(Cmd::kInterestRate);
    EXPECT_NE(f.commands->OpenDialog(FrameDialog::InterestRate), rate);
    // Modal on the stack: made and gone.
    f.commands->Execute(Cmd::kDteCalculation);
    EXPECT_EQ(f.commands->OpenDialog(FrameDialog::DteCalculation), nullptr);
    // Modal on the heap: the newest stays reachable.
    f.commands->Execute(Cmd::kBrokerInfo);
    EXPECT_NE(f.commands->OpenDialog(FrameDialog::BrokerInfo), nullptr);
    EXPECT_EQ(f.factory.made,
              (std::vector<FrameDialog>{FrameDialog::LocalTrade, FrameDialog::InterestRate, FrameDialog::InterestRate,
                                        FrameDialog::DteCalculation, FrameDialog::BrokerInfo}));
    // Interest Rate windows go when closed; the others stay until the test ends.
    QPointer<QDialog> local(f.commands->OpenDialog(FrameDialog::LocalTrade));
    QPointer<QDialog> broker(f.commands->OpenDialog(FrameDialog::BrokerInfo));
    delete local.data();
    delete broker.data();
}

struct GateCase {
    const char* name;
    int id;
    bool loggedIn;
    std::int32_t userType;
    bool opens;
};

class CommandGateTest : public ::testing::TestWithParam<GateCase> {};

TEST_P(CommandGateTest, OpensOnlyWhenAllowed)
{
    const GateCase& c = GetParam();
    CommandsFixture f;
    f.host.loggedIn = c.loggedIn;
    f.host.userType = c.userType;
    EXPECT_TRUE(f.commands->Execute(c.id));
    EXPECT_EQ(!f.factory.made.empty(), c.opens);
    for (auto& which : f.factory.made) {
        QPointer<QDialog> open(f.commands->OpenDialog(which));
        delete open.data();
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, CommandGateTest,
                         ::testing::Values(GateCase{"ShortcutMapperLoggedOut", Cmd::kShortcutMapper, false, 3, false},
                                           GateCase{"ShortcutMapperLoggedIn", Cmd::kShortcutMapper, true, 3, true},
                                           GateCase{"BonusSplitMember", Cmd::kBonusSplit, true, 13, false},
                                           GateCase{"BonusSplitClient", Cmd::kBonusSplit, true, 3, true},
                                           GateCase{"BonusSplitLoggedOut", Cmd::kBonusSplit, false, 2, false},
                                           GateCase{"NotificationClient", Cmd::kNotification, true, 3, false},
                                           GateCase{"NotificationBranch", Cmd::kNotification, true, 14, true},
                                           GateCase{"ErrorReportPaneBranch", Cmd::kErrorReport, false, 14, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FrameCommandsTest, AMissingDialogDoesNothing)
{
    CommandsFixture f;
    f.factory.available = false;
    EXPECT_TRUE(f.commands->Execute(Cmd::kSettings));
    EXPECT_TRUE(f.commands->Execute(Cmd::kLocalTrade));
    EXPECT_EQ(f.commands->OpenDialog(FrameDialog::LocalTrade), nullptr);
    EXPECT_FALSE(f.commands->Execute(Cmd::kBroadcast));  // not the table's: the frame's own
}

TEST(FrameCommandsTest, CertificateViewOnlyWithTls)
{
    CommandsFixture f;
    f.commands->Execute(Cmd::kCertificateView);
    EXPECT_EQ(f.commands->CertificateDialog(), nullptr);
    f.program.certificate = "Subject: CN=localhost";
    QTimer::singleShot(0, [&] {
        QDialog* dialog = f.commands->CertificateDialog();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Certificate"));
        auto* text = dialog->findChild<QPlainTextEdit*>();
        ASSERT_NE(text, nullptr);
        EXPECT_TRUE(text->isReadOnly());
        EXPECT_EQ(text->toPlainText(), QStringLiteral("Subject: CN=localhost"));
        dialog->reject();
    });
    f.commands->Execute(Cmd::kCertificateView);
}

TEST(FrameCommandsTest, MenuItemsFollowTheRulesWhenShown)
{
    CommandsFixture f;
    f.host.loginId = "admin";
    f.host.visibility.MarkCommandVisible(Cmd::kLogIn);
    QMenu menu;
    QAction* settings = menu.addAction(QStringLiteral("Settings"));
    settings->setData(Cmd::kSettings);
    QAction* logIn = menu.addAction(QStringLiteral("Log In"));
    logIn->setData(Cmd::kLogIn);
    QAction* logOut = menu.addAction(QStringLiteral("Log Out"));
    logOut->setData(Cmd::kLogOut);
    QAction* access = menu.addAction(QStringLiteral("AccessProperty"));
    access->setData(Cmd::kAccessProperty);
    QAction* twoFactor = menu.addAction(QStringLiteral("Change 2FAPassword"));
    twoFactor->setData(Cmd::kChange2FAPassword);
    f.commands->UpdateMenu(menu);
    EXPECT_TRUE(settings->isVisible());
    EXPECT_TRUE(logIn->isVisible());
    EXPECT_FALSE(logIn->isEnabled());  // logged in
    EXPECT_FALSE(logOut->isVisible());
    EXPECT_FALSE(access->isVisible());  // "admin" is not "ADMIN"
    EXPECT_FALSE(twoFactor->isVisible());
    f.host.loginId = "ADMIN";
    f.commands->UpdateMenu(menu);
    EXPECT_TRUE(access->isVisible());
}

// User Preference stands on the Help menu after Broker Info, shows and is enabled whoever
// is logged in (or nobody), and opens its dialog.
TEST(FrameCommandsTest, UserPreferenceStandsBesideBrokerInfoOnTheHelpMenu)
{
    std::vector<std::pair<std::string, int>> help;
    for (const VRK::UI::MenuDef& menu : FrameMenuDefinition()) {
        if (menu.caption != "&Help")
            continue;
        for (const VRK::UI::MenuItemDef& item : menu.items)
            help.emplace_back(item.text, item.id);
    }
    EXPECT_EQ(help, (std::vector<std::pair<std::string, int>>{
                        {"Broker Info", Cmd::kBrokerInfo}, {"User Preference", Cmd::kUserPreference}, {"&About Us", Cmd::kAbout}}));

    CommandsFixture f;
    for (const bool loggedIn : {false, true}) {
        SCOPED_TRACE(loggedIn);
        f.host.loggedIn = loggedIn;
        QMenu menu;
        QAction* item = menu.addAction(QStringLiteral("User Preference"));
        item->setData(Cmd::kUserPreference);
        item->setVisible(false);
        item->setEnabled(false);
        f.commands->UpdateMenu(menu);
        EXPECT_TRUE(item->isVisible());
        EXPECT_TRUE(item->isEnabled());
    }
    f.commands->Execute(Cmd::kUserPreference);
    EXPECT_EQ(f.factory.made, (std::vector<FrameDialog>{FrameDialog::UserPreference}));
}

}  // namespace
}  // namespace VRK::KORV
