// The contract selector on the frame's bar 538, offscreen: the eight boxes, the bar's
// registration (32021), typing with the completion list, Tab and Enter on real edits, 32022
// answered through a callback registered with the plug-in host (stale ids ignored), and the
// whole program's frame after a log-in on the loopback servers completing from their master.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QComboBox>
#include <QDialog>
#include <QListWidget>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QToolBar>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <vector>

#include "app/app_object.h"
#include "app/bonus_split_program.h"
#include "app/frame/dialogs/terms_dialogs.h"
#include "app/frame/flows/frame_login_services.h"
#include "app/frame/layout/selector_bar.h"
#include "app/frame/main_frame.h"
#include "app/session_root.h"
#include "app/shell_globals.h"
#include "app/tests/frame/frame_test_support.h"
#include "base/app_globals.h"
#include "base/master/master_index.h"
#include "base/tests/master_fixture.h"
#include "base/wire/rc4_key.h"
#include "base/wire/tag_value.h"
#include "net/access/server_table.h"
#include "net/broadcast/session_hub.h"
#include "plugins/plugin_host.h"
#include "tools/access_server.h"
#include "tools/broadcast_server.h"
#include "tools/login_scenario.h"
#include "ui/focus_history.h"
#include "ui/korvu_dialog.h"
#include "ui/login/login_dialog.h"
#include "ui/mask_edit.h"
#include "ui/message_box.h"
#include "ui/toolbars/toolbar_customize_dialog.h"
#include "ui/toolbars/toolbar_xml.h"
#include "ui/window_targets.h"
#include "ui/xml/xml_settings.h"

using namespace VRK::KORV;
using namespace VRK::UI;

namespace {

using FrameTests::RunUntil;
using FrameTests::TheApp;

// Sends a press and then a release through sendEvent, so the event filters and handlers have
// finished when Key returns and the tests can check the result on the next line without running an
// event loop. The text is empty by default, which suits keys such as Tab or Enter that the tests
// send for their action, not for a character.
void Key(QObject* target, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, const QString& text = {})
{
    // The events can live on the stack because sendEvent delivers them at once and takes no
    // ownership; postEvent would need them on the heap.
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
    QCoreApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
    QCoreApplication::sendEvent(target, &release);
}

// Sends one keystroke per character. Qt's codes for letter keys are those of the upper-case
// letters, so "n" goes out as Qt::Key_N, while the event's text keeps the character as given and
// the edit receives a lower-case "n".
void Type(QObject* target, const QString& text)
{
    for (const QChar c : text)
        Key(target, c.toUpper().unicode(), Qt::NoModifier, QString(c));
}

// The replies a plug-in's callback received, as (code, exchange, security id).
struct Reply {
    // Taken from the message view, not from the payload, so it is set even when the payload cannot
    // be read.
    std::uint16_t code;
    std::string exchange, securityId;
};
// A global because the registered callback is a bare function address with no room for a context
// pointer. SetUp clears it, so a test counts only its own replies.
std::vector<Reply> g_replies;

// Stands in for a plug-in's callback: it walks the payload's tags and keeps the two texts of
// interest. A reply whose frame cannot be read, or which lacks a tag, is still recorded with empty
// strings, so a check on the number of replies notices it.
int RecordReply(KorvuMessageView* view)
{
    VRK::Base::CTagValueReader reader(view->bytes, view->length);
    Reply reply{view->code, {}, {}};
    if (reader.Frame()) {
        while (reader.NextTag()) {
            if (reader.GetTag() == VRK::Tag::Exchange)
                reader.GetStdString(reply.exchange);
            else if (reader.GetTag() == VRK::Tag::SecurityID)
                reader.GetStdString(reply.securityId);
        }
    }
    g_replies.push_back(reply);
    return 0;
}

// Reduces a sent message to its code and its window and callback ids, keyed by tag; other tags are
// skipped. A tag the message lacks gets no key, so a caller's at() throws and fails the test
// instead of passing off a made-up zero as a sent one.
std::map<std::uint16_t, std::uint64_t> Ids(const std::vector<std::uint8_t>& bytes)
{
    std::map<std::uint16_t, std::uint64_t> ids;
    VRK::Base::CTagValueReader reader(bytes.data(), bytes.size());
    // EXPECT, because gtest's ASSERT macros return without a value and cannot be used in a
    // function that returns a map.
    EXPECT_TRUE(reader.Frame());
    ids[VRK::Tag::MessageCode] = reader.GetCode();
    while (reader.NextTag()) {
        if (reader.GetTag() == VRK::Tag::PluginWindow || reader.GetTag() == VRK::Tag::PluginWindowCallback) {
            std::uint64_t value = 0;
            reader.Get(value);
            ids[reader.GetTag()] = value;
        }
    }
    return ids;
}

// Builds the question a plug-in would put to the selector: which window is meant, and which
// callback the answer goes to. Finish comes before the copy, and the bytes are copied into a
// vector because the message is local.
std::vector<std::uint8_t> SelectedScriptRequest(std::uint64_t window, std::uint64_t callback)
{
    VRK::Base::CTagValueMessage message;
    message.Add(VRK::Tag::MessageCode, kPlgSelectedScriptRequest);
    message.Add(VRK::Tag::PluginWindow, window);
    message.Add(VRK::Tag::PluginWindowCallback, callback);
    message.Finish();
    return {message.GetData(), message.GetData() + message.GetSize()};
}

// Calls the selector's callback directly, without the host in between. The view only points into
// the caller's bytes, which must live until the call returns; a temporary passed as the argument
// does. The code travels beside the bytes in the view, so it has to be given as well.
int Deliver(const std::vector<std::uint8_t>& bytes, std::uint16_t code)
{
    KorvuMessageView view{bytes.data(), static_cast<std::uint32_t>(bytes.size()), 0, code, {}};
    return OnSelectorPluginMessage(&view);
}

// 3600 below the time the master's clock returns. The same value is written into the file and
// passed to OpenMasterFile, and the two have to stay together.
constexpr std::int64_t kStamp = VRK::KORV::Testing::kTestNow - 3600;

// Puts a whole frame around the selector, with a master of two contracts and a real plug-in host
// to issue the ids. What the selector sends is captured in `sent` and does not reach the host
// unless a test hands it over, so each test decides how far a message travels.
class SelectorBarTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        using namespace VRK::KORV::Testing;
        // Comes first because the widgets made below need the application object to exist.
        TheApp();
        VRK::UI::CVRKPXMLSettings::BindToCurrentThread();
        // Built here and not by a member initialiser, since the fixture's members are constructed
        // before SetUp has called TheApp.
        watch = std::make_unique<QWidget>();
        g_replies.clear();
        // Two contracts of one exchange that differ in type: 101 has a strike of 100 and is found
        // under OPTIDX, 105 is a FUTIDX. With NSEFO chosen, the type alone decides between them,
        // and the tests recognise the chosen contract by its SecurityID.
        std::vector<MasterRecord> fo = {
            MakeRecord({.SecurityID = "101",
                        .ExpiryTime = 2'000'000'000,
                        .ExpiryDate = "29MAY2033",
                        .Strike = 100,
                        .RecordNo = 1}),
            MakeRecord({.SecurityID = "105",
                        .SecurityType = "FUTIDX",
                        .ExpiryTime = 2'000'000'000,
                        .ExpiryDate = "29MAY2033",
                        .OptionType = "XX",
                        .RecordNo = 2}),
        };
        WriteMasterFile(dir.Path / "NSEFO.qrf", kStamp, fo);
        CVRKMaster* master = masters.GetOrCreate("NSEFO");
        // A fixed time, set before the file is opened, keeps the result independent of the day the
        // test runs on.
        master->SetClock([] { return kTestNow; });
        master->SetMasterFolder(dir.Path.string());
        ASSERT_TRUE(master->OpenMasterFile("NSEFO", kStamp));

