#pragma once
// Digits typed into a day-month-year date box, as a user expects them: each part fills from
// its digits and the next part follows, the year takes four digits. Plain rules, so every
// keystroke is tested without a display; CDateBoxTyping applies them to a QDateEdit.

namespace VRK::UI {

struct TypedDay {
    int year = 1970;
    int month = 1;
    int day = 1;
    bool operator==(const TypedDay&) const = default;
};

// The parts of the date in the box's order.
enum class DatePart { Day = 0, Month = 1, Year = 2 };

// Thread: any; one per box, no shared state.
class CDateTypingRules {
public:
    struct Step {
        TypedDay shown;  // the date as typed so far (a part begun shows its first digit)
        DatePart part;   // where the next digit goes
        bool whole;      // the year's fourth digit: the typed date is complete
    };

    // Typing starts over this date at this part.
    void Begin(const TypedDay& start, DatePart part);
    bool Active() const { return m_active; }
    const TypedDay& Start() const { return m_start; }
    // One digit (0-9); a Step of the date unchanged for anything else.
    Step Digit(int digit);
    // The date as it stands, typing ended (a lone first digit of a part counts as typed;
    // a year of fewer than four digits keeps the year it had).
    TypedDay Finish();

private:
    void Clamp();

    bool m_active = false;
    TypedDay m_start;
    TypedDay m_now;
    int m_day = 1;  // the day as typed, before the month's length cuts it
    DatePart m_part = DatePart::Day;
    int m_pending = 0;  // the digits of the part begun
    int m_digits = 0;   // how many
};

int DaysInMonth(int year, int month);

}  // namespace VRK::UI
