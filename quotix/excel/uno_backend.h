#pragma once
// The live backend of the sheet link: a LibreOffice Calc document, reached through the Calc
// module (QuotixCalc.so beside the program), which the plug-in opens with dlopen only when
// a watch's sheet is first wanted. Where the module, the office or a display is missing, or
// the office cannot open the workbook, the watch's sheet goes to the snapshot file instead,
// with one notice saying why, until the next Excel command tries the office again.

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "quotix/excel/calc_module_api.h"
#include "quotix/excel/sheet_reports.h"
#include "quotix/excel/xlsx_snapshot_sink.h"

namespace VRK::Quotix {

// The loaded module; never unloaded, since the office's runtime keeps threads of its own.
// Thread: the plug-in's worker calls through it; the table is constant.
class CCalcModule {
public:
    // Null, with the loader's reason, when the file is missing or does not load.
    static std::shared_ptr<CCalcModule> Load(const std::string& path, std::string& error);
    // Over a table already at hand (tests stand one in).
    explicit CCalcModule(const KorvuCalcApi& api) : m_api(api) {}

    const KorvuCalcApi& Api() const { return m_api; }

private:
    const KorvuCalcApi& m_api;
};

struct CalcLinkOptions {
    // The pipe the office accepts on; empty: the per-user name.
    std::string PipeName;
    // Start an office when nobody listens: only where there is a display to show it.
    bool MayStartOffice = false;
    int StartBoundMilliseconds = 20000;
    // Documents without a window: only for a headless office.
    bool HiddenDocuments = false;
    // A notice and the office's refusal, each time a sheet falls back to its snapshot.
    // Null: nobody hears.
    std::shared_ptr<ISheetReports> Reports;
};

// The per-user pipe name: "korvu-calc-" and the user's name, every character but letters,
// digits, '_' and '-' replaced by '_'.
std::string CalcPipeName(std::string_view userName);
// True when DISPLAY or WAYLAND_DISPLAY names a display (the values as the environment has them).
bool HasDisplay(const char* display, const char* waylandDisplay);
// QuotixCalc.so in the program's folder: the folder above the plug-in's Plugin/.
std::string DefaultCalcModulePath();

// One watch's sheet: the office's document while it works, else the snapshot.
// Thread: the plug-in's worker.
class CCalcSink final : public ISpreadsheetSink {
public:
    CCalcSink(std::shared_ptr<CCalcModule> module, CalcLinkOptions options, SnapshotOptions snapshot);
    ~CCalcSink() override;

    // Readies the sink; the office is reached at OpenWorkbook, on the worker after the Excel
    // command, so making a sink never starts an office. After a fall-back the snapshot
    // carries on until the next Excel command.
    SinkAnswer Attach() override;
    void OnExcelCommand() override { m_retryOffice = true; }
    SinkAnswer OpenWorkbook(const std::string& folder, const std::string& name) override;
    SinkAnswer SelectSheet(const std::string& name) override;
    SinkAnswer WriteText(int row, int column, std::string_view text) override;
    SinkAnswer WriteNumber(int row, int column, double value) override;
    SinkAnswer WriteTwoDecimal(int row, int column, double value) override;
    SinkAnswer WriteUnsigned(int row, int column, std::uint32_t value) override;
    SinkAnswer WriteInteger(int row, int column, std::int32_t value) override;
    SinkAnswer Clear(int row, int column) override;
    SinkAnswer SuspendUpdates() override;
    SinkAnswer ResumeUpdates() override;
    void EndTick() override;
    void Release() override;

    // True while this Excel command's sheet goes to the snapshot file.
    bool UsesSnapshot() const { return m_snapshot != nullptr; }

private:
    SinkAnswer FallBack(const std::string& reason);

    std::shared_ptr<CCalcModule> m_module;
    CalcLinkOptions m_options;
    SnapshotOptions m_snapshotOptions;
    KorvuCalcSession* m_session = nullptr;
    std::unique_ptr<XlsxSnapshotSink> m_snapshot;
    bool m_retryOffice = false;  // an Excel command came since the fall-back
    std::string m_folder;
    std::string m_workbook;
};

// What the plug-in holds: loads the module the first time a sink is wanted and gives the
// sink factory its live backend. Stop ends any wait for a starting office at once.
// Thread: the provider runs on the plug-in's worker, Stop on any; m_lock guards the module.
class CCalcBackend {
public:
    // reports: why no office is used, when the module does not load and each time a sink
    // falls back (worker thread); shared with the sinks, which may outlive the backend's
    // owner on the worker. Null: nobody hears.
    explicit CCalcBackend(std::shared_ptr<ISheetReports> reports, std::string modulePath = DefaultCalcModulePath());

    // An empty provider (so the factory takes the snapshot) when the module is not there.
    LiveSinkProvider Provider(SnapshotOptions snapshot);
    // Any thread.
    void Stop();

private:
    std::shared_ptr<CCalcModule> Module();

    std::shared_ptr<ISheetReports> m_reports;
    std::string m_modulePath;
    std::mutex m_lock;
    bool m_tried = false;
    std::shared_ptr<CCalcModule> m_module;
};

}  // namespace VRK::Quotix
