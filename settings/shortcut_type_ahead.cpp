#include "settings/shortcut_type_ahead.h"

#include <chrono>

namespace VRK::Settings {

namespace {

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool StartsWith(const std::string& name, const std::string& upperText)
{
    if (name.size() < upperText.size())
        return false;
    for (std::size_t i = 0; i < upperText.size(); ++i)
        if (Upper(name[i]) != upperText[i])
            return false;
    return true;
}

std::int64_t SteadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

CTypeAheadSearch::CTypeAheadSearch(Clock clock) : m_clock(clock ? std::move(clock) : Clock(&SteadyMs)) {}

TypeAheadResult CTypeAheadSearch::Key(char32_t character, bool modifierHeld, bool filterShown, bool rowSelected,
                                      const std::vector<std::string>& names)
{
    if (modifierHeld || filterShown)
        return {};
    // Nothing to move from: the key goes nowhere.
    if (!rowSelected)
        return {true, -1};
    const bool alnum = (character >= U'A' && character <= U'Z') || (character >= U'a' && character <= U'z') ||
                       (character >= U'0' && character <= U'9');
    if (!alnum)
        return {};
    const std::int64_t now = m_clock();
    if (!m_hit || now - m_lastHit > kPauseMs)
        m_text.clear();
    m_text += Upper(static_cast<char>(character));
    for (std::size_t row = 0; row < names.size(); ++row) {
        if (names[row].empty() || !StartsWith(names[row], m_text))
            continue;
        m_lastHit = now;
        m_hit = true;
        return {true, static_cast<int>(row)};
    }
    m_text.clear();
    return {};
}

}  // namespace VRK::Settings
