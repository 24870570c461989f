/*
 * Keeps an entry for each pane taken out of the main window's docking, and one overlay panel that
 * they share. SetAutoHide removes the pane from the frame, notes its content and size and puts a
 * button on a strip. SlideOut moves the content into the panel, and Pin gives it back and docks
 * the pane again. m_shown names the pane now out, and hover, click and leave events work through
 * it. The caption class further down floats and closes its pane directly, but emits signals for
 * the rest, which its owner must connect.
 */
#include "ui/docking/auto_hide.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMouseEvent>
#include <QPalette>
#include <QPropertyAnimation>
#include <QStyle>
#include <QStyleOptionToolButton>
#include <QStylePainter>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace VRK::UI {

namespace {

// The index gives a side's place in the three tables below and in m_strips, so they must keep one
// order: right gives 2, the right tool bar area and strip. NoDockWidgetArea, like other unlisted
// values, gives 3, the bottom.
int SideIndex(Qt::DockWidgetArea side)
{
    switch (side) {
    case Qt::LeftDockWidgetArea:
        return 0;
    case Qt::TopDockWidgetArea:
        return 1;
    case Qt::RightDockWidgetArea:
        return 2;
    default:
        return 3;
    }
}

constexpr Qt::DockWidgetArea kSides[4] = {Qt::LeftDockWidgetArea, Qt::TopDockWidgetArea, Qt::RightDockWidgetArea,
                                          Qt::BottomDockWidgetArea};
constexpr Qt::ToolBarArea kStripAreas[4] = {Qt::LeftToolBarArea, Qt::TopToolBarArea, Qt::RightToolBarArea,
                                            Qt::BottomToolBarArea};
// These are also the object names by which QMainWindow finds its tool bars in a saved state, so a
// renamed strip would no longer match layouts saved before.
constexpr const char* kStripNames[4] = {"AutoHideStrip-Left", "AutoHideStrip-Top", "AutoHideStrip-Right",
                                        "AutoHideStrip-Bottom"};

}  // namespace

std::uint32_t AlignmentOf(Qt::DockWidgetArea area)
{
    switch (area) {
    case Qt::TopDockWidgetArea:
        return kAlignTop;
    case Qt::RightDockWidgetArea:
        return kAlignRight;
    case Qt::BottomDockWidgetArea:
        return kAlignBottom;
    default:
        return kAlignLeft;
    }
}

// Bits outside kAlignMask are dropped before the match, and an alignment that fits no case becomes
// left, the same fallback as in AlignmentOf.
Qt::DockWidgetArea AreaOf(std::uint32_t alignment)
{
    switch (alignment & kAlignMask) {
    case kAlignTop:
        return Qt::TopDockWidgetArea;
    case kAlignRight:
        return Qt::RightDockWidgetArea;
    case kAlignBottom:
        return Qt::BottomDockWidgetArea;
    default:
        return Qt::LeftDockWidgetArea;
    }
}

// A pane's button on a strip; on the left and right strips its text runs top to bottom.
class CStripButton : public QToolButton {
public:
    CStripButton(bool vertical, QWidget* parent) : QToolButton(parent), m_vertical(vertical)
    {
        setToolButtonStyle(Qt::ToolButtonTextOnly);
        setAutoRaise(true);
    }
    QSize sizeHint() const override
    {
        const QSize size = QToolButton::sizeHint();
        return m_vertical ? size.transposed() : size;
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        if (!m_vertical) {
            QToolButton::paintEvent(event);
            return;
        }
        QStylePainter painter(this);
        QStyleOptionToolButton option;
        initStyleOption(&option);
        painter.drawPrimitive(QStyle::PE_PanelButtonTool, option);
        // After the move and the quarter turn a label point (x, y) lands at (width - y, x). A 20
        // by 60 button lays its label out in 60 by 20: the origin falls on the top right corner
        // and the text reads downwards.
        painter.translate(width(), 0);
        painter.rotate(90);
        option.rect = QRect(0, 0, height(), width());
        painter.drawControl(QStyle::CE_ToolButtonLabel, option);
    }

private:
    bool m_vertical;
};

