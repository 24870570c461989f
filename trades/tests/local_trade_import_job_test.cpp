// The trade book's import off the UI thread: Start returns before anything is read and the end
// comes as a post; the worker's questions wait for the UI thread, never the other way; Cancel
// stops between batches, keeps and reports what was committed. (The import on its own target
// and thread, as the program makes it, is tried with the import dialog.)

#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "trades/format_set_rules.h"
#include "trades/local_trade_import_job.h"
#include "trades/tests/local_import_fixture.h"

namespace VRK::KORV {
namespace {

using namespace Testing;
using VRK::Platform::LPARAM;
using VRK::Platform::LRESULT;
using VRK::Platform::WPARAM;

// How long a test waits for another thread before it fails instead of hanging: a safety
// limit, never reached when the import works.
constexpr std::chrono::seconds kSafetyLimit{30};

// The UI thread of a test, played by the test's own thread: the worker's sends wait in the
// queue until the test hands them to the import, its posts queue likewise.
class CTestUiThread final : public VRK::Platform::IMessageTarget {
public:
    bool PostMessage(std::uint32_t message, WPARAM wParam, LPARAM lParam) override
    {
        std::lock_guard lock(m_mutex);
        m_queue.push_back({message, wParam, lParam, nullptr});
        m_changed.notify_all();
        return true;
    }
    LRESULT SendMessage(std::uint32_t message, WPARAM wParam, LPARAM lParam) override
    {
        auto answer = std::make_shared<std::optional<LRESULT>>();
        std::unique_lock lock(m_mutex);
        m_queue.push_back({message, wParam, lParam, answer});
        m_changed.notify_all();
        m_changed.wait(lock, [&] { return answer->has_value(); });
        return **answer;
    }
    // Waits until a send waits in the queue; false at the safety limit.
    bool WaitForSend()
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, kSafetyLimit, [this] {
            return std::any_of(m_queue.begin(), m_queue.end(), [](const Entry& e) { return e.Answer != nullptr; });
        });
    }
    // Hands the queued messages to the import in order until ended() holds; false at the
    // safety limit.
    template <class Ended>
    bool DeliverUntil(CLocalTradeImport& import, Ended ended)
    {
        while (!ended()) {
            Entry entry;
            {
                std::unique_lock lock(m_mutex);
                if (!m_changed.wait_for(lock, kSafetyLimit, [this] { return !m_queue.empty(); }))
                    return false;
                entry = m_queue.front();
                m_queue.pop_front();
            }
            const LRESULT result = import.OnTargetMessage(entry.Message, entry.WParam, entry.LParam);
            if (entry.Answer) {
                std::lock_guard lock(m_mutex);
                *entry.Answer = result;
                m_changed.notify_all();
            }
        }
        return true;
    }

private:
    struct Entry {
        std::uint32_t Message = 0;
        WPARAM WParam = 0;
        LPARAM LParam = 0;
        std::shared_ptr<std::optional<LRESULT>> Answer;  // a send's
    };
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Entry> m_queue;
};

// A target that hands every message over at once, on the caller's thread.
class CAtOnceTarget final : public VRK::Platform::IMessageTarget {
public:
    CLocalTradeImport* Import = nullptr;
    bool PostMessage(std::uint32_t message, WPARAM wParam, LPARAM lParam) override
    {
        Import->OnTargetMessage(message, wParam, lParam);
        return true;
    }
    LRESULT SendMessage(std::uint32_t message, WPARAM wParam, LPARAM lParam) override
    {
        return Import->OnTargetMessage(message, wParam, lParam);
    }
};

// The scripted box, with the thread each box was shown on.
class CThreadRecordingBox final : public VRK::UI::IMessageBox {
public:
    explicit CThreadRecordingBox(VRK::UI::CScriptedMessageBox& box) : m_box(box) {}
    int Show(void* owner, const VRK::UI::MessageBoxRequest& request) override
    {
        Threads.push_back(std::this_thread::get_id());
        return m_box.Show(owner, request);
    }
    std::vector<std::thread::id> Threads;

private:
    VRK::UI::CScriptedMessageBox& m_box;
};

// The import dialog's side of the rules: the outcomes of the runs, in order.
class CRecordingRulesView final : public ManualTradeImportRules::IImportView {
public:
    explicit CRecordingRulesView(std::vector<ManualTradeImportRules::Outcome>& outcomes) : m_outcomes(outcomes) {}
    void ButtonText(const std::string&) override {}
    void Progress(const LocalTradeImportProgress&) override {}
    void Finished(ManualTradeImportRules::Outcome outcome) override { m_outcomes.push_back(outcome); }

private:
    std::vector<ManualTradeImportRules::Outcome>& m_outcomes;
};

class ImportJob : public LocalImportFixture {
protected:
    ImportJob() { services.View = &view; }
    void TearDown() override { EXPECT_LE(view.Ends, 1) << "one end per run"; }
    CRecordingImportView view;
};

