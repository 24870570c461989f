#pragma once
// What the log-in dialogs' tests share: the program's one QApplication, an event pump with
// a bound, and the capture of a dialog (saved under $KORVU_SHOT_DIR when it is set).

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QString>
#include <QWidget>
#include <array>
#include <cstdlib>
#include <string>

#include "ui/login/second_factor_rules.h"
#include "ui/tests/ui_test_support.h"

namespace VRK::UI::Test {

// The run's table of second-factor answers as the dialogs see it, numbered 1 to 6.
class FakeSecondFactorAnswers final : public ISecondFactorAnswers {
public:
    void SetAnswer(std::size_t number, const std::string& answer) override
    {
        if (number >= 1 && number <= m_answers.size())
            m_answers[number - 1] = answer;
    }
    void ClearAnswer(std::size_t number) override { SetAnswer(number, {}); }
    std::string Get(std::size_t number) const
    {
        return number >= 1 && number <= m_answers.size() ? m_answers[number - 1] : std::string();
    }

private:
    std::array<std::string, kSecondFactorAnswerCount> m_answers;
};

// Runs the UI thread's events until the condition holds; false after the bound.
template <class Condition>
bool SpinUntil(Condition condition, int boundMs = 30'000)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > boundMs)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// The shown top-level dialog of the class (the newest when several); null when none.
template <class Dialog>
Dialog* VisibleDialog()
{
    Dialog* found = nullptr;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (auto* dialog = qobject_cast<Dialog*>(window); dialog != nullptr && dialog->isVisible())
            found = dialog;
    }
    return found;
}

// A key pressed and released on the widget, as the keyboard delivers it.
inline void KeyClick(QWidget* widget, int key, const QString& text = {})
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(widget, &release);
}

// The text typed into the widget character by character.
inline void KeyClicks(QWidget* widget, const QString& text)
{
    for (const QChar c : text) {
        const int key = c.isLetter() ? c.toUpper().unicode() : c.unicode();
        KeyClick(widget, key, QString(c));
    }
}

// The visible children of the dialog that reach outside it (a cut-off layout).
inline QStringList CutOffChildren(QWidget& dialog)
{
    QStringList cut;
    const QRect inside = dialog.rect();
    for (QWidget* child : dialog.findChildren<QWidget*>()) {
        if (!child->isVisibleTo(&dialog) || child->isWindow())
            continue;
        const QRect at(child->mapTo(&dialog, QPoint(0, 0)), child->size());
        if (!inside.contains(at))
            cut << (child->metaObject()->className() + QStringLiteral(" ") + child->objectName());
    }
    return cut;
}

// The dialog as it shows; written as <name>.png under $KORVU_SHOT_DIR when that is set.
inline QPixmap Capture(QWidget& dialog, const QString& name)
{
    const QPixmap picture = dialog.grab();
    if (const char* folder = std::getenv("KORVU_SHOT_DIR"); folder != nullptr && *folder != '\0')
        picture.save(QString::fromLocal8Bit(folder) + QLatin1Char('/') + name + QStringLiteral(".png"));
    return picture;
}

}  // namespace VRK::UI::Test
