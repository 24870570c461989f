// The watch grid's keys, key entry and context menu offscreen over the fake host: a whole
// option script typed key cell by key cell with its suggestion lists, a refused exchange,
// the grid's keys in one table (row moves and their refusals, Delete, Ctrl+I, Enter, Escape
// on the chain, type-to-find, Ctrl+C reaching the watch's copy), and the context menu of a
// watch and of the chain. With KEY_ENTRY_SHOTS naming a folder (under xvfb-run), a key cell
// with its list open and the context menu are captured there.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QDir>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMainWindow>
#include <QMenu>
#include <QPointer>
#include <QScreen>
#include <QKeyEvent>

#include <cstdlib>

#include "fake_host.h"
#include "quotix/grid/watch_grid.h"
#include "quotix/grid/watch_grid_refresh.h"
#include "quotix/grid/watch_key_controller.h"
#include "quotix/shell/watch_data_hub.h"
#include "quotix/tests/watch_grid_fixture.h"
#include "ui/grid/grid_sort_proxy.h"
#include "ui/host_api_table.h"
#include "ui/mask_edit.h"
#include "ui/message_box.h"

namespace VRK::Quotix {
namespace {

using UI::CVRKPGridRow;

constexpr std::int64_t kNow = 1'766'300'000;  // 21 Dec 2025

// A key pressed and let go on the widget, as the user gives it.
void KeyClick(QWidget* widget, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, const QString& text = {})
{
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
    QApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
    QApplication::sendEvent(widget, &release);
}

void KeyClicks(QWidget* widget, const QString& text)
{
    for (const QChar c : text)
        KeyClick(widget, c.isLetter() ? Qt::Key_A + (c.toUpper().unicode() - 'A') : c.unicode(), Qt::NoModifier,
                 QString(c));
}

void Settle()
{
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
}
void OnWatch(const KorvuBroadCastRecord*) {}

// The watch manager's side as a test records it.
struct KeyEntryHost : IWatchKeyEntryHost {
    std::vector<std::u16string> OtherWatchNames(const CWatchGrid&) const override { return others; }
    std::vector<std::u16string> SavedWatchPaths() const override { return saved; }
    void SetSavedWatchMenu(const std::map<int, std::u16string>& ids) override { savedMenu = ids; }
    void CloseChainWatch(CWatchGrid&) override { ++chainCloses; }
    bool ToggleSecurityIdEditable() override { return options->SecurityIdEditable = !options->SecurityIdEditable; }
    void SnapshotExcel(CWatchGrid&) override { ++snapshots; }

    GlobalWatchOptions* options = nullptr;
    std::vector<std::u16string> others;
    std::vector<std::u16string> saved;
    std::map<int, std::u16string> savedMenu;
    int chainCloses = 0;
    int snapshots = 0;
};

// A watch whose copy and delete are seen.
class CopyingGrid : public CWatchGrid {
public:
    using CWatchGrid::CWatchGrid;
    void CopyToClipboard(bool cut) override { copies.push_back(cut); }
    void OnDeleteScript() override { ++deletes; }
    std::vector<bool> copies;
    int deletes = 0;
};

struct Watch : Testing::WatchGridHost {
    explicit Watch(bool chain = false)
    {
        keyHost.options = &options;
        onWatchRecord = &OnWatch;
        grid = std::make_unique<CopyingGrid>(Services(chain), nullptr);
        EXPECT_EQ(grid->OnCreate(), 0);
        grid->KeyEntry()->SetHost(&keyHost);
        grid->resize(1000, 320);
    }
    // Shown as the active window, so its editors keep the keyboard focus.
    void Show()
    {
        grid->show();
        QApplication::setActiveWindow(grid->window());
        QCoreApplication::processEvents();
    }
    void AddRows(std::initializer_list<const char*> ids)
    {
        for (const char* id : ids) {
            WatchRow row;
            const MasterRecord* master = host.FindById(id[0] == '4' || id[0] == '3' ? "NSEFO" : "NSECM", id);
            row.Key = ScriptKey(master->Exchange, master->SecurityID);
            row.SetMaster(master);
            grid->Rows().AddScriptRow(row, false, false);
        }
    }
    std::vector<std::string> Ids() const
    {
        std::vector<std::string> ids;
        for (int r = 0; r < grid->GetRowCount(); ++r)
            ids.push_back(grid->GetRow(r)->GetItem(WatchCol::SecurityID)->Text().toStdString());
        return ids;
    }
    void Select(int position, int column = WatchCol::Symbol)
    {
        grid->SetCurSel(grid->GetRow(position)->GetId(), column);
    }
    // Types into the open key cell and presses Enter; the commit runs after the editor closed.
    void TypeCell(const char* text)
    {
        UI::CKORVMaskEdit* editor = grid->KeyEditor();
        ASSERT_NE(editor, nullptr) << text;
        KeyClicks(editor, text);
        KeyClick(editor, Qt::Key_Return);
        QCoreApplication::processEvents();
    }
    QString Cell(int position, int column) const { return grid->GetRow(position)->GetItem(column)->Text(); }

