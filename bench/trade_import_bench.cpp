// TradeImport: the trade-file imports at a busy day's size. Aims: building 100,000 lines
// under 1 s; the trade book's whole import into a store in a temp folder, as the program runs
// it, under 5 s with its working memory under twice the trades' size; a worker pass over
// 100,000 new lines under 2 s, and over an unchanged file under 1 ms.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <QApplication>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "base/memory_release.h"
#include "base/time_util.h"
#include "bench/bench_support.h"
#include "bench/fresh_process.h"
#include "net/access/position_seams.h"
#include "platform/message_target.h"
#include "positions/manual_trades/import_line.h"
#include "positions/manual_trades/import_text.h"
#include "positions/manual_trades/manual_client_ids.h"
#include "positions/manual_trades/manual_trade_auto_import.h"
#include "positions/manual_trades/manual_trade_codec.h"
#include "positions/manual_trades/manual_trade_profile.h"
#include "positions/net_position_manager.h"
#include "trades/local_trade_import_job.h"
#include "trades/manual_trade_bar.h"
#include "trades/trade_book_bridge.h"
#include "trades/tests/trade_book_fakes.h"
#include "ui/message_box.h"

using namespace VRK::KORV;

namespace {

constexpr int kLines = 100'000;
constexpr const char* kHeader = "ClientID,Side,Qty,Price,Exchange,Symbol,Type,Expiry,Time,TradeId\n";

std::string Lines(int count)
{
    std::string text = kHeader;
    text.reserve(static_cast<std::size_t>(count) * 80);
    char line[160];
    for (int i = 0; i < count; ++i) {
        std::snprintf(line, sizeof line, "CL%04d,%s,%d,%d.25,NSEFO,NIFTY,FUTIDX,26-Mar-2026,20260307-%02d:%02d:%02d,T%d\n",
                      i % 500, i % 2 ? "Buy" : "Sell", 1 + i % 9, 22000 + i % 300, 9 + i / 3600 % 6, i / 60 % 60,
                      i % 60, i);
        text += line;
    }
    return text;
}

struct TempFolder {
    TempFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "korvu-import-bench-XXXXXX").string();
        Path = ::mkdtemp(pattern.data());
    }
    ~TempFolder()
    {
        std::error_code error;
        std::filesystem::remove_all(Path, error);
    }
    std::string Path;
};

void WriteFile(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

void WriteSet(const std::string& folder, const std::string& drop)
{
    std::filesystem::create_directories(folder);
    std::ofstream out(folder + "/Bench.CSV", std::ios::binary);
    out << "Header=true,FileNameFormat=,FilePath=" << drop << "/trades.csv,AutoImport=true\r\n";
    const std::pair<int, const char*> columns[] = {{kFieldClientID, "clientid"}, {kFieldSide, "side"},
                                                   {kFieldQuantity, "qty"},      {kFieldPrice, "price"},
                                                   {kFieldExchange, "exchange"}, {kFieldSymbol, "symbol"},
                                                   {kFieldSecurityType, "type"}, {kFieldExpiryDate, "expiry"},
                                                   {kFieldExchangeTradeTime, "time"}, {kFieldExchangeTradeID, "tradeid"}};
    for (int row = 0; row < 38; ++row) {
        std::string column, format;
        for (const auto& [field, name] : columns)
            if (field == row)
                column = name;
        if (row == kFieldExchangeTradeTime)
            format = "yyyyMMdd-HH:mm:ss";
        if (row == kFieldExpiryDate)
            format = "dd-MMM-yyyy";
        out << "Row" << row << "," << column << "," << format << ",\r\n";
    }
}

void BM_TradeImport_BuildLines(benchmark::State& state)
{
    const std::string text = Lines(kLines);
    std::vector<std::vector<std::string>> split;
    for (std::string_view line : SplitImportLines(text))
        split.push_back(SplitPlainCsvLine(line));
    ImportColumns columns;
    const int fields[] = {kFieldClientID, kFieldSide,         kFieldQuantity,   kFieldPrice,
                          kFieldExchange, kFieldSymbol,       kFieldSecurityType, kFieldExpiryDate,
                          kFieldExchangeTradeTime, kFieldExchangeTradeID};
    for (int i = 0; i < 10; ++i)
        columns.Column[static_cast<std::size_t>(fields[i])] = i;
    columns.TimeFormat[2] = "yyyyMMdd-HH:mm:ss";
    ImportValues values;
    values.ExpiryFormat = "dd-MMM-yyyy";
    ImportLineContext context;
    context.Columns = &columns;
    context.Values = &values;
    context.NowNs = VRK::Util::MakeUtcTime(2026, 3, 7, 12, 0, 0) * kImportNsPerSecond;
    for (auto _ : state) {
        int taken = 0;
        for (std::size_t i = 1; i < split.size(); ++i)
            taken += BuildImportLine(split[i], context).Result == ImportLineResult::Kind::Trade;
        benchmark::DoNotOptimize(taken);
    }
    state.SetItemsProcessed(state.iterations() * kLines);
}
BENCHMARK(BM_TradeImport_BuildLines)->Unit(benchmark::kMillisecond);

// ---- The trade book's import of 100,000 lines, as the program runs it --------------------

// A user who answers Yes to every question.
class CYesBox final : public VRK::UI::IMessageBox {
public:
    int Show(void*, const VRK::UI::MessageBoxRequest& request) override
    {
        ++Shown;
        return request.buttonKind == VRK::UI::MB_KIND_YESNO ? VRK::UI::IDYES : VRK::UI::IDOK;
    }
    int Shown = 0;
};

// Resident memory: now, and the most since the last reset (the kernel's high-water mark).
double StatusMegabytes(const char* key)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(key, 0) == 0)
            return std::strtod(line.c_str() + std::strlen(key), nullptr) / 1024.0;
    return 0;
}
void ResetPeakResident() { std::ofstream("/proc/self/clear_refs") << "5"; }

