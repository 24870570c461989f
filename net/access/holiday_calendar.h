#pragma once
// The exchanges' holiday calendar (code 60080): exchange -> group key -> date -> holiday.
// The plug-in exports IsWorkingDay and GetPreviousWorkingDay read it; each accepted login
// empties it and the download fills it again.

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

namespace VRK::Base {
class CTagValueReader;
}

namespace VRK::Net {

struct HolidayRecord {
    char Exchange[49] = {};  // 55010
    char Text55352[65] = {};
    std::int64_t Date = 0;  // 50006
    char Text55371[257] = {};
    std::int32_t GroupKey = 0;  // 20091
    char DayStatus[21] = {};    // 55370: "Open" (any case) marks a working day
};

// "Open" in the first four characters, in any case.
bool IsOpenDayStatus(const char* status);

// One for the process. Thread: the work-pool thread writes, plug-in threads read;
// m_lock guards the map (readers take copies).
class HolidayCalendar {
public:
    using Days = std::map<std::int64_t, HolidayRecord>;
    using Groups = std::map<std::int32_t, Days>;

    // Replaces the entry of (exchange, group key, date).
    void Put(const HolidayRecord& record);
    bool Find(const std::string& exchange, std::int32_t group, std::int64_t date, HolidayRecord& record) const;
    std::map<std::string, Groups> Copy() const;
    std::size_t Size() const;
    void Clear();

private:
    mutable std::mutex m_lock;
    std::map<std::string, Groups> m_calendar;
};

// Reads one holiday record (other tags skipped).
HolidayRecord ReadHolidayRecord(VRK::Base::CTagValueReader& reader);

}  // namespace VRK::Net
