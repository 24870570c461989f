#pragma once
// The program's side of a finished trade-book import, recorded: what the imports' tests
// check the end of a run against.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "trades/format_set_rules.h"
#include "trades/local_trade_import.h"

namespace VRK::KORV::Testing {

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
                                                                     LocalTradeImportEvents events)>;
    explicit CImportDialogHostFake(Starter start = {}) : m_start(std::move(start)) {}
    std::vector<std::string> FormatSetNames() override { return Added; }
    void AddFormatSetName(const std::string& name) override { Added.push_back(name); }
    bool ReadLogWrite() override { return false; }
    void WriteLogWrite(bool) override {}
    std::unique_ptr<CLocalTradeImport> StartImport(TradeImportSettings& settings, const std::string& path,
                                                   LocalTradeImportEvents events) override
    {
        return m_start ? m_start(settings, path, std::move(events)) : nullptr;
    }
    void Popup(const std::string& text) override { Popups.push_back(text); }

    std::vector<std::string> Added;
    std::vector<std::string> Popups;

private:
    Starter m_start;
};

}  // namespace VRK::KORV::Testing
