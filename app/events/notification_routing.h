#pragma once
// What the main frame does with a categorised notification: which toast it shows (theme
// kind, placement, display time) and which sound it queues, decided from the category's
// settings or, for the few categories without any, from fixed rules.

#include <functional>
#include <memory>
#include <string>

#include "app/events/notification_categories.h"

namespace VRK::KORV {

inline constexpr const char* kCategoryAlerts = "Alerts";
// The log-out reply's notice; a log-in makes it out of date.
inline constexpr const char* kCategoryLogout = "Logout Msg";
inline constexpr const char* kCategoryAlgoRuleTrading = "AlgoRuleTrading";
inline constexpr const char* kCategoryRuleFilter = "Rule Filter";
inline constexpr const char* kCategorySpinError = "Spin Error";
inline constexpr const char* kCategoryBuyTrade = "Buy Trade";
inline constexpr const char* kCategoryOrderError = "Order Error";

// Rule-trading toasts stay five minutes.
inline constexpr std::int32_t kRuleTradingDisplayMs = 300000;
// A spin-error time of 0 seconds stands for five minutes.
inline constexpr std::int32_t kSpinErrorDefaultSeconds = 300;

// The outcome of one notification.
struct RouteDecision {
    bool ShowToast = false;
    NotificationRecord Record;
    std::string Sound;  // empty: none to queue
};

// Thread: the UI thread or the event dispatch thread (order errors); the category table has
// its own lock and the hooks are called on the routing thread.
class NotificationRouting {
public:
    // The "Spin ErrorMsg Timer(Sec)" setting.
    using SecondsSetting = std::function<std::int32_t()>;
    using QueueSound = std::function<void(const std::string& name)>;
    using ShowPopup = std::function<void(std::unique_ptr<NotificationRecord> record)>;

    NotificationRouting(NotificationCategoryTable& categories, SecondsSetting spinErrorSeconds, QueueSound queueSound,
                        ShowPopup showPopup);

    // The decision alone; a "Spin Error" with settings has its seconds stored back.
    RouteDecision Decide(const std::string& category, const std::string& text, const std::string& extra);
    // Decides, queues the sound, shows the toast.
    void RouteNotification(const std::string& category, const std::string& text, const std::string& extra);

    // The spin-error seconds in use: the setting, or five minutes for 0 (or less).
    std::int32_t SpinErrorSeconds() const;

private:
    NotificationCategoryTable& m_categories;
    SecondsSetting m_spinErrorSeconds;
    QueueSound m_queueSound;
    ShowPopup m_showPopup;
};

}  // namespace VRK::KORV
