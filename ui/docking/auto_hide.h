#pragma once
// The auto-hide side strips on the four edges of the main window. An auto-hidden pane
// leaves its dock area and becomes a button on the strip of its side; the button slides
// the pane out over the centre (on hover, or on click when so switched) and the panel's
// pin docks it back where it was.

#include <QDockWidget>
#include <QFrame>
#include <QPointer>
#include <QSize>
#include <functional>
#include <vector>

#include "ui/docking/dock_records.h"

class QLabel;
class QMainWindow;
class QPropertyAnimation;
class QToolBar;
class QToolButton;

namespace VRK::UI {

std::uint32_t AlignmentOf(Qt::DockWidgetArea area);
Qt::DockWidgetArea AreaOf(std::uint32_t alignment);

// Thread: UI; no shared state.
class CAutoHideStrips : public QObject {
    Q_OBJECT
public:
    explicit CAutoHideStrips(QMainWindow& frame);
    ~CAutoHideStrips() override;

    void SetSwitches(const DockingSwitches& switches) { m_switches = switches; }
    // The pane becomes a button at the end of its side's strip (or at order).
    void SetAutoHide(QDockWidget* pane, Qt::DockWidgetArea side);
    // Docks the pane back to its side; false when it is not auto-hidden.
    bool Pin(QDockWidget* pane);
    void PinAll();
    bool IsAutoHidden(const QDockWidget* pane) const;
    Qt::DockWidgetArea SideOf(const QDockWidget* pane) const;
    QList<QDockWidget*> Panes(Qt::DockWidgetArea side) const;

    void SlideOut(QDockWidget* pane);
    void SlideIn();
    QDockWidget* SlidOut() const { return m_shown; }
    QWidget* Panel() const;
    QToolBar* Strip(Qt::DockWidgetArea side) const;
    QToolButton* Button(const QDockWidget* pane) const;
    // The panel's rectangle for a pane of that side over the centre, in the frame.
    QRect PanelRect(Qt::DockWidgetArea side, const QSize& size) const;

    std::vector<AutoHideRecord> Records(const std::function<int(const QDockWidget*)>& idOf) const;
    void SetPanelSize(QDockWidget* pane, const QSize& size);
    // Each strip shown only while it holds a button (a restored window state may say else).
    void UpdateStrips();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Entry {
        QPointer<QDockWidget> pane;
        Qt::DockWidgetArea side = Qt::LeftDockWidgetArea;
        QToolButton* button = nullptr;
        QPointer<QWidget> content;
        QSize size{260, 220};
    };
    Entry* Find(const QDockWidget* pane);
    const Entry* Find(const QDockWidget* pane) const;

    QMainWindow& m_frame;
    DockingSwitches m_switches;
    std::vector<Entry> m_entries;
    QToolBar* m_strips[4] = {};
    class SlidePanel;
    SlidePanel* m_panel = nullptr;
    QPointer<QDockWidget> m_shown;
    QPropertyAnimation* m_animation = nullptr;
};

// A pane's caption: its title, the auto-hide pin, maximise (floating), float and close.
// Mouse presses it leaves alone go to the pane, which drags it.
// Thread: UI; no shared state.
class CDockTitleBar : public QFrame {
    Q_OBJECT
public:
    explicit CDockTitleBar(QDockWidget* pane);
    void Refresh(bool showMaximise, bool maximised);

signals:
    void autoHideClicked();
    void maximiseClicked();
    void doubleClicked();
    void tabbedDocumentClicked();

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    QDockWidget* m_pane;
    QLabel* m_title;
    QToolButton* m_pin;
    QToolButton* m_maximise;
};

}  // namespace VRK::UI
