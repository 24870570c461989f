#pragma once
// The command grid's type-ahead: letters and digits typed within half a second of the last
// key that found a row make one search text; the first row in grid order whose name begins
// with it (letter case ignored) is the one to select.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace VRK::Settings {

struct TypeAheadResult {
    bool Consumed = false;  // false: the grid handles the key as usual
    int Row = -1;           // the row to select, or -1
};

// Thread: the UI thread.
class CTypeAheadSearch {
public:
    // Milliseconds of a steady clock.
    using Clock = std::function<std::int64_t()>;
    static constexpr std::int64_t kPauseMs = 500;

    explicit CTypeAheadSearch(Clock clock = {});

    // One key: `character` is what it types (0 for none); `modifierHeld` is Shift, Ctrl or
    // Alt held; `names` are the rows' names in grid order.
    TypeAheadResult Key(char32_t character, bool modifierHeld, bool filterShown, bool rowSelected,
                        const std::vector<std::string>& names);
    const std::string& Text() const { return m_text; }

private:
    Clock m_clock;
    std::string m_text;
    std::int64_t m_lastHit = 0;
    bool m_hit = false;
};

}  // namespace VRK::Settings
