// The main frame's close offscreen over fakes: the questions a scripted box answers, the
// plug-in messages, the pending-data window (captured when KORVU_SHOTS names a folder), the
// remembered password in config.ini, the restart prompts and the "Access Property" pane.
#include <gtest/gtest.h>

#include <QApplication>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>

#include "app/access_property_change.h"
#include "app/tests/fakes/frame_context_fakes.h"
#include "app/app_object.h"
#include "app/frame/commands/global_property_command.h"
#include "app/frame/dialogs/pending_data_ctrl.h"
#include "app/frame/documents/korvu_doc.h"
#include "app/frame/layout/tab_group_area.h"
#include "app/frame/main_frame.h"
#include "app/settings/app_settings.h"
#include "app/tests/frame/frame_hooks_stand_in.h"
#include "app/tests/main_frame_access.h"
#include "base/ini_file.h"
#include "base/session_codes/window_messages.h"
#include "base/tags.h"
#include "base/wire/rc4_key.h"
#include "base/wire/tag_value.h"
#include "net/access/access_globals.h"
#include "platform/tests/temp_folder.h"
#include "ui/message_box.h"
#include "ui/settings/prop_list.h"

using namespace VRK::KORV;

namespace {

// Drives a CMainFrame through closing, stop-all, restart and the property pane, and checks what
// reaches the objects around it. Each test builds a Fixture, queues the box answers, triggers the
// frame through OnClose, a command or a window message, and then reads the boxes shown, the
// plug-in codes sent and the effects recorded. Answers have to be queued first, because the frame
// asks its questions and finishes its work before the call returns. The application object is
// shared by the whole process, while frame, fakes and temp folder belong to one Fixture.
CKORVUApp& App()
{
    // The argument storage is static because it has to live as long as the application object;
    // Qt's application classes keep using argc and argv after construction.
    static int argc = 1;
    static char name[] = "app_close_tests";
    static char* argv[] = {name, nullptr};
    // Created on the first call and never deleted, so it outlives each frame and is not torn down
    // during static destruction.
    static CKORVUApp* app = new CKORVUApp(argc, argv);
    return *app;
}

// Records the plug-in messages (code and tag 5004 when present); a scripted veto of 30024.
class PluginHooks : public CMainFrameHooks {
public:
    // Walks all tags of the message and stores one text per message: the bare code, such as
    // "30024", or code and flag, such as "30032:1". If tag 5004 came twice, the last one would
    // count.
    int HandlePluginData(VRK::Base::CTagValueMessage& message) override
    {
        VRK::Base::CTagValueReader reader(message);
        const std::uint16_t code = reader.GetCode();
        std::uint8_t flag = 0;
        bool hasFlag = false;
        while (reader.NextTag()) {
            if (reader.GetTag() == VRK::Tag::Field5004)
                hasFlag = reader.Get(flag);
        }
        // std::to_string turns the 8-bit flag into digits; appending the byte itself would add a
        // raw character.
        sent.push_back(std::to_string(code) + (hasFlag ? ":" + std::to_string(flag) : ""));
        // Zero is the veto, and it is given for the close query alone; other codes get 1 whatever
        // the test scripts.
        return code == kPlgQueryClose ? closeAnswer : 1;
    }
    int closeAnswer = 1;
    std::vector<std::string> sent;
};

// The program's part of the close: answers from its fields, the effects recorded.
class CloseServicesFake final : public IFrameCloseServices {
public:
    bool loggedIn = false;
    std::string loginId = "ADMIN";
    std::string password = "abc";
    std::vector<std::string> effects;
    // Kept apart from effects, so the expected effect lists hold no entry for it.
    bool appClosing = false;  // the session was told the program closes
    bool recordsTrades = true;
    // Keyed by property id. AccessProperties returns a copy, so a test can change a record between
    // two calls and the next call delivers the new value.
    std::map<std::uint32_t, VRK::Net::AccessPropertyRecord> records;
    // The unsent amounts the line reports in turn, the last one for ever; empty: cannot tell.
    std::deque<std::int64_t> pending;

