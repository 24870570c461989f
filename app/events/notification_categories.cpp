/*
 * Holds the start values of the notification categories and the locked map they are stored in.
 * Each filler hands a constant array to FillFrom, which stores its rows by name, so a later fill
 * overwrites entries of the same name. Readers of the table get copies, so what they hold doesn't
 * change when another thread stores.
 */
#include "app/events/notification_categories.h"

namespace VRK::KORV {
namespace {

struct StartValue {
    const char* Name;
    std::int32_t Mode;
    std::int32_t Placement;
    std::int32_t Seconds;
};

template <std::size_t N>
void FillFrom(NotificationCategoryTable& table, const StartValue (&values)[N])
{
    for (const StartValue& v : values)
        table.Store(v.Name, NotificationCategory{"", v.Mode, v.Placement, v.Seconds, ""});
}

// With these values an "Order Error" (placement 3) gets no toast, while an "Admin Reject"
// (placement 1) gets one at the default place for 3 s.
constexpr StartValue kOrderCategories[] = {
    {"Order Error", 1, 3, 3},     {"Cancel Order", 1, 3, 3}, {"Modify Order", 1, 3, 3},
    {"Partial Execute", 1, 3, 3}, {"Admin Reject", 1, 1, 3}, {"Exchange Reject", 1, 1, 3},
};

constexpr StartValue kMessageCategories[] = {
    {"Chat Msg", 3, 2, 0},
    {"Login Msg", 3, 1, 3},
    {"Logout Msg", 3, 1, 30},
    {"NotImpl Msg", 3, 1, 0},
};

constexpr StartValue kTradeCategories[] = {
    {"Buy Trade", 4, 3, 3},
    {"Sell Trade", 4, 3, 3},
};

// The 10 s of "Spin Error" hold until one is routed: Decide then stores the setting's seconds, or
// 300, over them.
constexpr StartValue kGeneralCategories[] = {
    {"DataFeedServer Status", 3, 1, 30},
    {"Application Error", 3, 1, 30},
    {"Login", 3, 1, 3},
    {"Login Fail", 3, 1, 30},
    {"Spin Error", 3, 1, 10},
    {"AlgoTrading", 3, 1, 3},
    {"Access Server Status", 3, 1, 30},
    {"Logout", 3, 1, 3},
    {"Group Msg", 3, 1, 5},
    {"Client Status", 3, 1, 0},
    {"Exchange Login", 3, 1, 5},
    {"BroadCastFilter Rule", 3, 1, 3},
};

}  // namespace

void NotificationCategoryTable::Store(const std::string& name, const NotificationCategory& entry)
{
    std::lock_guard lock(m_lock);
    m_categories[name] = entry;
}

std::optional<NotificationCategory> NotificationCategoryTable::Find(const std::string& name) const
{
    std::lock_guard lock(m_lock);
    const auto it = m_categories.find(name);
    if (it == m_categories.end())
        return std::nullopt;
    return it->second;
}

std::map<std::string, NotificationCategory> NotificationCategoryTable::Copy() const
{
    std::lock_guard lock(m_lock);
    return m_categories;
}

std::size_t NotificationCategoryTable::Size() const
{
    std::lock_guard lock(m_lock);
    return m_categories.size();
}

// Stores 6 order, 2 trade and 4 message entries, 12 in all; the 12 general ones need their own
// call.
void FillOrderCategories(NotificationCategoryTable& table)
{
    FillFrom(table, kOrderCategories);
    FillTradeCategories(table);
    FillMessageCategories(table);
}

void FillTradeCategories(NotificationCategoryTable& table) { FillFrom(table, kTradeCategories); }

void FillMessageCategories(NotificationCategoryTable& table) { FillFrom(table, kMessageCategories); }

void FillGeneralCategories(NotificationCategoryTable& table) { FillFrom(table, kGeneralCategories); }

}  // namespace VRK::KORV
