#pragma once
// The "Local Trade" dialog's decisions apart from any widget: which controls are enabled,
// shown and checked in each working state, the kind and rate flags the store reads, the
// filter's Keys text and date range, the refusals, the suggestion lists of the free-text
// fields and the dialog's own Tab order. CDeleteData mirrors this state into its widgets.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "positions/manual_trades/delete_data_view.h"

namespace VRK::UI {
class IMessageBox;
}

namespace VRK::KORV {

// The kind buttons, in the order ReadDataKind looks at them.
enum class DataKind : int { All = 0, Internal, Virtual, External, Expired, CarryForward };
inline constexpr int kDataKindCount = 6;

// The filter fields; the first six form the contract key, in key order.
enum class FilterField : int { Exchange = 0, SecurityType, Symbol, ExpiryDate, OptionType, Strike, Strategy, Client, Side };
inline constexpr int kFilterFieldCount = 9;
inline constexpr int kKeyFieldCount = 6;

inline constexpr const char* kNoDataText = "No Data Available.";
inline constexpr const char* kRemoveFilterText = "Please remove all filter.";
inline constexpr const char* kFromAfterToText = "'From Date' can not be greater than 'To Date'";
inline constexpr const char* kDeleteCaption = "Delete Data";
inline constexpr const char* kClearAllText = "Do you want to clear all data ?";
inline constexpr const char* kCarryForwardCaption = "Carry Forward";
inline constexpr const char* kSaveUpdateText = "Do you want save current update?";
inline constexpr const char* kUpdatesCaption = "Updates";
inline constexpr const char* kSavedText = "Virtual Trade Saved.";
inline constexpr const char* kSaveFailedText = "Virtual Trade could not be saved: ";
inline constexpr int kSavedNoticeMs = 5000;
inline constexpr std::size_t kUnpricedRowsShown = 20;
inline constexpr std::size_t kSuggestionLimit = 30;

// A calendar day as the date pickers hold it.
struct CivilDate {
    int Year = 1970;
    int Month = 1;
    int Day = 1;
    friend auto operator<=>(const CivilDate&, const CivilDate&) = default;
};

// Seconds since 1970 of the day's 00:00:00 UTC, and the day of such a count.
std::int64_t DayStartUtc(CivilDate date);
CivilDate CivilDateOfUtc(std::int64_t seconds);
// The day that holds the time in the local zone (what a date picker shows for it); a time
// not above 100,000,000,000 is read as seconds, else nanoseconds.
CivilDate TradeDateOf(std::int64_t time);
// "yyyymmdd".
std::string DateKey(CivilDate date);

// The nine filter texts as typed.
using FilterTexts = std::array<std::string, kFilterFieldCount>;

// "Buy" or "Sell" for a side text that is either word in any letter case, else empty.
std::string SideKeyOf(const std::string& text);

// The filter the store matches: From at 00:00 UTC, To plus 86,399 s, each text as typed
// (the side written "Buy" or "Sell"), and the Keys text of the fields that take part.
DeleteDataFilter BuildDeleteFilter(const FilterTexts& texts, CivilDate from, CivilDate to);

// The binary log's entry of a Delete.
struct DeleteLogEntry {
    std::string From, To;  // "yyyymmdd"
    std::string Exchange, Strategy, Symbol, Expiry, Client;
    bool All = false, Internal = false, Expired = false, External = false, CarryForward = false, Virtual = false;
};

// A contract the master resolved: what the dialog reads of it.
struct DeleteDataContract {
    const void* Identity = nullptr;  // the master's record, compared by address
    std::string Exchange;
    std::string SecurityType;
    std::string StrikeText;
};

// The host's master query as the dialog asks it. The program implements it over the bound
// export table (CHostDeleteDataMaster). Thread: the UI thread.
class IDeleteDataMaster {
public:
    virtual ~IDeleteDataMaster() = default;
    // List kinds 2-12: the fields' texts in key order (only those the kind names are read),
    // the upper-case search text, at most `limit` entries.
    virtual std::vector<std::string> List(int kind, const std::array<std::string, kKeyFieldCount>& key,
                                          const std::string& search, std::size_t limit) = 0;
    // Kinds 18 (the key's contract) and 21 (the one before it along field `extra`).
    virtual std::optional<DeleteDataContract> Resolve(int kind, const std::array<std::string, kKeyFieldCount>& key,
                                                      const std::string& extra) = 0;
};

// The master list kind of a key field's suggestions (2, 4, ... 12).
int SuggestionKind(FilterField field);
// "Buy" and/or "Sell" for the Buy/Sell text.
std::vector<std::string> SideSuggestions(const std::string& text);
// The names that contain the search text regardless of letter case (all when it is empty),
// without empty names and without those already in `list`; appended to `list`.
void AppendNameSuggestions(const std::set<std::string>& names, const std::string& search,
                           std::vector<std::string>& list);

// The controls the dialog's own Tab order walks.
enum class DeleteDataControl : int {
    FromDate, ToDate,
    KindAll, KindInternal, KindVirtual, KindExternal, KindExpired, KindCarryForward,
    RateSettlement, RateBhavCopy, RateTrade,
    Exchange, SecurityType, Symbol, ExpiryDate, OptionType, Strike, Strategy, Client, Side,
    View, Delete, Save, Cancel, Clear, Other,
};
// Where Tab (or Shift+Tab) moves from a control; nullopt: the dialog's default order.
// `enabled` tells whether a control can take the focus now.
std::optional<DeleteDataControl> TabTarget(DeleteDataControl from, bool shift,
                                           const std::function<bool(DeleteDataControl)>& enabled);

// The button label of a rate ("Settelment Rate", "Bhav Copy", "Trade Rate").
const char* RateLabel(DeleteDataRate rate);
// The price Save gives a listed carry-forward trade at the rate.
double CarryForwardPrice(const TradeRecord& row, DeleteDataRate rate);
// A listed carry-forward trade as the user knows it: contract, client, side and quantity
// ("NSEFO NIFTY 27JUN2024 CE 25000.00, client C1: Sell 50").
std::string CarryForwardRowName(const TradeRecord& row);

// The listed rows that the rate leaves without a price (they would be carried at 0), and the
// question that names them; no rows and an empty question when every row has its price.
struct CarryForwardPricing {
    std::vector<std::size_t> Unpriced;
    std::string Question;
};
CarryForwardPricing CheckCarryForwardPrices(const std::vector<TradeRecord>& rows, DeleteDataRate rate);

// What a kind button's click leads to.
struct KindChoice {
    bool Refused = false;          // "Please remove all filter." was due
    std::optional<DataKind> Back;  // the button to check again after a refusal
    bool EmptyList = false;        // the listing goes
};

// The dialog's state: the process-wide selection flags of the view, the checked buttons
// and the enabled and shown controls. Thread: the UI thread (the dialog copies what the
// store reads into its snapshot).
class CDeleteDataRules {
public:
    struct Controls {
        std::array<bool, kDataKindCount> KindEnabled{true, true, true, true, true, true};
        std::array<bool, kFilterFieldCount> FieldEnabled{true, true, true, true, false, false, true, true, true};
        bool View = false, Delete = false, Save = false;
        bool RateGroupShown = false;
    };