        // The services hold plain pointers to members of the fixture, so those members have to
        // outlive the frame.
        services.master = &testMaster;
        services.handles = &host.Handles();
        services.replies = &host;
        // Closes the message and keeps a copy of its bytes; the message belongs to the caller and
        // may be gone after the return. The result 0 is what the selector gets back for each send.
        services.pluginDataSend = [this](VRK::Base::CTagValueMessage& message) {
            message.Finish();
            sent.emplace_back(message.GetData(), message.GetData() + message.GetSize());
            return 0;
        };
        services.corporateAction = &corporateActionLink;
        // Read once, before the frame is created; changing the flag later in a test has no effect.
        if (useFocusHistory)
            services.focus = &historyFocus;
        else
            services.focus = &watchFocus;
        MainFrameContext context;
        context.selector = &services;
        frame = std::make_unique<CMainFrame>(std::move(context));
        // Creating the frame already sends the bar's registration, so `sent` holds one message
        // when a test body starts. Tests that look at sent[0] for something else clear it first.
        ASSERT_TRUE(frame->OnCreate());
        frame->resize(1000, 600);
        frame->show();
        // QApplication::focusWidget() reports the focus of the active window, so the focus checks
        // need the frame to be active.
        QApplication::setActiveWindow(frame.get());
        bar = frame->SelectorBar();
        ASSERT_NE(bar, nullptr);
    }
    // The frame goes first, while the services, the host and the `watch` window it works with are
    // still alive.
    void TearDown() override { frame.reset(); }

    CVRKToolBarEditCtrl* Box(int id) { return bar->Box(id); }
    // A text set as the selector sets one: no list opens.
    void SetQuietly(int id, const char* text)
    {
        // The guard marks the rules as busy while setText raises its change signal, and ends with
        // the function, so typing right after it is handled as usual.
        VRK::UI::CSelectorRules::CBusy busy(bar->Rules());
        Box(id)->setText(QString::fromLatin1(text));
    }

    VRK::KORV::Testing::TempFolder dir;
    MasterStoreMap masters;
    VRK::Plugins::CPluginHost host;
    VRK::UI::FocusHistory focusHistory;  // outlives the bar that asks it
    CSelectorFocusHistory historyFocus{focusHistory};
    // The test's masters, of both segments.
    struct TestMaster final : ISelectorMaster {
        explicit TestMaster(MasterStoreMap& stores) : masters(stores) {}
        // Runs the real request handling over the fixture's stores, with the permissions fixed.
        // Both segments are permitted though only NSEFO has a file, which is why typing "nse"
        // offers two exchanges. The limit is dereferenced without a check, so it must not be null.
        int AskMaster(MasterRequest& request, MasterTextList* list, const std::int32_t* limit) override
        {
            MasterRequestContext context;
            context.PermittedSegments = [] { return std::vector<std::string>{"NSECM", "NSEFO"}; };
            return HandleMasterRequest(masters, request, list, static_cast<std::size_t>(*limit), context);
        }
        MasterStoreMap& masters;
    } testMaster{masters};
    // `watch` is the window focused before the selector; Esc leaves the focus alone.
    struct WatchFocus final : ISelectorFocus {
        explicit WatchFocus(std::unique_ptr<QWidget>& window) : watch(window) {}
        QWidget* PrevFocus(QWidget*) override { return watch.get(); }
        void FocusLatest() override {}
        // A reference to the owning pointer, not a copy of the widget's address: this object is
        // constructed before SetUp creates the widget, and after watch.reset() PrevFocus returns
        // null instead of a dead pointer.
        std::unique_ptr<QWidget>& watch;
    } watchFocus{watch};
    SelectorServices services;
    CCorporateActionLink corporateActionLink;
    // The finished messages in the order they were sent, each as its own copy.
    std::vector<std::vector<std::uint8_t>> sent;
    std::unique_ptr<QWidget> watch;  // the window focused before the selector
    // Declared after everything it borrows. Members are destroyed in reverse order, so the frame
    // would go before them even without TearDown.
    std::unique_ptr<CMainFrame> frame;
    // Obtained from the frame and not owned here; it must not be used once the frame has been
    // reset.
    CInsertScriptBar* bar = nullptr;
    // Must be set in a derived fixture's constructor, since gtest runs SetUp after construction
    // and SetUp is what reads it.
    bool useFocusHistory = false;  // the program's focus history in place of `watch`
};

