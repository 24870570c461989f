#pragma once
// A toast: a small frameless, partly transparent window near the bottom right of the
// screen that closes itself after its display time (0: stays until clicked). Toasts at the
// default place stack upwards, the newest on top, and close up the gap when one goes.
// Notification pop-ups reuse it.

#include <QColor>
#include <QTimer>
#include <QWidget>

#include <array>
#include <cstdint>
#include <string>

class QLabel;

namespace VRK::UI {

struct CVRKPPopupWndParams {
    std::string text;
    int autoCloseMs = 3000;  // 0: stays until clicked
    int animationSpeed = 30;
    int transparency = 200;  // of 255
    int animationType = 1;
    bool smoothMove = false;
};

// A colour theme of six COLORREF values (0xBBGGRR); -1 keeps the toast's own colour.
// Positions:
//   0 the message text,
//   1 the close mark in the top right corner,
//   2 the accent stripe along the top edge,
//   3 the background at the top (a vertical gradient starts here),
//   4 the background at the bottom (the gradient ends here),
//   5 the border.
struct PopupTheme {
    static constexpr std::int32_t kDefault = -1;
    enum Slot { Text = 0, CloseMark = 1, Accent = 2, BackgroundTop = 3, BackgroundBottom = 4, Border = 5 };
    std::array<std::int32_t, 6> Colors{kDefault, kDefault, kDefault, kDefault, kDefault, kDefault};
};

// 0xBBGGRR as a colour.
QColor ColorFromColorRef(std::int32_t colorRef);

// Thread: the UI thread (the stack of toasts too). Deletes itself when it closes.
class CVRKPPopupWindow : public QWidget {
    Q_OBJECT
public:
    explicit CVRKPPopupWindow(const CVRKPPopupWndParams& params, QWidget* owner = nullptr);
    ~CVRKPPopupWindow() override;

    // Lays the theme's colours over the current ones (-1 entries keep theirs).
    void SetCustomTheme(const PopupTheme& theme);
    // The colour now used for a slot.
    QColor ThemeColor(PopupTheme::Slot slot) const { return m_colors[slot]; }

    // Shows the window at the default place: above the bottom right corner of the screen,
    // over the toasts already there.
    void ShowAtDefaultPosition();
    // Shows the window centred over another (out of the stack).
    void ShowCentredOver(const QWidget* window);
    const QTimer& CloseTimer() const { return m_closeTimer; }
    QString Text() const;
    bool IsStacked() const { return m_stacked; }

    // The toasts at the default place, oldest first.
    static QList<CVRKPPopupWindow*> StackedWindows();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void ApplyColors();
    void StartCloseTimer();
    static void Restack();

    QLabel* m_label = nullptr;
    QTimer m_closeTimer;
    std::array<QColor, 6> m_colors;
    bool m_stacked = false;
};

// Shows a toast of the text for that many milliseconds; the window owns itself from then
// on (the pointer is for callers that watch it, and dangles once it has closed). UI thread.
CVRKPPopupWindow* ShowPopupNotification(int milliseconds, const std::string& text);

}  // namespace VRK::UI
