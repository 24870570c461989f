// Host functions a plug-in fills its page of the property pane with, over the list its
// fill callback was handed, and reads a changed property with. UI thread.
#include <type_traits>

#include "app/exports/export_support.h"
#include "ui/settings/plugin_property_calls.h"
#include "ui/settings/prop_list.h"

namespace {

// The cast checks nothing, so the handle must be the very list the fill callback was given; a null
// stays null and is passed on to the Plugin call.
VRK::UI::CVRKPPropList* ListOf(void* list) { return static_cast<VRK::UI::CVRKPPropList*>(list); }

}  // namespace

KORVU_HOST_EXPORT std::int32_t KorvuPropertyClear(void* list)
{
    KORVU_EXPORT_CALLER();
    // The 0 given to the guard is the fallback result, spelled as std::int32_t to match the
    // export's return type.
    return VRK::KORV::Exports::Guarded("KorvuPropertyClear", std::int32_t{0},
                                       [&] { return VRK::UI::PluginPropertyClear(ListOf(list)); });
}

KORVU_HOST_EXPORT std::int32_t KorvuPropertyAddGroup(void* list, const char16_t* name)
{
    KORVU_EXPORT_CALLER();
    return VRK::KORV::Exports::Guarded("KorvuPropertyAddGroup", std::int32_t{0},
                                       [&] { return VRK::UI::PluginPropertyAddGroup(ListOf(list), name); });
}

KORVU_HOST_EXPORT std::int32_t KorvuPropertyAddItem(void* list, const KorvuPropertyItem* item)
{
    KORVU_EXPORT_CALLER();
    return VRK::KORV::Exports::Guarded("KorvuPropertyAddItem", std::int32_t{0},
                                       [&] { return VRK::UI::PluginPropertyAddItem(ListOf(list), item); });
}

KORVU_HOST_EXPORT std::int32_t KorvuPropertySetValue(void* list, std::uint32_t id, const KorvuPropertyValue* value)
{
    KORVU_EXPORT_CALLER();
    return VRK::KORV::Exports::Guarded("KorvuPropertySetValue", std::int32_t{0},
                                       [&] { return VRK::UI::PluginPropertySetValue(ListOf(list), id, value); });
}

KORVU_HOST_EXPORT std::int32_t KorvuPropertyRead(void* property, std::uint32_t* id, KorvuPropertyValue* value)
{
    KORVU_EXPORT_CALLER();
    return VRK::KORV::Exports::Guarded("KorvuPropertyRead", std::int32_t{0}, [&] {
        // This handle is one property, not the list the other exports take; both travel as void*,
        // so the compiler cannot catch a mix-up. The property is viewed as const, and the results
        // go out through id and value.
        return VRK::UI::PluginPropertyRead(static_cast<const VRK::UI::CVRKPProp*>(property), id, value);
    });
}

// The build stops here when an export's signature and its function-pointer type differ, so a
// parameter changed on one side cannot reach a call through the other.
static_assert(std::is_same_v<decltype(&KorvuPropertyClear), KorvuPropertyClearFn>);
static_assert(std::is_same_v<decltype(&KorvuPropertyAddGroup), KorvuPropertyAddGroupFn>);
static_assert(std::is_same_v<decltype(&KorvuPropertyAddItem), KorvuPropertyAddItemFn>);
static_assert(std::is_same_v<decltype(&KorvuPropertySetValue), KorvuPropertySetValueFn>);
static_assert(std::is_same_v<decltype(&KorvuPropertyRead), KorvuPropertyReadFn>);
