#include "quotix/shell/watch_save_box.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QWidget>

namespace VRK::Quotix {

namespace {

EarlyInputKind KindOf(QEvent::Type type)
{
    switch (type) {
    case QEvent::KeyPress: return EarlyInputKind::KeyPress;
    case QEvent::KeyRelease: return EarlyInputKind::KeyRelease;
    case QEvent::ShortcutOverride: return EarlyInputKind::ShortcutOverride;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick: return EarlyInputKind::MouseButton;
    default: return EarlyInputKind::Other;
    }
}

}  // namespace

EarlyInputFate DecideEarlyInput(EarlyInputKind kind, bool insideBox, bool boxShown)
{
    if (boxShown || insideBox || kind == EarlyInputKind::Other)
        return EarlyInputFate::Pass;
    switch (kind) {
    case EarlyInputKind::KeyPress:
    case EarlyInputKind::KeyRelease: return EarlyInputFate::HoldForNameBox;
    // A shortcut of the window behind must not fire for a letter meant for the name; a click
    // there would have been refused by the modal box a moment later.
    case EarlyInputKind::ShortcutOverride:
    case EarlyInputKind::MouseButton: return EarlyInputFate::Swallow;
    case EarlyInputKind::Other: break;
    }
    return EarlyInputFate::Pass;
}

CSaveBoxKeyCatcher::CSaveBoxKeyCatcher(QWidget& box, QLineEdit* nameBox) : m_box(&box), m_nameBox(nameBox)
{
    if (QCoreApplication* application = QCoreApplication::instance())
        application->installEventFilter(this);
}

CSaveBoxKeyCatcher::~CSaveBoxKeyCatcher()
{
    if (QCoreApplication* application = QCoreApplication::instance())
        application->removeEventFilter(this);
}

void CSaveBoxKeyCatcher::Drain() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

bool CSaveBoxKeyCatcher::InsideBox(QObject* watched) const
{
    // Parent by parent: the box's own pop-ups (its name list) are windows of their own.
    for (QObject* object = watched; object != nullptr; object = object->parent())
        if (object == m_box.data())
            return true;
    return false;
}

bool CSaveBoxKeyCatcher::eventFilter(QObject* watched, QEvent* event)
{
    if (!m_shown && event->type() == QEvent::Show && watched == m_box.data()) {
        BoxShown();
        return false;
    }
    // Input reaches a window first and then its widget: the widget is where it is judged.
    if (m_box.isNull() || !watched->isWidgetType())
        return false;
    switch (DecideEarlyInput(KindOf(event->type()), InsideBox(watched), m_shown)) {
    case EarlyInputFate::Pass: return false;
    case EarlyInputFate::HoldForNameBox: {
        const auto* key = static_cast<QKeyEvent*>(event);
        m_held.push_back(std::make_unique<QKeyEvent>(key->type(), key->key(), key->modifiers(), key->text(),
                                                     key->isAutoRepeat(), key->count()));
        return true;
    }
    case EarlyInputFate::Swallow:
        // An accepted override keeps the shortcut map from acting on the key.
        event->accept();
        return true;
    }
    return false;
}

void CSaveBoxKeyCatcher::BoxShown()
{
    m_shown = true;
    m_box->raise();
    m_box->activateWindow();
    if (m_nameBox.isNull()) {
        m_held.clear();
        return;
    }
    m_nameBox->setFocus(Qt::OtherFocusReason);
    std::vector<std::unique_ptr<QKeyEvent>> held = std::move(m_held);
    m_held.clear();
    for (const std::unique_ptr<QKeyEvent>& key : held)
        QCoreApplication::sendEvent(m_nameBox.data(), key.get());
}

}  // namespace VRK::Quotix
