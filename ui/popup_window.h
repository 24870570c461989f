#pragma once
// A toast: a small frameless, partly transparent window near the bottom right of the
// screen that closes itself after its display time. Notification pop-ups reuse it.

#include <QTimer>
#include <QWidget>

#include <string>

class QLabel;

namespace VRK::UI {

struct CVRKPPopupWndParams {
    std::string text;
    int autoCloseMs = 3000;
    int animationSpeed = 30;
    int transparency = 200;  // of 255
    int animationType = 1;
    bool smoothMove = false;
};

// Thread: the UI thread. Deletes itself when it closes.
class CVRKPPopupWindow : public QWidget {
    Q_OBJECT
public:
    explicit CVRKPPopupWindow(const CVRKPPopupWndParams& params, QWidget* owner = nullptr);

    // Shows the window at the default place: above the bottom right corner of the screen.
    void ShowAtDefaultPosition();
    const QTimer& CloseTimer() const { return m_closeTimer; }
    QString Text() const;

private:
    QLabel* m_label = nullptr;
    QTimer m_closeTimer;
};

// Shows a toast of the text for that many milliseconds; the window owns itself from then
// on (the pointer is for callers that watch it, and dangles once it has closed). UI thread.
CVRKPPopupWindow* ShowPopupNotification(int milliseconds, const std::string& text);

}  // namespace VRK::UI