    bool LoggedIn() override { return loggedIn; }
    std::string LoginId() override { return loginId; }
    std::string Password() override { return password; }
    // With no working orders the question about them does not come up, so the scripted answers go
    // to the other boxes.
    std::size_t WorkingOrders() override { return 0; }
    void CancelLoginOrders(bool) override {}
    // Pops amounts from the front but keeps the last one: {400, 400, 300, 100} reports 400, 400,
    // 300, 100, 100 and so on. On an empty script it returns false and leaves length untouched.
    bool PendingSendLength(std::int64_t& length) override
    {
        if (pending.empty())
            return false;
        length = pending.front();
        if (pending.size() > 1)
            pending.pop_front();
        return true;
    }
    void ExportPositions() override {}
    // True lets the close go on; false would cancel it at this step.
    bool CloseDeleteData() override { return true; }
    void SaveShortcuts() override {}
    void SaveWorkspaceParts() override {}
    void SetAppClosing() override { appClosing = true; }
    void StopSessions() override { effects.push_back("stop"); }
    void SaveDirtyTrades() override
    {
        if (recordsTrades)
            effects.push_back("trades");
    }
    void Restart(const std::string& id, const std::string& secret) override
    {
        // Both texts go into the entry, so a restart that passed on a login would not match the
        // expected "restart id= password=".
        effects.push_back("restart id=" + id + " password=" + secret);
    }
    std::map<std::uint32_t, VRK::Net::AccessPropertyRecord> AccessProperties() override { return records; }
};

// Hooks, box, settings, folder and program are declared before the frame, so they exist when it is
// built and are destroyed after it. Keep that order when adding members the frame points to.
struct Fixture {
    PluginHooks hooks;
    VRK::UI::CScriptedMessageBox box;
    AppSettings settings;
    VRK::Test::CTempFolder folder;
    VRK::KORV::Fakes::FakeProgramState program;
    std::unique_ptr<CMainFrame> frame;
    CloseServicesFake close;
    // These references are aliases into close, so f.loggedIn = true changes what the frame reads
    // through the services. They must stay declared after close, since members are initialised in
    // declaration order.
    bool& loggedIn = close.loggedIn;
    std::string& loginId = close.loginId;
    std::string& password = close.password;
    std::vector<std::string>& effects = close.effects;
    bool& appClosing = close.appClosing;
    std::map<std::uint32_t, VRK::Net::AccessPropertyRecord>& records = close.records;

