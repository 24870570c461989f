/*
 * Carries property values between the plug-ins' flat records and the settings list. Calls that add
 * or set pass values through ListValue or FontOf, and PluginPropertyRead does the reverse,
 * rebuilding a record from a property. Nothing is kept here between calls: the list holds the
 * state, and new items go under its last group, so a group has to be added before its items. The
 * calls return 1 when done and 0 when refused.
 */
#include "ui/settings/plugin_property_calls.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "ui/settings/prop_list.h"

namespace VRK::UI {

namespace {

// Fonts cross as raw bytes in both directions, so the two layouts must agree; this checks their
// size only, not the field order.
static_assert(sizeof(KorvuLogFont) == sizeof(LOGFONTW));

std::u16string Text(const char16_t* text) { return text != nullptr ? std::u16string(text) : std::u16string(); }

// The value's own text, at most the field's width.
std::u16string ValueText(const KorvuPropertyValue& value)
{
    // A text filling the whole field has no terminator, so the search is bounded by the field and
    // then yields its full width.
    const auto* end = std::find(value.text, value.text + KORVU_PROPERTY_TEXT_CHARS, u'\0');
    return std::u16string(value.text, end);
}

LOGFONTW FontOf(const KorvuLogFont& font)
{
    LOGFONTW result;
    std::memcpy(static_cast<void*>(&result), &font, sizeof result);
    return result;
}

bool IsTextKind(std::int32_t kind)
{
    return kind == KORVU_PROPERTY_TEXT || kind == KORVU_PROPERTY_CHOICE || kind == KORVU_PROPERTY_FIXED_CHOICE;
}

// The value as the list keeps it; empty for an unknown kind.
CPropertyValue ListValue(const KorvuPropertyValue& value)
{
    switch (value.kind) {
    case KORVU_PROPERTY_COLOR:
        return CPropertyValue::Color(static_cast<std::uint32_t>(value.number));
    case KORVU_PROPERTY_FONT:
        return CPropertyValue::Font(FontOf(value.font));
    case KORVU_PROPERTY_INT:
        return CPropertyValue::Int(value.number);
    case KORVU_PROPERTY_BOOL:
        return CPropertyValue::Bool(value.number != 0);
    default:
        // All three text kinds become the same string value; what tells them apart is kept in the
        // property's edit flag and options. An unknown kind yields the empty tag, which callers
        // test for.
        return IsTextKind(value.kind) ? CPropertyValue::String(ValueText(value)) : CPropertyValue();
    }
}

CVRKPProp* LastGroup(CVRKPPropList& list)
{
    const auto& items = list.GetItems();
    return items.empty() || !items.back()->IsGroup() ? nullptr : items.back().get();
}

}  // namespace

std::int32_t PluginPropertyClear(CVRKPPropList* list)
{
    if (list == nullptr)
        return 0;
    list->RemoveAll();
    if (!list->IsContextMenuEnabled())
        list->EnableContextMenu(true, 0xFFFF, false);
    return 1;
}

std::int32_t PluginPropertyAddGroup(CVRKPPropList* list, const char16_t* name)
{
    if (list == nullptr)
        return 0;
    list->AddProperty(new CVRKPProp(Text(name), kPluginGroupId));
    return 1;
}

std::int32_t PluginPropertyAddItem(CVRKPPropList* list, const KorvuPropertyItem* item)
{
    // The group id is reserved: an item carrying it is refused here, and PluginPropertySetValue
    // refuses it too.
    if (list == nullptr || item == nullptr || item->id == kPluginGroupId)
        return 0;
    const KorvuPropertyValue& start = item->start;
    CVRKPProp* made = nullptr;
    if (start.kind == KORVU_PROPERTY_COLOR) {
        auto* color = new CVRKColorProperty(Text(item->caption), static_cast<std::uint32_t>(start.number),
                                            Text(item->description), item->id);
        color->EnableAutomaticButton(static_cast<std::uint32_t>(item->automaticColor));
        made = color;
    } else if (start.kind == KORVU_PROPERTY_FONT) {
        made = new CVRKPFontProp(Text(item->caption), FontOf(start.font), Text(item->description), item->id);
    } else {
        // Checked before anything is allocated or any group is made, so a refused kind leaves the
        // list untouched.
        const CPropertyValue value = ListValue(start);
        if (value.GetTag() == kPropEmpty)
            return 0;
        made = new CVRKPProp(Text(item->caption), item->id, value, Text(item->description));
        // Options lie end to end, each with its terminator, and an empty one ends them: for
        // "A\0BC\0\0" the steps are 2 and 3, then the loop stops.
        if (item->options != nullptr)
            for (const char16_t* option = item->options; *option != u'\0'; option += std::u16string(option).size() + 1)
                made->AddOption(option);
        made->AllowEdit(start.kind != KORVU_PROPERTY_FIXED_CHOICE);
    }
    CVRKPProp* group = LastGroup(*list);
    // An item arriving before any group gets an unnamed one, which later items find as the last
    // group and join.
    if (group == nullptr) {
        group = new CVRKPProp(u"", kPluginGroupId);
        list->AddProperty(group, false, false);
    }
    group->AddSubItem(made);
    list->AdjustLayout();
    return 1;
}

std::int32_t PluginPropertySetValue(CVRKPPropList* list, std::uint32_t id, const KorvuPropertyValue* value)
{
    if (list == nullptr || value == nullptr || id == kPluginGroupId)
        return 0;
    switch (value->kind) {
    case KORVU_PROPERTY_COLOR:
        return list->UpdateColorProperty(id, static_cast<std::uint32_t>(value->number)) ? 1 : 0;
    case KORVU_PROPERTY_FONT:
        return list->UpdateFontProperty(id, FontOf(value->font)) ? 1 : 0;
    default: {
        const CPropertyValue listValue = ListValue(*value);
        if (listValue.GetTag() == kPropEmpty)
            return 0;
        CVRKPProp* item = list->FindItemByID(id);
        // The stored type must match, so a bool cannot replace an int, while any text kind can set
        // any string property.
        if (item == nullptr || item->IsGroup() || item->GetValue().GetTag() != listValue.GetTag())
            return 0;
        return list->UpdateProperty(id, listValue) ? 1 : 0;
    }
    }
}

std::int32_t PluginPropertyRead(const CVRKPProp* property, std::uint32_t* id, KorvuPropertyValue* value)
{
    if (property == nullptr || property->IsGroup())
        return 0;
    // The id is written before the value is looked at, so it is set even if the tag is then
    // refused; a null value asks for the id alone.
    if (id != nullptr)
        *id = property->GetData();
    if (value == nullptr)
        return 1;
    *value = KorvuPropertyValue{};
    const CPropertyValue& held = property->GetValue();
    switch (held.GetTag()) {
    case kPropColor:
        value->kind = KORVU_PROPERTY_COLOR;
        // The cast keeps all 32 bits: 0xFFFFFFFF travels as -1 and converts back unchanged.
        value->number = static_cast<std::int32_t>(held.GetColor());
        break;
    case kPropFont: {
        value->kind = KORVU_PROPERTY_FONT;
        const LOGFONTW font = held.GetFont();
        std::memcpy(&value->font, static_cast<const void*>(&font), sizeof value->font);
        break;
    }
    case kPropBool:
        value->kind = KORVU_PROPERTY_BOOL;
        value->number = held.GetBool() ? 1 : 0;
        break;
    case kPropInt:
        value->kind = KORVU_PROPERTY_INT;
        value->number = held.GetInt();
        break;
    case kPropString: {
        // Not editable means a fixed choice, even without options; otherwise having options
        // separates a choice from plain text.
        value->kind = property->IsAllowEdit() ? (property->GetOptions().empty() ? KORVU_PROPERTY_TEXT
                                                                                : KORVU_PROPERTY_CHOICE)
                                              : KORVU_PROPERTY_FIXED_CHOICE;
        const std::u16string text = held.GetString();
        // Longer text is cut to leave one character, already zeroed above, as the terminator.
        const std::size_t count = std::min<std::size_t>(text.size(), KORVU_PROPERTY_TEXT_CHARS - 1);
        std::copy_n(text.begin(), count, value->text);
        break;
    }
    default:
        return 0;
    }
    return 1;
}

}  // namespace VRK::UI