TEST_F(ImportJob, StartReturnsBeforeAnythingIsReadAndTheEndComesAsAPost)
{
    std::function<void()> held;
    CTestUiThread ui;
    CLocalTradeImport import(&ui, [&held](std::function<void()> work) { held = std::move(work); });
    ASSERT_TRUE(import.Start(settings, Write(Trades(5)), services));
    EXPECT_TRUE(import.Running());
    EXPECT_EQ(view.ButtonTexts, std::vector<std::string>{"Cancel"});
    EXPECT_EQ(store.TradeCount(), 0u);
    EXPECT_FALSE(import.Start(settings, Write(Trades(5)), services)) << "one run at a time";

    // The worker, elsewhere: its file needs no question, so it never waits for this thread.
    ASSERT_TRUE(held);
    std::thread worker(held);
    worker.join();
    EXPECT_EQ(store.TradeCount(), 5u);
    EXPECT_EQ(TradesOnDisk(), 5u);
    EXPECT_FALSE(view.End.has_value());
    EXPECT_EQ(settings.ImportCounter, 100) << "the trade book's settings change on the UI thread only";
    EXPECT_TRUE(popups.empty());

    ASSERT_TRUE(ui.DeliverUntil(import, [&] { return view.End.has_value(); }));
    EXPECT_TRUE(view.End->Imported);
    EXPECT_EQ(view.End->Committed, 5u);
    EXPECT_EQ(view.End->Total, 5u);
    EXPECT_FALSE(import.Running());
    EXPECT_EQ(settings.ImportCounter, 120);
    EXPECT_EQ(settings.LastImportFile, folder.Path + "/trades.csv");
    EXPECT_EQ(view.ButtonTexts.back(), "Import");
    EXPECT_EQ(popups, std::vector<std::string>{"File Imported Successfully"});
    EXPECT_EQ(positionNotices, 1);
}

TEST_F(ImportJob, TheWorkerWaitsForTheUiThreadsAnswerNeverTheOtherWay)
{
    std::thread worker;
    CTestUiThread ui;
    CLocalTradeImport import(&ui, [&worker](std::function<void()> work) { worker = std::thread(std::move(work)); });
    CThreadRecordingBox recording(box);
    services.Box = &recording;
    box.Script(VRK::UI::IDYES);  // import the other trades
    box.Script(VRK::UI::IDYES);  // add the new client
    ASSERT_TRUE(import.Start(settings, Write(Trades(3) + Line("C1", "B", "9") + Line("C9", "Buy", "4")), services));

    // Start has returned and this thread is free while the worker waits on its question.
    ASSERT_TRUE(ui.WaitForSend());
    EXPECT_EQ(store.TradeCount(), 0u);
    EXPECT_TRUE(import.Running());

    ASSERT_TRUE(ui.DeliverUntil(import, [&] { return view.End.has_value(); }));
    worker.join();
    ASSERT_EQ(box.Shown().size(), 2u);
    EXPECT_NE(box.Shown()[0].text.find("Import the other 4 trades?"), std::string::npos);
    EXPECT_EQ(box.Shown()[1].text.rfind("ClientID Not Found : C9.", 0), 0u);
    for (const std::thread::id& shownOn : recording.Threads)
        EXPECT_EQ(shownOn, std::this_thread::get_id());
    EXPECT_TRUE(view.End->Imported);
    EXPECT_EQ(store.TradeCount(), 4u);
    EXPECT_TRUE(clients.Contains("C9"));
}

// Cancel pressed when the progress line shows a stage: what was committed by then stays, on
// disk too, and the end says how much it was.
struct CancelCase {
    const char* Name;
    LocalTradeImportProgress::Stage At;
    std::size_t Done;       // pressed at the first progress of the stage with at least this done
    std::size_t Committed;  // trades stored and written at the end
    const char* Report;     // "" when nothing is reported
    std::int32_t Counter;   // the trade book's id counter after the run (4 ids a trade)
};

void PrintTo(const CancelCase& c, std::ostream* out) { *out << c.Name; }

class ImportCancel : public ImportJob, public ::testing::WithParamInterface<CancelCase> {};

