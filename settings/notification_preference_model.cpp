/*
 * Holds the notification grid's state and turns it into messages. The constructor flattens the
 * copied table into rows, SetCheck and ToggleSelected change only the boxes of those rows, and
 * SaveAll writes the boxes back into the table as masks and sends the entries. Until SaveAll runs,
 * Table() therefore still shows the old masks. MaskOf ties an outcome to its field for both
 * reading and writing.
 */
#include "settings/notification_preference_model.h"

#include "base/log/vrk_log.h"
#include "settings/broker_info_messages.h"

namespace VRK::Settings {

using VRK::Net::NotificationPreference;

const char* OutcomeCaption(OrderOutcome outcome)
{
    switch (outcome) {
    case OrderOutcome::Traded:
        return "Traded";
    case OrderOutcome::Cancelled:
        return "Cancelled";
    case OrderOutcome::Rejected:
        return "Rejected";
    case OrderOutcome::Completed:
        return "Completed";
    }
    return "";
}

// SMS and push checked give 1 | 4 = 5.
std::int32_t ReadRowMask(const ChannelChecks& checks)
{
    std::int32_t mask = 0;
    for (int i = 0; i < kChannelCount; ++i)
        if (checks[static_cast<std::size_t>(i)])
            mask |= kChannelBits[static_cast<std::size_t>(i)];
    return mask;
}

// The reverse of ReadRowMask: 5 checks boxes 0 and 2. Bits outside kChannelBits have no box and
// are ignored.
ChannelChecks SetRowChecks(std::int32_t mask)
{
    ChannelChecks checks{};
    for (int i = 0; i < kChannelCount; ++i)
        checks[static_cast<std::size_t>(i)] = (mask & kChannelBits[static_cast<std::size_t>(i)]) != 0;
    return checks;
}

bool SendNotificationPreference(const NotificationPreference& entry,
                                const std::function<bool(VRK::Base::CTagValueMessage&)>& send)
{
    VRK::Base::CTagValueMessage message;
    EncodeNotificationPreference(message, entry);
    // An empty `send` counts as a failed send.
    return send && send(message);
}

namespace {

// Returns a reference so that one mapping serves the constructor's read and SaveAll's write.
// Traded is handled after the switch, which gives every path a field to return.
std::int32_t& MaskOf(NotificationPreference& entry, OrderOutcome outcome)
{
    switch (outcome) {
    case OrderOutcome::Cancelled:
        return entry.CancelledMask;
    case OrderOutcome::Rejected:
        return entry.RejectedMask;
    case OrderOutcome::Completed:
        return entry.CompletedMask;
    case OrderOutcome::Traded:
        break;
    }
    return entry.TradedMask;
}

}  // namespace

CUserPreferenceModel::CUserPreferenceModel(std::map<std::string, NotificationPreference> table,
                                           const std::set<std::string>& userExchanges)
    : m_table(std::move(table))
{
    // The map's order fixes the row order, with five rows per shown exchange: the second one has
    // its header at row 5, Traded at 6 and Cancelled at 7.
    for (auto& [exchange, entry] : m_table) {
        if (!userExchanges.empty() && userExchanges.count(exchange) == 0)
            continue;
        Row header;
        header.header = true;
        header.exchange = exchange;
        m_rows.push_back(header);
        for (const OrderOutcome outcome :
             {OrderOutcome::Traded, OrderOutcome::Cancelled, OrderOutcome::Rejected, OrderOutcome::Completed}) {
            Row row;
            row.exchange = exchange;
            row.outcome = outcome;
            row.checks = SetRowChecks(MaskOf(entry, outcome));
            m_rows.push_back(row);
        }
    }
}

void CUserPreferenceModel::SetCheck(int row, int column, bool checked)
{
    if (row < 0 || row >= static_cast<int>(m_rows.size()) || column < kChannelColumnFirst ||
        column > kChannelColumnLast)
        return;
    Row& target = m_rows[static_cast<std::size_t>(row)];
    // Column 4 lands on checks[2], the push box. Header rows have no boxes to change.
    if (!target.header)
        target.checks[static_cast<std::size_t>(column - kChannelColumnFirst)] = checked;
}

void CUserPreferenceModel::ToggleSelected(int focusedColumn, const std::vector<std::pair<int, int>>& selected)
{
    if (focusedColumn < kChannelColumnFirst || focusedColumn > kChannelColumnLast)
        return;
    // Each box flips on its own, so a mixed selection stays mixed, and a cell listed twice ends as
    // it began.
    for (const auto& [row, column] : selected) {
        if (row < 0 || row >= static_cast<int>(m_rows.size()) || column < kChannelColumnFirst ||
            column > kChannelColumnLast)
            continue;
        Row& target = m_rows[static_cast<std::size_t>(row)];
        if (target.header)
            continue;
        bool& box = target.checks[static_cast<std::size_t>(column - kChannelColumnFirst)];
        box = !box;
    }
}

bool CUserPreferenceModel::SaveAll(const std::function<bool(VRK::Base::CTagValueMessage&)>& send)
{
    for (const Row& row : m_rows) {
        if (row.header)
            continue;
        const auto found = m_table.find(row.exchange);
        if (found == m_table.end())
            continue;
        // One mask is stored before each send, so an exchange's first message carries the new
        // Traded mask beside the old other three, and only its fourth carries all the new ones.
        // The order of rows therefore matters.
        MaskOf(found->second, row.outcome) = ReadRowMask(row.checks);
        if (!SendNotificationPreference(found->second, send)) {
            VRK::Util::CVRKLog::Log("notification preferences not sent: no access session", 0,
                                    "VRK::Settings::CUserPreferenceModel::SaveAll", __LINE__);
            // Masks stored so far stay in the table and the boxes are untouched, so another
            // SaveAll starts again from the first row.
            return false;
        }
    }
    return true;
}

}  // namespace VRK::Settings