// The program's pieces the import meets: the store in a temp folder, the positions engine, the
// known clients, and the trade book's bar following the store through its bridge, off-screen.
struct ImportDesk {
    TempFolder folder;
    std::atomic<bool> localTrade{true};
    CNetPositionManager engine;
    CManualTradeProfile store{&engine};
    CManualClientIds clients;
    VRK::KORV::Testing::CProfileTradeBookStore bookStore{store};
    VRK::KORV::Testing::CFakeTradeBookSession session;
    VRK::KORV::Testing::CFakeTradeBookFrame frame;
    std::unique_ptr<CTradeBookBridge> bridge;
    std::unique_ptr<CManualTradeBar> bar;
    TradeImportSettings settings;
    CYesBox box;
    std::string path;

    ImportDesk()
    {
        VRK::Bench::OffscreenApp();
        path = folder.Path + "/trades.csv";
        WriteFile(path, Lines(kLines));
        store.SetRootFolder(folder.Path);
        store.SetLocalTradeSwitch({&localTrade, nullptr});
        store.Load("ManualTrade");
        for (int i = 0; i < 500; ++i) {
            char id[16];
            std::snprintf(id, sizeof id, "CL%04d", i);
            clients.Add(id);
        }
        CTradeBookBridge::Services book;
        book.store = &bookStore;
        book.session = &session;
        bridge = std::make_unique<CTradeBookBridge>(std::move(book));
        ManualTradeGridServices grid;
        grid.frame = &frame;
        bar = std::make_unique<CManualTradeBar>(bridge->GridServices(std::move(grid)));
        bar->resize(1400, 900);
        bar->show();
        bridge->AttachBarGrid(bar->GetGrid());
        store.SetTradeListener(bridge.get());
        QApplication::processEvents();

        settings.Header = true;
        const std::pair<int, const char*> columns[] = {{kFieldClientID, "ClientID"}, {kFieldSide, "Side"},
                                                       {kFieldQuantity, "Qty"},      {kFieldPrice, "Price"},
                                                       {kFieldExchange, "Exchange"}, {kFieldSymbol, "Symbol"},
                                                       {kFieldSecurityType, "Type"}, {kFieldExpiryDate, "Expiry"},
                                                       {kFieldExchangeTradeID, "TradeId"}};
        for (const auto& [field, name] : columns)
            settings.Mapping[field] = {name, "", ""};
        settings.Mapping[kFieldExchangeTradeTime] = {"Time", "yyyyMMdd-HH:mm:ss", ""};
        settings.Values.ExpiryFormat = "dd-MMM-yyyy";
        for (TradeRecord* t : {&settings.Values.Default, &settings.Values.Fixed})
            t->KORVTradeID = t->KORVOrderID = t->OrderID = -1;
    }
    ~ImportDesk() { store.SetTradeListener(nullptr); }

