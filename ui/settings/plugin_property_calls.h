#pragma once
// The plug-in header's property-list calls served over the pane's own list: a plug-in's
// page is built from groups and items of the list's classes, its values set by id, and a
// changed property read back as the header's plain value. UI thread.

#include <cstdint>

#include "base/plugin_api/korvu_plugin_api.h"

namespace VRK::UI {

class CVRKPPropList;
class CVRKPProp;

// The id the groups a plug-in adds carry, so they never answer for an item's id.
inline constexpr std::uint32_t kPluginGroupId = 0xFFFFFFFFu;

// Each gives 1, or 0 for a null list, property or value, an unknown kind or an id no item has.
std::int32_t PluginPropertyClear(CVRKPPropList* list);
std::int32_t PluginPropertyAddGroup(CVRKPPropList* list, const char16_t* name);
std::int32_t PluginPropertyAddItem(CVRKPPropList* list, const KorvuPropertyItem* item);
std::int32_t PluginPropertySetValue(CVRKPPropList* list, std::uint32_t id, const KorvuPropertyValue* value);
std::int32_t PluginPropertyRead(const CVRKPProp* property, std::uint32_t* id, KorvuPropertyValue* value);

}  // namespace VRK::UI
