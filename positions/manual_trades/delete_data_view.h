#pragma once
// What the manual-trade store reads from and shows in the trade book's delete-data dialog.
// The trade book implements it; with none set, the store skips every dialog step.

#include <cstdint>
#include <string>

#include "base/records/trade_record.h"

namespace VRK::KORV {

// The dialog's six data kinds (its radio buttons).
struct DeleteDataKinds {
    bool AllData = false;
    bool InternalTrade = false;
    bool LocalTrade = false;
    bool ExternalTrade = false;
    bool DeleteExpiredTrade = false;
    bool CarryForward = false;
};

// The price a carry-forward trade takes.
enum class DeleteDataRate { TradeRate, SettelmentRate, BhavCopy };

// The date range (nanoseconds, inclusive) and the filter: List starts with "." and names
// the filled filters in order ("Exchange", "Security", "Symbol", "Expiry", "Option",
// "Strike", "Stratergy", "Client", then "Buy" or "Sell").
struct DeleteDataFilter {
    std::int64_t From = 0;
    std::int64_t To = 0;
    std::string List = ".";
    std::string Exchange, Security, Symbol, Expiry, Option, Strategy, Client;
    double Strike = 0;
};

// Thread: any thread (the session's work pool, plug-in threads, the UI thread); called
// under the store's lock: it must not call the store.
class IDeleteDataView {
public:
    virtual ~IDeleteDataView() = default;
    virtual bool Exists() const = 0;      // the dialog and its view grid exist
    virtual bool ViewActive() const = 0;  // the dialog's View has listed trades
    // Refreshes the range and filter from the dialog's controls.
    virtual DeleteDataFilter ReadFilter() = 0;
    // Refreshes the kind flags from the radio buttons.
    virtual DeleteDataKinds ReadDataKind() = 0;
    virtual DeleteDataKinds Kinds() const = 0;
    virtual void ClearKinds() = 0;
    virtual DeleteDataRate Rate() const = 0;
    virtual void SetViewCaption(const std::string& caption) = 0;
    virtual bool ExternalTradeChecked() const = 0;
    // Sets the "External Trade" kind, checks its button and enables View.
    virtual void SelectExternalTrade() = 0;
    // A row of the view grid for the trade, with the grid's marks for added rows.
    virtual void AddTradeRow(const TradeRecord& trade) = 0;
    virtual bool IsListed(const TradeRecord& trade) const = 0;
    virtual void Redraw() = 0;
    virtual void SetHasRows(bool hasRows) = 0;
};

}  // namespace VRK::KORV