TEST_F(SelectorBarTest, TheBarHoldsTheEightBoxesInOrderAndRegistersWithTheHost)
{
    QToolBar* toolBar = frame->Layout().InsertScriptBar();
    EXPECT_EQ(toolBar->windowTitle(), "Insert Script");
    // A separator is noted as 0, so one comparison checks the boxes, their order and the place of
    // the line between Expiry and Option Type.
    std::vector<int> ids;
    for (QAction* action : toolBar->actions()) {
        if (action->isSeparator()) {
            ids.push_back(0);
            continue;
        }
        auto* edit = qobject_cast<CVRKToolBarEditCtrl*>(toolBar->widgetForAction(action));
        // ASSERT, because the pointer is used on the next lines.
        ASSERT_NE(edit, nullptr);
        ids.push_back(edit->CommandId());
        const SelectorBox* layout = FindSelectorBox(edit->CommandId());
        EXPECT_EQ(edit->placeholderText(), layout->prompt);
        EXPECT_EQ(action->text(), layout->caption);
        // A scaled box is 100 wide at 96 dpi and grows with the screen: at 120 dpi it is 100 * 120
        // / 96 = 125. The others stay at 170 whatever the dpi.
        EXPECT_EQ(edit->width(), layout->scaled ? 100 * edit->logicalDpiX() / 96 : 170);
        // With no contract chosen yet, ScriptName is the one disabled box.
        EXPECT_EQ(edit->isEnabled(), edit->CommandId() != kBoxScriptName);
    }
    EXPECT_EQ(ids, (std::vector<int>{kBoxExchange, kBoxSecurityType, kBoxSymbol, kBoxExpiry, 0, kBoxOptionType,
                                     kBoxStrikePrice, kBoxSecurityID, kBoxScriptName}));

    // Nothing has been typed, so the single message comes from the creation of the frame.
    ASSERT_EQ(sent.size(), 1u);
    const auto fields = Ids(sent[0]);
    EXPECT_EQ(fields.at(VRK::Tag::MessageCode), VRK::UI::kPlgRegisterWindow);
    // The message carries ids, not addresses. The window id must lead back to the tool bar widget
    // itself, and the callback id to the very function that Deliver calls.
    EXPECT_EQ(host.Handles().ResolveWindow(fields.at(VRK::Tag::PluginWindow)), toolBar);
    VRK::Plugins::HandleEntry entry;
    ASSERT_TRUE(
        host.Handles().Resolve(fields.at(VRK::Tag::PluginWindowCallback), VRK::Plugins::HandleKind::Callback, entry));
    EXPECT_EQ(entry.Address, reinterpret_cast<const void*>(&OnSelectorPluginMessage));
}

