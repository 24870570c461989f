#pragma once
// The "Startup Process" page shown while the download sequence runs after log-in: one row
// per step, its text and an animated progress picture that turns into "Completed" when
// the step ends. Reports reach the grid as queued calls through CStartupProgressPoster.

#include <QPixmap>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QTimer>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "net/access/startup_progress_sink.h"
#include "ui/grid/korvu_grid_ctrl.h"
#include "ui/korvu_dialog.h"

namespace VRK::KORV {

inline constexpr int kStartupTimerId = 36001;
inline constexpr std::chrono::milliseconds kStartupTimerPeriod{100};
inline constexpr const char* kProcessingText = "Processing...";
inline constexpr const char* kCompletedText = "Completed";

// The progress cell of one step. Thread: the UI thread.
class CAnimationItem {
public:
    static constexpr int kImageSize = 16;
    static constexpr int kMinimumTextWidth = 11;

    // How the grid draws: its scale and margins (before scaling).
    struct DrawContext {
        double scale = 1.0;
        int imageMargin = 2;
        int textMargin = 4;
        QColor textColor;
        QColor backColor;
    };

    explicit CAnimationItem(int rowId);

    int RowId() const { return m_rowId; }
    const QString& Value() const { return m_value; }
    void SetValue(const QString& value) { m_value = value; }
    int FrameIndex() const { return m_frameIndex; }
    bool IsCompleted() const { return m_completed; }
    void SetCompleted() { m_completed = true; }

    // No frame is drawn.
    void StopAnimation() { m_frameIndex = -1; }
    // The next frame, back to the first after the last.
    void NextFrame();
    int ImageCount() const { return static_cast<int>(Frames().size()); }

    // Draws the value and the current frame into the cell.
    void OnDrawValue(QPainter& painter, const QRect& cell, const DrawContext& context) const;
    // Where OnDrawValue puts the frame (tests): an empty rectangle when no frame is drawn.
    QRect ImageRect(const QRect& cell, const DrawContext& context, const QFontMetrics& metrics) const;

    // The 18 frames of the animation strip, 16×16.
    static const std::vector<QPixmap>& Frames();

private:
    int m_rowId;
    QString m_value;
    int m_frameIndex = -1;
    bool m_completed = false;
};

class CStartUpInfoPageGrid;

// Paints column 1 through the row's CAnimationItem. Thread: the UI thread.
class CAnimationItemDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit CAnimationItemDelegate(CStartUpInfoPageGrid& grid);
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    CStartUpInfoPageGrid& m_grid;
};

// Thread: the UI thread; no lock (reports arrive as queued calls).
class CStartUpInfoPageGrid : public VRK::UI::CKORVUGridCtrl {
    Q_OBJECT
public:
    using StatusText = std::function<void(const std::string& text)>;

    explicit CStartUpInfoPageGrid(QWidget* parent = nullptr,
                                  std::chrono::milliseconds timerPeriod = kStartupTimerPeriod);
    ~CStartUpInfoPageGrid() override;

    // Where a started step's text goes as the connection status (the access session's
    // status text shown in the status bar); unset: nowhere.
    void SetStatusText(StatusText statusText) { m_statusText = std::move(statusText); }

    // WM_STARTUP_PROGRESS.
    void OnStartupProgress(const std::string& started, const std::string& finished);
    void AddStep(const std::string& started, const std::string& finished);
    // Timer 36001's tick.
    void OnTimer(int timerId);

    QTimer& AnimationTimer() { return m_timer; }
    // The running steps (the step map).
    std::vector<std::string> RunningSteps() const;
    CAnimationItem* ItemOfRow(int rowId) const;
    CAnimationItem* ItemOfStep(const std::string& step) const;
    CAnimationItem::DrawContext DrawContextFor(const QStyleOptionViewItem& option) const;

private:
    std::map<std::string, CAnimationItem*> m_steps;
    std::map<int, std::unique_ptr<CAnimationItem>> m_items;  // by row id, completed ones too
    QTimer m_timer;
    StatusText m_statusText;
};

// Dialog 536 "Startup Process". Thread: the UI thread.
class CDlgStartUpInfoPage : public VRK::UI::CKORVUDialog {
    Q_OBJECT
public:
    explicit CDlgStartUpInfoPage(QWidget* parent = nullptr,
                                 std::chrono::milliseconds timerPeriod = kStartupTimerPeriod);
    ~CDlgStartUpInfoPage() override;
    CStartUpInfoPageGrid* Grid() const { return m_grid; }

private:
    CStartUpInfoPageGrid* m_grid;
};

// The download sequence's sink: hands each report to the page's grid on the UI thread.
// Thread: made on the UI thread and lives there; StartupProgress from any thread.
class CStartupProgressPoster : public QObject, public VRK::Net::IStartupProgressSink {
    Q_OBJECT
public:
    explicit CStartupProgressPoster(QObject* parent = nullptr) : QObject(parent) {}
    // UI thread: the grid that takes the reports (null: they are dropped).
    void SetGrid(CStartUpInfoPageGrid* grid) { m_grid = grid; }
    void StartupProgress(std::string started, std::string finished) override;
    int Dropped() const { return m_dropped; }

private:
    QPointer<CStartUpInfoPageGrid> m_grid;  // read on the UI thread only
    int m_dropped = 0;
};

}  // namespace VRK::KORV
