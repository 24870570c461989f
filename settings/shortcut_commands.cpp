#include "settings/shortcut_commands.h"

#include <algorithm>

#include "base/master/master_record.h"
#include "plugins/plugin_keys.h"

namespace VRK::Settings {

using VRK::KORV::ShortcutRecord;
using VRK::Plugins::AcceleratorRow;

AcceleratorRow AcceleratorOf(const ShortcutKeyBytes& key, std::uint16_t commandId)
{
    std::uint8_t flags = VRK::Plugins::kAccelVirtualKey;
    if (key[0])
        flags |= VRK::Plugins::kAccelControl;
    if (key[1])
        flags |= VRK::Plugins::kAccelAlt;
    if (key[2])
        flags |= VRK::Plugins::kAccelShift;
    return AcceleratorRow{flags, key[3], commandId};
}

ShortcutKeyBytes KeyBytesOf(const AcceleratorRow& row)
{
    return ShortcutKeyBytes{static_cast<std::uint8_t>((row.Flags & VRK::Plugins::kAccelControl) ? 1 : 0),
                            static_cast<std::uint8_t>((row.Flags & VRK::Plugins::kAccelAlt) ? 1 : 0),
                            static_cast<std::uint8_t>((row.Flags & VRK::Plugins::kAccelShift) ? 1 : 0),
                            static_cast<std::uint8_t>(row.Key)};
}

std::string ShortcutKeyText(const ShortcutKeyBytes& key)
{
    const AcceleratorRow row = AcceleratorOf(key, 0);
    return VRK::Plugins::AcceleratorKeyText(row.Flags, row.Key);
}

namespace {

std::string WithoutAmpersands(std::string text)
{
    text.erase(std::remove(text.begin(), text.end(), '&'), text.end());
    return text;
}

}  // namespace

std::string MenuCaptionOf(const std::string& menuName)
{
    const std::string caption = WithoutAmpersands(menuName);
    return caption.empty() ? "Plugins" : caption;
}

std::string GroupCaptionOf(const std::string& menuName)
{
    if (menuName.empty())
        return "Plugins";
    if (menuName.front() == '&')
        return MenuCaptionOf(menuName);
    return menuName;
}

void CShortcutCommandList::Fill(const IShortcutCommandTable& table, VRK::KORV::CShortcutTables& tables,
                                VRK::KORV::CShortCutFile* store)
{
    m_rows.clear();
    m_menuCommands.clear();
    m_commands = table.Commands();
    std::vector<std::string> bar = table.MenuBarCaptions();
    for (std::string& caption : bar)
        caption = WithoutAmpersands(caption);
    auto positionOf = [&bar](const std::string& menuName) {
        const std::string caption = MenuCaptionOf(menuName);
        std::size_t position = bar.size();
        for (std::size_t i = 0; i < bar.size(); ++i)
            if (bar[i] == caption)
                position = i;  // a caption listed twice takes its last place
        return position;
    };
    std::map<std::size_t, std::map<std::string, const ShortcutCommand*>> groups;
    for (const ShortcutCommand& command : m_commands)
        groups[positionOf(command.MenuName)][command.ItemName] = &command;

    const std::string scheme = tables.CurrentScheme.empty() ? VRK::KORV::kDefaultShortcutScheme : tables.CurrentScheme;
    const bool seeding = tables.ActiveRecords.empty();
    // Seeded numbers go after any record the scheme's file already holds, removed ones included.
    std::int32_t highest = tables.RecordCounter;
    if (const auto all = tables.AllRecords.find(scheme); all != tables.AllRecords.end() && !all->second.empty())
        highest = std::max(highest, all->second.rbegin()->first);
    if (store != nullptr)
        if (const auto stored = store->Schemes().find(scheme);
            stored != store->Schemes().end() && !stored->second.empty())
            highest = std::max(highest, stored->second.rbegin()->first);
    tables.RecordCounter = highest;
    int sequence = 0;
    for (const auto& [position, byName] : groups) {
        const int groupRow = static_cast<int>(m_rows.size());
        m_rows.push_back(ShortcutGridRow{true, {}, {}, {}, 0, -1});
        for (const auto& [name, command] : byName) {
            if (name.empty())
                continue;
            const std::string text = ShortcutKeyText(command->Default);
            ++tables.RecordCounter;
            if (seeding) {
                ShortcutRecord record;
                record.RecordNo = tables.RecordCounter;
                VRK::KORV::SetFieldText(record.CommandName, name);
                VRK::KORV::SetFieldText(record.SchemeName, scheme);
                VRK::KORV::SetFieldText(record.GroupName, command->MenuName);
                VRK::KORV::SetFieldText(record.KeyText, text);
                record.Key = command->Default;
                tables.ActiveRecords[scheme][record.RecordNo] = record;
                tables.AllRecords[scheme][record.RecordNo] = record;
                tables.CommandKeys[name][record.RecordNo] = record.Key;
                if (store != nullptr)
                    store->SetShortcut(record, record.Key);
            }
            const std::string caption = GroupCaptionOf(command->MenuName);
            m_rows.push_back(ShortcutGridRow{false, name, text, caption, command->CommandId, groupRow});
            m_rows[static_cast<std::size_t>(groupRow)].Name = caption;
            m_menuCommands[caption][++sequence] = name;
        }
        if (m_rows.size() == static_cast<std::size_t>(groupRow) + 1)
            m_rows.pop_back();  // a group of nameless commands shows nothing
    }
    const auto all = tables.AllRecords.find(scheme);
    tables.NextRecordNo = all != tables.AllRecords.end() ? static_cast<std::int32_t>(all->second.size()) : 0;
    if (tables.NextRecordNo == 0)
        tables.NextRecordNo = tables.RecordCounter;
}

std::string CShortcutCommandList::GroupOfCommand(const std::string& command) const
{
    for (const auto& [group, commands] : m_menuCommands)
        for (const auto& [sequence, name] : commands)
            if (name == command)
                return group;
    return {};
}

int CShortcutCommandList::RowOfCommand(const std::string& command) const
{
    for (std::size_t i = 0; i < m_rows.size(); ++i)
        if (!m_rows[i].Group && m_rows[i].Name == command)
            return static_cast<int>(i);
    return -1;
}

const ShortcutCommand* CShortcutCommandList::Command(const std::string& itemName) const
{
    for (const ShortcutCommand& command : m_commands)
        if (command.ItemName == itemName)
            return &command;
    return nullptr;
}

}  // namespace VRK::Settings
