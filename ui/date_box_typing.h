#pragma once
// Typed digits fill a day-month-year QDateEdit part by part (CDateTypingRules). The box
// shows the date as it is typed and tells its change once: when the year's fourth digit
// makes it whole, or when the user leaves the box or presses another key, so that a box
// tied to another (From and To) does not follow every half-typed date.

#include <QObject>

#include "ui/date_typing.h"

class QDateEdit;

namespace VRK::UI {

// Thread: the UI thread; a child of its box.
class CDateBoxTyping : public QObject {
public:
    // Fitted to the box (its child); the box's own keys other than digits are untouched.
    static CDateBoxTyping* Attach(QDateEdit* box);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit CDateBoxTyping(QDateEdit* box);
    void Show(const TypedDay& day);
    void Commit();

    QDateEdit* m_box;
    CDateTypingRules m_rules;
};

}  // namespace VRK::UI
