// Pictures for looking at, not checks: with KORVU_SHOTS_DIR set (run under xvfb-run), a
// window with a menu bar, tool bar, tab groups, a grid, a docking pane and a status bar in
// four looks, the theme dialog, and the connection pop-up. Skipped otherwise.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDockWidget>
#include <QMainWindow>
#include <QMenuBar>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QTabWidget>
#include <QToolBar>

#include "base/session_codes/exchange_tables.h"
#include "base/session_codes/gateway_states.h"
#include "theme_test_support.h"
#include "ui/grid/korvu_grid_ctrl.h"
#include "ui/settings/property_tree.h"
#include "ui/theme/app_look_dlg.h"
#include "ui/theme/date_time_item.h"
#include "ui/theme/m2m_label.h"
#include "ui/theme/status_grid.h"
#include "ui/theme/visual_theme.h"

namespace VRK::UI {
namespace {

// Builds a sample grid of six rows and four columns. The grid is a child of parent, which deletes
// it, so the returned pointer is only for placing it.
CKORVUGridCtrl* MakeGrid(QWidget* parent)
{
    auto* grid = new CKORVUGridCtrl(parent);
    grid->InsertColumn(0, u"Symbol", 110, -1);
    grid->InsertColumn(1, u"Qty", 70, -1);
    grid->InsertColumn(2, u"Price", 80, -1);
    grid->InsertColumn(3, u"Time", 150, -1);
    const char* symbols[] = {"NIFTY 24DEC", "BANKNIFTY 24DEC", "RELIANCE", "INFY", "TCS", "HDFCBANK"};
    int n = 0;
    for (const char* symbol : symbols) {
        CVRKPGridRow* row = grid->AddRow();
        // The four cells must exist before GetItem reaches for them below.
        row->EnsureColumns(4);
        row->GetItem(0)->SetText(QString::fromLatin1(symbol));
        // Figures grow with n so that no two rows look alike: the first row shows 50 and 1234.55,
        // the sixth 300 and 1287.05.
        row->GetItem(1)->SetNumber(50.0 * (n + 1), 0);
        row->GetItem(2)->SetNumber(1234.55 + 10.5 * n);
        CVRKDateTimeItem::SetItemValue(*row->GetItem(3), 45640.40 + 0.01 * n);
        grid->RowChanged(row);
        ++n;
    }
    // The selection goes by row id, not by position, hence the lookup. Row 1 is the second row, so
    // the picture shows a selected row between plain ones.
    grid->SetCurSel(grid->GetRow(1)->GetId(), 0);
    return grid;
}

// The window has no parent, so the caller owns it and must delete it; the bars, tabs and dock go
// with it as its children.
QMainWindow* MakeWindow()
{
    auto* window = new QMainWindow;
    window->setWindowTitle(QStringLiteral("KORVU"));
    for (const char* menu : {"&File", "&View", "&Tools", "&Window", "&Help"})
        window->menuBar()->addMenu(QString::fromLatin1(menu));
    auto* bar = window->addToolBar(QStringLiteral("Standard"));
    QStyle* style = QApplication::style();
    // The icons are fetched once from the style in force now; a later change of look does not
    // fetch them again.
    bar->addAction(style->standardIcon(QStyle::SP_DialogOpenButton), QStringLiteral("Open"));
    // The newline parts the title from the explanation, the form FormatExtendedTooltip splits into
    // a bold first line and a body.
    bar->addAction(style->standardIcon(QStyle::SP_DialogSaveButton), QStringLiteral("Save\nSaves the workspace"));
    bar->addAction(style->standardIcon(QStyle::SP_BrowserReload), QStringLiteral("Refresh"));
    auto* m2m = new CM2MLabel(bar);
    m2m->SetSize(QSize(150, 22));
    m2m->setText(QStringLiteral("M2M : 12,345.50"));
    bar->addWidget(m2m);

    auto* area = new QSplitter(window);
    // MakeThemeStyleSheet paints the workspace colour through the selector QSplitter#TabGroupArea,
    // so under another name the area would miss it.
    area->setObjectName(QStringLiteral("TabGroupArea"));
    auto* first = new QTabWidget(area);
    first->addTab(MakeGrid(first), QStringLiteral("Market Watch"));
    first->addTab(new QWidget(first), QStringLiteral("Trade Book"));
    auto* second = new QTabWidget(area);
    second->addTab(MakeGrid(second), QStringLiteral("Net Position"));
    area->addWidget(first);
    area->addWidget(second);
    window->setCentralWidget(area);

    auto* dock = new QDockWidget(QStringLiteral("KORVU Property"), window);
    auto* tree = new PropertyTree(dock);
    tree->GetList().AddProperty(new CVRKPProp(u"Default Qty", 1, CPropertyValue::Int(50), u"Order quantity"));
    tree->GetList().AddProperty(new CVRKPProp(u"Auto Save", 2, CPropertyValue::Bool(true), u""));
    tree->Rebuild();
    dock->setWidget(tree);
    window->addDockWidget(Qt::RightDockWidgetArea, dock);
    window->statusBar()->showMessage(QStringLiteral("Connected"));
    window->resize(980, 520);
    return window;
}

TEST(ThemeShots, FourLooksTheDialogAndThePopUp)
{
    const char* folder = std::getenv("KORVU_SHOTS_DIR");
    // Tested before the application is created, so a skipped run needs no display from this test.
    if (folder == nullptr)
        GTEST_SKIP() << "KORVU_SHOTS_DIR not set";
    VRK::UI::Test::App();
    ThemeTest::ResetThemeStatics();
    const QString dir = QString::fromLocal8Bit(folder);
    ThemeTest::CRecordingLookHost host;
    std::unique_ptr<QMainWindow> window(MakeWindow());
    window->show();
    struct Shot {
        const char* file;
        int theme;
        int vsStyle;
        int accent;
    };
    // One window goes through all the looks in turn, so each picture also shows that the widgets
    // were restyled while alive.
    for (const Shot shot : {Shot{"look_light_default.png", 4, 0, 0}, Shot{"look_default_dark.png", 7, 0, 0},
                            Shot{"look_vs2012_accent_orange.png", 10, 0, 5}, Shot{"look_korvu_own.png", 14, 0, 0}}) {
        ThemeSettings settings;
        settings.appLook = shot.theme;
        settings.appStyleVS2012 = shot.vsStyle;
        settings.accentColor = shot.accent;
        // The accent is process-wide and outlives a pass: without this the orange of the third
        // shot could carry over into the fourth.
        CVRKPVisualManagerVS2012::SetAccentColor(shot.accent);
        ApplyAppLook(settings, host);
        // Lets the pending restyling and layout run, or the grab could catch a half-changed
        // window.
        QCoreApplication::processEvents();
        // save does not create folders, so a missing KORVU_SHOTS_DIR fails here, once for each
        // picture.
        EXPECT_TRUE(window->grab().save(dir + "/" + shot.file));
    }
    window->hide();

    ThemeSettings dark;
    dark.appLook = 10;
    dark.appStyleVS2012 = 1;
    dark.accentColor = 0;
    // The choices are put into the host before the dialog is built, as the host is what hands them
    // over through GetThemeSettings.
    host.settings = dark;
    host.appLookShow = true;
    CAppLookDlg dialog(true, host);
    // Called by hand and ahead of show, so that the dialog is set up by the time it is painted.
    dialog.OnInitDialog();
    dialog.show();
    QCoreApplication::processEvents();
    EXPECT_TRUE(dialog.grab().save(dir + "/theme_dialog_vs2012_dark.png"));
    host.settings.appLook = 5;
    host.settings.appStyle = 2;
    dialog.hide();
    CAppLookDlg light(false, host);
    light.OnInitDialog();
    light.show();
    QCoreApplication::processEvents();
    EXPECT_TRUE(light.grab().save(dir + "/theme_dialog_menu.png"));

    SetVisualTheme(kThemeLightDefault);
    struct Shown final : IConnectionLightsSource {
        std::map<std::string, ConnectionLights> Lights() const override
        {
            // One market with both lights on, one with a single light and one with none.
            return {{"NSE:NSECM", {true, true}}, {"NSE:NSEFO", {true, false}}, {"MCX:MCXFO", {false, false}}};
        }
    } lights;
    QWidget popup;
    popup.setWindowFlags(Qt::ToolTip);
    auto* description = new CStatusDescription(lights, &popup);
    popup.show();
    // The pop-up has no layout to stretch its child, so the child is given the size by hand, once
    // show has settled it.
    description->resize(popup.size());
    QCoreApplication::processEvents();
    EXPECT_TRUE(popup.grab().save(dir + "/connection_popup.png"));
}

}  // namespace
}  // namespace VRK::UI
