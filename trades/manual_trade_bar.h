#pragma once
// CManualTradeBar: the main window's "Local Trade" docking bar holding the trade book's grid
// one pixel inside a frame of the theme's border colour. The user cannot close it (neither its
// close button nor its tab's) and Esc does nothing in it.

#include <QWidget>

#include "trades/manual_trade_grid.h"
#include "ui/docking_control_bar.h"

class QKeyEvent;

namespace VRK::KORV {

// The bar's client area: places the grid 1 px inside and draws the frame around it.
// Thread: UI; no shared state.
class CManualTradePane final : public QWidget {
    Q_OBJECT
public:
    explicit CManualTradePane(QWidget* parent = nullptr);
    void SetGrid(CManualTradeGrid* grid);
    // The frame's colour: the theme's bar shadow colour.
    static QColor BorderColor();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void PlaceGrid();
    CManualTradeGrid* m_grid = nullptr;
};

// Thread: UI; no shared state. The grid is created with the bar and goes with it.
class CManualTradeBar final : public VRK::UI::CKORVUDockingControlBar {
    Q_OBJECT
public:
    explicit CManualTradeBar(ManualTradeGridServices services, QWidget* parent = nullptr);
    ~CManualTradeBar() override;

    CManualTradeGrid* GetGrid() const { return m_grid; }

    // Neither closes the bar.
    void OnPressCloseButton() override {}
    // Handled: the tab area leaves the bar as it is.
    bool OnTabCloseButton() override { return true; }
    // Esc is taken here and goes no further.
    bool PreTranslateMessage(QKeyEvent* event);

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

private:
    CManualTradePane* m_pane = nullptr;
    CManualTradeGrid* m_grid = nullptr;
};

}  // namespace VRK::KORV
