/*
 * Turns wire messages into holiday records and keeps them in nested maps, exchange to group key to
 * date, that several threads share. ReadHolidayRecord fills one record from a reader, Put files
 * it, and Find or Copy hands back copies, so no caller holds a reference into the maps while
 * another thread changes them. Each member function holds m_lock for its whole body, which makes a
 * single call atomic but not a sequence such as Size followed by Copy.
 */
#include "net/access/holiday_calendar.h"

#include <strings.h>

#include "base/tags.h"
#include "base/wire/tag_value.h"
#include "net/wire/tag_fields.h"

namespace VRK::Net {

using VRK::Base::CTagValueReader;

namespace {

constexpr const char* kOpenStatus = "Open";

}  // namespace

// Only four characters are compared, so "OPENED" passes; "Ope" fails, because its terminator
// differs from the "n".
bool IsOpenDayStatus(const char* status) { return strncasecmp(status, kOpenStatus, 4) == 0; }

void HolidayCalendar::Put(const HolidayRecord& record)
{
    std::lock_guard guard(m_lock);
    // The keys come from the record itself, and operator[] makes the levels that do not exist yet.
    m_calendar[FieldText(record.Exchange)][record.GroupKey][record.Date] = record;
}

bool HolidayCalendar::Find(const std::string& exchange, std::int32_t group, std::int64_t date,
                           HolidayRecord& record) const
{
    std::lock_guard guard(m_lock);
    // find rather than operator[], so asking for an unknown exchange, group or date adds no empty
    // level; on a miss, record stays as the caller left it.
    const auto byExchange = m_calendar.find(exchange);
    if (byExchange == m_calendar.end())
        return false;
    const auto byGroup = byExchange->second.find(group);
    if (byGroup == byExchange->second.end())
        return false;
    const auto byDate = byGroup->second.find(date);
    if (byDate == byGroup->second.end())
        return false;
    record = byDate->second;
    return true;
}

std::map<std::string, HolidayCalendar::Groups> HolidayCalendar::Copy() const
{
    std::lock_guard guard(m_lock);
    return m_calendar;
}

std::size_t HolidayCalendar::Size() const
{
    std::lock_guard guard(m_lock);
    std::size_t size = 0;
    for (const auto& [exchange, groups] : m_calendar)
        for (const auto& [group, days] : groups)
            size += days.size();
    return size;
}

void HolidayCalendar::Clear()
{
    std::lock_guard guard(m_lock);
    m_calendar.clear();
}

HolidayRecord ReadHolidayRecord(CTagValueReader& reader)
{
    // A field whose tag is absent keeps its zero or empty default.
    HolidayRecord record;
    while (reader.NextTag()) {
        switch (reader.GetTag()) {
        case Tag::Exchange:
            ReadTextField(reader, record.Exchange);
            break;
        case Tag::Field55352:
            ReadTextField(reader, record.Text55352);
            break;
        case Tag::DateTime:
            reader.Get(Tag::DateTime, record.Date);
            break;
        case Tag::Field55371:
            ReadTextField(reader, record.Text55371);
            break;
        case Tag::GroupKey:
            reader.Get(Tag::GroupKey, record.GroupKey);
            break;
        case Tag::DayStatus:
            ReadTextField(reader, record.DayStatus);
            break;
        default:
            break;
        }
    }
    return record;
}

}  // namespace VRK::Net