// The slid-out pane: its title, the pin that docks it back, its content.
class CAutoHideStrips::SlidePanel : public QFrame {
public:
    explicit SlidePanel(QWidget* parent) : QFrame(parent)
    {
        setObjectName(QStringLiteral("AutoHidePanel"));
        setFrameShape(QFrame::StyledPanel);
        setAutoFillBackground(true);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(2, 2, 2, 2);
        layout->setSpacing(2);
        auto* header = new QHBoxLayout;
        title = new QLabel(this);
        pin = new QToolButton(this);
        pin->setObjectName(QStringLiteral("AutoHidePin"));
        pin->setText(QStringLiteral("Dock"));
        pin->setToolTip(QStringLiteral("Dock"));
        header->addWidget(title, 1);
        header->addWidget(pin);
        layout->addLayout(header);
        hide();
    }
    void SetContent(QWidget* widget)
    {
        if (content == widget)
            return;
        if (content != nullptr && content->parent() == this)
            layout()->removeWidget(content);
        content = widget;
        if (widget != nullptr) {
            // The layout makes the panel the widget's parent, which takes it out of its pane until
            // Pin hands it back.
            static_cast<QVBoxLayout*>(layout())->addWidget(widget, 1);
            widget->show();
        }
    }
    QLabel* title = nullptr;
    QToolButton* pin = nullptr;
    QPointer<QWidget> content;
};

CAutoHideStrips::CAutoHideStrips(QMainWindow& frame) : QObject(&frame), m_frame(frame)
{
    for (int i = 0; i < 4; ++i) {
        auto* strip = new QToolBar(QString::fromLatin1(kStripNames[i]), &frame);
        strip->setObjectName(QString::fromLatin1(kStripNames[i]));
        strip->setProperty("autoHideStrip", true);
        strip->setMovable(false);
        strip->setFloatable(false);
        // The main window's context menu lists tool bars by this action; hiding it leaves a
        // strip's visibility to UpdateStrips.
        strip->toggleViewAction()->setVisible(false);
        strip->setToolButtonStyle(Qt::ToolButtonTextOnly);
        frame.addToolBar(kStripAreas[i], strip);
        strip->hide();
        m_strips[i] = strip;
    }
    m_panel = new SlidePanel(&frame);
    m_panel->installEventFilter(this);
    connect(m_panel->pin, &QToolButton::clicked, this, [this] {
        if (m_shown != nullptr)
            Pin(m_shown);
    });
    // One animation object moves the panel for all panes, so SlideOut, SlideIn and Pin stop it
    // before they change the panel.
    m_animation = new QPropertyAnimation(m_panel, "geometry", this);
}

CAutoHideStrips::~CAutoHideStrips() = default;

QWidget* CAutoHideStrips::Panel() const { return m_panel; }

QToolBar* CAutoHideStrips::Strip(Qt::DockWidgetArea side) const { return m_strips[SideIndex(side)]; }

// The pointer leads into the vector, so it must not be kept across SetAutoHide or Pin, which add
// and erase entries.
CAutoHideStrips::Entry* CAutoHideStrips::Find(const QDockWidget* pane)
{
    for (Entry& entry : m_entries) {
        if (entry.pane == pane)
            return &entry;
    }
    return nullptr;
}

const CAutoHideStrips::Entry* CAutoHideStrips::Find(const QDockWidget* pane) const
{
    return const_cast<CAutoHideStrips*>(this)->Find(pane);
}

bool CAutoHideStrips::IsAutoHidden(const QDockWidget* pane) const { return Find(pane) != nullptr; }

Qt::DockWidgetArea CAutoHideStrips::SideOf(const QDockWidget* pane) const
{
    const Entry* entry = Find(pane);
    return entry != nullptr ? entry->side : Qt::NoDockWidgetArea;
}

QToolButton* CAutoHideStrips::Button(const QDockWidget* pane) const
{
    const Entry* entry = Find(pane);
    return entry != nullptr ? entry->button : nullptr;
}

// Panes come in the order they were hidden, which is also the order of their buttons. Entries
// whose pane has been destroyed are passed over.
QList<QDockWidget*> CAutoHideStrips::Panes(Qt::DockWidgetArea side) const
{
    QList<QDockWidget*> panes;
    for (const Entry& entry : m_entries) {
        if (entry.side == side && entry.pane != nullptr)
            panes.append(entry.pane);
    }
    return panes;
}

