#pragma once
// The toast helpers of the shell: a routed notification as a themed toast and a plain
// toast for the log-in dialog. Asked from another
// thread, a toast travels to the UI thread as one queued call (WM_SHOW_TOAST's road) and is
// made there once; a call still queued when the helper goes is dropped with its record.

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/events/notification_categories.h"
#include "ui/popup_window.h"

namespace VRK::KORV {

inline constexpr std::uint32_t WM_SHOW_TOAST = 0x0400 + 156;

// The three pop-up themes, in the toast's slot order (see PopupTheme).
inline constexpr VRK::UI::PopupTheme kPopupThemeA{{0x5A3CFF, 0, 0xFF, 0xDAD4A4, 0xE6ECCA, 0x787878}};
inline constexpr VRK::UI::PopupTheme kPopupThemeB{{0xFF0000, 0, 0xFF0000, 0xDAD4A4, 0xE6ECCA, 0x787878}};
inline constexpr VRK::UI::PopupTheme kPopupThemeC{{0xFF, 0xE6E6E6, 0xFF, 0xDAD4A4, 0xE6ECCA, 0x787878}};

// The themes a record's toast gets, in the order they are laid on.
std::vector<const VRK::UI::PopupTheme*> PopupThemesFor(const NotificationRecord& record);

inline constexpr int kPlainToastMs = 5000;

// Thread: lives on the UI thread; ShowNotificationPopup and ShowToast may be called from any
// thread, everything else on the UI thread.
class CNotificationPopups : public QObject {
    Q_OBJECT
public:
    using QueueSound = std::function<void(const std::string& name)>;

    explicit CNotificationPopups(QObject* parent = nullptr);

    // The main window: the toasts' parent.
    void SetMainWindow(QWidget* window) { m_mainWindow = window; }
    // Where a toast asked from another thread queues its sound on arrival.
    void SetQueueSound(QueueSound queueSound) { m_queueSound = std::move(queueSound); }

    // Shows a toast for the record and frees it. Off the UI thread: queued to OnToastRequest.
    void ShowNotificationPopup(std::unique_ptr<NotificationRecord> record);
    // WM_SHOW_TOAST's handler: queues the record's sound, then shows it here.
    void OnToastRequest(std::unique_ptr<NotificationRecord> record);
    // A plain toast for 5000 ms (autoCloseMs 0: until clicked), no theme, no parent; an
    // empty text shows nothing.
    void ShowToast(std::string text, int autoCloseMs = kPlainToastMs);

    // Closes the open toasts of the category (a log-in makes the log-out's notice out of
    // date); how many were open.
    int CloseToasts(const std::string& category);

    // The toast made last (tests and captures); null once it has closed.
    VRK::UI::CVRKPPopupWindow* LastToast() const { return m_lastToast.data(); }
    int ToastsMade() const { return m_toastsMade; }

private:
    bool OnUiThread() const;
    void Show(const NotificationRecord& record);

    QPointer<QWidget> m_mainWindow;
    QueueSound m_queueSound;
    QPointer<VRK::UI::CVRKPPopupWindow> m_lastToast;
    // Each open toast with the category it was routed under; closed ones drop out as found.
    std::vector<std::pair<QPointer<VRK::UI::CVRKPPopupWindow>, std::string>> m_open;
    int m_toastsMade = 0;
};

}  // namespace VRK::KORV
