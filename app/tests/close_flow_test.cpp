// The close's decisions over a recording fake: which questions, which effects in which
// order; the order commands' answers; the remembered password; the pending-data wait.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "app/frame/flows/close_flow.h"
#include "app/settings/settings_list.h"
#include "base/wire/rc4_key.h"
#include "ui/message_box.h"

namespace {

using namespace VRK::KORV;
using VRK::UI::IDCANCEL;
using VRK::UI::IDNO;
using VRK::UI::IDYES;

// Every effect as a word; questions as "ask:<which>".
class RecordingSteps : public ICloseFlowSteps {
public:
    // The defaults let a close run to its end: no veto, documents and trade data close, both
    // questions answered Yes. A test changes just the answer it is about.
    int pluginAnswer = 1;
    bool documentsClose = true;
    bool deleteDataCloses = true;
    // What ConfirmCloseWithOrders returns. True means the question was put to the user, which then
    // stands in for the close question.
    bool ordersAsked = false;
    int saveAnswer = IDYES;
    int closeAnswer = IDYES;
    std::vector<std::string> log;

    void RememberFocus() override { log.push_back("focus"); }
    // Like the other steps with an answer, it logs before returning, so a step that stops the
    // close is still the last word in the log.
    bool SaveAllModified() override
    {
        log.push_back("documents");
        return documentsClose;
    }
    int QueryPluginsClose() override
    {
        log.push_back("plugins");
        return pluginAnswer;
    }
    bool ConfirmCloseWithOrders() override
    {
        log.push_back("orders");
        return ordersAsked;
    }
    int AskSaveWorkspace() override
    {
        log.push_back("ask:save");
        return saveAnswer;
    }
    int AskClose() override
    {
        log.push_back("ask:close");
        return closeAnswer;
    }
    void ExportPositions() override { log.push_back("export"); }
    bool CloseDeleteData() override
    {
        log.push_back("deletedata");
        return deleteDataCloses;
    }
    void SaveShortcuts() override { log.push_back("shortcuts"); }
    void WaitPendingData() override { log.push_back("pending"); }
    void KillTimers() override { log.push_back("timers"); }
    void SaveWorkspace() override { log.push_back("workspace"); }
    void SaveSettingsFile() override { log.push_back("settings"); }
    void SetAppClosing() override { log.push_back("closing"); }
    void StopWorkers() override { log.push_back("stop"); }
    void DestroyPages() override { log.push_back("pages"); }
    void WriteRememberedPassword() override { log.push_back("password"); }
    void SaveDirtyTrades() override { log.push_back("trades"); }
    void DestroyFrame() override { log.push_back("destroy"); }

