/*
 * Turns notification records and plain texts into toast windows on the UI thread. Calls from
 * another thread are posted and carried out there; a record that took that road passes through
 * OnToastRequest, which queues its sound first, while one given on the UI thread goes straight to
 * Show. Show remembers each window with its category, and CloseToasts works from that list.
 */
#include "app/events/notification_popups.h"

#include <QThread>

#include "ui/posted_call.h"

namespace VRK::KORV {

using VRK::UI::CVRKPPopupWindow;
using VRK::UI::CVRKPPopupWndParams;

// A spin error shown for 10 s (10000 ms, alert kind) gets theme A and then C; a buy trade shown
// for 3000 ms gets B alone.
std::vector<const VRK::UI::PopupTheme*> PopupThemesFor(const NotificationRecord& record)
{
    std::vector<const VRK::UI::PopupTheme*> themes;
    if (record.DisplayMs == 0 || record.DisplayMs == 10000 || record.DisplayMs == 30000)
        themes.push_back(&kPopupThemeA);
    if (record.Kind == kThemeKindBuy)
        themes.push_back(&kPopupThemeB);
    else if (record.Kind == kThemeKindSell || record.Kind == kThemeKindAlert)
        themes.push_back(&kPopupThemeC);
    return themes;
}

CNotificationPopups::CNotificationPopups(QObject* parent) : QObject(parent) {}

bool CNotificationPopups::OnUiThread() const { return QThread::currentThread() == thread(); }

void CNotificationPopups::ShowNotificationPopup(std::unique_ptr<NotificationRecord> record)
{
    if (!record)
        return;
    if (!OnUiThread()) {
        // Shared, so a call dropped with this object still frees the record.
        std::shared_ptr<NotificationRecord> shared(std::move(record));
        VRK::UI::PostCall(this,
                          [this, shared] { OnToastRequest(std::make_unique<NotificationRecord>(std::move(*shared))); });
        return;
    }
    Show(*record);
}

void CNotificationPopups::OnToastRequest(std::unique_ptr<NotificationRecord> record)
{
    if (!record)
        return;
    if (m_queueSound && !record->SoundFile.empty())
        m_queueSound(record->SoundFile);
    Show(*record);
}

void CNotificationPopups::Show(const NotificationRecord& record)
{
    CVRKPPopupWndParams params;
    params.text = record.Text;
    params.autoCloseMs = record.DisplayMs;
    params.animationSpeed = 30;
    params.transparency = 200;
    params.animationType = 1;
    params.smoothMove = false;
    auto* window = new CVRKPPopupWindow(params, m_mainWindow.data());
    for (const VRK::UI::PopupTheme* theme : PopupThemesFor(record))
        window->SetCustomTheme(*theme);
    if (record.Placement == kPlacementCentred)
        window->ShowCentredOver(m_mainWindow.data());
    else
        window->ShowAtDefaultPosition();
    m_lastToast = window;
    ++m_toastsMade;
    // Toasts that closed by themselves leave null pointers behind; dropping them at each new toast
    // keeps the list from growing.
    std::erase_if(m_open, [](const auto& open) { return open.first.isNull(); });
    m_open.emplace_back(window, record.Category);
}

int CNotificationPopups::CloseToasts(const std::string& category)
{
    int closed = 0;
    for (auto& [window, of] : m_open) {
        if (window.isNull() || of != category)
            continue;
        window->close();
        ++closed;
    }
    // The category is matched too, because a window may still exist when close() returns; a second
    // call then doesn't count it again.
    std::erase_if(m_open, [&](const auto& open) { return open.first.isNull() || open.second == category; });
    return closed;
}

void CNotificationPopups::ShowToast(std::string text, int autoCloseMs)
{
    if (text.empty())
        return;
    if (!OnUiThread()) {
        VRK::UI::PostCall(
            this, [this, text = std::move(text), autoCloseMs]() mutable { ShowToast(std::move(text), autoCloseMs); });
        return;
    }
    CVRKPPopupWndParams params;
    params.text = text;
    params.autoCloseMs = autoCloseMs;
    // Not entered in m_open, so CloseToasts doesn't reach plain toasts.
    auto* window = new CVRKPPopupWindow(params);
    window->ShowAtDefaultPosition();
    m_lastToast = window;
    ++m_toastsMade;
}

}  // namespace VRK::KORV
