#include "app/frame/status/status_bar.h"

#include <QAbstractNativeEventFilter>
#include <QAction>
#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QPalette>
#include <QWidget>

#ifdef KORVU_HAVE_XKB
// Last: Xlib's macros must not meet the Qt headers.
#include <X11/XKBlib.h>
#endif

namespace VRK::KORV {

namespace {

constexpr int kIconSize = 16;

QColor FromColourRef(std::uint32_t colour)
{
    // 0x00BBGGRR, as the colour table writes colours.
    return QColor(static_cast<int>(colour & 0xFF), static_cast<int>((colour >> 8) & 0xFF),
                  static_cast<int>((colour >> 16) & 0xFF));
}

}  // namespace

// Hands the display's indicator notices to the view; installed on the application while the
// view follows the lock keys.
class CStatusBarView::LockKeyEvents final : public QAbstractNativeEventFilter {
public:
    LockKeyEvents(CStatusBarView& view, int xkbEventBase) : m_view(view), m_eventBase(xkbEventBase) {}

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override
    {
        if (eventType == "xcb_generic_event_t" && IsIndicatorChange(message, m_eventBase))
            m_view.UpdateLockKeys();
        return false;  // the toolkit keeps its own view of the keyboard
    }

private:
    CStatusBarView& m_view;
    int m_eventBase;
};

CStatusBarView::CStatusBarView(std::vector<QLabel*> panes, QWidget* commandWindow, Command command, QObject* parent)
    : QObject(parent), m_panes(std::move(panes)), m_commandWindow(commandWindow), m_command(std::move(command))
{
    for (QLabel* pane : m_panes) {
        if (pane != nullptr)
            pane->installEventFilter(this);
    }
    SetIcon(kPaneInteractive, kStatusIconNotConnected);
    SetIcon(kPaneBroadcast, kStatusIconNotConnected);
}

QPixmap CStatusBarView::StatusIcon(int index)
{
    // A plug with a coloured lamp: grey not connected, green all up, blue connected,
    // amber some gateways down.
    QColor lamp;
    switch (index) {
    case kStatusIconNotConnected:
        lamp = QColor(0x9A, 0x9A, 0x9A);
        break;
    case kStatusIconAllUp:
        lamp = QColor(0x1E, 0xA8, 0x3C);
        break;
    case kStatusIconConnected:
        lamp = QColor(0x2A, 0x6F, 0xD6);
        break;
    case kStatusIconSomeUp:
        lamp = QColor(0xE8, 0x9A, 0x10);
        break;
    default:
        return {};
    }
    QPixmap pixmap(kIconSize, kIconSize);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(lamp.darker(160), 1));
    painter.setBrush(lamp);
    painter.drawEllipse(QRectF(2.5, 2.5, 11, 11));
    if (index == kStatusIconNotConnected) {
        painter.setPen(QPen(QColor(0xC0, 0x20, 0x20), 2));
        painter.drawLine(QPointF(4.5, 11.5), QPointF(11.5, 4.5));
    } else {
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(255, 255, 255, 150));
        painter.drawEllipse(QRectF(5, 4.5, 4, 3));
    }
    return pixmap;
}

QPixmap CStatusBarView::BadgeIcon(int count, std::uint32_t colour)
{
    QPixmap pixmap(kIconSize, kIconSize);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour == 0 ? QColor(0x70, 0x70, 0x70) : FromColourRef(colour));
    painter.drawEllipse(QRectF(0.5, 0.5, 15, 15));
    QFont font = painter.font();
    font.setPixelSize(count > 9 ? 8 : 10);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(QRect(0, 0, kIconSize, kIconSize), Qt::AlignCenter, count > 99 ? QStringLiteral("99") : QString::number(count));
    return pixmap;
}

QLabel* CStatusBarView::PaneAt(int pane) const
{
    return pane >= 0 && pane < static_cast<int>(m_panes.size()) ? m_panes[static_cast<std::size_t>(pane)] : nullptr;
}

void CStatusBarView::SetIcon(int pane, int index)
{
    QLabel* label = PaneAt(pane);
    if (label == nullptr)
        return;
    m_icons[pane] = index;
    label->setPixmap(StatusIcon(index));
}

int CStatusBarView::Icon(int pane) const
{
    const auto it = m_icons.find(pane);
    return it == m_icons.end() ? -1 : it->second;
}

void CStatusBarView::SetBadge(int pane, int command, const BadgeState& badge, std::optional<std::uint32_t> paneColour)
{
    m_badges[command] = badge;
    if (QLabel* label = PaneAt(pane); label != nullptr && paneColour) {
        QPalette palette = label->palette();
        if (*paneColour == 0)
            palette.setColor(QPalette::WindowText, QGuiApplication::palette().color(QPalette::WindowText));
        else
            palette.setColor(QPalette::WindowText, FromColourRef(*paneColour));
        label->setPalette(palette);
    }
    ApplyBadge(pane, command);
    // The actions of the command, wherever the menus and tool bars put them.
    if (m_commandWindow != nullptr) {
        const QIcon icon = badge.count > 0 ? QIcon(BadgeIcon(badge.count, badge.colour)) : QIcon();
        for (QAction* action : m_commandWindow->findChildren<QAction*>()) {
            if (action->property("command").toInt() == command || action->property("commandId").toInt() == command)
                action->setIcon(icon);
        }
    }
}