    // Joins the log with single spaces, so one string comparison checks which steps ran, how often
    // and in which order.
    std::string Joined() const
    {
        std::string text;
        for (const std::string& word : log)
            text += (text.empty() ? "" : " ") + word;
        return text;
    }
};

// The steps before any save or close question. A veto or a document kept open ends the log inside
// this part.
const std::string kHead = "focus documents plugins orders";
// Starts with the last step that can still cancel, "deletedata"; nothing is exported or saved
// before it has agreed.
const std::string kMiddle = "deletedata export shortcuts pending timers";
// "workspace" is missing here because it is optional; Closed puts it between the middle and this
// part.
const std::string kTail = "settings closing stop pages password trades destroy";

// Builds the full log of a finished close. Closed("ask:save", true) puts "ask:save" after "orders"
// and "workspace" after "timers"; an empty question leaves out the word together with its space.
std::string Closed(const std::string& question, bool saved)
{
    return kHead + (question.empty() ? "" : " " + question) + " " + kMiddle + (saved ? " workspace " : " ") + kTail;
}

struct CloseCase {
    const char* name;
    bool autoSave;
    bool saveWorkSpaceMsg;
    // True while the layout has not been loaded. The save question is then left out, and even
    // AutoSave writes no workspace.
    bool layoutPending;
    bool loginAccepted;
    bool ordersAsked;
    // Zero stands for a box closed without a button, or fills the field in rows where this
    // question must not appear.
    int saveAnswer;
    int closeAnswer;
    CloseOutcome outcome;
    // The complete expected log, so an additional step fails the row just as a missing one does.
    std::string effects;
};

TEST(CloseFlowTest, QuestionsAndEffectsByCase)
{
    const CloseCase cases[] = {
        // AutoSave: no save question; saved once the layout loaded.
        {"autosave loaded", true, true, false, false, false, 0, IDYES, CloseOutcome::Closed, Closed("ask:close", true)},
        {"autosave never loaded", true, true, true, true, false, 0, IDYES, CloseOutcome::Closed,
         Closed("ask:close", false)},
        // The save question and its three answers.
        {"save yes", false, true, false, false, false, IDYES, 0, CloseOutcome::Closed, Closed("ask:save", true)},
        {"save no", false, true, false, false, false, IDNO, 0, CloseOutcome::Closed, Closed("ask:save", false)},
        {"save no after log-in saves nothing", false, true, false, true, false, IDNO, 0, CloseOutcome::Closed,
         Closed("ask:save", false)},
        {"save cancel", false, true, false, true, false, IDCANCEL, 0, CloseOutcome::Cancelled, kHead + " ask:save"},
        {"save box closed, logged in", false, true, false, true, false, 0, 0, CloseOutcome::Closed,
         Closed("ask:save", true)},
        {"save box closed, no log-in", false, true, false, false, false, 0, 0, CloseOutcome::Closed,
         Closed("ask:save", false)},
        // The layout never loaded: no save question; "Do you want to close? " instead.
        {"before log-in yes", false, true, true, false, false, 0, IDYES, CloseOutcome::Closed,
         Closed("ask:close", false)},
        {"before log-in no", false, true, true, false, false, 0, IDNO, CloseOutcome::Declined, kHead + " ask:close"},
        // "SaveWorkSpaceMsg" off: the close question; a log-in saves.
        {"no save message, logged in", false, false, false, true, false, 0, IDYES, CloseOutcome::Closed,
         Closed("ask:close", true)},
        {"no save message, no log-in", false, false, false, false, false, 0, IDYES, CloseOutcome::Closed,
         Closed("ask:close", false)},
        // The working-orders question counts as the confirmation.
        {"orders asked", false, false, false, true, true, 0, IDNO, CloseOutcome::Closed, Closed("", true)},
        {"orders asked, save question still", false, true, false, true, true, IDNO, 0, CloseOutcome::Closed,
         Closed("ask:save", false)},
    };
    for (const CloseCase& c : cases) {
        // Names the row in a failure message, which the loop alone would not show.
        SCOPED_TRACE(c.name);
        CloseFlowState state;
        state.autoSave = c.autoSave;
        state.saveWorkSpaceMsg = c.saveWorkSpaceMsg;
        state.layoutPending = c.layoutPending;
        state.loginAccepted = c.loginAccepted;
        RecordingSteps steps;
        steps.ordersAsked = c.ordersAsked;
        steps.saveAnswer = c.saveAnswer;
        steps.closeAnswer = c.closeAnswer;
        // Run works on the caller's state and leaves its flags there, which the checks below read.
        EXPECT_EQ(CCloseFlow::Run(state, steps), c.outcome);
        EXPECT_EQ(steps.Joined(), c.effects);
        // A No to the close question sets the flag; a Cancel on the save question ends the close
        // without setting it.
        EXPECT_EQ(state.closeCancelled, c.outcome == CloseOutcome::Declined);
        // Remembered in the state, so a later close can tell that the user has already been asked
        // about orders.
        EXPECT_EQ(state.ordersPromptShown, c.ordersAsked);
    }
}

TEST(CloseFlowTest, CancelOnTheLocalTradeSaveQuestionKeepsTheProgramOpen)
{
    CloseFlowState state;
    state.layoutPending = false;
    // Takes the close question out of the way, so the log goes from "orders" straight to
    // "deletedata".
    state.skipClosePrompt = true;
    RecordingSteps steps;
    steps.deleteDataCloses = false;
    EXPECT_EQ(CCloseFlow::Run(state, steps), CloseOutcome::Cancelled);
    // No export, no shortcuts and no timers stopped: the program has to be fully usable after the
    // Cancel.
    EXPECT_EQ(steps.Joined(), kHead + " deletedata");
    EXPECT_FALSE(state.closeCancelled);
}

TEST(CloseFlowTest, PluginVetoChangesNothing)
{
    CloseFlowState state;
    state.layoutPending = false;
    state.skipClosePrompt = true;
    RecordingSteps steps;
    steps.pluginAnswer = 0;
    EXPECT_EQ(CCloseFlow::Run(state, steps), CloseOutcome::Vetoed);
    EXPECT_EQ(steps.Joined(), "focus documents plugins");
    // A veto comes before the place where the skip is used up, so the next attempt still closes
    // without the question.
    EXPECT_TRUE(state.skipClosePrompt);
}

TEST(CloseFlowTest, ADocumentKeptOpenStopsTheCloseBeforeThePluginsHearOfIt)
{
    CloseFlowState state;
    state.layoutPending = false;
    state.skipClosePrompt = true;
    RecordingSteps steps;
    steps.documentsClose = false;
    EXPECT_EQ(CCloseFlow::Run(state, steps), CloseOutcome::Cancelled);
    // "plugins" is missing: they are not told of a close that a document has already stopped.
    EXPECT_EQ(steps.Joined(), "focus documents");
    // As with a veto, the skip survives a close that ended early.
    EXPECT_TRUE(state.skipClosePrompt);
}

TEST(CloseFlowTest, SkippedClosePromptIsUsedOnce)
{
    CloseFlowState state;
    state.skipClosePrompt = true;
    RecordingSteps steps;
    EXPECT_EQ(CCloseFlow::Run(state, steps), CloseOutcome::Closed);
    // Neither question is asked and no workspace is written, yet all the other steps run.
    EXPECT_EQ(steps.Joined(), Closed("", false));
    // Reset by the close that used it; a later close would ask again.
    EXPECT_FALSE(state.skipClosePrompt);
}

// The frame's close keeps its own flags between closes: a declined close is remembered as
// cancelled, the working-orders answer spares the next "Do you want to close?", a close
// that reached its end (or one still running, nested) runs nothing more.
TEST(CloseFlowTest, TheFramesCloseKeepsItsFlagsAndRunsOnceAtATime)
{
    CCloseFlow flow;
    RecordingSteps declined;
    declined.closeAnswer = IDNO;
    // The first argument holds the inputs of this one close, here all at their defaults; what must
    // last between closes is kept in the flow itself.
    EXPECT_EQ(flow.Close({}, declined), CloseOutcome::Declined);
    EXPECT_TRUE(flow.CloseCancelled());
    EXPECT_FALSE(flow.IsClosed());

    // Asked about working orders once: the next close does not ask whether to close.
    RecordingSteps asked;
    asked.ordersAsked = true;
    // Stops this close after the orders question, so the flow stays usable and carries that answer
    // into the next call.
    asked.deleteDataCloses = false;
    EXPECT_EQ(flow.Close({}, asked), CloseOutcome::Cancelled);
    RecordingSteps after;
    // Were the close question asked, this No would give Declined; Closed therefore shows that it
    // was skipped.
    after.closeAnswer = IDNO;
    EXPECT_EQ(flow.Close({}, after), CloseOutcome::Closed);
    EXPECT_EQ(std::count(after.log.begin(), after.log.end(), "ask:close"), 0);

    // A close inside a running one (the pending-data wait pumps messages) runs nothing.
    struct NestedSteps : RecordingSteps {
        // Set before Close is called, as the overridden steps use it to call back into the running
        // flow.
        CCloseFlow* flow = nullptr;
        // Starts with a value, so finding nullopt later proves that the nested call took place and
        // was refused.
        std::optional<CloseOutcome> nested = CloseOutcome::Closed;
        void WaitPendingData() override
        {
            // Separate steps for the nested close, so that it cannot add words to the outer log.
            RecordingSteps inner;
            nested = flow->Close({}, inner);
            RecordingSteps::WaitPendingData();
        }
        void DestroyFrame() override
        {
            // The flow is marked as closed from within the steps, as the frame is destroyed. The
            // plain recording steps do not do this.
            flow->SetClosed();
            RecordingSteps::DestroyFrame();
        }
    };
    CCloseFlow second;
    NestedSteps nested;
    nested.flow = &second;
    EXPECT_EQ(second.Close({}, nested), CloseOutcome::Closed);
    // An empty result means the close did not run at all, which differs from Cancelled or
    // Declined.
    EXPECT_EQ(nested.nested, std::nullopt);
    EXPECT_TRUE(second.IsClosed());
    RecordingSteps late;
    EXPECT_EQ(second.Close({}, late), std::nullopt);
    // A closed flow returns before its first step; not even "focus" is logged.
    EXPECT_TRUE(late.log.empty());
    // Once closed, a signal's end saves nothing more.
    EXPECT_FALSE(second.SavesAtSignalEnd(true, false, true));
    // The first flow also reached Closed, but its steps never called SetClosed, so it still saves
    // here.
    EXPECT_TRUE(flow.SavesAtSignalEnd(true, false, false));
}

TEST(CloseFlowTest, WorkingOrdersQuestionNeedsLoginSettingAndOrders)
{
    struct Case {
        bool loggedIn, pending;
        std::size_t orders;
        bool asks;
    };
    // The first row meets all three conditions; each of the others drops one of them: the login,
    // the setting, or the orders.
    const Case cases[] = {
        {true, true, 1, true}, {false, true, 1, false}, {true, false, 3, false}, {true, true, 0, false}};
    for (const Case& c : cases)
        EXPECT_EQ(AsksWorkingOrdersQuestion({c.loggedIn, c.pending, c.orders}), c.asks);
    // Compared to the letter, including the line breaks and the two spaces after NO that line up
    // the dashes.
    EXPECT_EQ(WorkingOrdersCloseText(),
              "There are Working Orders!\r\nYES - cancel all pending order and close. "
              "\r\nNO  - exit without cancel pending order.");
}

TEST(CloseFlowTest, OrderCommandAnswers)
{
    struct Case {
        int answer;
        CancelAllAction cancel;
        std::optional<std::uint8_t> stopFlag;
    };
    // No still acts: it cancels orders except those of strategies and sends a stop flag of 0.
    // Cancel and a box closed without an answer do nothing, so the flag is empty and not 0.
    const Case cases[] = {{IDYES, CancelAllAction::CancelAll, 1},
                          {IDNO, CancelAllAction::CancelExceptStrategy, 0},
                          {IDCANCEL, CancelAllAction::None, std::nullopt},
                          {0, CancelAllAction::None, std::nullopt}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        EXPECT_EQ(CancelAllActionFor(c.answer), c.cancel);
        EXPECT_EQ(StopAllFlagFor(c.answer), c.stopFlag);
    }
    // The log text tells No from Cancel, because No still cancels orders.
    EXPECT_STREQ(CancelAllLogText(IDNO), "No Button clicked All Orders Cancel Excluding Strategy Orders");
    EXPECT_STREQ(CancelAllLogText(IDCANCEL), "Cancel Button clicked");
}

TEST(CloseFlowTest, RememberedPasswordWrittenOnlyAfterLogin)
{
    // The empty optional means "leave the stored entry alone", while the empty strings below mean
    // "clear it". Mixing them up would erase a remembered password on a close before login.
    EXPECT_EQ(RememberedPasswordValue(false, true, "abc"), std::nullopt);
    EXPECT_EQ(RememberedPasswordValue(true, false, "abc"), std::string());
    // With nothing to remember the entry is cleared, even though retaining is on.
    EXPECT_EQ(RememberedPasswordValue(true, true, ""), std::string());
    const std::optional<std::string> kept = RememberedPasswordValue(true, true, "abc");
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(kept->size(), 6u);  // three bytes as lower-case hex
    // The round trip shows that the stored text can be turned back into the password at the next
    // start.
    EXPECT_EQ(VRK::Base::DecipherRememberedPassword(*kept), "abc");
    EXPECT_EQ(kept->find_first_not_of("0123456789abcdef"), std::string::npos);
}

TEST(CloseFlowTest, PendingDataPositions)
{
    struct Case {
        std::int64_t initial, remaining;
        int position;
    };
    // The position is the share already sent, cut to a whole number: (3 - 1) * 100 / 3 gives 66.
    // An amount that grew, 250 of 100, stays at 0 and does not go negative. A starting amount of
    // zero or less also gives 0, which avoids dividing by it.
    const Case cases[] = {{100, 100, 0}, {100, 50, 50}, {3, 1, 66}, {100, 0, 100},
                          {0, 40, 0},    {100, 250, 0}, {-5, 1, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.initial) + "/" + std::to_string(c.remaining));
        EXPECT_EQ(PendingDataPosition(c.initial, c.remaining), c.position);
    }
}

