#include "settings/shortcut_scheme_model.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>

#include "base/log/vrk_log.h"
#include "base/master/master_record.h"
#include "plugins/plugin_keys.h"
#include "settings/shortcut_csv.h"

namespace VRK::Settings {

using VRK::KORV::ShortcutRecord;
using VRK::Plugins::AcceleratorRow;

namespace {

std::string Lower(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The sorted lists (scheme selector, Current Keys) order their items without regard to case.
bool ListOrder(const std::string& a, const std::string& b)
{
    const std::string la = Lower(a), lb = Lower(b);
    return la != lb ? la < lb : a < b;
}

std::string Trim(std::string_view text)
{
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ')
        text.remove_suffix(1);
    return std::string(text);
}

// The texts of a joined key list ("Ctrl+,, F1" gives "Ctrl+," and "F1").
std::vector<std::string> SplitKeyTexts(const std::string& joined)
{
    std::vector<std::string> parts;
    if (joined.empty())
        return parts;
    std::size_t start = 0;
    while (true) {
        // A separator follows at least one character of the text before it.
        const std::size_t at = joined.find(", ", start + 1);
        parts.push_back(joined.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos)
            return parts;
        start = at + 2;
    }
}

std::string Join(const std::vector<std::string>& parts)
{
    std::string joined;
    for (const std::string& part : parts) {
        if (!joined.empty())
            joined += ", ";
        joined += part;
    }
    return joined;
}

bool SameKey(const AcceleratorRow& a, const AcceleratorRow& b)
{
    return (a.Flags & ~VRK::Plugins::kAccelVirtualKey) == (b.Flags & ~VRK::Plugins::kAccelVirtualKey) &&
           a.Key == b.Key;
}

}  // namespace

ShortcutSchemeModel::ShortcutSchemeModel(VRK::KORV::CShortcutTables& tables, VRK::KORV::CShortCutFile& store,
                                         const IShortcutCommandTable& commands, IShortcutAccelerators& accelerators,
                                         VRK::UI::IMessageBox& box, IShortcutModelHost* host)
    : m_tables(tables),
      m_store(store),
      m_commands(commands),
      m_accelerators(accelerators),
      m_box(box),
      m_host(host)
{}

int ShortcutSchemeModel::Ask(const std::string& caption, const std::string& text, int buttons, int icon)
{
    VRK::UI::MessageBoxRequest request;
    request.caption = caption;
    request.text = text;
    request.buttonKind = buttons;
    request.iconKind = icon;
    return m_box.Show(nullptr, request);
}

// ---------------------------------------------------------------- opening and schemes

void ShortcutSchemeModel::Open()
{
    m_assignEnabled = false;
    m_keyFieldEnabled = false;
    m_removeEnabled = false;
    m_assignedToVisible = false;
    m_list.Fill(m_commands, m_tables, &m_store);
    // The selector lists the scheme files found now.
    int added = 0;
    std::error_code error;
    for (const auto& item : std::filesystem::directory_iterator(m_store.Folder(), error)) {
        const std::string file = item.path().filename().string();
        const std::size_t dot = file.rfind('.');
        if (!item.is_regular_file() || dot == std::string::npos || file.substr(dot) != ".qrf")
            continue;
        const std::string name = file.substr(0, dot);
        if (!VRK::KORV::IsValidShortcutSchemeName(name))
            continue;
        m_tables.SchemeNames.insert(name);
        m_schemeItems.push_back(name);
        ++added;
    }
    std::stable_sort(m_schemeItems.begin(), m_schemeItems.end(), ListOrder);
    m_schemeText = added > 1 ? Scheme() : (added == 1 ? VRK::KORV::kDefaultShortcutScheme : "");
    m_working = m_accelerators.Current();
    // The focus passes through the selector on its way to the grid.
    ApplyScheme();
}

void ShortcutSchemeModel::OnSchemeEditChange(const std::string& text)
{
    m_schemeText = text;
    m_okEnabled = !text.empty();
    m_gridVisible = !text.empty();
}

bool ShortcutSchemeModel::ApplyScheme()
{
    if (m_schemeText.empty()) {
        m_schemeText = VRK::KORV::kDefaultShortcutScheme;
        if (std::find(m_schemeItems.begin(), m_schemeItems.end(), m_schemeText) == m_schemeItems.end()) {
            m_schemeItems.push_back(m_schemeText);
            std::stable_sort(m_schemeItems.begin(), m_schemeItems.end(), ListOrder);
        }
    }
    m_okEnabled = true;
    m_gridVisible = true;
    const std::string text = m_schemeText;
    if (text != Scheme()) {
        if (!m_tables.SchemeNames.count(text)) {
            // The name becomes a file name: only plain names are taken.
            if (!VRK::KORV::IsValidShortcutSchemeName(text)) {
                Ask("Save As",
                    "A scheme name holds only letters, digits, blanks, '_' and '-', at most " +
                        std::to_string(VRK::KORV::kMaxShortcutSchemeName) + " characters.",
                    VRK::UI::MB_KIND_OK, VRK::UI::MB_ICON_KIND_EXCLAMATION);
                m_schemeItems.erase(std::remove(m_schemeItems.begin(), m_schemeItems.end(), text), m_schemeItems.end());
                m_schemeText = Scheme();
                return false;
            }
            // A new scheme starts as a copy of the current one's keys.
            const VRK::KORV::ShortcutRecordsByNo copied = Active();
            m_tables.CurrentScheme = text;
            m_store.LoadAll();
            m_tables.SchemeNames.insert(text);
            m_tables.CommandKeys.clear();
            for (auto [number, record] : copied) {
                VRK::KORV::SetFieldText(record.SchemeName, text);
                Active()[number] = record;
                m_tables.AllRecords[text][number] = record;
                Write(record);
                if (!record.Removed)
                    m_tables.CommandKeys[std::string(VRK::KORV::FieldText(record.CommandName))][number] = record.Key;
            }
        } else {
            m_tables.CommandKeys.clear();
            m_tables.ActiveRecords.erase(text);
            m_tables.CurrentScheme = text;
            m_store.LoadAll();
        }
        if (m_host != nullptr)
            m_host->SetCurrentScheme(Scheme());
        // The scheme's keys are the ones that fire from now on, as after a restart.
        RebuildWorkingFromKeys();
    } else if (m_tables.CommandKeys.empty()) {
        RebuildCommandKeys();
    }
    RewriteAllRowKeys();
    return true;
}

void ShortcutSchemeModel::OnSchemeSelChange(const std::string& item)
{
    m_schemeText = item;
    ApplyScheme();
    const auto all = m_tables.AllRecords.find(item);
    m_tables.NextRecordNo = all != m_tables.AllRecords.end() && !all->second.empty()
                                ? static_cast<std::int32_t>(all->second.size())
                                : m_tables.RecordCounter;
}

bool ShortcutSchemeModel::SaveAs(const std::string& name)
{
    if (name.empty()) {
        Ask("Save As", "Please Enter File Name", VRK::UI::MB_KIND_OK, VRK::UI::MB_ICON_KIND_EXCLAMATION);
        return false;
    }
    m_schemeItems.push_back(name);
    std::stable_sort(m_schemeItems.begin(), m_schemeItems.end(), ListOrder);
    // The selector's own search: the first item that begins with the text.
    for (const std::string& item : m_schemeItems) {
        if (Lower(item).rfind(Lower(name), 0) == 0) {
            m_schemeText = item;
            break;
        }
    }
    return ApplyScheme();
}

void ShortcutSchemeModel::OnClickedOk()
{
    if (m_schemeText != Scheme() && !ApplyScheme())
        return;
    if (m_host != nullptr)
        m_host->SetCurrentScheme(Scheme());
    // Every change is in the store already; a pending record of a scheme without active
    // records joins it.
    for (auto& [scheme, records] : m_tables.PendingChanges) {
        if (m_tables.ActiveRecords.count(scheme))
            continue;
        for (auto [number, record] : records) {
            auto& active = m_tables.ActiveRecords[scheme];
            const std::int32_t next = active.empty() ? 1 : active.rbegin()->first + 1;
            record.RecordNo = std::max(next, NewRecordNo());
            active[record.RecordNo] = record;
            Write(record);
            if (scheme == Scheme() && !record.Removed)
                m_tables.CommandKeys[std::string(VRK::KORV::FieldText(record.CommandName))][record.RecordNo] =
                    record.Key;
        }
    }
    m_tables.PendingChanges.clear();
    m_closed = true;
    if (m_restartOffered || m_resetAll) {
        m_restartOffered = false;
        if (m_host != nullptr)
            m_host->PromptRestart();
    }
}

void ShortcutSchemeModel::OnClickedCancel()
{
    m_closed = true;
    m_tables.PendingChanges.clear();
    // Left empty, the host would hand out default keys to commands registered later.
    RebuildCommandKeys();
}

// ---------------------------------------------------------------- tables and the live table

ShortcutGridRow* ShortcutSchemeModel::Row(int row)
{
    if (row < 0 || row >= static_cast<int>(m_list.Rows().size()))
        return nullptr;
    return &m_list.Rows()[static_cast<std::size_t>(row)];
}

ShortcutGridRow* ShortcutSchemeModel::SelectedCommandRow()
{
    ShortcutGridRow* row = Row(m_selectedRow);
    return row != nullptr && !row->Group ? row : nullptr;
}

std::int32_t ShortcutSchemeModel::NewRecordNo()
{
    // A new record takes a slot no record of the scheme holds, in memory or in its file.
    std::int32_t highest = m_tables.NextRecordNo;
    auto raise = [&highest](const VRK::KORV::ShortcutSchemeRecords& table, const std::string& scheme) {
        const auto found = table.find(scheme);
        if (found != table.end() && !found->second.empty())
            highest = std::max(highest, found->second.rbegin()->first);
    };
    raise(m_tables.AllRecords, Scheme());
    raise(m_tables.ActiveRecords, Scheme());
    raise(m_store.Schemes(), Scheme());
    m_tables.NextRecordNo = highest + 1;
    return m_tables.NextRecordNo;
}

void ShortcutSchemeModel::Write(const ShortcutRecord& record) { m_store.SetShortcut(record, record.Key); }

void ShortcutSchemeModel::Pend(const ShortcutRecord& record)
{
    m_tables.PendingChanges[std::string(VRK::KORV::FieldText(record.SchemeName))][record.RecordNo] = record;
}

ShortcutRecord ShortcutSchemeModel::MakeRecord(std::int32_t number, const ShortcutGridRow& row,
                                               const ShortcutKeyBytes& key, bool removed) const
{
    ShortcutRecord record;
    record.RecordNo = number;
    VRK::KORV::SetFieldText(record.CommandName, row.Name);
    VRK::KORV::SetFieldText(record.SchemeName, Scheme());
    VRK::KORV::SetFieldText(record.GroupName, row.Menu);
    VRK::KORV::SetFieldText(record.KeyText, ShortcutKeyText(key));
    record.Removed = removed ? 1 : 0;
    record.Key = key;
    return record;
}

void ShortcutSchemeModel::RebuildCommandKeys()
{
    m_tables.CommandKeys.clear();
    for (const auto& [number, record] : Active())
        if (!record.Removed)
            m_tables.CommandKeys[std::string(VRK::KORV::FieldText(record.CommandName))][number] = record.Key;
}

std::string ShortcutSchemeModel::RowKeys(const std::string& command) const
{
    std::vector<std::string> texts;
    const auto found = m_tables.CommandKeys.find(command);
    if (found != m_tables.CommandKeys.end())
        for (const auto& [number, key] : found->second)
            if (key[3] != 0)
                texts.push_back(ShortcutKeyText(key));
    return Join(texts);
}

void ShortcutSchemeModel::RefreshRowKeys(const std::string& command)
{
    const int row = m_list.RowOfCommand(command);
    if (ShortcutGridRow* r = Row(row))
        r->Keys = RowKeys(command);
}

void ShortcutSchemeModel::RewriteAllRowKeys()
{
    for (ShortcutGridRow& row : m_list.Rows()) {
        if (row.Group)
            continue;
        if (m_tables.CommandKeys.empty()) {
            // Without saved keys the host gives every command its registered key.
            const ShortcutCommand* command = m_list.Command(row.Name);
            row.Keys = command != nullptr ? ShortcutKeyText(command->Default) : std::string();
        } else {
            row.Keys = RowKeys(row.Name);
        }
    }
}

void ShortcutSchemeModel::RebuildWorkingFromKeys()
{
    std::set<std::uint16_t> pluginIds;
    for (const ShortcutCommand& command : m_list.Commands())
        pluginIds.insert(command.CommandId);
    std::vector<AcceleratorRow> rows;
    for (const AcceleratorRow& row : m_working)
        if (!pluginIds.count(row.CommandId))
            rows.push_back(row);
    for (const ShortcutCommand& command : m_list.Commands()) {
        if (m_tables.CommandKeys.empty()) {
            if (command.Default[3] != 0)
                rows.push_back(AcceleratorOf(command.Default, command.CommandId));
            continue;
        }
        const auto found = m_tables.CommandKeys.find(command.ItemName);
        if (found == m_tables.CommandKeys.end())
            continue;
        for (const auto& [number, key] : found->second)
            if (key[3] != 0)
                rows.push_back(AcceleratorOf(key, command.CommandId));
    }
    m_working = std::move(rows);
    ApplyWorking();
}

void ShortcutSchemeModel::ApplyWorking() { m_accelerators.Apply(m_working); }

void ShortcutSchemeModel::AddWorking(const AcceleratorRow& row)
{
    m_working.push_back(row);
    ApplyWorking();
}

void ShortcutSchemeModel::DropWorking(const AcceleratorRow& row)
{
    for (auto at = m_working.begin(); at != m_working.end(); ++at) {
        if (at->CommandId == row.CommandId && SameKey(*at, row)) {
            m_working.erase(at);
            ApplyWorking();
            return;
        }
    }
}

std::vector<std::string> ShortcutSchemeModel::LiveKeys(const std::string& command) const
{
    std::vector<std::string> keys;
    const int row = m_list.RowOfCommand(command);
    if (row < 0)
        return keys;
    const std::uint16_t id = m_list.Rows()[static_cast<std::size_t>(row)].CommandId;
    // A key fires the first entry holding it.
    std::set<std::string> held;
    for (const AcceleratorRow& entry : m_working) {
        const std::string text = VRK::Plugins::AcceleratorKeyText(entry.Flags, entry.Key);
        if (text.empty() || !held.insert(text).second)
            continue;
        if (entry.CommandId == id)
            keys.push_back(text);
    }
    return keys;
}

// ---------------------------------------------------------------- grid, key field, Current Keys

void ShortcutSchemeModel::SelectRow(int row)
{
    m_lines.clear();
    m_selectedLine = -1;
    m_selectedEntry.reset();
    m_removeEnabled = false;
    m_selectedRow = Row(row) != nullptr ? row : -1;
    if (m_selectedRow >= 0)
        ShowRowKeys();
    else
        m_keyFieldEnabled = false;
}

void ShortcutSchemeModel::ShowRowKeys()
{
    const ShortcutGridRow* row = Row(m_selectedRow);
    if (row == nullptr)
        return;
    const auto found = row->Group ? m_tables.CommandKeys.end() : m_tables.CommandKeys.find(row->Name);
    if (found != m_tables.CommandKeys.end()) {
        m_keyFieldEnabled = true;
        for (const auto& [number, key] : found->second) {
            if (key[3] == 0)
                continue;
            AddLine(ShortcutKeyText(key));
            m_keysFromGrid = true;
        }
        return;
    }
    if (row->Group)
        m_keyFieldEnabled = false;
    else if (const ShortcutGridRow* parent = Row(row->Parent); parent == nullptr || parent->Name != row->Name)
        m_keyFieldEnabled = true;
}

void ShortcutSchemeModel::AddLine(const std::string& text)
{
    for (const KeyLine& line : m_lines)
        if (line.Text == text)
            return;
    const std::string selected = m_selectedLine >= 0 ? m_lines[static_cast<std::size_t>(m_selectedLine)].Text : "";
    const auto at = std::upper_bound(m_lines.begin(), m_lines.end(), text,
                                     [](const std::string& t, const KeyLine& line) { return ListOrder(t, line.Text); });
    m_lines.insert(at, KeyLine{text, std::nullopt});
    // The selection stays on its line.
    if (m_selectedLine >= 0)
        for (std::size_t i = 0; i < m_lines.size(); ++i)
            if (m_lines[i].Text == selected)
                m_selectedLine = static_cast<int>(i);
}

std::string ShortcutSchemeModel::JoinedLines() const
{
    std::vector<std::string> texts;
    for (const KeyLine& line : m_lines)
        texts.push_back(line.Text);
    return Join(texts);
}

void ShortcutSchemeModel::SetNewKey(std::uint8_t flags, std::uint16_t virtualKey)
{
    m_newKey = KeyBytesOf(AcceleratorRow{flags, virtualKey, 0});
    m_newKeyText = VRK::Plugins::AcceleratorKeyText(flags, virtualKey);
    UpdateAssignedTo();
}

void ShortcutSchemeModel::ClearNewKey()
{
    m_newKey = {};
    m_newKeyText.clear();
    UpdateAssignedTo();
}

void ShortcutSchemeModel::UpdateAssignedTo()
{
    if (m_newKeyText.empty()) {
        m_assignEnabled = false;
        m_assignedToVisible = false;
        return;
    }
    m_assignEnabled = true;
    bool anyKey = false;
    std::string holder;
    for (const auto& [command, keys] : m_tables.CommandKeys) {
        for (const auto& [number, key] : keys) {
            if (key[3] == 0)
                continue;
            anyKey = true;
            if (holder.empty() && ShortcutKeyText(key) == m_newKeyText)
                holder = command;
        }
    }
    if (!anyKey)
        return;
    m_assignedToVisible = true;
    m_assignedTo = holder.empty() ? kUnassigned : holder;
}

void ShortcutSchemeModel::OnCurrentKeysSelChange(int line)
{
    if (line < 0 || line >= static_cast<int>(m_lines.size())) {
        m_selectedLine = -1;
        m_selectedEntry.reset();
        m_removeEnabled = false;
        return;
    }
    m_selectedLine = line;
    if (const ShortcutGridRow* row = SelectedCommandRow()) {
        for (const AcceleratorRow& entry : m_working) {
            if (entry.CommandId != row->CommandId)
                continue;
            const std::string text = VRK::Plugins::AcceleratorKeyText(entry.Flags, entry.Key);
            if (m_keysFromGrid) {
                KeyLine& selected = m_lines[static_cast<std::size_t>(m_selectedLine)];
                if (selected.Text == text)
                    selected.Entry = entry;
                continue;
            }
            AddLine(text);
            for (KeyLine& bound : m_lines)
                if (bound.Text == text)
                    bound.Entry = entry;
        }
    }
    m_selectedEntry = m_lines[static_cast<std::size_t>(m_selectedLine)].Entry;
    m_removeEnabled = true;
}

// ---------------------------------------------------------------- editing

void ShortcutSchemeModel::OnClickedRemove()
{
    ShortcutGridRow* row = SelectedCommandRow();
    if (!m_selectedEntry || row == nullptr || m_lines.empty())
        return;
    const bool lineSelected = m_selectedLine >= 0 && m_selectedLine < static_cast<int>(m_lines.size());
    const std::string removed = m_lines[static_cast<std::size_t>(lineSelected ? m_selectedLine : 0)].Text;
    DropWorking(*m_selectedEntry);
    m_selectedEntry.reset();
    auto& keys = m_tables.CommandKeys[row->Name];
    for (auto& [number, key] : keys) {
        if (key[3] != 0 && ShortcutKeyText(key) == removed) {
            key = {};
            break;
        }
    }
    m_lines.erase(std::remove_if(m_lines.begin(), m_lines.end(), [&](const KeyLine& l) { return l.Text == removed; }),
                  m_lines.end());
    m_selectedLine = -1;
    row->Keys = JoinedLines();
    for (auto& [number, record] : Active()) {
        if (record.CommandName == row->Name && !record.Removed && record.KeyText == removed) {
            record.Removed = 1;
            Write(record);
            Pend(record);
            m_tables.AllRecords[Scheme()][number] = record;
            break;
        }
    }
    m_removeEnabled = false;
}

bool ShortcutSchemeModel::CheckKeyConflict(bool reset)
{
    const ShortcutGridRow* row = SelectedCommandRow();
    if (row == nullptr)
        return true;
    const std::string typed = reset ? std::string() : m_newKeyText;
    std::string wanted = typed;
    if (reset) {
        const ShortcutCommand* command = m_list.Command(row->Name);
        wanted = command != nullptr ? ShortcutKeyText(command->Default) : std::string();
    }
    for (const auto& [command, keys] : m_tables.CommandKeys) {
        for (const auto& [number, key] : keys) {
            if (key[3] == 0)
                continue;
            const std::string held = ShortcutKeyText(key);
            const bool conflict = !typed.empty() ? held == typed
                                                 : (!wanted.empty() && held == wanted && command != row->Name);
            if (!conflict)
                continue;
            const std::string group = m_list.GroupOfCommand(command);
            if (group.empty())
                break;  // a command the grid does not list: on with the next one
            const int answer = Ask(kMapperCaption,
                                   "Shortcut Already Assigned to " + group + "->" + command + "\nDo you want Replace?",
                                   VRK::UI::MB_KIND_YESNO, VRK::UI::MB_ICON_KIND_QUESTION);
            if (answer != VRK::UI::IDYES) {
                ClearNewKey();
                return false;
            }
            m_replacing = true;
            const std::string holder = command;
            const std::int32_t taken = number;
            TakeKey(holder, taken);
            return true;
        }
    }
    return true;
}

void ShortcutSchemeModel::TakeKey(const std::string& command, std::int32_t number)
{
    auto& key = m_tables.CommandKeys[command][number];
    const ShortcutKeyBytes bytes = key;
    const std::string text = ShortcutKeyText(bytes);
    key = {};
    const int rowIndex = m_list.RowOfCommand(command);
    if (const ShortcutGridRow* row = Row(rowIndex))
        DropWorking(AcceleratorOf(bytes, row->CommandId));
    auto& active = Active();
    ShortcutRecord* record = nullptr;
    if (const auto at = active.find(number); at != active.end() && at->second.CommandName == command)
        record = &at->second;
    for (auto& [n, candidate] : active)
        if (record == nullptr && candidate.CommandName == command && !candidate.Removed && candidate.KeyText == text)
            record = &candidate;
    if (record != nullptr) {
        record->Removed = 1;
        Write(*record);
        Pend(*record);
        m_tables.AllRecords[Scheme()][record->RecordNo] = *record;
    }
    if (rowIndex == m_selectedRow) {
        m_lines.erase(std::remove_if(m_lines.begin(), m_lines.end(), [&](const KeyLine& l) { return l.Text == text; }),
                      m_lines.end());
        m_selectedLine = -1;
        m_selectedEntry.reset();
    }
    RefreshRowKeys(command);
}

void ShortcutSchemeModel::GiveKey(const ShortcutGridRow& row, const ShortcutKeyBytes& key)
{
    auto& keys = m_tables.CommandKeys[row.Name];
    std::int32_t number = 0;
    // A number the command no longer uses for a key is lent again.
    for (const auto& [n, record] : Active()) {
        if (record.CommandName != row.Name)
            continue;
        const auto entry = keys.find(n);
        const bool keyless = entry == keys.end() || entry->second[3] == 0;
        if (record.Removed || record.KeyText[0] == 0 || keyless) {
            number = n;
            break;
        }
    }
    if (number == 0)
        number = NewRecordNo();
    const ShortcutRecord record = MakeRecord(number, row, key, false);
    Active()[number] = record;
    m_tables.AllRecords[Scheme()][number] = record;
    keys[number] = key;
    Write(record);
    Pend(record);
    AddWorking(AcceleratorOf(key, row.CommandId));
}

void ShortcutSchemeModel::ResetToDefault(const ShortcutGridRow& row, const ShortcutKeyBytes& key)
{
    const std::string defaultText = ShortcutKeyText(key);
    auto& keys = m_tables.CommandKeys[row.Name];
    std::int32_t first = 0;
    for (const auto& [n, record] : Active())
        if (record.CommandName == row.Name && (first == 0 || n < first))
            first = n;
    if (!keys.empty() && (first == 0 || keys.begin()->first < first))
        first = keys.begin()->first;
    if (first == 0)
        first = NewRecordNo();
    bool hadDefault = false;
    for (const auto& [n, bytes] : keys) {
        if (bytes[3] == 0)
            continue;
        if (ShortcutKeyText(bytes) == defaultText) {
            hadDefault = true;
            continue;
        }
        DropWorking(AcceleratorOf(bytes, row.CommandId));
    }
    // The command's other records give way to the one default key.
    for (auto& [n, record] : Active()) {
        if (n == first || record.CommandName != row.Name || record.Removed)
            continue;
        record.Removed = 1;
        Write(record);
        Pend(record);
        m_tables.AllRecords[Scheme()][n] = record;
    }
    keys.clear();
    keys[first] = key;
    const ShortcutRecord record = MakeRecord(first, row, key, false);
    Active()[first] = record;
    m_tables.AllRecords[Scheme()][first] = record;
    Write(record);
    Pend(record);
    if (!hadDefault && key[3] != 0)
        AddWorking(AcceleratorOf(key, row.CommandId));
}

void ShortcutSchemeModel::OnClickedAssign()
{
    ShortcutGridRow* row = SelectedCommandRow();
    if (m_newKeyText.empty() || row == nullptr)
        return;
    if (!CheckKeyConflict(false))
        return;
    const ShortcutKeyBytes key = m_newKey;
    const std::string text = m_newKeyText;
    GiveKey(*row, key);
    AddLine(text);
    row->Keys = JoinedLines();
    ClearNewKey();
    m_replacing = false;
}

void ShortcutSchemeModel::OnClickedReset()
{
    if (!CheckKeyConflict(true))
        return;
    ShortcutGridRow* row = SelectedCommandRow();
    if (row == nullptr) {
        Ask(kResetCaption, "Please select the line want to reset", VRK::UI::MB_KIND_OK,
            VRK::UI::MB_ICON_KIND_EXCLAMATION);
        return;
    }
    if (const ShortcutCommand* command = m_list.Command(row->Name)) {
        const std::string defaultText = ShortcutKeyText(command->Default);
        if (row->Keys == defaultText) {
            m_restartOffered = false;
            Ask(kResetCaption, "Can't reset key is default", VRK::UI::MB_KIND_OK, VRK::UI::MB_ICON_KIND_EXCLAMATION);
            return;
        }
        m_restartOffered = true;
        ResetToDefault(*row, command->Default);
        row->Keys = defaultText;
    }
    m_replacing = false;
    m_lines.clear();
    m_selectedLine = -1;
    m_selectedEntry.reset();
    ShowRowKeys();
}

void ShortcutSchemeModel::OnClickedResetAll()
{
    const bool haveActive = !Active().empty();
    for (ShortcutGridRow& row : m_list.Rows()) {
        if (row.Group)
            continue;
        const ShortcutCommand* command = m_list.Command(row.Name);
        if (command == nullptr || !haveActive || !m_tables.CommandKeys.count(row.Name))
            continue;
        ResetToDefault(row, command->Default);
        row.Keys = ShortcutKeyText(command->Default);
    }
    m_resetAll = true;
    m_lines.clear();
    m_selectedLine = -1;
    m_selectedEntry.reset();
    // Closed without OK's commit; everything is in the store already.
    m_tables.PendingChanges.clear();
    m_closed = true;
    if (m_host != nullptr)
        m_host->PromptRestart();
}

// ---------------------------------------------------------------- the CSV file

std::string ShortcutSchemeModel::ProposedExportPath(const std::string& folder, const std::string& yyyymmdd)
{
    return folder + "/SHORTCUT_MAPPER" + yyyymmdd + ".CSV";
}

bool ShortcutSchemeModel::ExportShortcutsCsv(const std::string& path, std::string& error) const
{
    std::string text = std::string(kCsvHeader) + "\r\n";
    for (const ShortcutGridRow& row : m_list.Rows()) {
        if (row.Group)
            continue;
        const auto found = m_tables.CommandKeys.find(row.Name);
        if (found == m_tables.CommandKeys.end())
            continue;
        text += row.Name + ",";
        // Column 1 joins texts with ", "; a text may hold a comma of its own ("Ctrl+,").
        bool first = true;
        for (const std::string& part : SplitKeyTexts(row.Keys)) {
            const std::string wanted = Trim(part);
            for (const auto& [number, key] : found->second) {
                if (key[3] != 0 && ShortcutKeyText(key) == wanted) {
                    text += FormatShortcutKeyField(first ? part : " " + part, key[3]) + ",";
                    break;
                }
            }
            first = false;
        }
        text += std::to_string(row.CommandId) + "\r\n";
    }
    // Written beside the target and renamed over it: a failed write leaves the old file.
    const std::string saving = path + ".tmp";
    std::FILE* file = std::fopen(saving.c_str(), "wb");
    if (file == nullptr) {
        error = saving + ": " + std::strerror(errno);
        return false;
    }
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    const int savedErrno = errno;
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed || std::rename(saving.c_str(), path.c_str()) != 0) {
        error = path + ": " + std::strerror(written && closed ? errno : savedErrno);
        ::unlink(saving.c_str());
        return false;
    }
    return true;
}

void ShortcutSchemeModel::OnClickedExport(const std::string& path)
{
    std::string error;
    if (ExportShortcutsCsv(path, error)) {
        Ask(kMapperCaption, "ShortcutMapper CSV File Successfully exported..!!", VRK::UI::MB_KIND_OK,
            VRK::UI::MB_ICON_KIND_OWN);
        return;
    }
    VRK::Util::CVRKLog::Log(("Shortcut CSV not exported: " + error).c_str(), 0,
                            "VRK::Settings::ShortcutSchemeModel::OnClickedExport", __LINE__);
    Ask(kMapperCaption, "ShortcutMapper CSV File not exported: " + error, VRK::UI::MB_KIND_OK,
        VRK::UI::MB_ICON_KIND_STOP);
}

ShortcutImportResult ShortcutSchemeModel::ImportShortcutsCsv(const std::string& path)
{
    ShortcutImportResult result;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        result.Error = "Cannot read " + path + ": " + std::strerror(errno);
        return result;
    }
    // Every line is read before anything changes.
    std::vector<ShortcutCsvLine> lines;
    std::vector<std::string> errors;
    std::string line;
    int number = 0;
    bool header = true;
    while (std::getline(in, line)) {
        ++number;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty())
            continue;
        if (header) {
            header = false;
            continue;
        }
        ShortcutCsvLine parsed;
        std::string reason;
        if (ParseShortcutCsvLine(line, parsed, reason))
            lines.push_back(std::move(parsed));
        else
            errors.push_back("line " + std::to_string(number) + ": " + reason);
    }
    if (in.bad()) {
        result.Error = "Cannot read " + path + ": " + std::strerror(errno);
        return result;
    }
    if (!errors.empty()) {
        // A box of thousands of lines would not fit the screen: the first few and the count.
        constexpr std::size_t kShown = 20;
        result.Error = "Nothing imported from " + path + ": " + std::to_string(errors.size()) + " bad line" +
                       (errors.size() == 1 ? "" : "s");
        for (std::size_t i = 0; i < errors.size() && i < kShown; ++i)
            result.Error += "\n" + errors[i];
        if (errors.size() > kShown)
            result.Error += "\n... and " + std::to_string(errors.size() - kShown) + " more";
        return result;
    }
    for (const ShortcutCsvLine& parsed : lines) {
        const int rowIndex = m_list.RowOfCommand(parsed.CommandName);
        ShortcutGridRow* row = Row(rowIndex);
        if (row == nullptr) {
            result.Skipped.push_back(parsed.CommandName);
            continue;
        }
        // Keys bind to this run's id of the command, whatever id the file carries.
        std::vector<std::string> wanted;
        std::vector<ShortcutKeyBytes> wantedKeys;
        for (const ShortcutKeyBytes& key : parsed.Keys) {
            const std::string text = ShortcutKeyText(key);
            if (std::find(wanted.begin(), wanted.end(), text) != wanted.end())
                continue;
            wanted.push_back(text);
            wantedKeys.push_back(key);
        }
        const auto held = m_tables.CommandKeys[row->Name];
        std::set<std::string> kept;
        for (const auto& [n, key] : held) {
            if (key[3] == 0)
                continue;
            const std::string text = ShortcutKeyText(key);
            if (std::find(wanted.begin(), wanted.end(), text) == wanted.end() || kept.count(text))
                TakeKey(row->Name, n);
            else
                kept.insert(text);
        }
        for (std::size_t i = 0; i < wanted.size(); ++i)
            if (!kept.count(wanted[i]))
                GiveKey(*row, wantedKeys[i]);
        row->Keys = Join(wanted);
        result.ChangedCommands.push_back(parsed.CommandName);
    }
    if (m_selectedRow >= 0) {
        m_lines.clear();
        m_selectedLine = -1;
        m_selectedEntry.reset();
        ShowRowKeys();
    }
    result.Imported = true;
    return result;
}

void ShortcutSchemeModel::OnClickedImport(const std::string& path)
{
    if (path.empty()) {
        if (m_host != nullptr)
            m_host->Notify("Please Select CSV file");
        return;
    }
    const ShortcutImportResult result = ImportShortcutsCsv(path);
    if (!result.Imported) {
        VRK::Util::CVRKLog::Log(("Shortcut CSV not imported: " + result.Error).c_str(), 0,
                                "VRK::Settings::ShortcutSchemeModel::OnClickedImport", __LINE__);
        Ask(kMapperCaption, result.Error, VRK::UI::MB_KIND_OK, VRK::UI::MB_ICON_KIND_STOP);
        return;
    }
    std::string text = "File Import Successfully";
    if (!result.Skipped.empty()) {
        text += "\nNot in this run, skipped:";
        for (const std::string& name : result.Skipped)
            text += " " + name;
    }
    if (m_host != nullptr)
        m_host->Notify(text);
}

}  // namespace VRK::Settings
