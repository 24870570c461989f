#pragma once
// The program's side of a finished trade-book import, recorded: what the imports' tests
// check the end of a run against.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "trades/format_set_rules.h"
#include "trades/local_trade_import.h"

namespace VRK::KORV::Testing {

// A run's view that records what it hears and passes each call on to Next (when set);
// OnProgress is what a test does at a progress line.
class CRecordingImportView final : public ILocalTradeImportView {
public:
    void ButtonText(const std::string& text) override
    {
        ButtonTexts.push_back(text);
        if (Next != nullptr)
            Next->ButtonText(text);
    }
    void Progress(const LocalTradeImportProgress& progress) override
    {
        if (OnProgress)
            OnProgress(progress);
        if (Next != nullptr)
            Next->Progress(progress);
    }
    void Finished(const LocalTradeImportResult& result) override
    {
        ++Ends;
        End = result;
        if (Next != nullptr)
            Next->Finished(result);
    }

    ILocalTradeImportView* Next = nullptr;
    std::function<void(const LocalTradeImportProgress&)> OnProgress;
    std::vector<std::string> ButtonTexts;
    std::optional<LocalTradeImportResult> End;  // the last run's
    int Ends = 0;
};

class CRecordingImportHost final : public ILocalTradeImportHost {
public:
    void AdjustLayout() override { ++Layouts; }
    void AllowCellEditing() override { ++CellEditing; }
    void PositionsChanged() override { ++PositionNotices; }
    void Popup(const std::string& text) override { Popups.push_back(text); }

    int Layouts = 0;
    int CellEditing = 0;
    int PositionNotices = 0;
    std::vector<std::string> Popups;
};

// The import dialogs' side of the program with no saved sets but those added and the log
// switch off: it records the sets saved and the notices; a test says how an import starts
// (none: nothing starts).
class CImportDialogHostFake final : public IManualTradeImportHost {
public:
    using Starter = std::function<std::unique_ptr<CLocalTradeImport>(TradeImportSettings&, const std::string& path,
                                                                     ILocalTradeImportView& view)>;
    explicit CImportDialogHostFake(Starter start = {}) : m_start(std::move(start)) {}
    std::vector<std::string> FormatSetNames() override { return Added; }
    void AddFormatSetName(const std::string& name) override { Added.push_back(name); }
    bool ReadLogWrite() override { return false; }
    void WriteLogWrite(bool) override {}
    std::unique_ptr<CLocalTradeImport> StartImport(TradeImportSettings& settings, const std::string& path,
                                                   ILocalTradeImportView& view) override
    {
        return m_start ? m_start(settings, path, view) : nullptr;
    }
    void Popup(const std::string& text) override { Popups.push_back(text); }

    std::vector<std::string> Added;
    std::vector<std::string> Popups;

private:
    Starter m_start;
};

}  // namespace VRK::KORV::Testing
