#include "settings/shortcut_csv.h"

#include <cctype>

namespace VRK::Settings {

namespace {

bool AllDigits(std::string_view text)
{
    if (text.empty() || text.size() > 9)
        return false;
    for (const char c : text)
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return false;
    return true;
}

std::string_view Trimmed(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

// Where the key field starting at `from` ends (the position of its closing "'"), and its
// text and code; npos when no ":" digits "'" byte "'" followed by "," or the line's end is found.
std::size_t MatchKeyField(std::string_view line, std::size_t from, std::string_view& text, unsigned& code)
{
    for (std::size_t colon = line.find(':', from); colon != std::string_view::npos; colon = line.find(':', colon + 1)) {
        std::size_t at = colon + 1;
        unsigned value = 0;
        std::size_t digits = 0;
        while (at < line.size() && std::isdigit(static_cast<unsigned char>(line[at])) && digits < 4) {
            value = value * 10 + static_cast<unsigned>(line[at] - '0');
            ++at;
            ++digits;
        }
        if (digits == 0 || at + 2 >= line.size() || line[at] != '\'' || line[at + 2] != '\'')
            continue;
        const std::size_t end = at + 2;
        if (end + 1 != line.size() && line[end + 1] != ',')
            continue;
        text = line.substr(from, colon - from);
        code = value;
        return end;
    }
    return std::string_view::npos;
}

}  // namespace

std::string FormatShortcutKeyField(std::string_view text, std::uint8_t virtualKey)
{
    std::string field(text);
    field += ':';
    field += std::to_string(virtualKey);
    field += '\'';
    field += static_cast<char>(virtualKey);
    field += '\'';
    return field;
}

bool ParseShortcutCsvLine(std::string_view line, ShortcutCsvLine& parsed, std::string& reason)
{
    parsed = {};
    const std::size_t comma = line.find(',');
    if (comma == std::string_view::npos) {
        reason = "no command id";
        return false;
    }
    parsed.CommandName = std::string(line.substr(0, comma));
    if (parsed.CommandName.empty()) {
        reason = "no command name";
        return false;
    }
    std::size_t at = comma + 1;
    while (true) {
        const std::string_view rest = line.substr(at);
        if (AllDigits(rest)) {
            parsed.CommandId = static_cast<std::uint32_t>(std::stoul(std::string(rest)));
            return true;
        }
        std::string_view text;
        unsigned code = 0;
        const std::size_t end = MatchKeyField(line, at, text, code);
        if (end == std::string_view::npos) {
            reason = rest.find(':') == std::string_view::npos && rest.find(',') == std::string_view::npos
                         ? "unreadable command id \"" + std::string(rest) + "\""
                         : "unreadable key field \"" + std::string(rest.substr(0, rest.find(',', 1))) + "\"";
            return false;
        }
        if (code == 0 || code > 255) {
            reason = "key code " + std::to_string(code) + " out of range";
            return false;
        }
        VRK::KORV::ShortcutKeyBytes key{0, 0, 0, static_cast<std::uint8_t>(code)};
        // The modifiers are the text's parts before the key's own name.
        std::size_t start = 0;
        bool first = true;
        const std::string_view whole = text;
        while (start <= whole.size()) {
            const std::size_t plus = whole.find('+', start);
            std::string_view part = whole.substr(start, plus == std::string_view::npos ? whole.npos : plus - start);
            if (first)
                part = Trimmed(part);
            first = false;
            if (part == "Ctrl")
                key[0] = 1;
            else if (part == "Alt")
                key[1] = 1;
            else if (part == "Shift")
                key[2] = 1;
            if (plus == std::string_view::npos)
                break;
            start = plus + 1;
        }
        parsed.Keys.push_back(key);
        if (end + 1 >= line.size()) {
            reason = "no command id";
            return false;
        }
        at = end + 2;
    }
}

}  // namespace VRK::Settings
