#pragma once
// Keys as the user types them into the trades dialogs: press and release sent through the
// application, so its event filters and the widgets' shortcuts see them.

#include <QApplication>
#include <QKeyEvent>
#include <QString>
#include <QWidget>

namespace VRK::KORV::Testing {

inline void Key(QWidget* to, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, const QString& text = {})
{
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
    QApplication::sendEvent(to, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
    QApplication::sendEvent(to, &release);
}

// A key that types text, as the line edits read it.
inline void Key(QWidget* to, int key, const QString& text) { Key(to, key, Qt::NoModifier, text); }

}  // namespace VRK::KORV::Testing