    // Settings are passed to the frame on request; by default it gets a null pointer and has to
    // close without them.
    explicit Fixture(bool withSettings = false)
    {
        // Qt needs the application object before the first widget is created.
        App();
        SettingsFileContext files;
        // Both paths point into the temp folder, so what the frame writes stays within this
        // fixture.
        files.appFolder = folder.Path();
        files.configIni = folder.File("config.ini");
        settings.SetFileContext(std::move(files));
        MainFrameContext context;
        context.hooks = &hooks;
        context.messageBox = &box;
        context.configIni = folder.File("config.ini");
        context.settings = withSettings ? &settings : nullptr;
        program.app = &App();
        context.program = &program;
        // Intervals far longer than a test takes: the timers count as active without firing in the
        // middle of the checks.
        context.timings = {3'600'000, 3'600'000, 3'600'000, 3'600'000};
        frame = std::make_unique<CMainFrame>(std::move(context));
        // EXPECT and not ASSERT, because a fatal gtest assertion returns from the function, which
        // a constructor does not allow.
        EXPECT_TRUE(frame->OnCreate());
        // The flow receives the address of a member, so a Fixture must stay where it was built.
        frame->CloseFlow().SetServices(&close);
    }
    // Tests that leave the program open still have running timers; they are stopped here before
    // the members go away.
    ~Fixture() { frame->KillTimers(); }
};

TEST(MainFrameClose, ATypedInDocumentAsksFirstAndCancelKeepsTheProgramOpen)
{
    Fixture f;
    CKORVUView* view = f.frame->OnFileNew();
    ASSERT_NE(view, nullptr);
    // Inserting text modifies the new document, which gives its title the " *" mark and makes the
    // close ask about it.
    view->insertPlainText(QStringLiteral("buy 10 at 101.5"));
    const std::string name = view->GetDocument().GetBaseTitle();
    EXPECT_EQ(name, "KORVU1");
    EXPECT_EQ(view->GetDocument().GetTitle(), "KORVU1 *");

    // Cancel: nothing else is asked, no plug-in hears of a close, the text stays.
    f.box.Script(VRK::UI::IDCANCEL);
    f.frame->OnClose();
    // Fatal on a mismatch, since the next lines index Shown()[0].
    ASSERT_EQ(f.box.Shown().size(), 1u);
    EXPECT_EQ(f.box.Shown()[0].text, "Save changes to " + name + "?");
    EXPECT_EQ(f.box.Shown()[0].buttonKind, VRK::UI::MB_KIND_YESNOCANCEL);
    EXPECT_FALSE(f.frame->CloseFlow().IsClosed());
    // An empty list shows that the document question comes before the plug-ins are queried.
    EXPECT_TRUE(f.hooks.sent.empty());
    // The clock still runs, so the close did not get as far as stopping the timers.
    EXPECT_TRUE(f.frame->Timer(kTimerClock)->isActive());
    EXPECT_EQ(f.frame->MDIArea().PageCount(), 1);

    // A tab's Close asks the same; Cancel keeps the tab.
    f.box.Script(VRK::UI::IDCANCEL);
    EXPECT_FALSE(f.frame->CloseDocument(*view));
    EXPECT_EQ(f.frame->MDIArea().PageCount(), 1);

    // Yes on a document without a file asks where, writes it there, and the close goes on.
    const std::string path = f.folder.File("notes.txt");
    std::vector<std::string> asked;
    // Stands in for the file dialog. It records the title it is asked with, which is the base
    // title without the " *" mark.
    f.frame->SetDocumentPathAsker([&](const std::string& title) -> std::optional<std::string> {
        asked.push_back(title);
        return path;
    });
    // Answers are used in the order queued: this one goes to the save question, the next to the
    // close question.
    f.box.Script(VRK::UI::IDYES);
    f.box.Script(VRK::UI::IDYES);  // "Do you want to close? "
    f.frame->OnClose();
    EXPECT_EQ(asked, (std::vector<std::string>{name}));
    // Read while the frame is still alive, so the text must be on disk by the time OnClose
    // returns.
    std::ifstream written(path);
    std::string text;
    std::getline(written, text);
    EXPECT_EQ(text, "buy 10 at 101.5");
    EXPECT_TRUE(f.frame->CloseFlow().IsClosed());
}

TEST(MainFrameClose, BeforeLoginAsksToCloseAndNoKeepsEverything)
{
    Fixture f;
    f.box.Script(VRK::UI::IDNO);
    f.frame->OnClose();
    ASSERT_EQ(f.box.Shown().size(), 1u);
    EXPECT_EQ(f.box.Shown()[0].text, kCloseQuestion);
    EXPECT_EQ(f.box.Shown()[0].caption, "KORVU");
    EXPECT_FALSE(f.frame->CloseFlow().IsClosed());
    // A No to the close question is remembered as a cancelled close, although the program just
    // stays open.
    EXPECT_TRUE(f.frame->CloseFlow().CloseCancelled());
    EXPECT_TRUE(f.frame->Timer(kTimerClock)->isActive());
    // No flag follows the code, as the message carries no tag 5004. The entry is there despite the
    // No, because the plug-ins are queried before the user is asked.
    EXPECT_EQ(f.hooks.sent, (std::vector<std::string>{"30024"}));
    EXPECT_TRUE(f.effects.empty());

    // The same frame is closed again: a declined close must leave the flow ready for another run.
    f.box.Script(VRK::UI::IDYES);
    f.frame->OnClose();
    EXPECT_TRUE(f.frame->CloseFlow().IsClosed());
    EXPECT_FALSE(f.frame->Timer(kTimerClock)->isActive());
    EXPECT_TRUE(f.appClosing);
    // The order counts: sessions stop first, trades are saved afterwards.
    EXPECT_EQ(f.effects, (std::vector<std::string>{"stop", "trades"}));
}

TEST(MainFrameClose, APluginVetoAsksNothing)
{
    Fixture f;
    f.hooks.closeAnswer = 0;
    // No answer is queued, because the veto has to end the close before a box appears.
    f.frame->OnClose();
    EXPECT_TRUE(f.box.Shown().empty());
    EXPECT_FALSE(f.frame->CloseFlow().IsClosed());
    EXPECT_FALSE(f.appClosing);
}

TEST(MainFrameClose, RememberedPasswordAfterLogin)
{
    struct Case {
        bool loggedIn;
        bool retain;
        std::string expected;  // "-" : left alone
    };
    // Logged in and retaining stores the enciphered text, logged in without retaining clears the
    // entry, and without a login the old value stays.
    const Case cases[] = {
        {true, true, VRK::Base::EncipherRememberedPassword("abc")}, {true, false, ""}, {false, true, "-"}};
    for (const Case& c : cases) {
        // A fresh fixture per case, because a frame that has closed does not run its close again.
        Fixture f(true);
        // Written as "Password" but read back below as "PassWord"; the last case finds its "-"
        // again because the key's case does not matter.
        ASSERT_TRUE(VRK::Util::WriteIniString(f.folder.File("config.ini"), "COMMON", "Password", "-"));
        f.loggedIn = c.loggedIn;
        f.settings.m_bPasswordRetain = c.retain;
        f.box.Script(VRK::UI::IDYES);
        f.frame->OnClose();
        ASSERT_TRUE(f.frame->CloseFlow().IsClosed());
        const std::string stored = VRK::Util::ReadIniString(f.folder.File("config.ini"), "COMMON", "PassWord");
        EXPECT_EQ(stored, c.expected);
        if (c.loggedIn && c.retain) {
            // Three password bytes, two hex digits each.
            EXPECT_EQ(stored.size(), 6u);
        }
    }
}

TEST(MainFrameClose, PendingDataWindowShowsProgressAndCancelEndsTheWait)
{
    Fixture f;
    std::vector<int> seen;
    // Only the line's amounts and the sessions' stop: no session left to tell or trades to write.
    f.close.pending = {400, 400, 300, 100};
    f.close.recordsTrades = false;
    // Skips the close question, so no answer needs to be queued for it.
    MainFrameAccess::SkipClosePrompt(*f.frame) = true;
    f.frame->SetPendingDataObserver([&](QWidget& window) {
        // The cast relies on the observer being called with the pending-data window and no other
        // widget.
        auto& dialog = static_cast<CPendingDataProcessCtrl&>(window);
        EXPECT_EQ(window.windowTitle().toStdString(), kPendingDataCaption);
        EXPECT_EQ(dialog.Progress().minimum(), 0);
        EXPECT_EQ(dialog.Progress().maximum(), 100);
        // After a few turns the amount stays at 100 of 400: the user gives up.
        auto* watcher = new QTimer(&dialog);
        // The dialog is both the timer's parent and the connection's context, so no callback runs
        // once the window is gone.
        QObject::connect(watcher, &QTimer::timeout, &dialog, [&dialog, &seen] {
            seen.push_back(dialog.Progress().value());
            // The first 400 is the starting amount; the later reports 400, 300 and 100 give 0, 25
            // and (400 - 100) * 100 / 400 = 75.
            if (dialog.Progress().value() == 75) {
                if (const char* shots = std::getenv("KORVU_SHOTS")) {
                    dialog.adjustSize();
                    dialog.grab().save(QString::fromLocal8Bit(shots) + "/pending_send_data.png");
                }
                // The script repeats 100 for ever, so without this click the wait would last until
                // its time limit.
                dialog.CancelButton().click();
            }
        });
        // The timer can fire although OnClose has not returned, because the wait processes events
        // while it runs.
        watcher->start(5);
    });
    f.frame->OnClose();
    // Cancel gives up the wait, not the close: the program still closes.
    EXPECT_TRUE(f.frame->CloseFlow().IsClosed());
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), 75);
    for (int position : seen) {
        EXPECT_GE(position, 0);
        EXPECT_LE(position, 100);
    }
    EXPECT_EQ(f.effects, (std::vector<std::string>{"stop"}));
    // The window must be destroyed, not merely hidden; a hidden child would still be found here.
    EXPECT_TRUE(f.frame->findChildren<CPendingDataProcessCtrl*>().empty());
}

