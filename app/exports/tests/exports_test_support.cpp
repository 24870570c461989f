#include "exports_test_support.h"

#include <QApplication>

#include <cstdlib>
#include <ctime>

#include "ui/tests/test_application.h"

namespace VRK::KORV::Exports::Testing {

QApplication& TestApp() { return UI::Test::App(); }

ScopedZone::ScopedZone(const char* zone)
{
    if (const char* saved = std::getenv("TZ")) {
        m_saved = saved;
        m_had = true;
    }
    ::setenv("TZ", zone, 1);
    ::tzset();
}

ScopedZone::~ScopedZone()
{
    if (m_had)
        ::setenv("TZ", m_saved.c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();
}

std::int64_t LocalTime(int year, int month, int day, int hour, int minute)
{
    std::tm local{};
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_isdst = -1;
    return static_cast<std::int64_t>(std::mktime(&local));
}

}  // namespace VRK::KORV::Exports::Testing
