/*
 * Decides whether a notification gets a toast, how and for how long it shows, and which sound goes
 * with it, then hands both to the hooks given to the constructor. Decide looks the category up in
 * the shared table: a name found there follows its settings, another follows fixed rules.
 * RouteNotification runs Decide, the sound hook and the popup hook in that order, on the caller's
 * thread.
 */
#include "app/events/notification_routing.h"

#include <algorithm>
#include <limits>

namespace VRK::KORV {
namespace {

// Multiplies in 64 bits so that the product can't overflow: 30 gives 30000, while 3000000 gives
// 3000000000 and is cut to 2147483647. A negative value becomes 0, which a toast takes as staying
// until clicked.
std::int32_t SecondsToMs(std::int64_t seconds)
{
    const std::int64_t ms = std::clamp<std::int64_t>(seconds, 0, std::numeric_limits<std::int32_t>::max()) * 1000;
    return static_cast<std::int32_t>(std::min<std::int64_t>(ms, std::numeric_limits<std::int32_t>::max()));
}

}  // namespace

NotificationRouting::NotificationRouting(NotificationCategoryTable& categories, SecondsSetting spinErrorSeconds,
                                         QueueSound queueSound, ShowPopup showPopup)
    : m_categories(categories),
      m_spinErrorSeconds(std::move(spinErrorSeconds)),
      m_queueSound(std::move(queueSound)),
      m_showPopup(std::move(showPopup))
{}

std::int32_t NotificationRouting::SpinErrorSeconds() const
{
    const std::int32_t seconds = m_spinErrorSeconds ? m_spinErrorSeconds() : 0;
    return seconds > 0 ? seconds : kSpinErrorDefaultSeconds;
}

RouteDecision NotificationRouting::Decide(const std::string& category, const std::string& text,
                                          const std::string& extra)
{
    RouteDecision d;
    if (category.empty())
        return d;
    NotificationRecord& r = d.Record;
    r.Category = category;
    r.Text = text;

    std::optional<NotificationCategory> settings = m_categories.Find(category);
    // A category with neither settings nor a rule below keeps the record's defaults: 3000 ms at
    // the default place.
    if (!settings) {
        if (category == kCategoryAlerts) {
            r.Placement = kPlacementCentred;
            r.DisplayMs = 0;
            r.Kind = kThemeKindAlert;
        } else if (category == kCategoryAlgoRuleTrading) {
            r.DisplayMs = kRuleTradingDisplayMs;
            r.Placement = kPlacementCentred;
            r.Kind = kThemeKindAlert;
        } else if (category == kCategoryRuleFilter) {
            r.Placement = kPlacementNone;
            r.SoundFile = extra;
        } else if (category == kCategorySpinError) {
            r.DisplayMs = SecondsToMs(SpinErrorSeconds());
            r.Placement = kPlacementCentred;
            r.Kind = kThemeKindAlert;
        }
        d.Sound = r.SoundFile;
        d.ShowToast = true;
        return d;
    }

    if (settings->Placement != kPlacementNone) {
        r.SoundFile = settings->SoundFile;
        if (category == kCategoryAlgoRuleTrading) {
            r.DisplayMs = kRuleTradingDisplayMs;
            r.Placement = kPlacementCentred;
            r.Kind = kThemeKindAlert;
        } else if (category == kCategorySpinError) {
            // Seconds on both roads; the seconds used become the category's.
            settings->Seconds = SpinErrorSeconds();
            m_categories.Store(category, *settings);
            r.DisplayMs = SecondsToMs(settings->Seconds);
            r.Placement = kPlacementCentred;
            r.Kind = kThemeKindAlert;
        } else {
            r.Placement = settings->Placement;
        }
        // Any other mode leaves the display time as it stands. For "Spin Error" this gives the
        // same time again, since settings->Seconds was replaced just above.
        if (settings->Mode >= 1 && settings->Mode <= 3) {
            r.DisplayMs = SecondsToMs(settings->Seconds);
        } else if (settings->Mode == 4) {
            r.DisplayMs = SecondsToMs(settings->Seconds);
            r.Kind = category == kCategoryBuyTrade ? kThemeKindBuy : kThemeKindSell;
        }
        d.ShowToast = true;
    }
    // Set outside the placement test, so a category with placement 3 still has its sound queued,
    // only without a toast.
    d.Sound = settings->SoundFile;
    return d;
}

void NotificationRouting::RouteNotification(const std::string& category, const std::string& text,
                                            const std::string& extra)
{
    RouteDecision d = Decide(category, text, extra);
    if (!d.Sound.empty() && m_queueSound)
        m_queueSound(d.Sound);
    if (d.ShowToast && m_showPopup)
        m_showPopup(std::make_unique<NotificationRecord>(std::move(d.Record)));
}

}  // namespace VRK::KORV
