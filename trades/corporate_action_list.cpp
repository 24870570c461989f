#include "trades/corporate_action_list.h"

#include <algorithm>

#include "base/wire/tag_value.h"

namespace VRK::KORV {

CorporateActionList::CorporateActionList(CBonusSplitProfile& store, CorporateActionRules& rules)
    : m_store(store), m_rules(rules)
{}

void CorporateActionList::Fill()
{
    m_rows.clear();
    m_index.clear();
    for (const auto& [recNo, record] : m_store.Live())
        if (!record.Deleted)
            AddOrUpdateRow(record);
}

std::string CorporateActionList::RowKey(const CorporateActionRecord& r)
{
    return ":" + r.DateText + r.Exchange + r.Symbol + "#" + std::to_string(r.Operator);
}

CorporateActionRecord CorporateActionList::AddOrUpdateRow(CorporateActionRecord record)
{
    // The date text is the calendar date itself: read and written again as UTC, so no zone
    // moves it to another day.
    if (const std::int64_t day = ActionDayOf(record.DateText); day != 0)
        record.DateText = ActionDateText(day);
    const std::string key = RowKey(record);
    auto entry = m_index.find(key);
    if (entry == m_index.end()) {
        m_rows.push_back({record, false});
        m_index.emplace(key, record);
    } else {
        const std::int32_t recNo = entry->second.RecNo;
        for (Row& row : m_rows) {
            if (row.Record.RecNo == recNo) {
                row.Record = record;
                row.Record.RecNo = recNo;
                row.Reverted = false;
                break;
            }
        }
        entry->second = record;
        entry->second.RecNo = recNo;
    }
    m_store.PutLive(record);
    return record;
}

void CorporateActionList::Store(const CorporateActionRecord& record)
{
    if (!m_store.WriteRecord(record) && !m_storeError)
        m_storeError = m_store.LastWriteError();
}

std::optional<std::string> CorporateActionList::TakeStoreError()
{
    std::optional<std::string> error;
    error.swap(m_storeError);
    return error;
}

bool CorporateActionList::IsAlreadyProcessed(const CorporateActionRecord& record) const
{
    for (const Row& row : m_rows) {
        const CorporateActionRecord& r = row.Record;
        if (r.Exchange == record.Exchange && r.Symbol == record.Symbol && r.DateText == record.DateText &&
            r.Operator == record.Operator)
            return !row.Reverted;
    }
    return false;
}

std::int32_t CorporateActionList::RecNoFor(const CorporateActionRecord& record)
{
    auto entry = m_index.find(RowKey(record));
    return entry != m_index.end() ? entry->second.RecNo : m_store.NewRecNo();
}

CorporateActionList::ProcessResult CorporateActionList::Process(const CorporateActionInput& action,
                                                                std::string_view operatorText)
{
    ProcessResult result;
    result.Refusal = ValidateAction(action, operatorText);
    if (result.Refusal)
        return result;
    CorporateActionRecord record = MakeActionRecord(action);
    if (IsAlreadyProcessed(record)) {
        result.Refusal = ActionRefusal{"Already Processed", kActionCaption, 0};
        return result;
    }
    record.RecNo = RecNoFor(record);
    Store(AddOrUpdateRow(record));
    result.Trades = m_rules.ProcessTrades(action);
    return result;
}

CorporateActionList::ProcessResult CorporateActionList::ProcessSettlement(const CorporateActionInput& action,
                                                                          std::string_view operatorText,
                                                                          std::int64_t settlementDate,
                                                                          bool optionDividend)
{
    ProcessResult result;
    result.Refusal = ValidateAction(action, operatorText);
    if (result.Refusal)
        return result;
    if (auto differ = CheckSettlementDate(action.ActionDay, settlementDate)) {
        result.Refusal = ActionRefusal{*differ, kActionCaption, 0};
        return result;
    }
    CorporateActionRecord record = MakeActionRecord(action);
    record.RecNo = -1;
    for (const auto& [recNo, live] : m_store.Live()) {
        if (!live.Deleted && live.Exchange == record.Exchange && live.Symbol == record.Symbol &&
            live.Operator == record.Operator && live.DateText == record.DateText) {
            record.RecNo = recNo;
            break;
        }
    }
    if (record.RecNo < 0)
        record.RecNo = m_store.NewRecNo();
    VRK::Base::CTagValueMessage answer(VRK::Base::kTagValueModePlain);
    EncodeSettlementResult(answer, record, settlementDate, optionDividend);
    m_rules.Host().SendPluginData(answer);
    Store(AddOrUpdateRow(record));
    return result;
}

int CorporateActionList::DeleteRows(const std::vector<std::size_t>& rows)
{
    std::set<std::size_t> chosen;
    for (std::size_t row : rows)
        if (row < m_rows.size())
            chosen.insert(row);
    if (chosen.empty())
        return 0;
    int withdrawn = 0;
    std::vector<CorporateActionRecord> gone;
    for (std::size_t row : chosen) {
        const CorporateActionRecord& record = m_rows[row].Record;
        m_deleted.insert(record.RecNo);
        gone.push_back(record);
        withdrawn += m_rules.WithdrawListedAction(record, false);
    }
    if (withdrawn > 0)
        m_rules.Host().RefreshDeleteView();
    for (auto it = chosen.rbegin(); it != chosen.rend(); ++it)
        m_rows.erase(m_rows.begin() + static_cast<std::ptrdiff_t>(*it));
    for (std::int32_t recNo : m_deleted)
        m_store.MarkLiveDeleted(recNo);
    for (CorporateActionRecord& record : gone) {
        record.Deleted = 1;
        Store(record);
    }
    // Rebuilt, not emptied: a later Process of a row still shown must find its number.
    RebuildIndex();
    return withdrawn;
}

int CorporateActionList::RevertRow(std::size_t row)
{
    if (row >= m_rows.size())
        return 0;
    m_rows[row].Reverted = true;
    const int withdrawn = m_rules.WithdrawListedAction(m_rows[row].Record, true);
    if (withdrawn > 0)
        m_rules.Host().RefreshDeleteView();
    // Its trades are gone: after a restart it must neither show as active nor answer
    // "Already Processed".
    CorporateActionRecord stored = m_rows[row].Record;
    stored.Deleted = 1;
    m_store.MarkLiveDeleted(stored.RecNo);
    Store(stored);
    return withdrawn;
}

void CorporateActionList::ClearRevert(std::size_t row)
{
    if (row < m_rows.size())
        m_rows[row].Reverted = false;
}

void CorporateActionList::RebuildIndex()
{
    m_index.clear();
    for (const Row& row : m_rows)
        m_index.emplace(RowKey(row.Record), row.Record);
}

}  // namespace VRK::KORV
