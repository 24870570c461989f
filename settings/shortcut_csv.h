#pragma once
// The shortcut CSV file: "Dll Name,ShortCuts", then one line per command: its item name, one
// field per key (text ":" virtual-key code "'" the code as one byte "'"), its command id.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/records/shortcut_file.h"

namespace VRK::Settings {

// One key field: "Ctrl+N:78'N'".
std::string FormatShortcutKeyField(std::string_view text, std::uint8_t virtualKey);

struct ShortcutCsvLine {
    std::string CommandName;
    std::vector<VRK::KORV::ShortcutKeyBytes> Keys;  // in the line's order
    std::uint32_t CommandId = 0;                      // of the run that wrote the file
};

// Reads one line after the header (without its line break). The key field is read as text,
// ":", digits, "'", one byte, "'", so a key byte of ',', '+' or ':' reads back as written;
// the modifiers come from the text's "+"-separated parts "Ctrl", "Alt" and "Shift". False
// with the reason when the line cannot be read.
bool ParseShortcutCsvLine(std::string_view line, ShortcutCsvLine& parsed, std::string& reason);

}  // namespace VRK::Settings
