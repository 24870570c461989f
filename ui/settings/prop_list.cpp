/*
 * Holds the items of a property page, turns their values into display text and passes changes on
 * to callbacks. Groups own their sub-items and the list owns the top-level ones, so clearing the
 * list frees the whole tree and leaves raw pointers into it dangling. Lookups walk that tree depth
 * first. The Update calls change a value silently, while CommitEdit, the path for user edits,
 * checks the item first and then reports through OnPropertyChanged. RemoveAll, AddProperty and
 * AdjustLayout can fire OnLayoutChanged, on which a view rebuilds its rows.
 */
#include "ui/settings/prop_list.h"

#include <algorithm>
#include <cstdio>

#include "base/text_util.h"

namespace VRK::UI {

CVRKPProp::CVRKPProp(std::u16string name, std::uint32_t id) : m_kind(PropKind::Group), m_name(std::move(name)), m_id(id)
{}

// Value and original start out equal, so a new item counts as unchanged until m_value moves away
// from m_original.
CVRKPProp::CVRKPProp(std::u16string name, std::uint32_t id, const CPropertyValue& value, std::u16string description)
    : m_name(std::move(name)), m_id(id), m_value(value), m_original(value), m_description(std::move(description))
{}

void CVRKPProp::SetValue(const CPropertyValue& value)
{
    // A value of another type is dropped silently, so an int item cannot turn into a string one.
    // An item that is still empty takes any type and is held to it from then on.
    if (m_value.GetTag() != kPropEmpty && value.GetTag() != m_value.GetTag())
        return;
    m_value = value;
}

std::u16string CVRKPProp::FormatProperty() const
{
    char buffer[64];
    switch (m_value.GetTag()) {
    case kPropBool:
        return m_value.GetBool() ? u"True" : u"False";
    case kPropShort:
        return Util::IntToCString(m_value.GetShort());
    case kPropInt:
        return Util::IntToCString(m_value.GetInt());
    case kPropInt64:
        std::snprintf(buffer, sizeof buffer, "%lld", static_cast<long long>(m_value.GetInt64()));
        return Util::Utf8ToUtf16(buffer);
    case kPropDouble:
        std::snprintf(buffer, sizeof buffer, "%g", m_value.GetDouble());
        return Util::Utf8ToUtf16(buffer);
    case kPropString:
        return m_value.GetString();
    default:
        return {};
    }
}

bool CVRKPProp::IsValueChanged() const { return !IsGroup() && !(m_value == m_original); }

bool CVRKPProp::AddOption(const std::u16string& option)
{
    if (std::find(m_options.begin(), m_options.end(), option) != m_options.end())
        return false;
    m_options.push_back(option);
    return true;
}

// Takes ownership, so the caller must not delete the item or add it elsewhere. No layout callback
// fires here: a group already in the list needs AdjustLayout afterwards for a view to show the new
// sub-item.
bool CVRKPProp::AddSubItem(CVRKPProp* item)
{
    if (item == nullptr)
        return false;
    item->m_parent = this;
    m_subItems.emplace_back(item);
    return true;
}

// Searches depth first below this item, which is not compared itself. With duplicate ids the first
// match in that order wins.
CVRKPProp* CVRKPProp::FindSubItemByData(std::uint32_t id)
{
    for (const auto& sub : m_subItems) {
        if (sub->GetData() == id)
            return sub.get();
        if (CVRKPProp* found = sub->FindSubItemByData(id))
            return found;
    }
    return nullptr;
}

CVRKPPropPassword::CVRKPPropPassword(std::u16string name, std::uint32_t id, const std::u16string& value,
                                     std::u16string description)
    : CVRKPProp(std::move(name), id, CPropertyValue::String(value), std::move(description))
{
    // Set in the body because m_kind belongs to the base class, whose item constructor leaves it
    // Plain.
    m_kind = PropKind::Password;
}

std::u16string CVRKPPropPassword::FormatProperty() const { return std::u16string(m_value.GetString().size(), u'*'); }

CVRKColorProperty::CVRKColorProperty(std::u16string name, std::uint32_t color, std::u16string description,
                                     std::uint32_t id)
    : CVRKPProp(std::move(name), id, CPropertyValue::Color(color), std::move(description))
{
    m_kind = PropKind::Color;
}

std::u16string CVRKColorProperty::FormatProperty() const
{
    const std::uint32_t color = GetColor();
    if (color == kAutomaticColor)
        return u"Automatic";
    char buffer[32];
    // Red sits in the lowest byte: 0x00FF8040 gives "64, 128, 255".
    std::snprintf(buffer, sizeof buffer, "%u, %u, %u", color & 0xFFu, (color >> 8) & 0xFFu, (color >> 16) & 0xFFu);
    return Util::Utf8ToUtf16(buffer);
}

bool CVRKColorProperty::IsValueChanged() const
{
    // Automatic is judged by the colour given to EnableAutomaticButton: with 0x000000 given there
    // and a starting colour of 0x000000, switching to automatic is not marked as a change.
    if (GetColor() == kAutomaticColor)
        return GetInitialColor() != m_automatic;
    return GetColor() != GetInitialColor();
}

CVRKPFontProp::CVRKPFontProp(std::u16string name, const LOGFONTW& font, std::u16string description, std::uint32_t id)
    : CVRKPProp(std::move(name), id, CPropertyValue::Font(font), std::move(description))
{
    m_kind = PropKind::Font;
}

std::u16string CVRKPFontProp::FormatProperty() const
{
    const LOGFONTW font = GetLogFont();
    std::u16string face;
    for (char16_t c : font.lfFaceName) {
        if (c == 0)
            break;
        face.push_back(c);
    }
    // The sign of lfHeight only tells how the height is measured, so it is dropped: Arial at -12
    // shows as "Arial(12)".
    const std::int32_t height = font.lfHeight < 0 ? -font.lfHeight : font.lfHeight;
    return face + u"(" + Util::IntToCString(height) + u")";
}

CVRKPTimeProp::CVRKPTimeProp(std::u16string name, std::uint32_t id, std::int32_t seconds, std::u16string description)
    : CVRKPProp(std::move(name), id, CPropertyValue::Int(seconds), std::move(description))
{
    m_kind = PropKind::Time;
}

std::u16string CVRKPTimeProp::FormatProperty() const
{
    const std::int32_t seconds = m_value.GetInt();
    char buffer[32];
    // Hours wrap at a day: 3661 gives "01:01:01", and 90000, which is 25 hours, gives "01:00:00".
    std::snprintf(buffer, sizeof buffer, "%02d:%02d:%02d", seconds / 3600 % 24, seconds / 60 % 60, seconds % 60);
    return Util::Utf8ToUtf16(buffer);
}

void CVRKPPropList::RemoveAll()
{
    m_items.clear();
    // Raised before the callback, so a view that rebuilds from it already sees the new generation.
    ++m_generation;
    if (OnLayoutChanged)
        OnLayoutChanged();
}

// Returns the index of the new top-level item, or -1 for null. Passing adjustLayout as false lets
// a caller add many items and then call AdjustLayout once, sparing a rebuild per item.
int CVRKPPropList::AddProperty(CVRKPProp* item, bool, bool adjustLayout)
{
    if (item == nullptr)
        return -1;
    m_items.emplace_back(item);
    if (adjustLayout && OnLayoutChanged)
        OnLayoutChanged();
    return static_cast<int>(m_items.size()) - 1;
}

// Groups are compared too, and before their sub-items. A group left at the default id 0 therefore
// answers a search for 0 ahead of the items inside it.
CVRKPProp* CVRKPPropList::FindItemByID(std::uint32_t id) const
{
    for (const auto& item : m_items) {
        if (item->GetData() == id)
            return item.get();
        if (CVRKPProp* found = item->FindSubItemByData(id))
            return found;
    }
    return nullptr;
}

namespace {
CVRKPProp* FindByName(const std::vector<std::unique_ptr<CVRKPProp>>& items, const std::u16string& name)
{
    for (const auto& item : items) {
        // A group's own name is passed over, but its sub-items are still searched below.
        if (!item->IsGroup() && item->GetName() == name)
            return item.get();
        if (CVRKPProp* found = FindByName(item->GetSubItems(), name))
            return found;
    }
    return nullptr;
}
}  // namespace

CVRKPProp* CVRKPPropList::FindItemByName(const std::u16string& name) const { return FindByName(m_items, name); }

bool CVRKPPropList::UpdateProperty(std::uint32_t id, const CPropertyValue& value)
{
    CVRKPProp* item = FindItemByID(id);
    if (item == nullptr)
        return false;
    // SetValue may refuse a value of another type, so true means the item was found, not that it
    // took the value.
    item->SetValue(value);
    return true;
}

bool CVRKPPropList::UpdateColorProperty(std::uint32_t id, std::uint32_t color)
{
    CVRKPProp* item = FindItemByID(id);
    // The kind test guards the downcast below, which is valid only for a CVRKColorProperty.
    if (item == nullptr || item->GetKind() != PropKind::Color)
        return false;
    static_cast<CVRKColorProperty*>(item)->SetColor(color);
    return true;
}

bool CVRKPPropList::UpdateFontProperty(std::uint32_t id, const LOGFONTW& font)
{
    CVRKPProp* item = FindItemByID(id);
    if (item == nullptr || item->GetKind() != PropKind::Font)
        return false;
    item->SetValue(CPropertyValue::Font(font));
    return true;
}

void CVRKPPropList::EnableContextMenu(bool enable, std::uint32_t, bool) { m_contextMenu = enable; }

void CVRKPPropList::AdjustLayout()
{
    if (OnLayoutChanged)
        OnLayoutChanged();
}

void CVRKPPropList::CommitEdit(CVRKPProp* item, const CPropertyValue& value)
{
    if (item == nullptr || item->IsGroup() || !item->IsEnabled())
        return;
    // An item offering only its choices takes nothing else, whatever the editor sent.
    if (!item->IsAllowEdit() && !item->GetOptions().empty()) {
        const auto& options = item->GetOptions();
        if (std::find(options.begin(), options.end(), value.GetString()) == options.end())
            return;
    }
    item->SetValue(value);
    // Comes last because the handler may call RemoveAll, which frees the item; nothing here may
    // touch it afterwards.
    if (OnPropertyChanged)
        OnPropertyChanged(item);
}

}  // namespace VRK::UI