std::optional<BadgeState> CStatusBarView::Badge(int command) const
{
    const auto it = m_badges.find(command);
    return it == m_badges.end() ? std::nullopt : std::optional<BadgeState>(it->second);
}

void CStatusBarView::SetPaneText(int pane, const std::string& text)
{
    m_paneTexts[pane] = text;
    QLabel* label = PaneAt(pane);
    if (label == nullptr)
        return;
    const int command = label->property("indicatorId").toInt();
    if (m_badges.count(command) != 0)
        ApplyBadge(pane, command);
    else
        label->setText(QString::fromStdString(text));
}

std::string CStatusBarView::PaneText(int pane) const
{
    if (const auto it = m_paneTexts.find(pane); it != m_paneTexts.end())
        return it->second;
    QLabel* label = PaneAt(pane);
    return label != nullptr ? label->text().toStdString() : std::string();
}

void CStatusBarView::ApplyBadge(int pane, int command)
{
    QLabel* label = PaneAt(pane);
    if (label == nullptr)
        return;
    const auto it = m_paneTexts.find(pane);
    const QString text = (it != m_paneTexts.end() ? QString::fromStdString(it->second) : label->text()).toHtmlEscaped();
    const BadgeState& badge = m_badges[command];
    if (badge.count <= 0 || text.trimmed().isEmpty()) {
        label->setTextFormat(Qt::PlainText);
        label->setText(it != m_paneTexts.end() ? QString::fromStdString(it->second) : label->text());
        return;
    }
    // The count beside the caption, white on the badge's colour.
    const QColor back = badge.colour == 0 ? QColor(0x70, 0x70, 0x70) : FromColourRef(badge.colour);
    label->setTextFormat(Qt::RichText);
    label->setText(QStringLiteral("%1 <span style=\"background-color:%2; color:#ffffff;\">&nbsp;%3&nbsp;</span>")
                       .arg(text, back.name())
                       .arg(badge.count));
}

CStatusBarView::~CStatusBarView()
{
    if (m_lockKeyEvents && QCoreApplication::instance() != nullptr)
        QCoreApplication::instance()->removeNativeEventFilter(m_lockKeyEvents.get());
}

bool CStatusBarView::IsIndicatorChange(const void* xcbEvent, int xkbEventBase)
{
    if (xcbEvent == nullptr || xkbEventBase <= 0)
        return false;
    // Every extension event starts with its code (the top bit marks one sent by a client)
    // and the keyboard extension's own type; 4 is its indicator state notice.
    const auto* bytes = static_cast<const unsigned char*>(xcbEvent);
    constexpr unsigned char kIndicatorStateNotify = 4;
    return (bytes[0] & 0x7F) == xkbEventBase && bytes[1] == kIndicatorStateNotify;
}

bool CStatusBarView::FollowLockKeys()
{
    if (m_lockKeyEvents)
        return true;
#ifdef KORVU_HAVE_XKB
    auto* x11 = qGuiApp != nullptr ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    Display* display = x11 != nullptr ? x11->display() : nullptr;
    if (display == nullptr)
        return false;
    int opcode = 0;
    int eventBase = 0;
    int errorBase = 0;
    int major = XkbMajorVersion;
    int minor = XkbMinorVersion;
    if (!XkbQueryExtension(display, &opcode, &eventBase, &errorBase, &major, &minor))
        return false;
    if (!XkbSelectEvents(display, XkbUseCoreKbd, XkbIndicatorStateNotifyMask, XkbIndicatorStateNotifyMask))
        return false;
    XFlush(display);
    m_lockKeyEvents = std::make_unique<LockKeyEvents>(*this, eventBase);
    QCoreApplication::instance()->installNativeEventFilter(m_lockKeyEvents.get());
    UpdateLockKeys();
    return true;
#else
    return false;
#endif
}

void CStatusBarView::UpdateLockKeys() { ShowLockKeys(LockKeyTextsFor(DisplayLockIndicators())); }

void CStatusBarView::ShowLockKeys(const LockKeyTexts& texts)
{
    if (QLabel* pane = PaneAt(kPaneCaps))
        pane->setText(QString::fromStdString(texts.caps));
    if (QLabel* pane = PaneAt(kPaneNum))
        pane->setText(QString::fromStdString(texts.num));
    if (QLabel* pane = PaneAt(kPaneScroll))
        pane->setText(QString::fromStdString(texts.scroll));
}

std::optional<std::uint32_t> CStatusBarView::DisplayLockIndicators()
{
#ifdef KORVU_HAVE_XKB
    auto* x11 = qGuiApp != nullptr ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    Display* display = x11 != nullptr ? x11->display() : nullptr;
    if (display == nullptr)
        return std::nullopt;
    unsigned int state = 0;
    if (XkbGetIndicatorState(display, XkbUseCoreKbd, &state) != Success)
        return std::nullopt;
    // The core keyboard's indicators 0, 1 and 2 are Caps, Num and Scroll Lock.
    return static_cast<std::uint32_t>(state & 7u);
#else
    return std::nullopt;
#endif
}

bool CStatusBarView::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonDblClick && m_command) {
        if (auto* label = qobject_cast<QLabel*>(watched)) {
            const int id = label->property("indicatorId").toInt();
            if (id != 0) {
                m_command(id);
                return true;
            }
        }
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace VRK::KORV