// The customise sheet names the bar's boxes by their captions; only the real separator
// shows as a line.
TEST_F(SelectorBarTest, CustomizeListsTheBoxesByTheirCaptions)
{
    EXPECT_TRUE(frame->OnMapCommand(kCustomizeCommandId));
    // The sheet is found as a child of the frame once the command has returned, so the command
    // must not block while the sheet is open.
    auto* dialog = frame->findChild<CToolbarCustomizeDialog*>();
    ASSERT_NE(dialog, nullptr);
    // The sheet lists several targets, so the bar is picked by its window title before its buttons
    // are read.
    dialog->TargetBar()->setCurrentIndex(dialog->TargetBar()->findText(QStringLiteral("Insert Script")));
    std::vector<std::string> shown;
    for (int row = 0; row < dialog->ButtonList()->count(); ++row)
        shown.push_back(dialog->ButtonList()->item(row)->text().toStdString());
    EXPECT_EQ(shown, (std::vector<std::string>{"Exchange", "Security Type", "Symbol", "Expiry", "----------",
                                               "Option Type", "Strike Price", "SecurityID", "ScriptName"}));
    dialog->close();
}

// The bar as the workspace keeps it: each box under its id, so a restart gives the
// selector's own boxes back in their places; a file whose boxes were stored without ids
// gives them back by their captions.
TEST_F(SelectorBarTest, TheWorkspaceKeepsTheBoxesThroughASaveAndALoad)
{
    QToolBar* toolBar = frame->Layout().InsertScriptBar();
    const std::vector<int> order{kBoxExchange,    kBoxSecurityType, kBoxSymbol,     kBoxExpiry,    0,
                                 kBoxOptionType, kBoxStrikePrice,  kBoxSecurityID, kBoxScriptName};
    // Reads the bar as it stands once pending events have run. Whatever is not one of the
    // selector's edits counts as 0, like the separator, so a box that was lost or replaced by
    // another kind of widget shows up as a 0 in the wrong place.
    const auto boxesOnTheBar = [&] {
        QApplication::processEvents();
        std::vector<int> ids;
        for (QAction* action : toolBar->actions()) {
            auto* edit = qobject_cast<CVRKToolBarEditCtrl*>(toolBar->widgetForAction(action));
            ids.push_back(edit != nullptr ? edit->CommandId() : 0);
        }
        return ids;
    };
    // Read once from the untouched bar; both rounds below start from copies of it, so the second
    // does not depend on what the first one changed.
    const ToolbarState saved = CVRKPToolBarXML::ReadState(*toolBar);
    std::vector<int> ids;
    for (const ToolbarEntry& entry : saved.entries)
        ids.push_back(entry.id);
    EXPECT_EQ(ids, order);

    // The second round sets the ids to 0, which leaves the caption as the means to tell one box
    // from another. It loads onto the bar that the first round has already restored, so a repeated
    // load is covered too.
    for (const bool withoutIds : {false, true}) {
        ToolbarState stored = saved;
        if (withoutIds)
            for (ToolbarEntry& entry : stored.entries)
                entry.id = 0;
        CKORVPXMLSettings store;
        ASSERT_TRUE(SaveToolbarKey(store, stored));
        ASSERT_TRUE(CVRKPToolBarXML::LoadWorkspaceToolbar(*toolBar, store));
        EXPECT_EQ(boxesOnTheBar(), order) << (withoutIds ? "stored without ids" : "stored with ids");
        // Compares pointers, not ids: a load that put fresh edits on the bar would pass the order
        // check and still leave the selector holding boxes that are no longer shown.
        EXPECT_EQ(Box(kBoxScriptName), toolBar->widgetForAction(toolBar->actions().back()));
    }
}