TEST_P(ImportCancel, KeepsWhatWasCommittedAndSaysSo)
{
    const CancelCase& c = GetParam();
    CAtOnceTarget target;
    CLocalTradeImport import(&target, [](std::function<void()> work) { work(); });
    target.Import = &import;
    services.BatchTrades = 2;
    view.OnProgress = [&](const LocalTradeImportProgress& progress) {
        if (progress.At == c.At && progress.Done >= c.Done)
            import.Cancel();
    };
    ASSERT_TRUE(import.Start(settings, Write(Trades(5)), services));
    ASSERT_TRUE(view.End.has_value());
    const bool cancelled = std::string(c.Report).find("cancel") != std::string::npos;
    EXPECT_EQ(view.End->Cancelled, cancelled);
    EXPECT_EQ(view.End->Imported, !cancelled);
    EXPECT_EQ(view.End->Committed, c.Committed);
    EXPECT_EQ(store.TradeCount(), c.Committed);
    EXPECT_EQ(TradesOnDisk(), c.Committed);
    EXPECT_EQ(engine.Fed.size(), c.Committed);
    EXPECT_EQ(settings.ImportCounter, c.Counter);
    if (c.Report[0] == 0) {
        EXPECT_TRUE(box.Shown().empty());
    } else {
        ASSERT_EQ(box.Shown().size(), 1u);
        EXPECT_EQ(box.Shown()[0].text, c.Report);
    }
    // Only an import run to its end is called a success.
    EXPECT_EQ(popups.size(), cancelled ? 0u : 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Stages, ImportCancel,
    ::testing::Values(CancelCase{"WhileLinesAreChecked", LocalTradeImportProgress::Stage::Checking, 0, 0,
                                 "Import cancelled; no trade was imported.", 100},
                      CancelCase{"BeforeTheFirstBatch", LocalTradeImportProgress::Stage::Committing, 0, 0,
                                 "Imported 0 of 5 trades; cancelled.", 100},
                      CancelCase{"AfterTheFirstBatch", LocalTradeImportProgress::Stage::Committing, 2, 2,
                                 "Imported 2 of 5 trades; cancelled.", 108},
                      CancelCase{"AfterTheSecondBatch", LocalTradeImportProgress::Stage::Committing, 4, 4,
                                 "Imported 4 of 5 trades; cancelled.", 116},
                      CancelCase{"AfterTheLastBatchNothingIsLeftToStop", LocalTradeImportProgress::Stage::Committing, 5,
                                 5, "", 120}),
    [](const ::testing::TestParamInfo<CancelCase>& info) { return std::string(info.param.Name); });

// The dialog's rules over a run held on another thread: Import starts one run, a second press
// while it goes starts nothing, Cancel stops it, and only a run to its end closes the dialog
// (and lets the set's mapping go).
TEST_F(ImportJob, TheDialogsRulesStartOneRunAndCloseOnlyAfterAWholeImport)
{
    std::function<void()> held;
    CTestUiThread ui;
    CLocalTradeImport* running = nullptr;
    int started = 0;
    CImportDialogHostFake host([&](TradeImportSettings& s, const std::string& path, ILocalTradeImportView& rulesView) {
        ++started;
        LocalTradeImportServices run = services;
        run.View = &rulesView;
        auto import = std::make_unique<CLocalTradeImport>(
            &ui, [&held](std::function<void()> work) { held = std::move(work); });
        running = import.get();
        return import->Start(s, path, std::move(run)) ? std::move(import) : nullptr;
    });
    ManualTradeImportServices dialog;
    dialog.Box = &box;
    dialog.Host = &host;
    ManualTradeImportRules rules(settings, dialog);
    std::vector<ManualTradeImportRules::Outcome> outcomes;
    CRecordingRulesView dialogView(outcomes);

    EXPECT_FALSE(rules.OnImport("", false, dialogView));
    EXPECT_EQ(box.Shown().back().text, "Please Select File");
    const std::string path = Write(Trades(3));
    for (const bool cancel : {true, false}) {
        SCOPED_TRACE(cancel ? "cancelled" : "to its end");
        ASSERT_TRUE(rules.OnImport(path, false, dialogView));
        EXPECT_TRUE(rules.Importing());
        EXPECT_TRUE(rules.OnImport(path, false, dialogView));
        if (cancel)
            rules.CancelImport();
        std::thread worker(held);
        worker.join();
        ASSERT_TRUE(ui.DeliverUntil(*running, [&] { return !rules.Importing(); }));
        EXPECT_EQ(settings.Mapping.empty(), !cancel);
    }
    EXPECT_EQ(started, 2);
    EXPECT_EQ(outcomes,
              (std::vector{ManualTradeImportRules::Outcome::Stay, ManualTradeImportRules::Outcome::Close}));
    EXPECT_EQ(store.TradeCount(), 3u);
}

TEST(ImportProgressText, SaysWhereTheImportStands)
{
    using Stage = LocalTradeImportProgress::Stage;
    const std::pair<LocalTradeImportProgress, const char*> cases[] = {
        {{Stage::Reading, 0, 0}, "Reading the file..."},
        {{Stage::Checking, 4096, 100'000}, "Checking lines: 4,096 of 100,000"},
        {{Stage::Committing, 999, 1'000}, "Imported 999 of 1,000 trades"},
        {{Stage::Committing, 0, 12'345'678}, "Imported 0 of 12,345,678 trades"},
        {{Stage::Cancelling, 2000, 5000}, "Cancelling..."},
    };
    for (const auto& [progress, text] : cases)
        EXPECT_EQ(ImportProgressText(progress), text);
}

}  // namespace
}  // namespace VRK::KORV
