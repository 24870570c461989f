// The dialog factory the frame's commands use: the reference dialogs that are part of the
// program are made by their commands in their kinds; a dialog that is not part of it yet
// makes nothing and its command does nothing.
#include "app/frame/dialogs/frame_dialog_factory.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <memory>

#include "app/frame/dialogs/broker_info_maker.h"
#include "app/frame/commands/command_ids.h"
#include "app/frame/commands/frame_commands.h"
#include "app/tests/fakes/frame_command_fakes.h"
#include "app/frame/dialogs/settings_dialogs_maker.h"
#include "platform/tests/temp_folder.h"
#include "positions/error_report/error_report_dialog.h"
#include "positions/reference/currency_dialog.h"
#include "positions/reference/dte_dialog.h"
#include "positions/reference/interest_rate_dialog.h"
#include "positions/reference/reference_master_query.h"
#include "positions/reference/reference_profiles.h"
#include "settings/about_box.h"
#include "settings/broker_info_dialog.h"
#include "settings/settings_sheet.h"
#include "settings/user_preference_dialog.h"
#include "ui/message_box.h"
#include "ui/tests/ui_test_support.h"

namespace VRK::KORV {
namespace {

class SilentBox : public VRK::UI::IMessageBox {
public:
    int Show(void*, const VRK::UI::MessageBoxRequest&) override { return 1; }
};

struct FactoryFixture {
    FactoryFixture()
    {
        VRK::UI::Test::App();
        query.Segments = [](const std::string&, std::size_t) { return std::vector<std::string>{"NSEFO"}; };
        query.HasSegment = [](const std::string&) { return true; };
        query.Types = [](const std::string&, std::size_t) { return std::vector<std::string>{"FUTIDX"}; };
        RegisterReferenceDialogs(factory, profiles, query, box, nullptr);
        BrokerInfoParts broker;
        broker.session = &session;
        broker.box = &box;
        RegisterBrokerInfoDialogs(factory, broker);
    }
    VRK::Test::CTempFolder folder;
    ReferenceProfiles profiles{folder.Path()};
    ReferenceMasterQuery query;
    SilentBox box;
    // ADMIN on NSECM; nothing can be sent.
    struct AdminSession final : IBrokerInfoSession {
        bool SendToAccess(VRK::Base::CTagValueMessage&) override { return false; }
        std::string LoginId() override { return "ADMIN"; }
        std::set<std::string> Exchanges() override { return {"NSECM"}; }
        std::map<std::string, VRK::Net::NotificationPreference> Preferences() override { return {}; }
    } session;
    CFrameDialogFactory factory;
};

// Which class each registered dialog is, and what the factory leaves out.
struct MadeCase {
    const char* name;
    FrameDialog which;
    std::function<bool(QDialog*)> isExpected;
};

class DialogFactoryTest : public ::testing::TestWithParam<MadeCase> {};

TEST_P(DialogFactoryTest, MakesTheDialogsThatArePartOfTheProgram)
{
    FactoryFixture f;
    const MadeCase& c = GetParam();
    std::unique_ptr<QDialog> made(f.factory.MakeDialog(c.which, nullptr));
    EXPECT_EQ(f.factory.Has(c.which), made != nullptr);
    EXPECT_TRUE(c.isExpected(made.get())) << FrameDialogName(c.which);
}

bool None(QDialog* dialog) { return dialog == nullptr; }
template <class T>
bool Is(QDialog* dialog)
{
    return dialog != nullptr && dynamic_cast<T*>(dialog) != nullptr && !dialog->isVisible();
}

INSTANTIATE_TEST_SUITE_P(Cases, DialogFactoryTest,
                         ::testing::Values(MadeCase{"InterestRate", FrameDialog::InterestRate, &Is<CDLGInterestRate>},
                                           MadeCase{"DteCalculation", FrameDialog::DteCalculation,
                                                    &Is<CDlgDTECalculation>},
                                           MadeCase{"Currency", FrameDialog::Currency, &Is<CDlgCurrency>},
                                           MadeCase{"ErrorReport", FrameDialog::ErrorReport, &Is<CDlgErrorReport>},
                                           MadeCase{"Settings", FrameDialog::Settings, &None},
                                           MadeCase{"ShortcutMapper", FrameDialog::ShortcutMapper, &None},
                                           MadeCase{"UserPreference", FrameDialog::UserPreference,
                                                    &Is<VRK::Settings::CDlgUserPreference>},
                                           MadeCase{"About", FrameDialog::About, &None},
                                           MadeCase{"BrokerInfo", FrameDialog::BrokerInfo, &Is<VRK::Settings::DlgBrokerInfo>},
                                           MadeCase{"BonusSplit", FrameDialog::BonusSplit, &None},
                                           MadeCase{"LocalTrade", FrameDialog::LocalTrade, &None}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DialogFactoryCommands, TheCommandsOpenTheReferenceDialogsInTheirKinds)
{
    FactoryFixture f;
    Fakes::FakeCommandFrame host;
    host.userType = 14;
    Fakes::FakeCommandProgram program;
    FrameCommandServices services;
    services.program = &program;
    services.dialogs = &f.factory;
    CFrameCommands commands(nullptr, host, std::move(services));
    const int& badgeClears = program.badgeClears;

    // Interest Rate: a new modeless window each time, shown, the newest kept.
    ASSERT_TRUE(commands.Execute(Cmd::kInterestRate));
    QPointer<QDialog> first(commands.OpenDialog(FrameDialog::InterestRate));
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->isVisible());
    ASSERT_TRUE(commands.Execute(Cmd::kInterestRate));
    QPointer<QDialog> second(commands.OpenDialog(FrameDialog::InterestRate));
    EXPECT_NE(second, first);
    EXPECT_TRUE(first->isVisible());

    // Days to expiry and currency: modal, gone once closed.
    for (int id : {Cmd::kDteCalculation, Cmd::kCurrency}) {
        QPointer<QDialog> shown;
        QTimer::singleShot(0, [&shown] {
            shown = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (shown != nullptr)
                shown->reject();
        });
        ASSERT_TRUE(commands.Execute(id)) << id;
        EXPECT_EQ(shown, nullptr) << id;  // destroyed on return
    }

    // The error-report window: made once, the badge cleared each time.
    ASSERT_TRUE(commands.Execute(Cmd::kNotification));
    QPointer<QDialog> reports(commands.OpenDialog(FrameDialog::ErrorReport));
    ASSERT_NE(reports, nullptr);
    ASSERT_TRUE(commands.Execute(Cmd::kErrorReport));
    EXPECT_EQ(commands.OpenDialog(FrameDialog::ErrorReport), reports.data());
    EXPECT_EQ(badgeClears, 2);

    // No maker registered here: nothing opens, the command is still the frame's.
    EXPECT_TRUE(commands.Execute(Cmd::kSettings));
    EXPECT_EQ(commands.OpenDialog(FrameDialog::Settings), nullptr);

    delete first.data();
    delete second.data();
    delete reports.data();
}

// The Settings command makes the sheet, whose OK writes through the program's writer; the
// About command makes the about box.
TEST(DialogFactoryCommands, TheSettingsSheetAndTheAboutBoxAreTheProgramsOwn)
{
    FactoryFixture f;
    // Counts the writes; the focus history is not this test's.
    struct CountingSheetHost final : VRK::Settings::ISettingsSheetHost {
        void SaveSettings() override { ++saves; }
        void FocusPush(void*) override {}
        void FocusRemove(void*) override {}
        int saves = 0;
    } host;
    const int& saves = host.saves;
    RegisterSettingsDialogs(f.factory, {&f.box, &host});
    std::unique_ptr<QDialog> sheet(f.factory.MakeDialog(FrameDialog::Settings, nullptr));
    ASSERT_TRUE(Is<VRK::Settings::SettingsPropSheet>(sheet.get()));
    static_cast<VRK::Settings::SettingsPropSheet*>(sheet.get())->OnBnClickedOk();
    EXPECT_EQ(saves, 1);
    EXPECT_EQ(sheet->result(), QDialog::Accepted);
    std::unique_ptr<QDialog> about(f.factory.MakeDialog(FrameDialog::About, nullptr));
    EXPECT_TRUE(Is<VRK::Settings::DlgAbout>(about.get()));
}

}  // namespace
}  // namespace VRK::KORV
