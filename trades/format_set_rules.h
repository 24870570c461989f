#pragma once
// The decisions of "Manual Trade Import" (dialog 10019, DlgImportManualTrade) and "Format Set"
// (dialog 10029, CDlgFormatSet): which set is offered and chosen, what Set, Import, Save,
// Reset and a sample file do, what they say and what they leave in the trade book's import
// settings. The widgets show what these give and forward what the user does.
// Thread: the UI thread; no lock (the worker reads the set files, never these objects).

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "trades/format_set_file.h"
#include "trades/local_trade_import_job.h"
#include "trades/trade_import_settings.h"

namespace VRK::UI {
class IMessageBox;
}

namespace VRK::KORV {

inline constexpr const char* kImportDialogCaption = "ManualTradeImport";
inline constexpr const char* kFormatNameCaption = "ManualTradeFormate";
inline constexpr const char* kFormatNameRefusal = "Please select or fill Formate name.";
inline constexpr int kSamplePopupMilliseconds = 5000;

// The program's side of "Manual Trade Import" and "Format Set": the saved sets, the log
// switch, the import itself and the notices. The program implements it over the auto-import
// worker and the session (CManualTradeImportHost). UI thread.
class IManualTradeImportHost {
public:
    virtual ~IManualTradeImportHost() = default;
    // The saved sets (the folder's and the worker's); a set saved joins them (and the
    // worker's passes).
    virtual std::vector<std::string> FormatSetNames() = 0;
    virtual void AddFormatSetName(const std::string& name) = 0;
    // "VirtualTrade\" "LogWrite" of the machine-wide settings.
    virtual bool ReadLogWrite() = 0;
    virtual void WriteLogWrite(bool on) = 0;
    // Starts the trade book's import of a file (a CLocalTradeImport over the program's
    // services, heard by `view`, which outlives the run) and returns at once with it; null
    // when none started.
    virtual std::unique_ptr<CLocalTradeImport> StartImport(TradeImportSettings& settings, const std::string& path,
                                                           ILocalTradeImportView& view) = 0;
    // A notice for kSamplePopupMilliseconds.
    virtual void Popup(const std::string& text) = 0;
};

struct ManualTradeImportServices {
    VRK::UI::IMessageBox* Box = nullptr;
    void* Owner = nullptr;                  // the dialog, owner of its boxes
    std::string FormatSetFolder;            // "<application>/CSV/ManualTradeFormateSet"
    IManualTradeImportHost* Host = nullptr;  // none: no sets, no log switch, nothing imported
    std::function<std::int64_t()> NowSeconds;  // none: the system clock
    bool Lots = false;  // the trade book counts lots: rows 18 and 22 are "Lot" and "PendingLot"
};

// Thread: the UI thread. It hears the runs it starts.
class ManualTradeImportRules : private ILocalTradeImportView {
public:
    enum class Outcome { Stay, Close };
    // What the dialog shows of a running import (UI thread).
    class IImportView {
    public:
        // "Cancel" while the import runs, "Import" after.
        virtual void ButtonText(const std::string& text) = 0;
        virtual void Progress(const LocalTradeImportProgress& progress) = 0;
        // Close: the file was imported to its end.
        virtual void Finished(Outcome outcome) = 0;

    protected:
        ~IImportView() = default;
    };
    struct Opening {
        std::string CsvFile;
        std::vector<std::string> Names;  // in the box's order
        int Selected = -1;
        FormatSetChoice Choice;  // of the preselected set
        bool LogWrite = false;
    };

    ManualTradeImportRules(TradeImportSettings& settings, ManualTradeImportServices services)
        : m_settings(settings), m_services(std::move(services))
    {
    }

    Opening OnInitDialog();
    void OnFormatKillFocus(const std::string& text) { m_settings.LastFormatSetName = text; }
    void OnLogWrite(bool checked);
    // The set's file path for the format-set dialog; empty when the name was refused.
    std::string OnSetFormat(const std::string& name);
    // Starts the import of the file: true when it runs (or ran), its end then comes to
    // view.Finished; false when it was refused at once (after a message). The view stays
    // until the run's end or ForgetView.
    bool OnImport(const std::string& csvFile, bool logWrite, IImportView& view);
    bool Importing() const { return m_importing; }
    // The import stops before its next batch; its end still comes to the view.
    void CancelImport();
    // The dialog goes: a running import is cancelled and tells it nothing more.
    void ForgetView();
    FormatSetChoice ChooseFormatSet(const std::string& name);

    const std::string& FormatSetPath() const { return m_formatSetPath; }
    void SetOwner(void* owner) { m_services.Owner = owner; }
    TradeImportSettings& Settings() { return m_settings; }
    const ManualTradeImportServices& Services() const { return m_services; }

private:
    void Tell(const char* caption, const std::string& text);
    // ---- the running import, passed on to the view
    void ButtonText(const std::string& text) override;
    void Progress(const LocalTradeImportProgress& progress) override;
    void Finished(const LocalTradeImportResult& result) override;

    TradeImportSettings& m_settings;
    ManualTradeImportServices m_services;
    std::string m_formatSetPath;
    IImportView* m_view = nullptr;
    bool m_importing = false;
    std::unique_ptr<CLocalTradeImport> m_import;  // the latest; kept until the next one (or these rules) go
};

// The progress line of the import dialog: "Checking lines: 4,096 of 100,000", ...
std::string ImportProgressText(const LocalTradeImportProgress& progress);

// What the format-set dialog works on: the set named in the import dialog and that dialog's
// two boxes as they stood when Set was pressed (they cannot change while this one is open).
struct FormatSetDialogContext {
    std::string SetName;
    std::string SetPath;
    std::string FileNameFormat;
    std::string CsvFile;
    std::vector<std::string> RowNames;
    VRK::UI::IMessageBox* Box = nullptr;
    void* Owner = nullptr;
    IManualTradeImportHost* Host = nullptr;  // a saved set joins its sets; the sample's notice
};

// Thread: the UI thread.
class FormatSetRules {
public:
    struct SaveResult {
        bool Saved = false;
        int Row = -1, Column = -1;  // the refused cell (columns 1 to 3)
        int Box = 0;                // or the import dialog's box: 1 file-name format, 2 CSV file
    };
    struct SampleResult {
        enum class Outcome { NotFound, NoHeader, Empty, Read } Result = Outcome::NotFound;
        SampleFileMatch Match;
    };

    FormatSetRules(TradeImportSettings& settings, FormatSetDialogContext context)
        : m_settings(settings), m_context(std::move(context))
    {
    }

    // The set's file as the grid shows it; the two flags (and the trade book's) when the
    // settings line gives them. Nothing when the file does not open.
    LoadedFormatSet Load();
    SaveResult Save(bool header, bool autoImport, const std::vector<FormatSetCells>& cells);
    // Asks first (Cancel the default); true when the grid is to be emptied.
    bool OnReset();
    void OnHeaderRow(bool checked) { m_settings.Header = checked; }
    void OnAutoImport(bool checked) { m_settings.AutoImport = checked; }
    SampleResult OnSampleFile(const std::string& path, bool header);

    const FormatSetDialogContext& Context() const { return m_context; }
    void SetOwner(void* owner) { m_context.Owner = owner; }
    TradeImportSettings& Settings() { return m_settings; }

private:
    int Tell(const char* caption, const std::string& text, int buttons = 0, int icon = 6, std::uint32_t style = 0);

    TradeImportSettings& m_settings;
    FormatSetDialogContext m_context;
};

}  // namespace VRK::KORV