TEST_F(SelectorBarTest, TypingOpensTheListAndTabTakesItsEntryFillsAndMovesOn)
{
    Box(kBoxExchange)->setFocus();
    // Typed in lower case on purpose; the list has to find the upper-case exchanges. The two rows
    // come from the two permitted segments.
    Type(Box(kBoxExchange), "nse");
    QCompleter* completer = Box(kBoxExchange)->Completer();
    EXPECT_TRUE(completer->popup()->isVisible());
    EXPECT_EQ(completer->model()->rowCount(), 2);
    // Down steps into the list (the edit's own handling), Tab takes the entry.
    Key(completer->popup(), Qt::Key_Down);
    // After two Downs the Tab takes NSEFO. In the log-in test at the end, where Tab comes without
    // a Down, the entry taken is NSECM.
    Key(completer->popup(), Qt::Key_Down);
    Key(completer->popup(), Qt::Key_Tab);
    EXPECT_FALSE(completer->popup()->isVisible());
    EXPECT_EQ(Box(kBoxExchange)->text(), "NSEFO");
    // The first type under the exchange: a future, so option type and strike are emptied and
    // disabled.
    EXPECT_EQ(Box(kBoxSecurityType)->text(), "FUTIDX");
    // One Tab settles the whole contract: exchange NSEFO, then type FUTIDX, then the only future
    // in the master, 105.
    EXPECT_EQ(Box(kBoxSecurityID)->text(), "105");
    EXPECT_EQ(Box(kBoxStrikePrice)->text(), "");
    EXPECT_FALSE(Box(kBoxOptionType)->isEnabled());
    EXPECT_EQ(QApplication::focusWidget(), Box(kBoxSecurityType));
    // The fill sets the texts of other boxes under the busy guard. The guard must be released by
    // now, or the typing below would be taken for the selector's own changes.
    EXPECT_FALSE(bar->Rules().Busy());

    // Enter with the list open takes its entry: an option, both boxes back.
    Box(kBoxSecurityType)->selectAll();
    // Replaces the selected FUTIDX; "opt" leaves OPTIDX as the match.
    Type(Box(kBoxSecurityType), "opt");
    EXPECT_TRUE(Box(kBoxSecurityType)->Completer()->popup()->isVisible());
    // Sent to the box and not to the popup, unlike the Down keys above; the open list's entry must
    // be taken either way.
    Key(Box(kBoxSecurityType), Qt::Key_Return);
    EXPECT_EQ(Box(kBoxSecurityType)->text(), "OPTIDX");
    EXPECT_EQ(Box(kBoxSecurityID)->text(), "101");
    // The record's strike of 100, shown with two decimals.
    EXPECT_EQ(Box(kBoxStrikePrice)->text(), "100.00");
    EXPECT_TRUE(Box(kBoxStrikePrice)->isEnabled());
    // Tab filled the boxes without sending anything; only Enter added a message to the
    // registration.
    EXPECT_EQ(sent.size(), 2u);  // the registration and the contract

    Box(kBoxExpiry)->setFocus();
    // Skips the separator and lands on Option Type, which can take the focus only because the
    // option chosen above has enabled it again.
    Key(Box(kBoxExpiry), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), Box(kBoxOptionType));
    // Tab in SecurityID keeps the focus; Shift+Tab in Exchange too.
    Box(kBoxSecurityID)->setFocus();
    Key(Box(kBoxSecurityID), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), Box(kBoxSecurityID));
    Box(kBoxExchange)->setFocus();
    // Qt reports Shift+Tab as its own key, Key_Backtab, with the Shift modifier set.
    Key(Box(kBoxExchange), Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), Box(kBoxExchange));
}

TEST_F(SelectorBarTest, EnterSendsTheContractToThePreviousWindowById)
{
    // Drops the registration, so the contract becomes sent[0].
    sent.clear();
    Box(kBoxSymbol)->setFocus();
    SetQuietly(kBoxExchange, "NSEFO");
    SetQuietly(kBoxSecurityType, "FUTIDX");
    // One letter is enough: Enter takes the list's entry, and under NSEFO and FUTIDX the master
    // holds only contract 105.
    Type(Box(kBoxSymbol), "n");
    Key(Box(kBoxSymbol), Qt::Key_Enter);
    ASSERT_EQ(sent.size(), 1u);
    const auto fields = Ids(sent[0]);
    EXPECT_EQ(fields.at(VRK::Tag::MessageCode), kPlgAddScripts);
    // The target is whatever WatchFocus::PrevFocus returned, registered with the host and sent as
    // an id.
    EXPECT_EQ(host.Handles().ResolveWindow(fields.at(VRK::Tag::PluginWindow)), watch.get());
    EXPECT_EQ(Box(kBoxSecurityID)->text(), "105");

    // The window gone: its id no longer names anything, and a new window gets a new id.
    const std::uint64_t old = fields.at(VRK::Tag::PluginWindow);
    // Destroying the widget is all that happens here; the host must drop the id without being told
    // by the test.
    watch.reset();
    EXPECT_EQ(host.Handles().ResolveWindow(old), nullptr);
    VRK::Plugins::HandleEntry entry;
    EXPECT_FALSE(host.Handles().Resolve(old, VRK::Plugins::HandleKind::Window, entry));
}

