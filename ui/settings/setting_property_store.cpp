/*
 * Keeps typed settings in memory by section, and moves them between the host's exports, the saved
 * settings and the property list. Each typed Add method asks the host for a first value and stores
 * it as current beside the unchanged default. LoadFromRegistry then overwrites current values with
 * saved ones, so the entries must be added and the base path set before it runs. FillPropertyList
 * shows a section's entries, and SaveChangedProperty takes one edited item back into its entry and
 * the saved settings. The tag of the current value decides how an entry is loaded, shown and
 * saved.
 */
#include "ui/settings/setting_property_store.h"

#include <cstring>
#include <map>
#include <utility>

#include "base/log/vrk_log.h"
#include "base/text_util.h"
#include "ui/host_api_table.h"
#include "ui/xml/xml_settings.h"

namespace VRK::UI {

namespace {

// The same cut is made when an entry is stored and when it is looked up, so a 70-character caption
// is kept as its first 64 and still found by the full text. Two names that differ only after
// character 64 count as the same name.
std::u16string Field(const std::u16string& text)
{
    return text.size() > kSettingFieldChars ? text.substr(0, kSettingFieldChars) : text;
}

std::string Utf8(const std::u16string& text) { return Util::Utf16ToUtf8(text); }

void LogStore(const std::string& line, const char* function)
{
    Util::CVRKLog::Log(line.c_str(), 0, function, __LINE__);
}

}  // namespace

// Here the caption goes to the host as given; AddString cuts it first, so the host sees the same
// text that the entry keeps.
std::u16string GetDefaultPropertyText(const CHostApiTable& exports, const std::u16string& caption,
                                      const std::u16string& defaultText)
{
    if (exports.GetDefualtPropertyCString != nullptr)
        return exports.GetDefualtPropertyCString(caption.c_str(), defaultText);
    return defaultText;
}

// Only the pointer is kept, so the table must outlive the store. Its function pointers are tested
// at each Add call, not here, so an export bound after construction still counts for entries added
// later.
CSettingPropertyStore::CSettingPropertyStore(const CHostApiTable* exports)
    : m_exports(exports != nullptr ? exports : &g_HostApiTable)
{}

void CSettingPropertyStore::SetBasePath(const std::u16string& path) { m_basePath = Field(path); }

// Each part is cut on its own, so the joined name can reach 64 + 1 + 64 = 129 characters. Key
// "Chart" with caption "Grid" gives "Chart-Grid"; an empty key gives just "Grid", without the
// dash.
std::u16string CSettingPropertyStore::ValueName(const std::u16string& key, const std::u16string& caption)
{
    return key.empty() ? Field(caption) : Field(key) + u"-" + Field(caption);
}

// Entries keep the order in which they were added, which is also the order of the property list.
// Duplicates are not refused here: Find returns the first match, and FillPropertyList skips a
// repeated pair once it has made an item for it. Growing the vector can move its entries, so
// pointers from Find or FindEntry into this section must not be held across an Add.
void CSettingPropertyStore::Add(const std::u16string& section, const std::u16string& key, const std::u16string& caption,
                                const std::u16string& description, const CPropertyValue& defaultValue,
                                CPropertyValue current)
{
    SettingEntry entry;
    entry.key = Field(key);
    entry.caption = Field(caption);
    entry.defaultValue = defaultValue;
    entry.currentValue = std::move(current);
    entry.description = description;
    // The first entry of a section creates it, so a section exists in the map only once it has an
    // entry.
    m_sections[Field(section)].push_back(std::move(entry));
}

void CSettingPropertyStore::AddBool(const std::u16string& section, const std::u16string& key,
                                    const std::u16string& caption, const std::u16string& description,
                                    const CPropertyValue& defaultValue)
{
    const bool fallback = defaultValue.GetBool();
    // The export speaks in integers: the default goes out as 1 or 0, and an answer other than 0
    // counts as true.
    const bool first = m_exports->GetDefualtPropertyBool != nullptr
                           ? m_exports->GetDefualtPropertyBool(Field(caption).c_str(), fallback ? 1 : 0) != 0
                           : fallback;
    // The current value is made as a bool whatever tag the default carries; a default of another
    // tag reads as false through GetBool but is stored unchanged.
    Add(section, key, caption, description, defaultValue, CPropertyValue::Bool(first));
}

void CSettingPropertyStore::AddInt(const std::u16string& section, const std::u16string& key,
                                   const std::u16string& caption, const std::u16string& description,
                                   const CPropertyValue& defaultValue)
{
    const std::int32_t fallback = defaultValue.GetInt();
    const std::int32_t first = m_exports->GetDefualtPropertyInt != nullptr
                                   ? m_exports->GetDefualtPropertyInt(Field(caption).c_str(), fallback)
                                   : fallback;
    Add(section, key, caption, description, defaultValue, CPropertyValue::Int(first));
}

void CSettingPropertyStore::AddColor(const std::u16string& section, const std::u16string& key,
                                     const std::u16string& caption, const std::u16string& description,
                                     const CPropertyValue& defaultValue)
{
    const std::uint32_t fallback = defaultValue.GetColor();
    const std::uint32_t first = m_exports->GetDefualtPropertyColor != nullptr
                                    ? m_exports->GetDefualtPropertyColor(Field(caption).c_str(), fallback)
                                    : fallback;
    Add(section, key, caption, description, defaultValue, CPropertyValue::Color(first));
}

void CSettingPropertyStore::AddFont(const std::u16string& section, const std::u16string& key,
                                    const std::u16string& caption, const std::u16string& description,
                                    const CPropertyValue& defaultValue)
{
    const LOGFONTW fallback = defaultValue.GetFont();
    // Starting from the default means that an export which leaves the output untouched still
    // yields a usable font.
    LOGFONTW first = fallback;
    if (m_exports->GetDefualtPropertyFont != nullptr)
        m_exports->GetDefualtPropertyFont(Field(caption).c_str(), &fallback, &first);
    Add(section, key, caption, description, defaultValue, CPropertyValue::Font(first));
}

void CSettingPropertyStore::AddString(const std::u16string& section, const std::u16string& key,
                                      const std::u16string& caption, const std::u16string& description,
                                      const CPropertyValue& defaultValue)
{
    Add(section, key, caption, description, defaultValue,
        CPropertyValue::String(GetDefaultPropertyText(*m_exports, Field(caption), defaultValue.GetString())));
}

void CSettingPropertyStore::AddDouble(const std::u16string& section, const std::u16string& key,
                                      const std::u16string& caption, const std::u16string& description,
                                      const CPropertyValue& defaultValue)
{
    const double fallback = defaultValue.GetDouble();
    const double first = m_exports->GetDefualtPropertyDouble != nullptr
                             ? m_exports->GetDefualtPropertyDouble(Field(caption).c_str(), fallback)
                             : fallback;
    Add(section, key, caption, description, defaultValue, CPropertyValue::Double(first));
}

// The section is found by map lookup and the entry by a linear scan, with both key and caption
// compared exactly, including case. A missing section and a missing entry both give null.
const SettingEntry* CSettingPropertyStore::Find(const std::u16string& section, const std::u16string& key,
                                                const std::u16string& caption) const
{
    const auto found = m_sections.find(Field(section));
    if (found == m_sections.end())
        return nullptr;
    const std::u16string wantKey = Field(key);
    const std::u16string wantCaption = Field(caption);
    for (const SettingEntry& entry : found->second) {
        if (entry.key == wantKey && entry.caption == wantCaption)
            return &entry;
    }
    return nullptr;
}

SettingEntry* CSettingPropertyStore::FindEntry(const std::u16string& section, const std::u16string& key,
                                               const std::u16string& caption)
{
    // The cast only removes the const that Find added: this method is not const, so the entry
    // belongs to a store that may be changed.
    return const_cast<SettingEntry*>(Find(section, key, caption));
}

// Gives the caller a copy of the current value, so changing it does not touch the store. When
// nothing matches, the output keeps what it held, and the typed getters below rely on this to
// leave their result alone.
bool CSettingPropertyStore::FindValue(const std::u16string& section, const std::u16string& key,
                                      const std::u16string& caption, CPropertyValue& value) const
{
    const SettingEntry* entry = Find(section, key, caption);
    if (entry == nullptr)
        return false;
    value = entry->currentValue;
    return true;
}

// True means that the entry exists, not that it is a bool: on an entry with another tag the result
// becomes false. The other typed getters follow the same rule, so GetInt on a string entry returns
// true with 0.
bool CSettingPropertyStore::GetBool(const std::u16string& section, const std::u16string& key,
                                    const std::u16string& caption, bool& result) const
{
    CPropertyValue value;
    if (!FindValue(section, key, caption, value))
        return false;
    result = value.GetBool();
    return true;
}

bool CSettingPropertyStore::GetInt(const std::u16string& section, const std::u16string& key,
                                   const std::u16string& caption, std::int32_t& result) const
{
    CPropertyValue value;
    if (!FindValue(section, key, caption, value))
        return false;
    result = value.GetInt();
    return true;
}

bool CSettingPropertyStore::GetColor(const std::u16string& section, const std::u16string& key,
                                     const std::u16string& caption, std::uint32_t& result) const
{
    CPropertyValue value;
    if (!FindValue(section, key, caption, value))
        return false;
    result = value.GetColor();
    return true;
}

bool CSettingPropertyStore::GetString(const std::u16string& section, const std::u16string& key,
                                      const std::u16string& caption, std::u16string& result) const
{
    CPropertyValue value;
    if (!FindValue(section, key, caption, value))
        return false;
    result = value.GetString();
    return true;
}

bool CSettingPropertyStore::GetDouble(const std::u16string& section, const std::u16string& key,
                                      const std::u16string& caption, double& result) const
{
    CPropertyValue value;
    if (!FindValue(section, key, caption, value))
        return false;
    result = value.GetDouble();
    return true;
}

namespace {

// Flag, int or double under `name`, into the entry through its typed setter.
bool ReadNumber(CVRKPRegistry& registry, const std::string& name, CPropertyValue& value)
{
    // The tag already in the entry selects the stored type to ask for, so an empty value reads
    // nothing. On failure the value stays untouched, which lets the caller try again under a
    // second name.
    switch (value.GetTag()) {
    case kPropBool: {
        std::int32_t stored = 0;
        if (!registry.Read(name, stored))
            return false;
        // Flags are saved as 32-bit integers 1 and 0, but a stored 5 also loads as true.
        value.SetBool(stored != 0);
        return true;
    }
    case kPropInt: {
        std::int32_t stored = 0;
        if (!registry.Read(name, stored))
            return false;
        value.SetInt(stored);
        return true;
    }
    case kPropDouble: {
        double stored = 0.0;
        if (!registry.Read(name, stored))
            return false;
        value.SetDouble(&stored);
        return true;
    }
    default:
        return false;
    }
}

// The counterpart of ReadNumber, with the same three tags and the same integer form for flags, so
// what it writes can be read back by ReadNumber.
bool WriteNumber(CVRKPRegistry& registry, const std::string& name, const CPropertyValue& value)
{
    switch (value.GetTag()) {
    case kPropBool:
        return registry.Write(name, std::int32_t{value.GetBool() ? 1 : 0});
    case kPropInt:
        return registry.Write(name, value.GetInt());
    case kPropDouble:
        return registry.Write(name, value.GetDouble());
    default:
        return false;
    }
}

}  // namespace

// Replaces current values where a saved one can be read; an entry without one keeps the first
// value it got when it was added. Defaults are not touched. The setters keep each entry's tag, so
// loading cannot turn a setting into another type.
void CSettingPropertyStore::LoadFromRegistry()
{
    CVRKPRegistrySP holder;
    CVRKPRegistry& registry = holder.Create(true, false);
    registry.Open(Utf8(m_basePath));
    for (auto& [section, entries] : m_sections) {
        registry.Open(Utf8(section));
        for (SettingEntry& entry : entries) {
            const std::string name = Utf8(ValueName(entry.key, entry.caption));
            // A reference, not a copy: the setters below change the entry itself.
            CPropertyValue& value = entry.currentValue;
            switch (value.GetTag()) {
            case kPropBool:
            case kPropInt:
            case kPropDouble:
                // The grouped name has priority, and the caption alone is tried only when that
                // read fails. For an entry with an empty key both names are the same.
                if (ReadNumber(registry, name, value))
                    break;
                // A value saved before entries had groups sits under the caption alone:
                // it moves to the grouped name.
                if (ReadNumber(registry, Utf8(entry.caption), value)) {
                    if (registry.DeleteKey(Utf8(m_basePath + u"\\" + entry.caption)))
                        WriteNumber(registry, name, value);
                }
                break;
            case kPropColor: {
                std::uint32_t stored = 0;
                if (registry.Read(name, stored))
                    value.SetColor(stored);
                break;
            }
            case kPropFont: {
                std::vector<std::uint8_t> bytes;
                if (!registry.Read(name, bytes))
                    break;
                // SetFont copies a fixed number of bytes and cannot see the length of the buffer,
                // so this test must come before it: a shorter blob would be read past its end. A
                // longer one is refused as well, and the refusal is logged.
                if (bytes.size() != kLogFontBytes) {
                    LogStore("Stored font " + name + " has " + std::to_string(bytes.size()) +
                                 " bytes, not 92; the setting keeps its value",
                             "VRK::UI::CSettingPropertyStore::LoadFromRegistry");
                    break;
                }
                value.SetFont(bytes.data());
                break;
            }
            case kPropString: {
                std::string stored;
                // Text is saved as UTF-8 and held as UTF-16; SaveChangedProperty makes the
                // opposite conversion.
                if (registry.Read(name, stored))
                    value.SetString(Util::Utf8ToUtf16(stored));
                break;
            }
            default:
                break;
            }
        }
    }
}

// Takes the edited item's value into the matching entry, writes it out and hands back what was
// stored. The section comes from the caller, while key and caption are outputs filled from the
// property. They are set before the checks that can fail, so after a false result they may already
// be changed, whereas `value` is written only on success.
bool CSettingPropertyStore::SaveChangedProperty(const std::u16string& section, std::u16string& key,
                                                std::u16string& caption, CPropertyValue& value,
                                                const CVRKPProp* property)
{
    if (property == nullptr)
        return false;
    caption = property->GetName();
    // The group is the parent item, so its name is the entry's key. An item without a parent
    // belongs to no group and gets an empty key, matching how FillPropertyList places such
    // entries.
    key = property->GetParent() != nullptr ? property->GetParent()->GetName() : std::u16string{};

    CVRKPRegistrySP holder;
    CVRKPRegistry& registry = holder.Create(true, false);
    if (!registry.CreateKey(Utf8(m_basePath)))
        return false;
    // The section is looked up before its key is created, so an unknown section name leaves no key
    // of its own in the saved settings.
    if (m_sections.find(Field(section)) == m_sections.end())
        return false;
    if (!registry.CreateKey(Utf8(Field(section))))
        return false;
    SettingEntry* entry = FindEntry(section, key, caption);
    if (entry == nullptr)
        return false;

    // Built from the entry's own fields, so the name is the one LoadFromRegistry will look for.
    const std::string name = Utf8(ValueName(entry->key, entry->caption));
    const CPropertyValue& edited = property->GetValue();
    CPropertyValue& current = entry->currentValue;
    // The entry's tag picks the case, not the edited value's. An edited value with another tag
    // would read as the zero value of the entry's type, so the property must have been made with
    // the same type, as FillPropertyList does.
    switch (current.GetTag()) {
    case kPropBool:
        current.SetBool(edited.GetBool());
        registry.Write(name, std::int32_t{current.GetBool() ? 1 : 0});
        break;
    case kPropShort:
        current.SetShort(edited.GetShort());
        // Shorts are widened to 32 bits for writing.
        registry.Write(name, std::int32_t{current.GetShort()});
        break;
    case kPropInt:
        current.SetInt(edited.GetInt());
        registry.Write(name, current.GetInt());
        break;
    case kPropInt64:
        // Kept in memory only: the settings file has no 64-bit values.
        current.SetInt64(edited.GetInt64());
        break;
    case kPropColor:
        current.SetColor(edited.GetColor());
        registry.Write(name, current.GetColor());
        break;
    case kPropFont: {
        // GetFont returns by value, so the font needs a local copy whose address can go to both
        // SetFont and Write.
        const LOGFONTW font = edited.GetFont();
        current.SetFont(&font);
        registry.Write(name, reinterpret_cast<const std::uint8_t*>(&font), kLogFontBytes);
        break;
    }
    case kPropString:
        current.SetString(edited.GetString());
        registry.Write(name, Utf8(current.GetString()));
        break;
    case kPropDouble: {
        const double number = edited.GetDouble();
        current.SetDouble(&number);
        registry.Write(name, number);
        break;
    }
    default:
        return false;
    }
    // The caller receives the entry's value after the setter ran, not the edited one, so its tag
    // is the entry's.
    value = current;
    return true;
}

// Rebuilds the list from one section, with entries that have a key placed under a group item of
// that name. Each item is made with its default, added, and then updated if the current value
// differs. An unknown section still empties the list and leaves it so.
void CSettingPropertyStore::FillPropertyList(const std::u16string& section, CVRKPPropList& list) const
{
    list.RemoveAll();
    std::map<std::u16string, CVRKPProp*> groups;
    // Tells who must free a group: once true, the list has received it; while false, it still
    // belongs to this method and is deleted at the end.
    std::map<std::u16string, bool> groupAdded;
    std::map<std::pair<std::u16string, std::u16string>, CVRKPProp*> made;
    // Groups and items draw from one counter. For Grid and Zoom in group Chart followed by an
    // ungrouped Font, the ids are Chart 0, Grid 1, Zoom 2 and Font 3.
    std::uint32_t nextId = 0;

    const auto found = m_sections.find(Field(section));
    if (found != m_sections.end()) {
        for (const SettingEntry& entry : found->second) {
            CVRKPProp* group = nullptr;
            if (!entry.key.empty()) {
                auto known = groups.find(entry.key);
                if (known == groups.end()) {
                    // The group is created at its first entry but not added yet, because that
                    // entry may still give no item.
                    known = groups.emplace(entry.key, new CVRKPProp(entry.key, nextId++)).first;
                    groupAdded[entry.key] = false;
                }
                group = known->second;
            }
            // A repeated key and caption is skipped, so the first entry that gave an item is the
            // one shown.
            if (made.count({entry.key, entry.caption}) != 0)
                continue;

            CVRKPProp* item = nullptr;
            const CPropertyValue& start = entry.defaultValue;
            // The type comes from the current value and the content from the default. If the
            // default has another tag, its getter returns zero and the update further down brings
            // in the current value.
            switch (entry.currentValue.GetTag()) {
            case kPropBool:
                item = new CVRKPProp(entry.caption, nextId, CPropertyValue::Bool(start.GetBool()), entry.description);
                break;
            case kPropShort:
                item = new CVRKPProp(entry.caption, nextId, CPropertyValue::Short(start.GetShort()), entry.description);
                break;
            case kPropInt:
                item = new CVRKPProp(entry.caption, nextId, CPropertyValue::Int(start.GetInt()), entry.description);
                break;
            case kPropInt64:
                item = new CVRKPProp(entry.caption, nextId, CPropertyValue::Int64(start.GetInt64()), entry.description);
                break;
            case kPropColor:
                item = new CVRKColorProperty(entry.caption, start.GetColor(), entry.description, nextId);
                break;
            case kPropFont:
                item = new CVRKPFontProp(entry.caption, start.GetFont(), entry.description, nextId);
                break;
            case kPropString:
                item =
                    new CVRKPProp(entry.caption, nextId, CPropertyValue::String(start.GetString()), entry.description);
                break;
            case kPropDouble:
                item =
                    new CVRKPProp(entry.caption, nextId, CPropertyValue::Double(start.GetDouble()), entry.description);
                break;
            // An entry whose current value is empty gives no item and uses up no item id.
            default:
                break;
            }
            if (item == nullptr)
                continue;
            ++nextId;
            if (group != nullptr) {
                group->AddSubItem(item);
                // The group goes to the list together with its first item, and later items only
                // join it. An empty group is therefore never shown.
                if (!groupAdded[entry.key]) {
                    list.AddProperty(group, true, false);
                    groupAdded[entry.key] = true;
                }
            } else {
                list.AddProperty(item, true, false);
            }

            const CPropertyValue& current = entry.currentValue;
            // With a default of 10 and a current value of 12, the item is created with 10 and then
            // updated to 12. The update names the item by its data value rather than by pointer,
            // so it has to come after the item was added to the list. Colours and fonts have their
            // own property classes and update calls.
            if (!(current == item->GetValue())) {
                if (current.GetTag() == kPropColor)
                    list.UpdateColorProperty(item->GetData(), current.GetColor());
                else if (current.GetTag() == kPropFont)
                    list.UpdateFontProperty(item->GetData(), current.GetFont());
                else
                    list.UpdateProperty(item->GetData(), current);
            }
            made[{entry.key, entry.caption}] = item;
        }
    }
    // Groups made for entries that gave no item were never handed to the list.
    for (auto& [key, group] : groups) {
        if (!groupAdded[key])
            delete group;
    }
    list.EnableContextMenu(true, 0xFFFF, false);
    // Layout is adjusted once, after all items and updates are in.
    list.AdjustLayout();
}

}  // namespace VRK::UI
