#pragma once
// ImportLocalTrades: the trade book's import of a local-trade file through the import
// settings a format set left. The whole file is read and every line built before anything is
// stored: refused lines are named to the user (who may import the others), trades of clients
// not yet known wait for the user's word, and only then are the trades handed to the main
// frame in file order, ids numbered as they go. Thread: the UI thread.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "positions/manual_trades/import_line.h"
#include "trades/trade_import_settings.h"

namespace VRK::Platform {
class IMessageTarget;
}
namespace VRK::UI {
class IMessageBox;
}

namespace VRK::KORV {

class CManualClientIds;

inline constexpr std::size_t kRowErrorsShown = 20;

struct LocalTradeImportServices {
    VRK::UI::IMessageBox* Box = nullptr;
    void* Owner = nullptr;                           // the trade book, owner of its boxes
    VRK::Platform::IMessageTarget* Frame = nullptr;  // the main frame (sent on its own thread: a call)
    CManualClientIds* ClientIds = nullptr;
    ImportMaster Master;
    std::function<void(TradeRecord&)> MarkIfExpired;
    std::string LoginId;
    std::function<std::int64_t()> NowNs;              // none: the system clock
    std::function<void()> PositionsChanged;           // 32100 to the plug-ins through the host
    std::function<void(const std::string&)> Popup;    // "File Imported Successfully" for 5000 ms
    std::function<void()> AdjustLayout;               // the trade book's layout
    std::function<void()> AllowCellEditing;           // the trade book edits cell by cell afterwards
    std::function<void(const std::string&)> ButtonText;  // the import dialog's Import button
};

// The trade book's splitter: commas, and fields in double quotes ("" for one quote inside).
std::vector<std::string> SplitCsvLine(std::string_view line);

// Imports the file; false when it was refused (after a message) or the user chose not to
// import, true when it was read to its end.
bool ImportLocalTrades(TradeImportSettings& settings, const std::string& path, const LocalTradeImportServices& services);

// The list shown for refused lines: the first kRowErrorsShown, then "… and n more".
std::string RowErrorList(const std::vector<std::string>& errors);

}  // namespace VRK::KORV
