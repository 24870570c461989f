#pragma once
// The notification preferences' decisions, without their widgets: the grid's rows made
// from a copy of the session's table (a bold header row and four state rows per exchange),
// the check boxes of a state row as a channel mask, Space over selected boxes, and Save,
// which sends one 25021 per state row in row order.

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/session_codes/exchange_tables.h"
#include "base/wire/tag_value.h"

namespace VRK::Settings {

inline constexpr const char* kUserPreferenceCaption = "User Preference";
inline constexpr int kChannelColumnFirst = 2;  // SMS
inline constexpr int kChannelColumnLast = 6;   // Email_EOD
inline constexpr int kChannelCount = 5;
// Channel bits, by column 2 to 6: SMS, e-mail, push, end-of-day SMS, end-of-day e-mail.
inline constexpr std::array<std::int32_t, kChannelCount> kChannelBits = {1, 2, 4, 8, 16};

enum class OrderOutcome { Traded, Cancelled, Rejected, Completed };
// "Traded", "Cancelled", "Rejected", "Completed".
const char* OutcomeCaption(OrderOutcome outcome);

using ChannelChecks = std::array<bool, kChannelCount>;

// The mask of a state row's boxes (bit set where checked), and the boxes of a mask.
std::int32_t ReadRowMask(const ChannelChecks& checks);
ChannelChecks SetRowChecks(std::int32_t mask);

// Sends one entry as 25021; false when there is no session.
bool SendNotificationPreference(const VRK::Net::NotificationPreference& entry,
                                const std::function<bool(VRK::Base::CTagValueMessage&)>& send);

// Thread: the UI thread; one per open dialog.
class CUserPreferenceModel {
public:
    struct Row {
        bool header = false;
        std::string exchange;  // the table's key
        OrderOutcome outcome = OrderOutcome::Traded;
        ChannelChecks checks{};
    };

    // The table is copied once; entries of exchanges the user does not have stay in the copy
    // but get no rows (an empty set shows every entry).
    CUserPreferenceModel(std::map<std::string, VRK::Net::NotificationPreference> table,
                         const std::set<std::string>& userExchanges);

    const std::vector<Row>& Rows() const { return m_rows; }
    // The user clicked one box.
    void SetCheck(int row, int column, bool checked);
    // Space: when the focused column is a channel column, every selected box of a state row
    // turns to the opposite of its own state. Cells are (row, column).
    void ToggleSelected(int focusedColumn, const std::vector<std::pair<int, int>>& selected);
    // Save: in row order, each state row stores its mask into its entry's field, then the
    // entry is sent. False when a send failed (nothing further is sent).
    bool SaveAll(const std::function<bool(VRK::Base::CTagValueMessage&)>& send);
    const std::map<std::string, VRK::Net::NotificationPreference>& Table() const { return m_table; }

private:
    std::map<std::string, VRK::Net::NotificationPreference> m_table;
    std::vector<Row> m_rows;
};

}  // namespace VRK::Settings