TEST_F(SelectorBarTest, SelectedScriptRequestIsAnsweredThroughARegisteredCallbackAndStaleIdsAreIgnored)
{
    SetQuietly(kBoxExchange, "NSEFO");
    SetQuietly(kBoxSecurityID, "105");
    // Registered as a callback of the host module, so the answer is looked up by id in the same
    // way as a plug-in's would be.
    const std::uint64_t callback = host.Handles().Register(
        VRK::Plugins::HandleKind::Callback, reinterpret_cast<const void*>(&RecordReply), VRK::Plugins::kHostModule);

    // Asked about the bar itself.
    EXPECT_EQ(Deliver(SelectedScriptRequest(bar->WindowId(), callback), kPlgSelectedScriptRequest), 0);
    // Checked straight after Deliver: the answer arrives inside the call, not through a queue.
    ASSERT_EQ(g_replies.size(), 1u);
    EXPECT_EQ(g_replies[0].code, kPlgSelectedScriptReply);
    EXPECT_EQ(g_replies[0].exchange, "NSEFO");
    EXPECT_EQ(g_replies[0].securityId, "105");

    // A dialog of a plug-in with boxes of the same ids answers with its own, until it is gone.
    auto dialog = std::make_unique<QDialog>(frame.get());
    auto* inner = new QWidget(dialog.get());
    auto* exchange = new QLineEdit(QStringLiteral("NSECM"), inner);
    // The property `controlId` marks an ordinary edit as the counterpart of a bar's box. The boxes
    // are children of `inner`, and it is the id of `inner` that the question names.
    exchange->setProperty("controlId", kBoxExchange);
    auto* security = new QLineEdit(QStringLiteral("22"), inner);
    security->setProperty("controlId", kBoxSecurityID);
    const std::uint64_t window = host.Handles().RegisterWindow(inner);
    Deliver(SelectedScriptRequest(window, callback), kPlgSelectedScriptRequest);
    // The bar still shows 105, so NSECM and 22 prove that the named window was searched and not
    // the bar.
    ASSERT_EQ(g_replies.size(), 2u);
    EXPECT_EQ(g_replies[1].exchange, "NSECM");
    EXPECT_EQ(g_replies[1].securityId, "22");

    // Deletes `inner` and its edits through Qt's parent ownership, which leaves `window` as an id
    // that names nothing.
    dialog.reset();
    struct Case {
        // In turn: a window that has gone, a callback id that was not issued, a window id that was
        // not issued, and no callback at all. None of them may add a reply, so the count stays at
        // 2.
        std::uint64_t window, callback;
    } stale[] = {{window, callback}, {bar->WindowId(), 9'999}, {9'999, callback}, {bar->WindowId(), 0}};
    for (const Case& c : stale)
        Deliver(SelectedScriptRequest(c.window, c.callback), kPlgSelectedScriptRequest);
    EXPECT_EQ(g_replies.size(), 2u);
}

// The program's focus history behind the selector: 32033 names the window used before it.
class SelectorWithFocusHistory : public SelectorBarTest {
protected:
    SelectorWithFocusHistory() { useFocusHistory = true; }
};

TEST_F(SelectorWithFocusHistory, EnterSendsTheContractToTheWindowOfTheFocusHistory)
{
    // A watch window inside one of our dialogs: the history lists what lies in dialogs.
    VRK::UI::CKORVUDialog watchDialog;
    auto* grid = new QLineEdit(&watchDialog);
    // Pushed by hand in place of a real change of focus. The edit belongs to the dialog on the
    // stack, which dies at the end of the test body; the history has been cleared by then.
    focusHistory.Push(grid);
    sent.clear();
    Box(kBoxSymbol)->setFocus();
    SetQuietly(kBoxExchange, "NSEFO");
    SetQuietly(kBoxSecurityType, "FUTIDX");
    Type(Box(kBoxSymbol), "n");
    Key(Box(kBoxSymbol), Qt::Key_Enter);
    ASSERT_EQ(sent.size(), 1u);
    const auto fields = Ids(sent[0]);
    EXPECT_EQ(fields.at(VRK::Tag::MessageCode), kPlgAddScripts);
    EXPECT_EQ(host.Handles().ResolveWindow(fields.at(VRK::Tag::PluginWindow)), grid);

    // Nothing in the history: the message names no window.
    focusHistory.Clear();
    sent.clear();
    // Enter with an empty history still sends the contract, with window id 0, rather than dropping
    // it.
    Key(Box(kBoxSymbol), Qt::Key_Enter);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(Ids(sent[0]).at(VRK::Tag::PluginWindow), 0u);
}

