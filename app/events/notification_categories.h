#pragma once
// The per-category notification settings that the notification routing reads (a category
// name to its mode, placement, display seconds and sound), the record a routed
// notification becomes, and the fillers that give the table its start values.

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace VRK::KORV {

// Placement of a category or record: 1 the default place, 2 centred over the main
// window, 3 no toast at all.
inline constexpr std::int32_t kPlacementDefault = 1;
inline constexpr std::int32_t kPlacementCentred = 2;
inline constexpr std::int32_t kPlacementNone = 3;

// Theme kinds of a record: 0 the default look, 5 buy trades, 6 sell trades, 7 alerts,
// spin errors and rule trading.
inline constexpr std::int32_t kThemeKindDefault = 0;
inline constexpr std::int32_t kThemeKindBuy = 5;
inline constexpr std::int32_t kThemeKindSell = 6;
inline constexpr std::int32_t kThemeKindAlert = 7;

// What a routed notification shows: made by the routing, shown and freed by the toast helper.
struct NotificationRecord {
    std::string Category;  // the routed category; a toast is closed by it when it is out of date
    std::string Text;
    std::int32_t Kind = kThemeKindDefault;
    std::int32_t Placement = kPlacementDefault;
    std::int32_t DisplayMs = 3000;  // 0: stays until clicked
    std::string SoundFile;
    bool PlaySound = false;
};

// One category's settings.
struct NotificationCategory {
    std::string Text;
    std::int32_t Mode = 0;
    std::int32_t Placement = 0;
    std::int32_t Seconds = 0;
    std::string SoundFile;

    bool operator==(const NotificationCategory&) const = default;
};

// Thread: filled on the UI thread at start-up; read by the routing on the UI thread and the
// event dispatch thread, and written back by it (the spin-error seconds). m_lock guards the map.
class NotificationCategoryTable {
public:
    // Inserts the category or overwrites the entry of that name.
    void Store(const std::string& name, const NotificationCategory& entry);
    std::optional<NotificationCategory> Find(const std::string& name) const;
    std::map<std::string, NotificationCategory> Copy() const;
    std::size_t Size() const;

private:
    mutable std::mutex m_lock;
    std::map<std::string, NotificationCategory> m_categories;
};

// The start values, filled once at start-up: the order categories (which then fill the
// trade and message ones), and the general ones.
void FillOrderCategories(NotificationCategoryTable& table);
void FillTradeCategories(NotificationCategoryTable& table);
void FillMessageCategories(NotificationCategoryTable& table);
void FillGeneralCategories(NotificationCategoryTable& table);

}  // namespace VRK::KORV