    LocalTradeImportServices Services()
    {
        LocalTradeImportServices services;
        services.Box = &box;
        services.ClientIds = &clients;
        services.LoginId = "DEALER1";
        services.NowNs = [] { return VRK::Util::MakeUtcTime(2026, 3, 7, 12, 0, 0) * kImportNsPerSecond; };
        return services;
    }
};

// Runs the import as the dialog does and this thread's events until the trade book lists every
// trade. The longest this thread went without turning its event loop is what a user sees as
// a window that does not paint. Empty on success, else what went wrong.
std::string ImportAsTheProgramDoes(ImportDesk& desk, double& importSeconds, double& listedSeconds,
                                   double& longestTurnMs)
{
    using Clock = std::chrono::steady_clock;
    LocalTradeImportServices services = desk.Services();
    services.Store = &desk.store;
    services.Engine = &desk.engine;
    // The run's end, as the dialog hears it.
    class CEnd final : public VRK::KORV::ILocalTradeImportView {
    public:
        void ButtonText(const std::string&) override {}
        void Progress(const LocalTradeImportProgress&) override {}
        void Finished(const LocalTradeImportResult& result) override
        {
            ended = true;
            imported = result.Imported;
        }
        bool ended = false;
        bool imported = false;
    } end;
    services.View = &end;
    Clock::time_point lastTurn = Clock::now();
    double longest = 0;
    QTimer turns;
    turns.setInterval(1);
    QObject::connect(&turns, &QTimer::timeout, [&] {
        const Clock::time_point now = Clock::now();
        longest = std::max(longest, std::chrono::duration<double, std::milli>(now - lastTurn).count());
        lastTurn = now;
    });
    turns.start();

    const Clock::time_point start = Clock::now();
    lastTurn = start;
    CLocalTradeImport import;
    if (!import.Start(desk.settings, desk.path, std::move(services)))
        return "the import did not start";
    while (!end.ended)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    importSeconds = std::chrono::duration<double>(Clock::now() - start).count();
    while (desk.bar->GetGrid()->RowCount() < static_cast<std::size_t>(kLines))
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    listedSeconds = std::chrono::duration<double>(Clock::now() - start).count();
    longestTurnMs = longest;
    return end.imported ? std::string() : "the import did not run to its end";
}

// In a fresh process (its resident memory is the import's alone): the import of 100,000
// generated lines, its times, the UI thread's longest stall and resident memory at each step.
const VRK::Bench::FreshProcessJobRegistration g_localImportJob("local-trade-import", [](const std::vector<std::string>&) {
    VRK::Bench::JobResult result;
    ImportDesk desk;
    VRK::Base::ReturnFreeMemoryToSystem();
    const double before = VRK::Bench::ResidentMegabytes();
    ResetPeakResident();
    const double cpuStart = VRK::Bench::ProcessCpuTime();
    double importSeconds = 0, listedSeconds = 0, longestTurnMs = 0;
    result.Error = ImportAsTheProgramDoes(desk, importSeconds, listedSeconds, longestTurnMs);
    const double peak = StatusMegabytes("VmHWM:");
    VRK::Base::ReturnFreeMemoryToSystem();
    const double after = VRK::Bench::ResidentMegabytes();
    std::error_code sizeError;
    const auto fileSize = std::filesystem::file_size(desk.store.GetFullPath(), sizeError);
    if (result.Error.empty() && desk.store.TradeCount() != static_cast<std::size_t>(kLines))
        result.Error = "not every trade was stored";
    else if (result.Error.empty() && (sizeError || fileSize != std::uintmax_t{kLines} * kManualTradeSlotSize))
        result.Error = "not every trade is in the store's file";
    result.Runs.push_back({importSeconds, VRK::Bench::ProcessCpuTime() - cpuStart});
    result.Figures["listed_s"] = listedSeconds;
    result.Figures["longest_ui_turn_ms"] = longestTurnMs;
    result.Figures["rss_before_mb"] = before;
    result.Figures["rss_peak_mb"] = peak;
    result.Figures["rss_after_mb"] = after;
    return result;
});