// Bonus/Split's question (32022) about the focused window's container goes through the host,
// which routes it to the callback registered for that window: the bar's own answers it and
// the reply (32023) comes back through the bar's callback, leaving the contract's texts.
TEST_F(SelectorBarTest, TheCorporateActionQuestionGoesThroughTheHostAndBack)
{
    SetQuietly(kBoxExchange, "NSEFO");
    SetQuietly(kBoxSecurityID, "105");
    // The bar's registration (32021) reaches the host first.
    ASSERT_FALSE(sent.empty());
    {
        // The fixture only captured the registration, so the test carries it to the host itself.
        // Without this step the host would know no callback for the bar's window, and the question
        // below would find no one to answer it.
        VRK::Base::CTagValueReader reader(sent[0].data(), sent[0].size());
        ASSERT_TRUE(reader.Frame());
        ASSERT_EQ(reader.GetCode(), VRK::UI::kPlgRegisterWindow);
        host.HandlePluginData(reader);
    }
    sent.clear();
    // Asked about a single box, yet the message must name the id of the bar that contains it,
    // since that is the window the callback was registered for.
    ASSERT_TRUE(bar->RequestSelectedScript(Box(kBoxSecurityType)));
    ASSERT_EQ(sent.size(), 1u);
    const auto fields = Ids(sent[0]);
    EXPECT_EQ(fields.at(VRK::Tag::MessageCode), kPlgSelectedScriptRequest);
    EXPECT_EQ(fields.at(VRK::Tag::PluginWindow), bar->WindowId());
    EXPECT_EQ(fields.at(VRK::Tag::PluginWindowCallback), bar->CallbackId());
    VRK::Base::CTagValueReader reader(sent[0].data(), sent[0].size());
    ASSERT_TRUE(reader.Frame());
    // Question, answer and reply all run inside this one call, so the link can be read on the next
    // line.
    host.HandlePluginData(reader);
    EXPECT_EQ(corporateActionLink.SelectorContract().first, "NSEFO");
    EXPECT_FALSE(corporateActionLink.SelectorContract().second.empty());

    // No window focused: an empty reply, which clears the texts.
    sent.clear();
    // Still counts as sent: the call returns true and the message carries window id 0.
    ASSERT_TRUE(bar->RequestSelectedScript(nullptr));
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(Ids(sent[0]).at(VRK::Tag::PluginWindow), 0u);
    VRK::Base::CTagValueReader empty(sent[0].data(), sent[0].size());
    ASSERT_TRUE(empty.Frame());
    host.HandlePluginData(empty);
    // Both texts must be empty, so that the contract from the first question does not linger.
    EXPECT_EQ(corporateActionLink.SelectorContract(), (std::pair<std::string, std::string>{}));
}

TEST_F(SelectorBarTest, TheAcceleratorShowsTheBarAndFocusesSymbolOrExchange)
{
    // Hidden first, so that the check shows that the command brings the bar back and does not
    // merely find it visible.
    frame->Layout().InsertScriptBar()->hide();
    frame->OnInsertScript();
    EXPECT_TRUE(frame->Layout().InsertScriptBar()->isVisible());
    EXPECT_EQ(QApplication::focusWidget(), Box(kBoxExchange));
    // Set without opening a list, so the only thing that differs from the first call is that
    // Symbol holds a text. That moves the focus from Exchange to Symbol.
    SetQuietly(kBoxSymbol, "NIFTY");
    frame->OnInsertScript();
    EXPECT_EQ(QApplication::focusWidget(), Box(kBoxSymbol));
}

// The frame with the popup list painted where it stands on the screen.
QPixmap FrameWithList(QWidget& frame, QWidget* popup)
{
    // A completer's popup is a window of its own and is not part of the frame's grab, so it is
    // painted on top. The offset is the difference of the two global positions: a popup at (140,
    // 230) over a frame at (100, 200) is drawn at (40, 30). With no popup, or a hidden one, the
    // plain frame is returned.
    QPixmap shot = frame.grab();
    if (popup != nullptr && popup->isVisible()) {
        QPainter painter(&shot);
        painter.drawPixmap(popup->mapToGlobal(QPoint(0, 0)) - frame.mapToGlobal(QPoint(0, 0)), popup->grab());
    }
    return shot;
}

