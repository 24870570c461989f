#pragma once
// A tab group of the documents' area: tabs with their own or automatic colours, dragged
// out to another group, and a picture drawn behind an empty group.

#include <QColor>
#include <QImage>
#include <QTabBar>
#include <QTabWidget>
#include <functional>
#include <vector>

namespace VRK::UI {

// The MIME type of a tab dragged between groups (the page's address, within the process).
inline constexpr const char* kTabDragMime = "application/x-korvu-tab";

// The automatic tab colours, in their order.
const std::vector<QRgb>& DefaultAutoTabColors();

// Thread: UI; no shared state.
class CColourTabBar : public QTabBar {
    Q_OBJECT
public:
    explicit CColourTabBar(QWidget* parent = nullptr);
    // Invalid: the tab takes the automatic colour of its place (or none).
    void SetTabColour(int index, const QColor& colour);
    QColor StoredTabColour(int index) const;
    // The colour the tab is drawn with.
    QColor TabColour(int index) const;
    void EnableAutoColor(bool enable);
    bool IsAutoColor() const { return m_autoColor; }
    void SetAutoColors(std::vector<QRgb> colours);
    const std::vector<QRgb>& AutoColors() const { return m_autoColors; }

signals:
    // The tab at index was dragged off the bar.
    void tabDragStarted(int index);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    bool m_autoColor = false;
    std::vector<QRgb> m_autoColors;
    QPoint m_pressPos;
    int m_pressIndex = -1;
};

// Thread: UI; no shared state.
class CVRKPTabWndXML : public QTabWidget {
    Q_OBJECT
public:
    explicit CVRKPTabWndXML(QWidget* parent = nullptr);

    CColourTabBar* ColourBar() const { return m_bar; }
    void SetTabColour(int index, const QColor& colour) { m_bar->SetTabColour(index, colour); }
    QColor StoredTabColour(int index) const { return m_bar->StoredTabColour(index); }
    // Documents menu, tab swap and border size, kept with the group.
    void EnableTabDocumentsMenu(bool enable) { m_documentsMenu = enable; }
    bool DocumentsMenu() const { return m_documentsMenu; }
    void EnableTabSwap(bool enable);
    bool TabSwap() const { return m_tabSwap; }
    void SetTabBorderSize(int size) { m_borderSize = size; }
    int TabBorderSize() const { return m_borderSize; }
    void SetResizeMode(int mode) { m_resizeMode = mode; }
    int ResizeMode() const { return m_resizeMode; }
    // The picture stretched over an empty group, over the group's own background. Where the
    // rule says so at the time of painting, the picture's white parts let that background
    // through (a null rule: never).
    void SetBackgroundPicture(const QImage& picture, std::function<bool()> whiteTransparent);

signals:
    // A tab's page dropped on this group (from this or another group).
    void pageDropped(QWidget* page, const QPoint& globalPos);
    void tabMenuRequested(int index, const QPoint& globalPos);

protected:
    void paintEvent(QPaintEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void StartDrag(int index);
    CColourTabBar* m_bar;
    bool m_documentsMenu = false;
    bool m_tabSwap = true;
    int m_borderSize = 1;
    int m_resizeMode = 1;
    QImage m_picture;
    QImage m_clearPicture;  // the picture with its white parts transparent
    std::function<bool()> m_whiteTransparent;
};

// The picture as ARGB32 with its opaque pure white pixels transparent; the others keep their
// colour and alpha.
QImage WithoutWhite(const QImage& picture);

}  // namespace VRK::UI