// The trade book's import of 100,000 lines into a store in a temp folder, as the program
// runs it: the dialog's import with the user answering Yes, the trade book's bar following the
// store off-screen. Aims: the import under aim_s; the memory the import itself works in (at
// its peak, beyond what the store and the trade book keep of the trades afterwards) under
// aim_of_trades times the trades' own size (100,000 records of sizeof(TradeRecord) bytes).
void BM_TradeImport_100kLinesThroughTheTradeBook(benchmark::State& state)
{
    VRK::Bench::JobResult last;
    for (auto _ : state) {
        last = VRK::Bench::RunInFreshProcess("local-trade-import", {});
        if (!last.Error.empty()) {
            state.SkipWithError(last.Error.c_str());
            return;
        }
        state.SetIterationTime(last.Runs.at(0).WallSeconds);
    }
    const double tradesMb = static_cast<double>(kLines) * sizeof(TradeRecord) / (1024.0 * 1024.0);
    const double working = last.Figures["rss_peak_mb"] - last.Figures["rss_after_mb"];
    state.counters["import_s"] = last.Runs.at(0).WallSeconds;
    state.counters["process_cpu_s"] = last.Runs.at(0).CpuSeconds;
    state.counters["listed_s"] = last.Figures["listed_s"];
    state.counters["longest_ui_turn_ms"] = last.Figures["longest_ui_turn_ms"];
    state.counters["trades_mb"] = tradesMb;
    state.counters["import_working_mb"] = working;
    state.counters["kept_mb"] = last.Figures["rss_after_mb"] - last.Figures["rss_before_mb"];
    state.counters["peak_growth_mb"] = last.Figures["rss_peak_mb"] - last.Figures["rss_before_mb"];
    state.counters["working_of_trades"] = tradesMb > 0 ? working / tradesMb : 0;
    state.counters["aim_s"] = 5;
    state.counters["aim_of_trades"] = 2;
    state.counters["load1"] = VRK::Bench::LoadAverage();
    state.SetLabel("aim: import_s under aim_s; import_working_mb under aim_of_trades x trades_mb");
}
BENCHMARK(BM_TradeImport_100kLinesThroughTheTradeBook)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

// The worker's pass against a frame that takes every trade at once.
class TakingFrame final : public VRK::Platform::IClosableMessageTarget {
public:
    bool PostMessage(std::uint32_t, VRK::Platform::WPARAM, VRK::Platform::LPARAM) override { return false; }
    VRK::Platform::LRESULT SendMessage(std::uint32_t, VRK::Platform::WPARAM, VRK::Platform::LPARAM) override
    {
        ++Taken;
        return 0;
    }
    void Close() override {}
    bool IsClosed() const override { return false; }
    std::int64_t Taken = 0;
};

void BM_TradeImport_WorkerPassNewLines(benchmark::State& state)
{
    const std::string text = Lines(kLines);
    for (auto _ : state) {
        state.PauseTiming();
        TempFolder folder;
        const std::string drop = folder.Path + "/drop";
        std::filesystem::create_directories(drop);
        WriteSet(folder.Path + "/sets", drop);
        WriteFile(drop + "/trades.csv", text);
        TakingFrame frame;
        CManualClientIds clients;
        CManualTradeAutoImport worker(clients);
        AutoImportServices services;
        services.Frame = &frame;
        services.FormatSetFolder = folder.Path + "/sets";
        worker.Prepare(services);
        state.ResumeTiming();
        worker.RunPass();
        state.PauseTiming();
        if (frame.Taken != kLines)
            state.SkipWithError("not every line was handed on");
        state.ResumeTiming();
    }
}
BENCHMARK(BM_TradeImport_WorkerPassNewLines)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_TradeImport_WorkerPassUnchangedFile(benchmark::State& state)
{
    TempFolder folder;
    const std::string drop = folder.Path + "/drop";
    std::filesystem::create_directories(drop);
    WriteSet(folder.Path + "/sets", drop);
    WriteFile(drop + "/trades.csv", Lines(kLines));
    TakingFrame frame;
    CManualClientIds clients;
    CManualTradeAutoImport worker(clients);
    AutoImportServices services;
    services.Frame = &frame;
    services.FormatSetFolder = folder.Path + "/sets";
    worker.Prepare(services);
    worker.RunPass();
    for (auto _ : state)
        worker.RunPass();
    if (frame.Taken != kLines)
        state.SkipWithError("an unchanged file was read again");
}
BENCHMARK(BM_TradeImport_WorkerPassUnchangedFile)->Unit(benchmark::kMicrosecond);

}  // namespace
