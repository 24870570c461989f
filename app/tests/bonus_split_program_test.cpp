// The program's "Bonus/Split": the factory's maker gives the dialog the program's host and
// the plug-in's settlement request, the selector's seam reaches the open dialog, and the host
// hands the delete-data refresh to whatever the program binds.
#include "app/bonus_split_program.h"

#include <gtest/gtest.h>
#include <QDateEdit>
#include <QDialog>

#include <memory>

#include "app/shell_globals.h"
#include "app/corporate_action_host.h"
#include "app/frame/dialogs/frame_dialog_factory.h"
#include "app/frame/main_frame.h"
#include "app/frame/position_frame_hooks.h"
#include "app/plugin_dispatch_frame_hooks.h"
#include "app/session_root.h"
#include "app/settings/app_settings.h"
#include "base/time_util.h"
#include "platform/tests/temp_folder.h"
#include "trades/bonus_split_dialog.h"
#include "trades/trade_book_bridge.h"
#include "ui/mask_edit.h"
#include "ui/message_box.h"
#include "ui/tests/ui_test_support.h"

namespace VRK::KORV {
namespace {

struct BonusSplitProgram : ::testing::Test {
    BonusSplitProgram()
    {
        VRK::UI::Test::App();
        store.SetRootFolder(folder.Path());
        store.Load("BonusSplit", true);
        RegisterBonusSplitDialog(
            factory, {&host, &store, &box, {}, [] { return VRK::Util::MakeUtcTime(2024, 6, 28, 6, 0, 0); }, &requests, &link});
    }
    ~BonusSplitProgram() override { store.Close(); }
    std::unique_ptr<DlgBonusSplit> Make()
    {
        QDialog* made = factory.MakeDialog(FrameDialog::BonusSplit, nullptr);
        auto* dialog = qobject_cast<DlgBonusSplit*>(made);
        EXPECT_NE(dialog, nullptr);
        if (dialog == nullptr)
            delete made;
        return std::unique_ptr<DlgBonusSplit>(dialog);
    }

    VRK::Test::CTempFolder folder;
    AppSettings settings;
    CProgramPositions positions{settings};
    CProgramCorporateActionHost host{positions.ManualTrades, {}};
    CBonusSplitProfile store;
    VRK::UI::CScriptedMessageBox box;
    CPluginFrameRequests requests;
    CCorporateActionLink link;
    CFrameDialogFactory factory;
};

TEST_F(BonusSplitProgram, TheMakerFollowsThePluginsSettlementRequest)
{
    auto plain = Make();
    ASSERT_TRUE(plain);
    plain->show();
    EXPECT_TRUE(plain->DateEdit().isEnabled());
    EXPECT_EQ(plain->DateEdit().date(), QDate(2024, 6, 27));
    plain.reset();

    // 32132 through the frame's receivers (no frame to run the command in).
    const std::unique_ptr<CMainFrame> noFrame;
    const std::unique_ptr<CSessionRoot> noSessions;
    const std::unique_ptr<CTradeBookBridge> noTradeBook;
    CPositionFrameHooks positionHooks{positions.Engine};
    CPluginFrameReceivers receivers({noFrame, noSessions, noTradeBook, requests, settings, positionHooks});
    receivers.OpenBonusSplit(1, VRK::Util::MakeUtcTime(2024, 6, 20, 5, 0, 0));
    auto settling = Make();
    ASSERT_TRUE(settling);
    settling->show();
    EXPECT_FALSE(settling->DateEdit().isEnabled());
    EXPECT_EQ(settling->DateEdit().date(), QDate(2024, 6, 20));
    EXPECT_TRUE(settling->Rules().InSettlement());
    requests.ClearBonusSplit();
    EXPECT_FALSE(settling->Rules().InSettlement());
    EXPECT_EQ(requests.LastBonusSplit().Flag, 0);
}

TEST_F(BonusSplitProgram, TheSelectorReachesAnOpenDialogAndTheNextOneStartsOnItsContract)
{
    MasterRecord record{};
    SetFieldText(record.Exchange, "NSECM");
    SetFieldText(record.Symbol, "INFY");
    EXPECT_FALSE(link.SelectRecord(&record));
    auto dialog = Make();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(link.OpenDialog(), dialog.get());
    dialog->show();
    EXPECT_EQ(dialog->ExchangeEdit().text(), "NSECM");
    EXPECT_EQ(dialog->SymbolEdit().text(), "INFY");
    dialog->ExchangeEdit().clear();
    dialog->SymbolEdit().clear();
    EXPECT_FALSE(link.SelectRecord(nullptr));
    EXPECT_TRUE(link.SelectRecord(&record));
    EXPECT_EQ(dialog->ExchangeEdit().text(), "NSECM");
    EXPECT_EQ(dialog->SymbolEdit().text(), "INFY");
    dialog.reset();
    EXPECT_EQ(link.OpenDialog(), nullptr);

    // An unknown contract clears what the next dialog starts on; a second link shares nothing.
    EXPECT_FALSE(link.SelectRecord(nullptr));
    auto next = Make();
    ASSERT_TRUE(next);
    next->show();
    EXPECT_EQ(next->ExchangeEdit().text(), "");
    CCorporateActionLink other;
    EXPECT_TRUE(link.SelectRecord(&record));
    EXPECT_EQ(other.SelectorContract(), (std::pair<std::string, std::string>{}));
    EXPECT_EQ(other.OpenDialog(), nullptr);
}

// The delete-data dialog's refresh is whatever the program binds; unbound, nothing happens.
TEST_F(BonusSplitProgram, TheHostRefreshesWhatTheProgramBinds)
{
    host.RefreshDeleteView();
    int refreshed = 0;
    host.SetRefreshDeleteView([&refreshed] { ++refreshed; });
    host.RefreshDeleteView();
    EXPECT_EQ(refreshed, 1);
}

}  // namespace
}  // namespace VRK::KORV
