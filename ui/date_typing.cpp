#include "ui/date_typing.h"

#include <algorithm>

namespace VRK::UI {

int DaysInMonth(int year, int month)
{
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12)
        return 31;
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : kDays[month - 1];
}

void CDateTypingRules::Begin(const TypedDay& start, DatePart part)
{
    m_active = true;
    m_start = start;
    m_now = start;
    m_day = start.day;
    m_part = part;
    m_pending = 0;
    m_digits = 0;
}

void CDateTypingRules::Clamp()
{
    m_now.month = std::clamp(m_now.month, 1, 12);
    // The day typed stays what was typed: a month or year typed later may make room for it.
    m_now.day = std::clamp(m_day, 1, DaysInMonth(m_now.year, m_now.month));
}

CDateTypingRules::Step CDateTypingRules::Digit(int digit)
{
    if (!m_active || digit < 0 || digit > 9)
        return {m_now, m_part, false};
    bool whole = false;
    m_pending = m_pending * 10 + digit;
    ++m_digits;
    switch (m_part) {
    case DatePart::Day:
    case DatePart::Month: {
        // A first digit that no two-digit day (month) can start is the whole part: "5" is
        // the fifth, "2" may still become the twenty-third (February may not).
        const int highestFirst = m_part == DatePart::Day ? 3 : 1;
        int& field = m_part == DatePart::Day ? m_day : m_now.month;
        const bool done = m_digits == 2 || m_pending > highestFirst;
        if (m_pending > 0)
            field = m_pending;
        if (done) {
            m_part = m_part == DatePart::Day ? DatePart::Month : DatePart::Year;
            m_pending = 0;
            m_digits = 0;
        }
        break;
    }
    case DatePart::Year:
        if (m_digits == 4) {
            m_now.year = std::max(1, m_pending);
            m_pending = 0;
            m_digits = 0;
            whole = true;
        }
        break;
    }
    Clamp();
    return {m_now, m_part, whole};
}

TypedDay CDateTypingRules::Finish()
{
    m_active = false;
    m_pending = 0;
    m_digits = 0;
    return m_now;
}

}  // namespace VRK::UI