// The program's frame and session root against both loopback servers: a typed log-in, then
// the selector completes from the master the log-in downloaded.
TEST(SelectorEndToEnd, AfterTheLogInTheBoxesCompleteFromTheLoopbackMaster)
{
    TheApp();
    VRK::Base::InstallKeys("", "");
    VRK::UI::CVRKPXMLSettings::BindToCurrentThread();
    FrameTests::LoopbackServers servers("korvu_selector");
    ASSERT_TRUE(servers.started);
    namespace fs = std::filesystem;
    const fs::path& root = servers.root;
    const std::string& config = servers.config;
    VRK::Loopback::CBroadcastServer& broadcast = servers.broadcast;
    const VRK::Loopback::LoginMarketOptions& market = servers.market;
    VRK::Loopback::CAccessServer& access = *servers.access;

    // Declared before the sessions because the seams keep a pointer and a reference to it.
    VRK::UI::CWindowTargets targets;
    SessionRootSeams seams;
    seams.MainFrame = &targets.Target(VRK::UI::WindowRole::MainFrame);
    seams.CloseTargets = [&targets] { targets.CloseAll(); };
    SessionRootOptions options;
    options.StoreFolder = root.string();
    options.ConfigIniPath = config;
    options.StopWait = std::chrono::milliseconds(5000);
    auto sessions = std::make_unique<CSessionRoot>(seams, options);
    VRK::UI::CScriptedMessageBox box;

    FrameTests::FakeFrameLogin fakes;
    // The answers for the log-in dialog are arranged before OnLogIn starts the flow further down.
    FrameTests::AnswerLogInDialog(fakes, *sessions, box, config, market.LoginId, true);
    // A reference, so the wait below sees the counter change.
    const int& completed = fakes.plugins.completed;

    VRK::UI::FocusHistory focusHistory;
    // Here the selector asks the session's own master, not a prepared one as in the fixture, so it
    // can only offer what the log-in brought in.
    CSessionSelectorMaster master(*sessions);
    CSelectorFocusHistory focus(focusHistory);
    SelectorServices selector = SessionSelectorServices(*sessions, master, focus);
    CAppGlobals globals;
    MainFrameContext context;
    context.globals = &globals;
    context.login = &sessions->Login();
    context.net = &sessions->Net();
    context.messageBox = &box;
    context.target = &targets.Target(VRK::UI::WindowRole::MainFrame);
    context.loginServices = &fakes.services;
    context.selector = &selector;
    auto frame = std::make_unique<CMainFrame>(std::move(context));
    ASSERT_TRUE(frame->OnCreate());
    // The session was given this target before the frame existed; attaching connects the two.
    targets.Target(VRK::UI::WindowRole::MainFrame).Attach(frame.get());
    frame->resize(1280, 800);
    frame->show();
    QApplication::setActiveWindow(frame.get());

    globals.g_LoggedIn = false;
    frame->LoginFlow().OnLogIn();
    // Waits until the log-in has completed once. If it does not, the output gives the number of
    // message boxes shown, a hint whether an error stopped it.
    ASSERT_TRUE(RunUntil([&] { return completed == 1; })) << box.Shown().size();

    CInsertScriptBar* bar = frame->SelectorBar();
    ASSERT_NE(bar, nullptr);
    // The exchanges the user may see, then the first contract under the chosen one.
    CVRKToolBarEditCtrl* exchange = bar->Box(kBoxExchange);
    exchange->setFocus();
    Type(exchange, "nse");
    EXPECT_EQ(exchange->Completer()->model()->rowCount(), 2);
    // Tab without a Down takes the first entry, NSECM.
    Key(exchange, Qt::Key_Tab);
    EXPECT_EQ(exchange->text(), "NSECM");
    // The contract depends on the market the servers provide, so the check is only that one was
    // filled in.
    EXPECT_FALSE(bar->Box(kBoxSecurityID)->text().isEmpty());
    EXPECT_EQ(bar->Box(kBoxSecurityType)->text(), "EQ");

    // Symbols under NSECM / EQ starting with "SYM1": the list stays open for the capture.
    CVRKToolBarEditCtrl* symbol = bar->Box(kBoxSymbol);
    symbol->setFocus();
    // What the box already holds is selected, so the typing replaces it instead of adding to it.
    symbol->selectAll();
    Type(symbol, "sym1");
    QAbstractItemView* popup = symbol->Completer()->popup();
    EXPECT_TRUE(popup->isVisible());
    QStringList shown;
    for (int row = 0; row < symbol->Completer()->model()->rowCount(); ++row)
        shown << symbol->Completer()->model()->index(row, 0).data().toString();
    // An exact match and a longer one must both be listed, while the loop below rejects anything
    // outside the prefix, such as a SYM2.
    EXPECT_TRUE(shown.contains("SYM1")) << shown.join(",").toStdString();
    EXPECT_TRUE(shown.contains("SYM10")) << shown.join(",").toStdString();
    for (const QString& text : shown)
        EXPECT_TRUE(text.startsWith("SYM1")) << text.toStdString();
    // Lets the list finish its pending layout and painting before it is captured.
    QCoreApplication::processEvents();
    // The picture is made only when the variable names a folder; an ordinary run writes nothing.
    if (const char* shots = std::getenv("KORVU_SHOTS_DIR")) {
        fs::create_directories(shots);
        FrameWithList(*frame, popup).save(QString::fromLocal8Bit(shots) + "/selector_completion.png");
    }
    Key(popup, Qt::Key_Escape);
    EXPECT_FALSE(popup->isVisible());

    // The order matters from here on. The frame holds pointers to the session's log-in and net
    // parts, so it is destroyed before the sessions; the servers stop after their client has gone,
    // and the folder, which holds the session's store, is removed last.
    frame->KillTimers();
    targets.CloseAll();
    EXPECT_TRUE(sessions->Shutdown());
    frame.reset();
    sessions.reset();
    access.Stop();
    broadcast.Stop();
    ::unsetenv("KORVU_HOME");
    fs::remove_all(root);
}

}  // namespace
