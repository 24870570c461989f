/*
 * Decides whether a change to the tool bars is allowed and, if so, makes a single call on the
 * host; a refused request leaves the host untouched. Each request fetches the bars from the host
 * again, so changes made elsewhere between two calls are taken into account. The order of the
 * checks decides which reason the user sees when several apply. Names are trimmed before they are
 * stored and compared without regard to case.
 */
#include "ui/toolbars/toolbar_customize_rules.h"

#include <algorithm>
#include <cctype>

namespace VRK::UI {

const char* CustomizeResultText(CustomizeResult result)
{
    switch (result) {
    case CustomizeResult::Done:
        return "";
    case CustomizeResult::NoSuchBar:
        return "Select a tool bar first.";
    case CustomizeResult::NotUserBar:
        return "Only user-defined tool bars can be renamed or deleted.";
    // The "ten" is the size of the id range, 59441 - 59432 + 1; the text has to change with those
    // constants.
    case CustomizeResult::NoRoom:
        return "No more than ten user-defined tool bars can be made.";
    case CustomizeResult::EmptyName:
        return "Please enter a tool bar name.";
    case CustomizeResult::NameTaken:
        return "A tool bar of this name already exists.";
    case CustomizeResult::NoSuchCommand:
        return "Select a command first.";
    case CustomizeResult::NoSuchButton:
        return "Select a button first.";
    }
    // Reached only by a value outside the enum. The switch has no default, so compilers can warn
    // when a new result lacks a text.
    return "";
}

std::string TrimmedName(const std::string& name)
{
    // The parameter is unsigned char because isspace is undefined for negative char values, which
    // bytes above 127 can be.
    auto blank = [](unsigned char c) { return std::isspace(c) != 0; };
    auto first = std::find_if_not(name.begin(), name.end(), blank);
    auto last = std::find_if_not(name.rbegin(), name.rend(), blank).base();
    // For "  My Bar " first is at 2 and last at 8, giving "My Bar". For blanks only, first is the
    // end and last the beginning, so the test fails and an empty string is returned.
    return first < last ? std::string(first, last) : std::string();
}

CToolbarCustomizeRules::CToolbarCustomizeRules(IToolbarHost& host, std::vector<CustomizeCommand> commands)
    : m_host(host), m_commands(std::move(commands))
{}

// The result points into the vector passed in and is valid only as long as that vector. Callers
// that read the bar keep the list in a local; those passing the temporary from Bars() only compare
// with nullptr.
const CustomizeBar* CToolbarCustomizeRules::Find(const std::vector<CustomizeBar>& bars, int id) const
{
    auto it = std::find_if(bars.begin(), bars.end(), [id](const CustomizeBar& bar) { return bar.id == id; });
    return it == bars.end() ? nullptr : &*it;
}

// Leaves out the bar with exceptId, so that a rename may change just the case of a bar's own name,
// such as "mine" to "Mine".
bool CToolbarCustomizeRules::NameTaken(const std::vector<CustomizeBar>& bars, const std::string& name,
                                       int exceptId) const
{
    auto lower = [](std::string text) {
        std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
        return text;
    };
    const std::string wanted = lower(name);
    return std::any_of(bars.begin(), bars.end(),
                       [&](const CustomizeBar& bar) { return bar.id != exceptId && lower(bar.name) == wanted; });
}

std::string CToolbarCustomizeRules::SuggestedName() const
{
    const std::vector<CustomizeBar> bars = m_host.Bars();
    // Ends because the host has finitely many bars. With "custom 1" and "Custom 3" present, 1
    // counts as taken despite its case and "Custom 2" is returned.
    for (int n = 1;; ++n) {
        const std::string name = kUserToolbarNamePrefix + std::to_string(n);
        if (!NameTaken(bars, name, 0))
            return name;
    }
}

std::string CToolbarCustomizeRules::ButtonCaption(const CustomizeBar& bar, std::size_t index) const
{
    // An index past the end is treated as id 0. The captions are checked separately, as that list
    // may be shorter than the buttons.
    const int id = index < bar.buttons.size() ? bar.buttons[index] : 0;
    const std::string own = index < bar.captions.size() ? TrimmedName(bar.captions[index]) : std::string();
    if (!own.empty())
        return own;
    if (id == 0)
        return kSeparatorCaption;
    auto command =
        std::find_if(m_commands.begin(), m_commands.end(), [id](const CustomizeCommand& c) { return c.id == id; });
    if (command != m_commands.end())
        return command->caption;
    // A button 33200 with a blank caption and no matching command is listed as "(33200)".
    return "(" + std::to_string(id) + ")";
}

CustomizeResult CToolbarCustomizeRules::SetVisible(int barId, bool visible)
{
    const std::vector<CustomizeBar> bars = m_host.Bars();
    const CustomizeBar* bar = Find(bars, barId);
    if (bar == nullptr)
        return CustomizeResult::NoSuchBar;
    // The host is called only for a real change; asking for the present state still counts as
    // Done.
    if (bar->visible != visible)
        m_host.ShowBar(barId, visible);
    return CustomizeResult::Done;
}

CustomizeResult CToolbarCustomizeRules::NewBar(const std::string& name, int& newId)
{
    // Cleared first, so that each refusal below leaves 0 and not an old id.
    newId = 0;
    const std::string trimmed = TrimmedName(name);
    if (trimmed.empty())
        return CustomizeResult::EmptyName;
    const std::vector<CustomizeBar> bars = m_host.Bars();
    if (NameTaken(bars, trimmed, 0))
        return CustomizeResult::NameTaken;
    // Ids of deleted bars are used again: with 59432 and 59434 present the new bar gets 59433.
    for (int id = kFirstUserToolbarId; id <= kLastUserToolbarId; ++id) {
        if (Find(bars, id) == nullptr) {
            m_host.CreateUserBar(id, trimmed);
            newId = id;
            return CustomizeResult::Done;
        }
    }
    return CustomizeResult::NoRoom;
}

CustomizeResult CToolbarCustomizeRules::Rename(int barId, const std::string& name)
{
    const std::vector<CustomizeBar> bars = m_host.Bars();
    if (Find(bars, barId) == nullptr)
        return CustomizeResult::NoSuchBar;
    // Comes after the existence check, so an unused id within the user range is reported as
    // NoSuchBar, not NotUserBar.
    if (!IsUserToolbarId(barId))
        return CustomizeResult::NotUserBar;
    const std::string trimmed = TrimmedName(name);
    if (trimmed.empty())
        return CustomizeResult::EmptyName;
    if (NameTaken(bars, trimmed, barId))
        return CustomizeResult::NameTaken;
    m_host.RenameBar(barId, trimmed);
    return CustomizeResult::Done;
}

CustomizeResult CToolbarCustomizeRules::Delete(int barId)
{
    if (Find(m_host.Bars(), barId) == nullptr)
        return CustomizeResult::NoSuchBar;
    // The dialog disables its Delete button for other bars, but the rule is enforced here,
    // whatever the caller does.
    if (!IsUserToolbarId(barId))
        return CustomizeResult::NotUserBar;
    m_host.DeleteBar(barId);
    return CustomizeResult::Done;
}

CustomizeResult CToolbarCustomizeRules::AddCommand(int barId, int commandId)
{
    if (Find(m_host.Bars(), barId) == nullptr)
        return CustomizeResult::NoSuchBar;
    auto command = std::find_if(m_commands.begin(), m_commands.end(),
                                [commandId](const CustomizeCommand& c) { return c.id == commandId; });
    // 0 is refused even if the command list should contain it, because in CustomizeBar::buttons it
    // marks a separator.
    if (command == m_commands.end() || commandId == 0)
        return CustomizeResult::NoSuchCommand;
    m_host.AppendButton(barId, *command);
    return CustomizeResult::Done;
}

CustomizeResult CToolbarCustomizeRules::RemoveButton(int barId, int index)
{
    const std::vector<CustomizeBar> bars = m_host.Bars();
    const CustomizeBar* bar = Find(bars, barId);
    if (bar == nullptr)
        return CustomizeResult::NoSuchBar;
    // The index counts separators too. The size is cast to int so that a negative index isn't
    // converted to a large unsigned number in the comparison.
    if (index < 0 || index >= static_cast<int>(bar->buttons.size()))
        return CustomizeResult::NoSuchButton;
    m_host.RemoveButton(barId, index);
    return CustomizeResult::Done;
}

}  // namespace VRK::UI
