#pragma once
// CorporateActionList: what the list of processed corporate actions decides without a
// window: its rows, the row index (ActionRowIndex) that numbers new actions, whether an
// action was processed already, and the delete and revert passes that withdraw an action's
// trades. The grid shows Rows() and forwards the user's choices here.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "trades/bonus_split_profile.h"
#include "trades/corporate_action_checks.h"
#include "trades/corporate_action_rules.h"

namespace VRK::KORV {

// Thread: the UI thread of the corporate-action dialog, which owns it.
class CorporateActionList {
public:
    struct Row {
        CorporateActionRecord Record;
        bool Reverted = false;  // the Revert box, while the dialog is open
    };

    CorporateActionList(CBonusSplitProfile& store, CorporateActionRules& rules);

    // The list's creation: the index emptied, every live action not deleted shown, in RecNo
    // order.
    void Fill();
    // The key of a row in the index: ":" + date text + exchange + symbol, then the operator,
    // so two actions of one day and contract keep a row (and a record) each.
    static std::string RowKey(const CorporateActionRecord& record);
    // A new row, or the values written into the row of the same key; the live list takes
    // the record under its own RecNo either way. Returns the record as listed.
    CorporateActionRecord AddOrUpdateRow(CorporateActionRecord record);
    // The first row of the same exchange, symbol, date text and operator decides: processed
    // unless its Revert box is checked.
    bool IsAlreadyProcessed(const CorporateActionRecord& record) const;
    // The RecNo of the indexed row of the key, else a slot no action uses.
    std::int32_t RecNoFor(const CorporateActionRecord& record);

    // Every change of an action reaches the store at once: Process, delete and revert. A
    // write the store refused leaves the row and the live entry as they are (so the action
    // can still be reverted in this opening); its reason waits here until taken.
    std::optional<std::string> TakeStoreError();

    // Process outside settlement mode, after the checks: numbered, refused when processed
    // already ("Already Processed"), listed, stored, and the trade step run.
    struct ProcessResult {
        std::optional<ActionRefusal> Refusal;
        CorporateActionRules::Outcome Trades;
    };
    ProcessResult Process(const CorporateActionInput& action, std::string_view operatorText);
    // Process in settlement mode: refused when the date is not the settlement date's day;
    // otherwise numbered as the live action of the same exchange, symbol, operator and date
    // (else a new slot), answered with 32133, listed and stored at once. No trades are made.
    ProcessResult ProcessSettlement(const CorporateActionInput& action, std::string_view operatorText,
                                    std::int64_t settlementDate, bool optionDividend);

    // Deletes the rows (after the user's Yes): their trades withdrawn, the rows removed, the
    // live actions marked deleted and stored so, and the index rebuilt from the rows left.
    // Returns the withdrawn count.
    int DeleteRows(const std::vector<std::size_t>& rows);
    // Reverts the row (after the user's Yes): its trades withdrawn with their state byte 0;
    // the row stays, checked, and the action is stored as deleted (processing it again
    // stores it live). Returns the withdrawn count.
    int RevertRow(std::size_t row);
    // The user unchecked a Revert box again (the No of the revert question).
    void ClearRevert(std::size_t row);

    const std::vector<Row>& Rows() const { return m_rows; }
    const std::set<std::int32_t>& DeletedRecNos() const { return m_deleted; }
    const std::map<std::string, CorporateActionRecord>& Index() const { return m_index; }

private:
    void RebuildIndex();
    void Store(const CorporateActionRecord& record);

    CBonusSplitProfile& m_store;
    CorporateActionRules& m_rules;
    std::vector<Row> m_rows;
    std::map<std::string, CorporateActionRecord> m_index;  // ActionRowIndex
    std::set<std::int32_t> m_deleted;
    std::optional<std::string> m_storeError;
};

}  // namespace VRK::KORV