TEST(MainFrameClose, StopAllSendsTheFlagOrNothing)
{
    struct Case {
        int answer;
        std::vector<std::string> sent;
    };
    // -1: the box is left with Esc (the scripted box then answers what Esc answers).
    const Case cases[] = {{VRK::UI::IDYES, {"30032:1"}}, {VRK::UI::IDNO, {"30032:0"}}, {-1, {"30032:0"}}, {0, {}}};
    for (const Case& c : cases) {
        Fixture f;
        // Zero is a scripted answer of its own and sends nothing, so the test is >= 0; the
        // negative case queues nothing and ends up as a No.
        if (c.answer >= 0)
            f.box.Script(c.answer);
        f.frame->OrderCommands().OnStopAllStrategies();
        ASSERT_EQ(f.box.Shown().size(), 1u);
        EXPECT_EQ(f.box.Shown()[0].text, kStopAllQuestion);
        EXPECT_EQ(f.hooks.sent, c.sent);
    }
}

TEST(MainFrameClose, RestartPromptClosesThenRestartsOnlyWhenClosed)
{
    struct Case {
        int answer;
        int pluginAnswer;
        bool closed;
        std::vector<std::string> effects;
    };
    const Case cases[] = {
        // A plain restart: the new copy asks for the log-in as any start does.
        {VRK::UI::kCustomFirstId, 1, true, {"stop", "trades", "restart id= password="}},
        {VRK::UI::kCustomSecondId, 1, false, {}},
        {VRK::UI::kCustomFirstId, 0, false, {}},
    };
    for (const Case& c : cases) {
        Fixture f;
        // With 0 the user agrees to restart but a plug-in vetoes the close, so the restart must
        // not happen.
        f.hooks.closeAnswer = c.pluginAnswer;
        // Both answers are queued at once, since the prompt and the close run inside one message.
        // The second stays unused when the user cancels or a plug-in vetoes.
        f.box.Script(c.answer);
        f.box.Script(VRK::UI::IDYES);  // "Do you want to close? "
        // The session's post: two heap texts the handler frees.
        f.frame->OnWindowMessage(VRK::Net::WM_RESTART_PROMPT,
                                 reinterpret_cast<VRK::Platform::WPARAM>(new std::string("TerminalRestart")),
                                 reinterpret_cast<VRK::Platform::LPARAM>(new std::string("Restart now")));
        // At least one box: the restart prompt comes first, and the close question follows just in
        // the case that gets that far.
        ASSERT_GE(f.box.Shown().size(), 1u);
        EXPECT_EQ(f.box.Shown()[0].caption, "TerminalRestart");
        EXPECT_EQ(f.box.Shown()[0].text, "Restart now");
        EXPECT_EQ(f.box.Shown()[0].customFirst, "Restart");
        EXPECT_EQ(f.box.Shown()[0].customSecond, "Cancel");
        EXPECT_EQ(f.frame->CloseFlow().IsClosed(), c.closed);
        // The restart has to be the last effect, after the sessions have stopped and the trades
        // are saved.
        EXPECT_EQ(f.effects, c.effects);
    }
}

