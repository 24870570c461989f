/*
 * Captures a key press as accelerator flags and a virtual-key code instead of typing text.
 * keyPressEvent settles each press itself without calling the base class, so typed characters do
 * not reach the field.
 */
#include "settings/key_assign.h"

#include <QKeyEvent>

#include "plugins/plugin_keys.h"

namespace VRK::Settings {

CKeyAssign::CKeyAssign(QWidget* parent) : QLineEdit(parent)
{
    setContextMenuPolicy(Qt::NoContextMenu);
    setAttribute(Qt::WA_InputMethodEnabled, false);
}

// Emits neither KeyCaptured nor KeyCleared; the Backspace branch adds its signal itself.
void CKeyAssign::ResetKey()
{
    m_flags = 0;
    m_virtualKey = 0;
    clear();
}

void CKeyAssign::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    const Qt::KeyboardModifiers held = event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier);
    switch (key) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
        event->ignore();
        return;
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_Meta:
    case Qt::Key_AltGr:
        // A modifier alone is not a key yet.
        event->accept();
        return;
    case Qt::Key_Backspace:
        // With Ctrl, Alt or Shift held, Backspace goes on to be captured like another key.
        if (held == Qt::NoModifier) {
            ResetKey();
            emit KeyCleared();
            event->accept();
            return;
        }
        break;
    default:
        break;
    }
    event->accept();
    std::uint8_t flags = 0;
    std::uint16_t virtualKey = 0;
    // The pad's flag tells its keys from the main block's.
    const QKeyCombination combination(held | (event->modifiers() & Qt::KeypadModifier), static_cast<Qt::Key>(key));
    // When no accelerator comes out of the key, the earlier capture and its text stay; the event
    // is already accepted.
    if (!VRK::Plugins::AcceleratorOfQtKey(combination, flags, virtualKey) || virtualKey == 0)
        return;
    m_flags = flags;
    m_virtualKey = virtualKey;
    setText(QString::fromStdString(VRK::Plugins::AcceleratorKeyText(flags, virtualKey)));
    emit KeyCaptured(flags, virtualKey);
}

}  // namespace VRK::Settings
