#include "quotix/grid/host_property_list.h"

#include <algorithm>

#include "ui/host_api_table.h"

namespace VRK::Quotix {

namespace {

KorvuPropertyValue HeaderValue(WatchPropKind kind, const WatchPropValue& value)
{
    KorvuPropertyValue result{};
    switch (kind) {
    case WatchPropKind::Font: result.kind = KORVU_PROPERTY_FONT; break;
    case WatchPropKind::Color: result.kind = KORVU_PROPERTY_COLOR; break;
    case WatchPropKind::Bool: result.kind = KORVU_PROPERTY_BOOL; break;
    case WatchPropKind::Int: result.kind = KORVU_PROPERTY_INT; break;
    case WatchPropKind::Text: result.kind = KORVU_PROPERTY_TEXT; break;
    case WatchPropKind::FixedChoice: result.kind = KORVU_PROPERTY_FIXED_CHOICE; break;
    }
    result.number = value.Number;
    result.font = value.Font;
    const std::size_t count = std::min<std::size_t>(value.Text.size(), KORVU_PROPERTY_TEXT_CHARS - 1);
    std::copy_n(value.Text.begin(), count, result.text);
    return result;
}

}  // namespace

void CHostPropertyList::Clear()
{
    if (const auto call = m_host.Functions().KorvuPropertyClear)
        call(m_list);
}

void CHostPropertyList::AddGroup(const std::u16string& name)
{
    if (const auto call = m_host.Functions().KorvuPropertyAddGroup)
        call(m_list, name.c_str());
}

void CHostPropertyList::AddItem(const WatchPropSpec& prop, const WatchPropValue& start)
{
    const auto call = m_host.Functions().KorvuPropertyAddItem;
    if (call == nullptr)
        return;
    std::u16string options;
    for (const std::u16string& option : prop.Options) {
        options += option;
        options.push_back(u'\0');
    }
    options.push_back(u'\0');
    KorvuPropertyItem item{};
    item.id = static_cast<std::uint32_t>(prop.Id);
    item.automaticColor = prop.Start;
    item.caption = prop.Caption;
    item.description = prop.Description;
    item.options = prop.Options.empty() ? nullptr : options.c_str();
    item.start = HeaderValue(prop.Kind, start);
    call(m_list, &item);
}

void CHostPropertyList::SetValue(int id, WatchPropKind kind, const WatchPropValue& value)
{
    if (const auto call = m_host.Functions().KorvuPropertySetValue) {
        const KorvuPropertyValue header = HeaderValue(kind, value);
        call(m_list, static_cast<std::uint32_t>(id), &header);
    }
}

bool ReadHostProperty(const UI::CHostApiTable& host, void* property, int& id, WatchPropValue& value)
{
    const auto call = host.Functions().KorvuPropertyRead;
    if (call == nullptr || property == nullptr)
        return false;
    std::uint32_t readId = 0;
    KorvuPropertyValue read{};
    if (call(property, &readId, &read) == 0)
        return false;
    id = static_cast<int>(readId);
    value.Number = read.number;
    value.Font = read.font;
    const char16_t* text = read.text;
    value.Text.assign(text, std::find(text, text + KORVU_PROPERTY_TEXT_CHARS, u'\0'));
    return true;
}

}  // namespace VRK::Quotix