void CAutoHideStrips::SetAutoHide(QDockWidget* pane, Qt::DockWidgetArea side)
{
    // A second call for a hidden pane changes nothing, not even its side; it has to be pinned
    // first.
    if (pane == nullptr || IsAutoHidden(pane))
        return;
    // QMainWindow gives NoDockWidgetArea for a pane it does not hold; such a pane goes to the left
    // strip.
    if (side == Qt::NoDockWidgetArea || side == Qt::AllDockWidgetAreas)
        side = Qt::LeftDockWidgetArea;
    if (pane->isFloating())
        pane->setFloating(false);
    Entry entry;
    entry.pane = pane;
    entry.side = side;
    entry.content = pane->widget();
    // The size must be read before the pane leaves the frame. Just the extent away from the edge
    // is taken, the other keeps its default: a left pane of 300 by 700 stores 300 by 220, a top
    // one of 900 by 180 stores 260 by 180. A pane that is not visible keeps 260 by 220.
    if (!pane->size().isEmpty() && pane->isVisible()) {
        const bool across = side == Qt::LeftDockWidgetArea || side == Qt::RightDockWidgetArea;
        entry.size = across ? QSize(pane->width(), entry.size.height()) : QSize(entry.size.width(), pane->height());
    }
    m_frame.removeDockWidget(pane);
    pane->hide();
    auto* button = new CStripButton(side == Qt::LeftDockWidgetArea || side == Qt::RightDockWidgetArea, Strip(side));
    button->setText(pane->windowTitle());
    button->setObjectName(QStringLiteral("AutoHideButton-") + pane->objectName());
    button->installEventFilter(this);
    connect(button, &QToolButton::clicked, this, [this, pane] {
        if (m_shown == pane)
            SlideIn();
        else
            SlideOut(pane);
    });
    Strip(side)->addWidget(button);
    entry.button = button;
    m_entries.push_back(entry);
    UpdateStrips();
}

bool CAutoHideStrips::Pin(QDockWidget* pane)
{
    auto it = std::find_if(m_entries.begin(), m_entries.end(), [pane](const Entry& e) { return e.pane == pane; });
    if (it == m_entries.end())
        return false;
    // The copy is needed because the entry goes at once; from here on IsAutoHidden is false for
    // the pane and UpdateStrips no longer counts it.
    Entry entry = *it;
    m_entries.erase(it);
    if (m_shown == pane) {
        m_animation->stop();
        m_panel->hide();
        m_shown = nullptr;
    }
    // A pane that never slid out still holds its content and needs no move. Otherwise the panel
    // lets go first, then setWidget makes the pane its owner again.
    if (entry.content != nullptr && pane != nullptr && pane->widget() != entry.content) {
        m_panel->SetContent(nullptr);
        pane->setWidget(entry.content);
    }
    // Deletion waits for the event loop, so the button may outlive this call; UpdateStrips counts
    // entries, not buttons, and hides an emptied strip all the same.
    if (entry.button != nullptr)
        entry.button->deleteLater();
    if (pane != nullptr) {
        m_frame.addDockWidget(entry.side, pane);
        pane->show();
    }
    UpdateStrips();
    return true;
}

void CAutoHideStrips::PinAll()
{
    // Pin erases the entry it docks, so the loop takes the front one until none is left instead of
    // walking the vector.
    while (!m_entries.empty()) {
        QDockWidget* pane = m_entries.front().pane;
        if (pane == nullptr) {
            m_entries.erase(m_entries.begin());
            continue;
        }
        Pin(pane);
    }
}

QRect CAutoHideStrips::PanelRect(Qt::DockWidgetArea side, const QSize& size) const
{
    QWidget* centre = m_frame.centralWidget();
    const QRect area = centre != nullptr ? centre->geometry() : m_frame.rect();
    // The extent is held between 60 pixels and four fifths of the centre: in a centre 1000 wide,
    // 260 stays, 900 becomes 800 and 40 becomes 60. The inner qMax keeps the upper bound from
    // falling below the lower one, as a centre 50 wide would give 40.
    const int width = qBound(60, size.width(), qMax(60, area.width() * 4 / 5));
    const int height = qBound(60, size.height(), qMax(60, area.height() * 4 / 5));
    switch (side) {
    case Qt::RightDockWidgetArea:
        // right() is the last column inside the rectangle, hence the + 1: a centre from 200 to
        // 1199 and a width of 260 give a left of 940.
        return {area.right() - width + 1, area.top(), width, area.height()};
    case Qt::TopDockWidgetArea:
        return {area.left(), area.top(), area.width(), height};
    case Qt::BottomDockWidgetArea:
        return {area.left(), area.bottom() - height + 1, area.width(), height};
    default:
        return {area.left(), area.top(), width, area.height()};
    }
}

