// TradeImport: the trade-file imports at a busy day's size. Aims: building 100,000 lines
// under 1 s; the trade book's whole import into a store in a temp folder under 5 s; a worker
// pass over 100,000 new lines under 2 s, and over an unchanged file under 1 ms.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/time_util.h"
#include "net/orders/position_seams.h"
#include "platform/message_target.h"
#include "positions/manual_trade_messages.h"
#include "positions/manual_trades/import_line.h"
#include "positions/manual_trades/import_text.h"
#include "positions/manual_trades/manual_client_ids.h"
#include "positions/manual_trades/manual_trade_auto_import.h"
#include "positions/manual_trades/manual_trade_profile.h"
#include "trades/local_trade_import.h"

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

class NullEngine final : public INetPositionEngine {
public:
    void OnTrade(const TradeRecord&, std::int32_t) override {}
    void ResetViews(std::int32_t) override {}
    void AttachContracts() override {}
};

// The main frame's handler over a store, called in place (the UI thread's own send).
class StoreFrame final : public VRK::Platform::IMessageTarget {
public:
    StoreFrame(CManualTradeProfile& store, INetPositionEngine& engine) : m_store(store), m_engine(engine) {}
    bool PostMessage(std::uint32_t, VRK::Platform::WPARAM, VRK::Platform::LPARAM) override { return false; }
    VRK::Platform::LRESULT SendMessage(std::uint32_t, VRK::Platform::WPARAM kind, VRK::Platform::LPARAM record) override
    {
        return ApplyManualTradeChange(m_store, m_engine, static_cast<std::int32_t>(kind),
                                      *reinterpret_cast<const TradeRecord*>(record));
    }

private:
    CManualTradeProfile& m_store;
    INetPositionEngine& m_engine;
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

void BM_TradeImport_WholeFileIntoStore(benchmark::State& state)
{
    const std::string text = Lines(kLines);
    for (auto _ : state) {
        state.PauseTiming();
        TempFolder folder;
        const std::string path = folder.Path + "/trades.csv";
        WriteFile(path, text);
        std::atomic<bool> localTrade{true};
        NullEngine engine;
        CManualTradeProfile store(&engine);
        store.SetRootFolder(folder.Path);
        store.SetLocalTradeSwitch({&localTrade, {}, {}, {}});
        store.Load("ManualTrade");
        StoreFrame frame(store, engine);
        CManualClientIds clients;
        for (int i = 0; i < 500; ++i) {
            char id[16];
            std::snprintf(id, sizeof id, "CL%04d", i);
            clients.Add(id);
        }
        TradeImportSettings settings;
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
        LocalTradeImportServices services;
        services.Frame = &frame;
        services.ClientIds = &clients;
        state.ResumeTiming();
        const bool imported = ImportLocalTrades(settings, path, services);
        store.SaveDirtyTrades();
        benchmark::DoNotOptimize(imported);
        state.PauseTiming();
        if (store.TradeCount() != static_cast<std::size_t>(kLines))
            state.SkipWithError("not every trade was stored");
        state.ResumeTiming();
    }
}
BENCHMARK(BM_TradeImport_WholeFileIntoStore)->Unit(benchmark::kMillisecond)->Iterations(3);

// The worker's pass against a frame that takes every trade at once.
class TakingFrame final : public VRK::Platform::IMessageTarget {
public:
    bool PostMessage(std::uint32_t, VRK::Platform::WPARAM, VRK::Platform::LPARAM) override { return false; }
    VRK::Platform::LRESULT SendMessage(std::uint32_t, VRK::Platform::WPARAM, VRK::Platform::LPARAM) override
    {
        ++Taken;
        return 0;
    }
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