    KeyEntryHost keyHost;
    std::unique_ptr<CopyingGrid> grid;
};

TEST(WatchKeyController, AWholeOptionScriptIsTypedCellByCell)
{
    Watch w;
    w.Show();
    w.grid->OnWatchCommand(ID_INSERT_SCRIPT);
    ASSERT_NE(w.grid->KeyEditor(), nullptr);
    QCompleter* completer = w.grid->KeyEditor()->GetCompleter();
    EXPECT_EQ(completer->model()->rowCount(), 2);  // NSECM, NSEFO
    // The list follows the typing.
    KeyClicks(w.grid->KeyEditor(), "nsef");
    EXPECT_EQ(w.grid->KeyEditor()->text(), "NSEF");
    ASSERT_EQ(completer->model()->rowCount(), 1);
    EXPECT_EQ(completer->model()->index(0, 0).data().toString(), "NSEFO");
    KeyClick(w.grid->KeyEditor(), Qt::Key_Return);  // the first suggestion is taken
    QCoreApplication::processEvents();
    EXPECT_EQ(w.Cell(0, WatchCol::Exchange), "NSEFO");
    EXPECT_EQ(w.grid->GetCurSelColumn(), WatchCol::SecurityType);
    for (const char* text : {"OPTIDX", "NIFTY", "25DEC2026", "CE", "26000"})
        w.TypeCell(text);
    EXPECT_EQ(w.Cell(0, WatchCol::SecurityID), "40002");
    EXPECT_EQ(w.Cell(0, WatchCol::StrikePrice), "26000.00");
    const WatchRow* record = w.grid->Rows().Tables().FindRowByGridRow(w.grid->GetRow(0));
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->Master, w.host.FindById("NSEFO", "40002"));
    EXPECT_EQ(w.host.WatchSubscriptions.count({"NSEFO|40002", reinterpret_cast<const void*>(&OnWatch)}), 1u);
    EXPECT_EQ(w.grid->KeyEditor(), nullptr);
    EXPECT_TRUE(w.grid->Rows().IsModified());
    // The hidden type column showed for its edit only.
    EXPECT_FALSE(w.grid->IsColumnVisible(WatchCol::SecurityType));
}

// An option typed into a row with an empty row below: once its strike is taken, the empty
// row's exchange is open, and the next letters typed go into it.
TEST(WatchKeyController, AfterAStrikeTheEmptyRowBelowTakesTheTyping)
{
    Watch w;
    w.Show();
    w.grid->Rows().AddBlankRow();
    w.grid->Rows().AddBlankRow();
    ASSERT_EQ(w.grid->GetRowCount(), 2);
    w.Select(0, WatchCol::Exchange);
    w.grid->setFocus();
    w.grid->BeginKeyEdit(w.grid->GetRow(0), WatchCol::Exchange);
    for (const char* text : {"NSEFO", "OPTIDX", "NIFTY", "25DEC2026", "CE", "26000"})
        w.TypeCell(text);
    Settle();
    EXPECT_EQ(w.Cell(0, WatchCol::SecurityID), "40002");
    ASSERT_NE(w.grid->KeyEditor(), nullptr);
    EXPECT_EQ(w.grid->GetCurSel(), w.grid->GetRow(1));
    EXPECT_EQ(w.grid->GetCurSelColumn(), WatchCol::Exchange);
    KeyClicks(w.grid->KeyEditor(), "nse");
    EXPECT_EQ(w.grid->KeyEditor()->text(), "NSE");
}

// A future typed fast: the symbol's Enter closes its cell, whose commit opens the expiry cell
// one step later. The keys of the expiry reach that cell whether they come before it opened
// (they went to the grid's type-to-find) or after, and whether or not the platform's late
// activation of the symbol's suggestion list, hidden by the Enter before that activation
// came, made the hidden list the active window (the expiry cell then opened without the
// keyboard, and the keys went to the grid). The offscreen platform activates every list a
// turn after it shows, so the lists of the exchange and the type, typed without a turn
// between, are activated late here too.
TEST(WatchKeyController, TheExpiryTypedRightAfterTheSymbolGoesIntoTheExpiryCell)
{
    struct Case {
        const char* name;
        bool typedAhead;      // the expiry typed in the same turn as the symbol's Enter
        bool staleListFocus;  // the hidden symbol list made active before the commit runs
    };
    const Case cases[] = {
        {"typed after the cell opened", false, false},
        {"typed after, the hidden list activated", false, true},
        {"typed ahead", true, false},
        {"typed ahead, the hidden list activated", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Watch w;
        w.Show();
        w.grid->OnWatchCommand(ID_INSERT_SCRIPT);
        w.TypeCell("NSEFO");
        w.TypeCell("FUTIDX");
        Settle();
        UI::CKORVMaskEdit* symbol = w.grid->KeyEditor();
        ASSERT_NE(symbol, nullptr);
        ASSERT_EQ(w.grid->GetCurSelColumn(), WatchCol::Symbol);
        QPointer<QWidget> symbolList = symbol->GetCompleter()->popup();
        KeyClicks(symbol, "NIFTY");
        ASSERT_TRUE(symbolList->isVisible());
        KeyClick(symbol, Qt::Key_Return);
        ASSERT_FALSE(symbolList->isVisible());
        if (c.staleListFocus)
            QApplication::setActiveWindow(symbolList);
        const auto typeExpiry = [] {
            // Where the platform sends keys: the focus widget of the active window.
            QWidget* target = QApplication::focusWidget();
            ASSERT_NE(target, nullptr);
            KeyClicks(target, "25DEC2026");
            KeyClick(target, Qt::Key_Return);
        };
        if (c.typedAhead)
            typeExpiry();
        Settle();
        if (!c.typedAhead) {
            ASSERT_NE(w.grid->KeyEditor(), nullptr);
            EXPECT_EQ(w.grid->GetCurSelColumn(), WatchCol::ExpiryDate);
            EXPECT_EQ(QApplication::focusWidget(), w.grid->KeyEditor());
            typeExpiry();
            Settle();
        }
        EXPECT_EQ(w.Cell(0, WatchCol::Symbol), "NIFTY");
        EXPECT_EQ(w.Cell(0, WatchCol::ExpiryDate), "25DEC2026");
        EXPECT_EQ(w.Cell(0, WatchCol::SecurityID), "35001");
        EXPECT_EQ(w.grid->KeyEditor(), nullptr);
        EXPECT_EQ(QApplication::activeWindow(), w.grid->window());
    }
}

TEST(WatchKeyController, AnUnknownExchangeReopensWithTheOldValue)
{
    Watch w;
    w.Show();
    w.grid->OnWatchCommand(ID_INSERT_SCRIPT);
    // No suggestion matches: Enter commits the typed text, which the master refuses.
    w.TypeCell("BSEXX");
    ASSERT_NE(w.grid->KeyEditor(), nullptr);
    EXPECT_EQ(w.grid->GetCurSelColumn(), WatchCol::Exchange);
    EXPECT_TRUE(w.Cell(0, WatchCol::Exchange).isEmpty());
    EXPECT_TRUE(w.grid->KeyEditor()->text().isEmpty());  // the old value, not the refused text
    // Esc leaves the cell as it was.
    KeyClick(w.grid->KeyEditor(), Qt::Key_Escape);
    QCoreApplication::processEvents();
    EXPECT_EQ(w.grid->KeyEditor(), nullptr);
    EXPECT_TRUE(w.Cell(0, WatchCol::Exchange).isEmpty());
}

std::vector<QString> ActionTexts(const QMenu* menu)
{
    std::vector<QString> texts;
    for (const QAction* action : menu->actions())
        texts.push_back(action->isSeparator() ? QStringLiteral("-") : action->text());
    return texts;
}

const QAction* Action(const QMenu* menu, const QString& text)
{
    for (const QAction* action : menu->actions())
        if (action->text() == text)
            return action;
    return nullptr;
}

TEST(WatchKeyController, KeyTable)
{
    struct Case {
        const char* name;
        int key;
        Qt::KeyboardModifiers modifiers;
        int selectRow;
        int column;
        bool chain;
        std::function<void(Watch&)> check;
    };
    const std::vector<Case> cases{
        {"Ctrl+Up on the first row", Qt::Key_Up, Qt::ControlModifier, 0, WatchCol::Symbol, false,
         [](Watch& w) {
             EXPECT_EQ(w.Ids(), (std::vector<std::string>{"35001", "35002", "40001"}));
             EXPECT_FALSE(w.grid->Rows().IsModified());
         }},
        {"Ctrl+Down on the last row", Qt::Key_Down, Qt::ControlModifier, 2, WatchCol::Symbol, false,
         [](Watch& w) {
             EXPECT_EQ(w.Ids(), (std::vector<std::string>{"35001", "35002", "40001"}));
             EXPECT_FALSE(w.grid->Rows().IsModified());
         }},
        {"Ctrl+Up moves the row and its record", Qt::Key_Up, Qt::ControlModifier, 2, WatchCol::Symbol, false,
         [](Watch& w) {
             EXPECT_EQ(w.Ids(), (std::vector<std::string>{"35001", "40001", "35002"}));
             EXPECT_TRUE(w.grid->Rows().IsModified());
             EXPECT_EQ(w.grid->GetCurSel(), w.grid->GetRow(1));
             // The table slots follow the screen order.
             std::vector<std::string> order;
             for (const auto& [number, row] : w.grid->Rows().Tables().RowTable())
                 order.push_back(row.Master != nullptr ? row.Master->SecurityID : "");
             EXPECT_EQ(order, (std::vector<std::string>{"35001", "40001", "35002"}));
             for (int r = 0; r < 3; ++r)
                 EXPECT_EQ(w.grid->Rows().Tables().FindRowByGridRow(w.grid->GetRow(r))->Master->SecurityID,
                           w.Ids()[static_cast<std::size_t>(r)]);
         }},
        {"Ctrl+Down on a sorted grid", Qt::Key_Down, Qt::ControlModifier, 0, WatchCol::Symbol, false,
         [](Watch& w) {
             ASSERT_EQ(w.box.Shown().size(), 1u);
             EXPECT_EQ(w.box.Shown()[0].text, " Please Remove Sorting Mode ");
         }},
        {"Delete reaches the watch's delete", Qt::Key_Delete, Qt::NoModifier, 1, WatchCol::Symbol, false,
         [](Watch& w) { EXPECT_EQ(w.grid->deletes, 1); }},
        {"Delete on the chain does nothing", Qt::Key_Delete, Qt::NoModifier, 1, WatchCol::Symbol, true,
         [](Watch& w) { EXPECT_EQ(w.grid->deletes, 0); }},
        {"Ctrl+I adds an empty row", Qt::Key_I, Qt::ControlModifier, 1, WatchCol::Symbol, false,
         [](Watch& w) {
             EXPECT_EQ(w.Ids(), (std::vector<std::string>{"35001", "", "35002", "40001"}));
             EXPECT_TRUE(w.grid->Rows().IsInsertingRow());
         }},
        {"Insert inserts a script as the menu's Insert Script does", Qt::Key_Insert, Qt::NoModifier, 1,
         WatchCol::Symbol, false,
         [](Watch& w) {
             EXPECT_EQ(w.Ids(), (std::vector<std::string>{"35001", "35002", "40001", ""}));
             EXPECT_EQ(w.grid->GetCurSel(), w.grid->GetRow(3));
             EXPECT_NE(w.grid->KeyEditor(), nullptr);
             // The menu's item on a second watch leaves it the same.
             Watch menuWatch;
             menuWatch.Show();
             menuWatch.AddRows({"35001", "35002", "40001"});
             menuWatch.Select(1, WatchCol::Symbol);
             std::unique_ptr<QMenu> menu(menuWatch.grid->KeyEntry()->OnContextMenu({10, 10}, false, false));
             const_cast<QAction*>(Action(menu.get(), "Insert Script"))->trigger();
             QCoreApplication::processEvents();
             EXPECT_EQ(menuWatch.Ids(), w.Ids());
             EXPECT_NE(menuWatch.grid->KeyEditor(), nullptr);
         }},
        {"Insert on the chain does nothing", Qt::Key_Insert, Qt::NoModifier, 1, WatchCol::Symbol, true,
         [](Watch& w) { EXPECT_EQ(w.Ids(), (std::vector<std::string>{"35001", "35002", "40001"})); }},
        {"Shift+F10 opens the context menu", Qt::Key_F10, Qt::ShiftModifier, 1, WatchCol::Symbol, false,
         [](Watch& w) {
             auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
             ASSERT_NE(menu, nullptr);
             EXPECT_TRUE(menu->isVisible());
             ASSERT_NE(Action(menu, "Insert Script"), nullptr);
             EXPECT_TRUE(Action(menu, "Delete Script")->isEnabled()) << "a row is selected";
             // At the current cell, as the Menu key opens it.
             const QRect cell = w.grid->visualRect(w.grid->currentIndex());
             EXPECT_EQ(menu->pos(), w.grid->viewport()->mapToGlobal(cell.bottomRight()));
             menu->close();
             QCoreApplication::processEvents();
         }},
        {"Enter on a key cell opens it", Qt::Key_Return, Qt::NoModifier, 1, WatchCol::Symbol, false,
         [](Watch& w) { EXPECT_NE(w.grid->KeyEditor(), nullptr); }},
        {"Enter on another cell steps on", Qt::Key_Return, Qt::NoModifier, 1, WatchCol::LTP, false,
         [](Watch& w) {
             EXPECT_EQ(w.grid->KeyEditor(), nullptr);
             EXPECT_NE(w.grid->GetCurSelColumn(), WatchCol::LTP);
         }},
        {"Escape closes the chain", Qt::Key_Escape, Qt::NoModifier, 1, WatchCol::Symbol, true,
         [](Watch& w) { EXPECT_EQ(w.keyHost.chainCloses, 1); }},
        {"A letter finds a symbol", Qt::Key_N, Qt::NoModifier, 0, WatchCol::Symbol, false,
         [](Watch& w) {
             EXPECT_EQ(w.grid->GetCurSel(), w.grid->GetRow(1));
             EXPECT_EQ(w.grid->KeyEntry()->TypeFinder().Text(), u"N");
         }},
        {"Ctrl+C reaches the watch's copy", Qt::Key_C, Qt::ControlModifier, 1, WatchCol::Symbol, false,
         [](Watch& w) { EXPECT_EQ(w.grid->copies, std::vector<bool>{false}); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Watch w(c.chain);
        w.Show();
        w.AddRows({"35001", "35002", "40001"});
        // Symbols distinct for type-to-find: the second row's is the only one with N.
        w.grid->GetRow(0)->GetItem(WatchCol::Symbol)->SetText("BANKNIFTY");
        w.grid->GetRow(2)->GetItem(WatchCol::Symbol)->SetText("AXIS");
        if (std::string(c.name).find("sorted") != std::string::npos)
            w.grid->SetSortColumn(WatchCol::LTP, true, false);
        w.Select(c.selectRow, c.column);
        w.grid->Rows().MarkSaved();
        w.grid->setFocus();
        KeyClick(w.grid.get(), c.key, c.modifiers, c.key >= Qt::Key_A && c.key <= Qt::Key_Z && c.modifiers == Qt::NoModifier ? QString(QChar(c.key)) : QString());
        QCoreApplication::processEvents();
        c.check(w);
    }
}

// Leaving a highlighted row by the keys or all of them by Ctrl+A gives the rows the watch's
// own background back, not only forgets the highlight.
TEST(WatchKeyController, ClearedHighlightsTakeTheWatchBackground)
{
    for (const bool all : {false, true}) {
        SCOPED_TRACE(all ? "Ctrl+A" : "Up");
        Watch w;
        w.Show();
        w.AddRows({"35001", "35002", "40001"});
        for (int r = 1; r <= 2; ++r) {
            w.grid->QuoteRefresh()->SetRowBackground(w.grid->GetRow(r), 0x00FF00);
            w.grid->HighlightRowUntil(w.grid->GetRow(r), kNow + 10);
        }
        w.grid->QuoteRefresh()->SetRowBackground(w.grid->GetRow(0), w.grid->Settings().BackColor);
        w.Select(2);
        w.grid->setFocus();
        KeyClick(w.grid.get(), all ? Qt::Key_A : Qt::Key_Up, all ? Qt::ControlModifier : Qt::NoModifier);
        QCoreApplication::processEvents();
        const QColor watchBack = w.grid->GetRow(0)->GetItem(WatchCol::LTP)->backColor;
        EXPECT_FALSE(w.grid->HighlightRows().contains(w.grid->GetRow(2)));
        EXPECT_EQ(w.grid->GetRow(2)->GetItem(WatchCol::LTP)->backColor, watchBack);
        EXPECT_EQ(w.grid->HighlightRows().contains(w.grid->GetRow(1)), !all);
        EXPECT_EQ(w.grid->GetRow(1)->GetItem(WatchCol::LTP)->backColor == watchBack, all);
    }
}

TEST(WatchKeyController, TwoSelectedRowsRefuseToMove)
{
    Watch w;
    w.Show();
    w.AddRows({"35001", "35002", "40001"});
    w.Select(1);
    w.grid->selectionModel()->select(w.grid->model()->index(2, 0),
                                     QItemSelectionModel::Select | QItemSelectionModel::Rows);
    KeyClick(w.grid.get(), Qt::Key_Up, Qt::ControlModifier);
    ASSERT_EQ(w.box.Shown().size(), 1u);
    EXPECT_EQ(w.box.Shown()[0].caption, "Quotix");
    EXPECT_EQ(w.box.Shown()[0].text, "Please remove multiple selection.");
    EXPECT_EQ(w.Ids(), (std::vector<std::string>{"35001", "35002", "40001"}));
}

TEST(WatchKeyController, ContextMenuOfAWatchAndOfTheChain)
{
    Watch w;
    w.keyHost.others = {u"Banks"};
    w.keyHost.saved = {u"Data\\Profile\\Watch\\Metals.qrf"};
    w.AddRows({"35001"});
    std::unique_ptr<QMenu> menu(w.grid->KeyEntry()->OnContextMenu({10, 10}, false, false));
    EXPECT_EQ(ActionTexts(menu.get()),
              (std::vector<QString>{"Save Watch", "Insert Script", "Insert Script After", "Import", "Delete Script",
                                    "Reset BroadCast", "-", "Column Header", "Property", "-", "Excel Open", "-",
                                    "Save As Default", "CopySettings", "QuotixList"}));
    EXPECT_FALSE(Action(menu.get(), "Delete Script")->isEnabled());  // no row selected
    EXPECT_TRUE(Action(menu.get(), "Insert Script")->isEnabled());
    const QMenu* columns = Action(menu.get(), "Column Header")->menu();
    ASSERT_NE(columns, nullptr);
    EXPECT_EQ(ActionTexts(columns).size(), 7u);
    EXPECT_EQ(w.grid->CopySettingsTargets(), (std::map<int, std::u16string>{{20000, u"Banks"}}));
    EXPECT_EQ(w.keyHost.savedMenu, (std::map<int, std::u16string>{{20001, u"Metals"}}));
    // A chosen item runs the grid's command.
    int excel = 0;
    const_cast<QAction*>(Action(menu.get(), "Excel Open"))->trigger();
    excel = w.keyHost.snapshots;
    EXPECT_EQ(excel, 1);
    EXPECT_TRUE(w.grid->IsExcelOn());

    Watch chain(true);
    chain.options.SiblingPresent = true;
    std::unique_ptr<QMenu> chainMenu(chain.grid->KeyEntry()->OnContextMenu({10, 10}, false, false));
    EXPECT_EQ(Action(chainMenu.get(), "QuotixList"), nullptr);
    EXPECT_EQ(Action(chainMenu.get(), "CopySettings"), nullptr);
    EXPECT_EQ(Action(chainMenu.get(), "Velmoth"), nullptr);
    EXPECT_FALSE(Action(chainMenu.get(), "Save Watch")->isEnabled());
    EXPECT_TRUE(Action(chainMenu.get(), "Property")->isEnabled());
    EXPECT_EQ(chain.grid->KeyEntry()->SecurityIdCommandCaption(), "SecurityID Editable");
    EXPECT_FALSE(chain.grid->OnUpdateWatchCommand(ID_SECURITY_ID_EDITABLE));
}

// Under xvfb-run with KEY_ENTRY_SHOTS set: a watch in a window, a script half typed with
// the symbol list open, then the context menu.
TEST(WatchKeyController, Screenshots)
{
    const char* folder = std::getenv("KEY_ENTRY_SHOTS");
    if (folder == nullptr || QGuiApplication::platformName() == QLatin1String("offscreen"))
        GTEST_SKIP() << "KEY_ENTRY_SHOTS names a folder for the captures (under xvfb-run)";
    Watch w;
    QMainWindow window;
    window.setWindowTitle("Quotix - Watch1");
    w.grid->setParent(&window);
    window.setCentralWidget(w.grid.get());
    window.resize(1000, 330);
    window.move(0, 0);
    window.show();
    QApplication::setActiveWindow(&window);
    w.AddRows({"35001", "35002", "26000", "2885"});
    w.grid->OnWatchCommand(ID_INSERT_SCRIPT);
    for (const char* text : {"NSEFO", "OPTIDX"})
        w.TypeCell(text);
    ASSERT_NE(w.grid->KeyEditor(), nullptr);
    KeyClicks(w.grid->KeyEditor(), "N");
    Settle();
    const auto grab = [&](const char* name) {
        QScreen* screen = QGuiApplication::primaryScreen();
        EXPECT_TRUE(screen->grabWindow(0, 0, 0, 1000, 560).save(QDir(folder).filePath(name)));
    };
    grab("key_entry_list.png");
    KeyClick(w.grid->KeyEditor(), Qt::Key_Escape);
    QCoreApplication::processEvents();
    w.keyHost.others = {u"Banks", u"Metals"};
    w.keyHost.saved = {u"Data\\Profile\\Watch\\Nifty.qrf", u"Data\\Profile\\Watch\\Banks.qrf"};
    w.Select(1);
    QMenu* menu = w.grid->KeyEntry()->OnContextMenu({200, 60}, false);
    Settle();
    grab("key_entry_menu.png");
    menu->close();
    w.grid->setParent(nullptr);
}

}  // namespace
}  // namespace VRK::Quotix
