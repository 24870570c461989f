// The running program's trade book commands reach their dialogs: "Import CSV" opens
// "Manual Trade Import" (10019) over the book's own import settings.
#include <unistd.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QTimer>

#include <filesystem>

#include "app/shell_globals.h"
#include "app/manual_trade_program.h"
#include "app/session_root.h"
#include "app/settings/app_settings.h"
#include "platform/tests/temp_folder.h"
#include "trades/format_set_dialogs.h"
#include "trades/manual_trade_grid.h"
#include "trades/tests/trade_book_fakes.h"
#include "ui/message_box.h"
#include "ui/tests/ui_test_support.h"
#include "ui/xml/xml_settings.h"

namespace VRK::KORV {
namespace {

namespace fs = std::filesystem;

TEST(TradeBookProgramCommands, ImportCsvOpensTheManualTradeImportDialog)
{
    VRK::UI::Test::App();
    VRK::Test::CTempFolder home;
    ::setenv("KORVU_HOME", home.Path().c_str(), 1);
    VRK::UI::CVRKPXMLSettings::ResetTrees();
    {
        SessionRootOptions options;
        options.StoreFolder = home.Path();
        options.PluginFolder = home.Path() + "/Plugin";
        CSessionRoot sessions({}, options);
        AppSettings settings;
        const std::string appFolder;
        CProgramPositions positions(settings);
        VRK::UI::CScriptedMessageBox box;

        Testing::CFakeTradeBookFrame frame;
        frame.lotQty = u"Lot";
        CProgramTradeBookCommands commands(positions.ManualTrades, sessions, box, positions.Engine, nullptr, appFolder);
        ManualTradeGridServices services;
        services.frame = &frame;
        commands.Lend(services);
        CManualTradeGrid book(std::move(services));
        book.OnCreate();
        book.ImportSettings().LastImportFile = "/data/trades_20261214.csv";

        QString title;
        QString shownFile;
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<DlgImportManualTrade*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            title = dialog->windowTitle();
            for (QLineEdit* edit : dialog->findChildren<QLineEdit*>())
                if (edit->text().endsWith(QStringLiteral(".csv")))
                    shownFile = edit->text();
            if (const char* shots = std::getenv("KORVU_SCREENSHOTS"))
                dialog->grab().save(QString::fromLatin1(shots) + "/trade_book_import_csv.png");
            dialog->reject();
        });
        QMenu menu;
        book.FillContextMenu(&menu);
        bool triggered = false;
        for (QAction* action : menu.actions())
            if (action->data().toInt() == ID_TRADEBOOK_IMPORT_CSV) {
                action->trigger();
                triggered = true;
            }
        EXPECT_TRUE(triggered);
        EXPECT_EQ(title, QStringLiteral("Manual Trade Import"));
        EXPECT_EQ(shownFile, QStringLiteral("/data/trades_20261214.csv"));
        EXPECT_TRUE(sessions.Shutdown());
    }
    ::unsetenv("KORVU_HOME");
    VRK::UI::CVRKPXMLSettings::ResetTrees();
}

}  // namespace
}  // namespace VRK::KORV
