#pragma once
// Plug-in menu entries with keys, and firing a window's shortcut as a key press would.

#include <QKeySequence>
#include <QShortcut>
#include <QWidget>

#include <algorithm>
#include <cstddef>
#include <string_view>

#include "plugins/plugin_host.h"

namespace VRK::KORV::Test {

template <std::size_t N>
void SetField(char16_t (&field)[N], std::u16string_view text)
{
    std::copy_n(text.begin(), std::min(text.size(), N - 1), field);
}

// An entry of the "Watch" menu with that caption and key.
inline VRK::Plugins::PluginMenuEntry Entry(std::u16string_view caption, VRK::Plugins::ShortcutBytes key)
{
    VRK::Plugins::PluginMenuEntry entry;
    SetField(entry.MenuName, u"Watch");
    SetField(entry.Caption, caption);
    entry.Shortcut = key;
    return entry;
}

// Fires the window's shortcut of that key, as a key press would.
inline bool Fire(QWidget& window, const QKeySequence& key)
{
    for (QShortcut* shortcut : window.findChildren<QShortcut*>()) {
        if (shortcut->key() == key) {
            emit shortcut->activated();
            return true;
        }
    }
    return false;
}

}  // namespace VRK::KORV::Test