    // The box asks the carry-forward price question; none: the question is answered No.
    explicit CDeleteDataRules(VRK::UI::IMessageBox* box = nullptr);

    // ---- the buttons' state
    std::optional<DataKind> CheckedKind() const { return m_checked; }
    std::optional<DeleteDataRate> CheckedRate() const { return m_checkedRate; }
    const Controls& State() const { return m_controls; }
    Controls& MutableState() { return m_controls; }

    // ---- the selection flags
    const DeleteDataKinds& Kinds() const { return m_kinds; }
    bool KindFlag(DataKind kind) const;
    void ClearKinds() { m_kinds = {}; }
    bool RateFlag(DeleteDataRate rate) const { return m_rateFlags[static_cast<int>(rate)]; }
    // The rate the store prices carry-forward trades at: the checked rate button.
    DeleteDataRate Rate() const;
    bool UnsavedUpdate() const { return m_unsaved; }
    void SetUnsavedUpdate(bool unsaved) { m_unsaved = unsaved; }
    bool Open() const { return m_open; }
    const std::string& KindName() const { return m_kindName; }

    // ReadDataKind: the first checked kind button's flag set, the others cleared; nothing
    // changes with none checked.
    DeleteDataKinds ReadDataKind();

    // ---- the user's acts
    // A kind button other than "Carry Forward" clicked (its button now checked).
    KindChoice ChooseKind(DataKind kind, bool filterBarActive);
    // "Carry Forward" clicked; true when it acted (its button checked): the list goes.
    bool ChooseCarryForward();
    // A rate button clicked; true when it acted (carry-forward mode): rows follow the rate.
    bool ChooseRate(DeleteDataRate rate);
    // A date picked; the other date when it must follow, and whether the list goes.
    struct DateChange {
        std::optional<CivilDate> Other;
        bool EmptyList = false;
    };
    DateChange FromChanged(CivilDate from, CivilDate to) const;
    DateChange ToChanged(CivilDate from, CivilDate to) const;
    // Whether a filter field's new text empties the list.
    bool FilterChangeEmptiesList(FilterField field, const std::string& text) const;

    // ---- the listing
    // After a listing outside carry-forward mode: Delete follows the rows-listed flag.
    void AfterListing(bool rowsListed);
    // After a carry-forward listing: Save follows the flag (with rows or kind All); false
    // when nothing was listed (the clear-all question is due).
    bool AfterCarryForwardListing(bool hasRows, bool rowsListed);
    // Delete's check: the refusal text, or empty.
    std::string CheckDelete(CivilDate from, CivilDate to) const;
    DeleteLogEntry LogEntry(const FilterTexts& texts, CivilDate from, CivilDate to) const;

    // ---- saving and closing
    // Save in carry-forward mode, before anything is deleted: true when the listed rows may
    // be committed at the chosen rate. Every row has its price: no question. Some have none:
    // the user is shown them, and only Yes commits (those rows at 0); No, or a box closed
    // without an answer, commits and deletes nothing and leaves the listing for the rates.
    bool ConfirmCarryForwardPrices(const std::vector<TradeRecord>& rows, void* owner) const;
    // Save's steps on the state.
    void AfterSave();
    // Whether the close must ask "Do you want save current update?".
    bool CloseAsks() const;
    // The closing steps after the question (unless cancelled).
    void FinishClose();
    // EnableControls: kinds and fields enabled, option fields, View, Delete, Save disabled;
    // the dialog open again.
    void EnableControls();
    // ClearFilterTexts' part: the option fields disabled.
    void DisableOptionFields();
    // A new trade arrived for the view: kind External selected, its button checked, View on.
    void SelectExternalTrade();

private:
    void HideRates();

    VRK::UI::IMessageBox* m_box = nullptr;
    std::optional<DataKind> m_checked;
    std::optional<DeleteDataRate> m_checkedRate;
    std::optional<DataKind> m_recorded;  // the kind of the last accepted click
    std::string m_kindName;
    DeleteDataKinds m_kinds;
    std::array<bool, 3> m_rateFlags{};
    bool m_unsaved = false;
    bool m_open = true;
    Controls m_controls;
};

}  // namespace VRK::KORV