// A connection whose pending amounts come from a script; the clock steps 100 ms a pump.
struct ScriptedWait final : IPendingDataWait {
    // An empty optional is a query that fails. The last entry is repeated for ever, and an empty
    // script reports 0.
    std::deque<std::optional<std::int64_t>> amounts;
    std::vector<int> positions;
    std::vector<std::string> events;
    std::chrono::steady_clock::time_point clock{};
    // Negative means the user never cancels; 0 would cancel before the first pump.
    int cancelAfterPumps = -1;
    int pumps = 0;

    bool QueryPending(std::int64_t& length) override
    {
        // Copied before the pop below, which would otherwise destroy the entry being read.
        std::optional<std::int64_t> next = amounts.empty() ? std::optional<std::int64_t>(0) : amounts.front();
        if (!amounts.empty() && amounts.size() > 1)
            amounts.pop_front();
        if (!next)
            return false;
        length = *next;
        return true;
    }
    void Show() override { events.push_back("show"); }
    void SetPosition(int position) override { positions.push_back(position); }
    // Moves the scripted clock instead of sleeping, so the ten-second limit is reached without
    // real waiting.
    void PumpOne() override
    {
        ++pumps;
        clock += std::chrono::milliseconds(100);
    }
    // Compares with >=, so the answer stays true however late the wait asks.
    bool Cancelled() override { return cancelAfterPumps >= 0 && pumps >= cancelAfterPumps; }
    void Close() override { events.push_back("close"); }
    std::chrono::steady_clock::time_point Now() override { return clock; }

