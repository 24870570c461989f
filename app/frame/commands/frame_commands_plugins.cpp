#include "app/frame/commands/frame_commands_plugins.h"

#include <algorithm>

#include "base/text_util.h"
#include "plugins/plugin_host.h"

namespace VRK::KORV {

namespace {

// A fixed wide field up to its first zero.
template <std::size_t N>
std::string FieldText(const char16_t (&field)[N])
{
    const char16_t* end = std::find(field, field + N, u'\0');
    return VRK::Util::Utf16ToUtf8(std::u16string_view(field, static_cast<std::size_t>(end - field)));
}

}  // namespace

VRK::UI::PluginCommandTable PluginCommandTableOf(const VRK::Plugins::CPluginHost& host)
{
    VRK::UI::PluginCommandTable table;
    for (const auto& [module, byName] : host.CopyMenuCommands()) {
        std::vector<VRK::UI::PluginCommandGroup> groups;
        for (const auto& [name, entries] : byName) {
            VRK::UI::PluginCommandGroup group;
            for (const VRK::Plugins::PluginMenuEntry& entry : entries)
                group.push_back(
                    {entry.CommandId, FieldText(entry.MenuName), FieldText(entry.Caption), entry.Hidden == 0});
            groups.push_back(std::move(group));
        }
        table.push_back(std::move(groups));
    }
    return table;
}

std::vector<VRK::Settings::ShortcutCommand> ShortcutCommandsOf(const VRK::Plugins::CPluginHost& host)
{
    std::vector<VRK::Settings::ShortcutCommand> commands;
    for (const auto& [module, byName] : host.CopyMenuCommands())
        for (const auto& [name, entries] : byName)
            for (const VRK::Plugins::PluginMenuEntry& entry : entries)
                commands.push_back({FieldText(entry.Caption), FieldText(entry.MenuName),
                                    static_cast<std::uint16_t>(entry.CommandId),
                                    {entry.Shortcut.Ctrl, entry.Shortcut.Alt, entry.Shortcut.Shift, entry.Shortcut.Key}});
    return commands;
}

VRK::UI::PluginMenuMap PluginMenuMapOf(const VRK::Plugins::HostMenuMap& items)
{
    VRK::UI::PluginMenuMap map;
    for (const auto& [menuName, byCaption] : items) {
        auto& menu = map[VRK::Util::Utf16ToUtf8(menuName)];
        for (const auto& [caption, entries] : byCaption) {
            auto& ids = menu[VRK::Util::Utf16ToUtf8(caption)];
            for (const VRK::Plugins::PluginMenuEntry& entry : entries)
                ids.push_back(entry.CommandId);
        }
    }
    return map;
}

}  // namespace VRK::KORV