// Takes the field by reference to get its size. Text shorter than N - 1 bytes is zero-padded up to
// there, longer text is cut, and the last byte is left as it was.
template <std::size_t N>
void Put(char (&field)[N], const char* text)
{
    std::strncpy(field, text, N - 1);
}

// Builds one server record; its name is derived from the id, so id 2 becomes "P2". The options
// matter to the choice record and are empty otherwise.
VRK::Net::AccessPropertyRecord Record(std::uint32_t id, const char* group, std::int32_t type, const char* value,
                                      std::uint8_t visible, std::uint8_t editable, const char* options = "")
{
    VRK::Net::AccessPropertyRecord record;
    record.PropertyId = id;
    record.ValueType = type;
    record.Field5029 = visible;
    record.Field5004 = editable;
    Put(record.Field55142, group);
    // The temporary string lives until the end of the statement, by which time Put has copied it.
    Put(record.Field55202, ("P" + std::to_string(id)).c_str());
    Put(record.ValueText, value);
    Put(record.LoginSettings, options);
    return record;
}

TEST(MainFrameClose, AccessPropertyFillsThePaneForAdminOnly)
{
    Fixture f(true);
    // Three different situations: a read-only flag in group B, an editable choice in group A, and
    // a hidden item in group B whose value cannot be parsed.
    f.records[1] = Record(1, "B", 1, "true", 1, 0);
    f.records[2] = Record(2, "A", 4, "yes", 1, 1, "yes,no");
    f.records[3] = Record(3, "B", 5, "garbage", 0, 1);
    CPropertyBar* pane = f.frame->PropertyPane();
    ASSERT_NE(pane, nullptr);

    f.frame->AccessPropertyPane().Show();  // not logged in
    EXPECT_NE(pane->GetSourceTitle().toStdString(), kAccessPropertySource);
    f.loggedIn = true;
    // Logged in but not as ADMIN: the pane must keep its former source.
    f.loginId = "TRADER";
    f.frame->AccessPropertyPane().Show();
    EXPECT_NE(pane->GetSourceTitle().toStdString(), kAccessPropertySource);

    f.loginId = "ADMIN";
    f.frame->AccessPropertyPane().Show();
    EXPECT_EQ(pane->GetSourceTitle().toStdString(), kAccessPropertySource);
    VRK::UI::CVRKPPropList& list = pane->GetList().GetList();
    VRK::UI::CVRKPProp* flag = list.FindItemByID(1);
    VRK::UI::CVRKPProp* choice = list.FindItemByID(2);
    VRK::UI::CVRKPProp* time = list.FindItemByID(3);
    ASSERT_NE(flag, nullptr);
    ASSERT_NE(choice, nullptr);
    ASSERT_NE(time, nullptr);
    EXPECT_FALSE(flag->IsEnabled());
    // The option text "yes,no" is split at the comma and turned into upper case.
    EXPECT_EQ(choice->GetOptions(), (std::vector<std::u16string>{u"YES", u"NO"}));
    // The record is editable, yet the user may only pick from the options, not type.
    EXPECT_FALSE(choice->IsAllowEdit());
    EXPECT_FALSE(time->IsVisible());
    // An unreadable value shows as empty text; the item is still created.
    EXPECT_EQ(time->FormatProperty(), u"");
    ASSERT_NE(flag->GetParent(), nullptr);
    // Records 1 and 3 share one group item although record 2, of group A, lies between them.
    EXPECT_EQ(flag->GetParent(), time->GetParent());
    EXPECT_EQ(choice->GetParent()->GetName(), u"A");

    // The server changes single values: the shown items follow, typed as when filled; an
    // id the server never sent, or one the pane does not hold, changes nothing.
    f.records[1] = Record(1, "B", 1, "false", 1, 0);
    f.records[3] = Record(3, "B", 5, "still garbage", 1, 1);
    f.records[9] = Record(9, "B", 0, "4", 1, 1);
    // Ids 1 and 3 are in the pane, 8 has no record, and 9 has a record but no item. The message
    // carries just the id; the value comes from the records.
    for (const std::uint32_t id : {1u, 3u, 8u, 9u})
        f.frame->OnWindowMessage(VRK::Net::WM_ACCESS_PROPERTY_CHANGED, id, 0);
    EXPECT_FALSE(list.FindItemByID(1)->GetValue().GetBool());
    // The item was hidden at first; an update carries visibility along with the value.
    EXPECT_TRUE(list.FindItemByID(3)->IsVisible());
    EXPECT_EQ(list.FindItemByID(3)->FormatProperty(), u"");
    EXPECT_EQ(list.FindItemByID(9), nullptr);
}

}  // namespace