    // The limit is measured with Now, which means that it counts pumps of 100 ms here and not
    // elapsed time.
    PendingWaitOutcome Run() { return RunPendingDataWait(*this, std::chrono::milliseconds(10'000)); }
};

TEST(CloseFlowTest, PendingDataWaitOutcomes)
{
    {
        SCOPED_TRACE("nothing pending: shown and removed at once");
        ScriptedWait wait;
        // Two queries: the first gives the starting amount and opens the window, the second finds
        // nothing left and ends the wait before a position is set.
        wait.amounts = {0, 0};
        EXPECT_EQ(wait.Run(), PendingWaitOutcome::Sent);
        EXPECT_EQ(wait.events, (std::vector<std::string>{"show", "close"}));
        EXPECT_TRUE(wait.positions.empty());
    }
    {
        SCOPED_TRACE("first query fails: no window");
        ScriptedWait wait;
        // The first query comes before the window is shown, so a failure there leaves no "show"
        // and needs no "close".
        wait.amounts = {std::nullopt};
        EXPECT_EQ(wait.Run(), PendingWaitOutcome::NotQueried);
        EXPECT_TRUE(wait.events.empty());
    }
    {
        SCOPED_TRACE("falling amounts");
        ScriptedWait wait;
        // The first 200 is the starting amount. The next gives position 0, 150 gives 25, 300 is
        // above the start and falls back to 0, and 20 gives 90. The final 0 ends the wait without
        // a position, so 100 is never set.
        wait.amounts = {200, 200, 150, 300, 20, 0};
        EXPECT_EQ(wait.Run(), PendingWaitOutcome::Sent);
        EXPECT_EQ(wait.positions, (std::vector<int>{0, 25, 0, 90}));
        EXPECT_EQ(wait.events.back(), "close");
    }
    {
        SCOPED_TRACE("query fails midway");
        ScriptedWait wait;
        // The window is already open when the third query fails, so it has to be closed on this
        // path too.
        wait.amounts = {10, 10, std::nullopt};
        EXPECT_EQ(wait.Run(), PendingWaitOutcome::QueryFailed);
        EXPECT_EQ(wait.events.back(), "close");
    }
    {
        SCOPED_TRACE("never drains: bounded at about ten seconds");
        ScriptedWait wait;
        wait.amounts = {10};
        EXPECT_EQ(wait.Run(), PendingWaitOutcome::TimedOut);
        // 10,000 ms at 100 ms a pump.
        EXPECT_EQ(wait.pumps, 100);
        EXPECT_EQ(wait.events.back(), "close");
    }
    {
        SCOPED_TRACE("cancel");
        ScriptedWait wait;
        wait.amounts = {10};
        // The amount never falls, so nothing but the cancel can end this wait before the limit.
        wait.cancelAfterPumps = 3;
        EXPECT_EQ(wait.Run(), PendingWaitOutcome::Cancelled);
        // Cancel is noticed straight after the pump that brought it; no further pump runs.
        EXPECT_EQ(wait.pumps, 3);
    }
}

}  // namespace

namespace {

TEST(CloseFlowTest, LayoutLoadArmsTheSetLimits)
{
    struct Case {
        double m2m;
        std::int32_t qty;
        double netValue;
        bool m2mArmed, qtyArmed, netArmed;
    };
    // Zero means no limit is set. The money limits compare their size without the sign and against
    // a small tolerance: 1e-9 and -1e-9 count as zero, while 2e-8 and -500 arm the check. The
    // quantity is a whole number, so anything but 0 arms it, even -1.
    const Case cases[] = {{0, 0, 0, false, false, false},
                          {1e-9, 0, -1e-9, false, false, false},
                          {-500, 10, 2e-8, true, true, true},
                          {0, -1, 0, false, true, false}};
    for (const Case& c : cases) {
        UserRiskState risk;
        risk.m_dM2MLimit = c.m2m;
        risk.m_nQtyLimit = c.qty;
        risk.m_dNetValueLimit = c.netValue;
        // Works on the state in place: it reads the three limits and sets the flag that belongs to
        // each, independently of the other two.
        ArmUserRiskChecks(risk);
        EXPECT_EQ(risk.m_bM2MRiskArmed, c.m2mArmed);
        EXPECT_EQ(risk.m_bQtyRiskArmed, c.qtyArmed);
        EXPECT_EQ(risk.m_bNetValueRiskArmed, c.netArmed);
    }
}

}  // namespace