void CAutoHideStrips::SlideOut(QDockWidget* pane)
{
    Entry* entry = Find(pane);
    if (entry == nullptr)
        return;
    m_animation->stop();
    m_shown = pane;
    m_panel->title->setText(pane->windowTitle());
    if (entry->content != nullptr)
        m_panel->SetContent(entry->content);
    const QRect target = PanelRect(entry->side, entry->size);
    // The slide starts from the target shrunk to a one pixel line on the pane's own edge; for a
    // right pane at 940 to 1199 that is column 1199.
    QRect start = target;
    switch (entry->side) {
    case Qt::RightDockWidgetArea:
        start.setLeft(target.right());
        break;
    case Qt::TopDockWidgetArea:
        start.setBottom(target.top());
        break;
    case Qt::BottomDockWidgetArea:
        start.setTop(target.bottom());
        break;
    default:
        start.setRight(target.left());
        break;
    }
    m_panel->raise();
    m_panel->show();
    if (m_switches.animation) {
        m_animation->setDuration(150);
        m_animation->setStartValue(start);
        m_animation->setEndValue(target);
        m_animation->start();
    } else {
        m_panel->setGeometry(target);
    }
}

// The panel closes at once, with no animation back. The content stays inside it, ready for the
// same pane to slide out again; Pin is what returns it.
void CAutoHideStrips::SlideIn()
{
    m_animation->stop();
    m_panel->hide();
    m_shown = nullptr;
}

void CAutoHideStrips::SetPanelSize(QDockWidget* pane, const QSize& size)
{
    // A size with a zero or negative side is ignored. A new one counts from the next SlideOut; a
    // panel already out does not change.
    if (Entry* entry = Find(pane); entry != nullptr && !size.isEmpty())
        entry->size = size;
}

std::vector<AutoHideRecord> CAutoHideStrips::Records(const std::function<int(const QDockWidget*)>& idOf) const
{
    std::vector<AutoHideRecord> records;
    for (const Qt::DockWidgetArea side : kSides) {
        const QList<QDockWidget*> panes = Panes(side);
        for (int i = 0; i < panes.size(); ++i) {
            const Entry* entry = Find(panes[i]);
            AutoHideRecord record;
            record.barId = idOf(panes[i]);
            record.alignment = AlignmentOf(side);
            record.order = i;
            record.rect = ToSettingsRect(QRect(QPoint(0, 0), entry->size));
            // The group flags count within one side: of three panes the first has firstInGroup,
            // the last has lastInGroup and the middle one neither, while a lone pane has both.
            record.firstInGroup = i == 0 ? 1 : 0;
            record.lastInGroup = i + 1 == panes.size() ? 1 : 0;
            record.activeInGroup = m_shown == panes[i] ? 1 : 0;
            records.push_back(record);
        }
    }
    return records;
}

void CAutoHideStrips::UpdateStrips()
{
    for (int i = 0; i < 4; ++i)
        m_strips[i]->setVisible(!Panes(kSides[i]).isEmpty());
}

bool CAutoHideStrips::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Enter && !m_switches.showOnClick) {
        // SlideOut leaves m_entries as it is, so the loop may go on after it. The m_shown test
        // keeps a pane already out from starting its slide again.
        for (const Entry& entry : m_entries) {
            if (entry.button == watched && m_shown != entry.pane)
                SlideOut(entry.pane);
        }
    }
    // The pointer left the panel and nothing in it holds the focus: it slides back.
    if (watched == m_panel && event->type() == QEvent::Leave) {
        // Moving onto a widget inside the panel sends the panel no Leave. The focus test keeps it
        // open while the user types in it with the pointer elsewhere.
        QWidget* focus = QApplication::focusWidget();
        if (focus == nullptr || !m_panel->isAncestorOf(focus))
            SlideIn();
    }
    return QObject::eventFilter(watched, event);
}

