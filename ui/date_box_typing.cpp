/*
 * Sits as an event filter on a date box and takes over its digit keys. A digit goes to the typing
 * rules, and the resulting date is put in the box with signals blocked while the selection moves
 * to the part that comes next. Commit ends the typing and lets the box signal once; it runs on a
 * whole date, another key, a click, a wheel turn, or loss of focus or hiding.
 */
#include "ui/date_box_typing.h"

#include <QDateEdit>
#include <QKeyEvent>
#include <QSignalBlocker>

namespace VRK::UI {
namespace {

TypedDay DayOf(const QDate& date) { return {date.year(), date.month(), date.day()}; }
QDate DateOf(const TypedDay& day) { return {day.year, day.month, day.day}; }

DatePart PartOf(QDateTimeEdit::Section section)
{
    switch (section) {
    case QDateTimeEdit::MonthSection:
        return DatePart::Month;
    case QDateTimeEdit::YearSection:
        return DatePart::Year;
    // Any other section, including none, starts typing at the day.
    default:
        return DatePart::Day;
    }
}

QDateTimeEdit::Section SectionOf(DatePart part)
{
    switch (part) {
    case DatePart::Month:
        return QDateTimeEdit::MonthSection;
    case DatePart::Year:
        return QDateTimeEdit::YearSection;
    case DatePart::Day:
        break;
    }
    return QDateTimeEdit::DaySection;
}

}  // namespace

// The box owns the filter as its Qt parent, so the caller must not delete the result.
CDateBoxTyping* CDateBoxTyping::Attach(QDateEdit* box) { return box != nullptr ? new CDateBoxTyping(box) : nullptr; }

CDateBoxTyping::CDateBoxTyping(QDateEdit* box) : QObject(box), m_box(box)
{
    // Installed last, it sees the keys before the box's other filters.
    box->installEventFilter(this);
}

void CDateBoxTyping::Show(const TypedDay& day)
{
    // The half-typed date is shown, not told.
    const QSignalBlocker quiet(m_box);
    m_box->setDate(DateOf(day));
}

void CDateBoxTyping::Commit()
{
    if (!m_rules.Active())
        return;
    const TypedDay start = m_rules.Start();
    // Finish ends the typing before the box signals, so a Commit reached from a handler returns at
    // once.
    const TypedDay typed = m_rules.Finish();
    // The box already shows the typed date, and setting an equal date emits nothing; silently
    // restoring the start makes the next setDate a real change.
    Show(start);
    // One change from where typing began to the date typed (none when they are the same).
    m_box->setDate(DateOf(typed));
}

bool CDateBoxTyping::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_box)
        return false;
    switch (event->type()) {
    case QEvent::KeyPress: {
        auto* key = static_cast<QKeyEvent*>(event);
        const bool plain = (key->modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier)) == Qt::NoModifier;
        if (plain && key->key() >= Qt::Key_0 && key->key() <= Qt::Key_9) {
            // Only the first digit begins typing, so the start stays the date from before it.
            if (!m_rules.Active())
                m_rules.Begin(DayOf(m_box->date()), PartOf(m_box->currentSection()));
            const CDateTypingRules::Step step = m_rules.Digit(key->key() - Qt::Key_0);
            Show(step.shown);
            m_box->setCurrentSection(SectionOf(step.part));
            m_box->setSelectedSection(SectionOf(step.part));
            if (step.whole)
                Commit();
            // Consumed, so the box does not also apply the digit itself.
            return true;
        }
        // Committed first, so the box handles this key, such as an arrow, on the finished date.
        Commit();
        return false;
    }
    case QEvent::FocusOut:
    case QEvent::MouseButtonPress:
    case QEvent::Wheel:
    case QEvent::Hide:
        Commit();
        return false;
    default:
        return false;
    }
}

}  // namespace VRK::UI
