#pragma once
// What the "Bonus/Split" dialog decides without a window: the inputs each operator shows,
// the start date, reading the typed inputs into an action, Process (normal and settlement),
// the checks of the exchange, symbol and new-symbol edits, the suggestions, and the delete
// and revert questions of the processed-action list. The widgets only show and forward.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/master/master_query.h"
#include "trades/bonus_split_profile.h"
#include "trades/corporate_action_checks.h"
#include "trades/corporate_action_list.h"
#include "trades/corporate_action_rules.h"

namespace VRK::UI {
class IMessageBox;
}

namespace VRK::KORV {

// The dialog's other controls, by their ids.
enum BonusSplitControl : int {
    kControlDate = 2059,
    kControlNewSymbol = 2061,
    kControlRatioLabel = 2073,
    kControlOptionDividend = 2079,
    kControlProcess = 35070,
    kControlCancel = 35072,
    kControlActionList = 2065,
};

// Which inputs an operator shows (each flag: shown, else hidden).
struct OperatorInputs {
    bool Dividend = false;               // 2072
    bool Ratios = false;                 // 2071, 2060, and their labels 2073, 2076
    std::optional<std::string> RatioLabel;  // the text of 2073; none: unchanged
    bool OptionDividend = false;         // "Option Dividend", shown and checked
    bool RightsFigures = false;          // 2101, 2102, 2105, 1090, 2103, 1274, 2104, 1091
    bool operator==(const OperatorInputs&) const = default;
};
OperatorInputs OperatorInputsOf(std::int32_t op);

// A calendar date as the date control holds it; Year 0: no valid date.
struct CalendarDate {
    int Year = 0, Month = 0, Day = 0;
    bool Valid() const { return Year > 0; }
    bool operator==(const CalendarDate&) const = default;
};
// The user's calendar date of a moment (seconds since 1970).
CalendarDate LocalDateOf(std::int64_t time);
// "dd-MMM-yyyy", English month names whatever the locale: what the date control shows.
std::string DateControlText(const CalendarDate& date);

// The dialog's inputs as the user left them.
struct BonusSplitEntry {
    CalendarDate Date;
    std::string Exchange, Symbol, NewSymbol;
    std::int32_t OperatorIndex = -1;  // the operator list's selection
    std::string OperatorText;
    std::string Dividend, FirstRatio, SecondRatio;
    std::string ClosePrice, IssuePrice, Entitlement, ExistingShares;
    bool OptionDividend = false;
};
// The action of an entry: figures as numbers (anything else reads as 0 and is refused by
// the checks), the day from the date control's date itself.
CorporateActionInput ReadEntry(const BonusSplitEntry& entry);
// A listed action back as an entry (a row's double click).
BonusSplitEntry EntryOf(const CorporateActionRecord& record);

// The program's side of the dialog beyond the corporate-action host: the master, the
// plug-in's settlement request and the selector's contract. UI thread.
class IBonusSplitSources {
public:
    // GetMasterRequest: the kind's answer; none when the export is not bound.
    virtual std::optional<int> AskMaster(MasterRequest& request, MasterTextList* list, std::int32_t limit) = 0;
    // A plug-in's settlement request: its date while the flag is set, and its end.
    virtual std::optional<std::int64_t> SettlementDate() = 0;
    virtual void ClearSettlement() = 0;
    // The exchange and symbol of the contract the selector last named; both empty: none.
    virtual std::pair<std::string, std::string> SelectorContract() = 0;

protected:
    ~IBonusSplitSources() = default;
};

// What the dialog is lent; the pointers outlive it. An empty clock: the dialog's date is
// not preset.
struct BonusSplitServices {
    ICorporateActionHost* Host = nullptr;
    CBonusSplitProfile* Store = nullptr;
    VRK::UI::IMessageBox* Box = nullptr;
    // The host clock (VRKGetTime), seconds since 1970.
    std::function<std::int64_t()> Now;
    // None: no master, no settlement request, no selector contract.
    IBonusSplitSources* Sources = nullptr;
    // The trade step's clock (nanoseconds); empty: the system's.
    CorporateActionRules::NowNs TradeClock;
};

// Thread: the UI thread of the dialog, which owns it.
class CBonusSplitRules {
public:
    explicit CBonusSplitRules(BonusSplitServices services);

    // The dialog's start: the list filled; the date to show and whether it may change.
    struct StartState {
        CalendarDate Date;
        bool DateEnabled = true;
        // The selector's contract, shown while the edits are still empty.
        std::string Exchange;
        std::string Symbol;
    };
    StartState Start();
    bool InSettlement() const;

    // Process. Refusals and "Already Processed" show their message; the answer names the
    // control to focus (0: none).
    struct ProcessAnswer {
        int Focus = 0;
        bool Listed = false;  // a row was added or updated
    };
    ProcessAnswer Process(const BonusSplitEntry& entry);

    // Space in the new-symbol edit: "Space not allowed.".
    void RefuseSpace();
    // Tab in the symbol edit: the master asked (kind 7); true when "Invalid Symbol " was
    // shown and the key must be swallowed.
    bool RefuseSymbolOnTab(const std::string& exchange, const std::string& symbol, bool tab);
    // Tab in the exchange edit: kind 3; true when "Invalid Exchange " was shown.
    bool RefuseExchangeOnTab(const std::string& exchange, bool tab);
    enum class NewSymbolStep { None, ToOperator, SelectNewSymbol };
    // Tab or a click in the new-symbol edit: "Do You Want To Change Symbol" when one is typed.
    NewSymbolStep AskNewSymbol(const std::string& newSymbol);

    // The suggestion list of an edit (upper-cased text): exchanges (kind 2) or the
    // exchange's symbols (kind 6, whose answer becomes the no-suggestions flag).
    std::vector<std::string> Suggest(int control, const std::string& text, const std::string& exchange);
    bool NoSuggestions() const { return m_noSuggestions; }
    // A picked suggestion (kind 18): the contract's exchange and symbol when it is not the
    // one picked last.
    std::optional<std::pair<std::string, std::string>> Pick(const std::string& exchange, const std::string& symbol);
    // The selector's pre-selection of a contract: its exchange and symbol, which also
    // becomes the last picked record.
    std::pair<std::string, std::string> Preselect(const MasterRecord& record);

    // Deletes the rows after "Are you sure want to delete?"; true when they went.
    bool DeleteRows(const std::vector<std::size_t>& rows);
    // The Revert box of a row was checked.
    enum class RevertAnswer { Declined, Reverted, CloseDialog };
    RevertAnswer RevertRow(std::size_t row);
    // Cancel, the close box, Enter on Cancel and Esc: nothing is left unsaved.
    void SaveOnClose();

    const CorporateActionList& List() const { return m_list; }

private:
    void Tell(const std::string& text, const char* caption, int icon);
    void ReportStoreError();
    int Master(MasterRequest& request, MasterTextList* list, std::int32_t limit, bool& bound);
    std::optional<std::int64_t> SettlementDate() const;

    BonusSplitServices m_services;
    CorporateActionRules m_rules;
    CorporateActionList m_list;
    bool m_noSuggestions = false;
    const MasterRecord* m_lastPicked = nullptr;
};

}  // namespace VRK::KORV