// ---- CDockTitleBar -------------------------------------------------------------------------

CDockTitleBar::CDockTitleBar(QDockWidget* pane) : QFrame(pane), m_pane(pane)
{
    setObjectName(QStringLiteral("DockTitleBar"));
    // A caption of its own shade, so a floating pane (which has no window frame) stands out.
    setFrameShape(QFrame::StyledPanel);
    setAutoFillBackground(true);
    QPalette shade = palette();
    shade.setColor(QPalette::Window, shade.color(QPalette::Button).darker(118));
    setPalette(shade);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 1, 1, 1);
    layout->setSpacing(1);
    m_title = new QLabel(pane->windowTitle(), this);
    layout->addWidget(m_title, 1);
    auto makeButton = [this, layout](const char* name, QStyle::StandardPixmap icon, const char* tip) {
        auto* button = new QToolButton(this);
        button->setObjectName(QString::fromLatin1(name));
        button->setIcon(style()->standardIcon(icon));
        button->setToolTip(QString::fromLatin1(tip));
        button->setAutoRaise(true);
        layout->addWidget(button);
        return button;
    };
    m_pin = makeButton("AutoHide", QStyle::SP_TitleBarShadeButton, "Auto Hide");
    m_maximise = makeButton("Maximize", QStyle::SP_TitleBarMaxButton, "Maximize");
    QToolButton* floatButton = makeButton("Float", QStyle::SP_TitleBarNormalButton, "Float");
    QToolButton* close = makeButton("Close", QStyle::SP_TitleBarCloseButton, "Close");
    connect(m_pin, &QToolButton::clicked, this, &CDockTitleBar::autoHideClicked);
    connect(m_maximise, &QToolButton::clicked, this, &CDockTitleBar::maximiseClicked);
    connect(floatButton, &QToolButton::clicked, this, [this] { m_pane->setFloating(!m_pane->isFloating()); });
    connect(close, &QToolButton::clicked, m_pane, &QDockWidget::close);
    connect(pane, &QWidget::windowTitleChanged, m_title, &QLabel::setText);
    m_maximise->hide();
}

void CDockTitleBar::Refresh(bool showMaximise, bool maximised)
{
    m_maximise->setVisible(showMaximise);
    m_maximise->setIcon(
        style()->standardIcon(maximised ? QStyle::SP_TitleBarNormalButton : QStyle::SP_TitleBarMaxButton));
    m_pin->setVisible(!m_pane->isFloating());
}

void CDockTitleBar::mouseDoubleClickEvent(QMouseEvent* event)
{
    // An ignored double click would pass on to the QDockWidget, which toggles floating by itself,
    // on top of what the receiver of doubleClicked does.
    event->accept();
    emit doubleClicked();
}

}  // namespace VRK::UI

namespace VRK::UI {

void CDockTitleBar::contextMenuEvent(QContextMenuEvent* event)
{
    // The pane's own menu: where it may go from here.
    QMenu menu(this);
    QAction* floating = menu.addAction(QStringLiteral("&Floating"));
    QAction* docking = menu.addAction(QStringLiteral("Doc&king"));
    QAction* tabbed = menu.addAction(QStringLiteral("&Tabbed Document"));
    QAction* autoHide = menu.addAction(QStringLiteral("&Auto Hide"));
    QAction* hide = menu.addAction(QStringLiteral("&Hide"));
    floating->setEnabled(!m_pane->isFloating());
    docking->setEnabled(m_pane->isFloating());
    autoHide->setEnabled(!m_pane->isFloating());
    // exec waits for the choice and gives null when the menu is dismissed; then no branch matches
    // and nothing happens.
    QAction* chosen = menu.exec(event->globalPos());
    if (chosen == floating || chosen == docking)
        m_pane->setFloating(chosen == floating);
    else if (chosen == tabbed)
        emit tabbedDocumentClicked();
    else if (chosen == autoHide)
        emit autoHideClicked();
    else if (chosen == hide)
        m_pane->close();
}

}  // namespace VRK::UI
