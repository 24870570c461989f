/*
 * Supplies the settings functions of the host API table that plug-in windows read. Each function
 * looks up the installed settings at the moment of the call and falls back to the caller's
 * default, or to a fixed one, when there are none. Binding can therefore come before the settings
 * are installed, and later calls pick them up. BindSettingsExports fills only the slots that are
 * still empty.
 */
#include "app/exports/settings_table.h"

#include <cstring>
#include <string>
#include <string_view>

#include "app/exports/host_api_world.h"
#include "app/settings/app_settings.h"
#include "base/text_util.h"
#include "ui/host_api_table.h"

namespace VRK::KORV {

namespace {

const AppSettings* InstalledSettings()
{
    // Null has two causes that callers treat alike: no world is installed, or the world has no
    // settings yet.
    const Exports::HostApiWorld* world = Exports::ActiveHostApiWorld();
    return world != nullptr ? world->Settings : nullptr;
}

std::u16string_view CaptionOf(const char16_t* caption)
{
    // Building a string view from a null pointer is undefined, so a null caption becomes an empty
    // one.
    return caption != nullptr ? std::u16string_view(caption) : std::u16string_view();
}

int BoolExport(const char16_t* caption, int defaultValue)
{
    const AppSettings* settings = InstalledSettings();
    if (settings == nullptr)
        return defaultValue != 0 ? 1 : 0;
    // The flags cross the interface as int: a default of 5 counts as true, and the answer is 0 or
    // 1.
    return GetDefualtPropertyBool(*settings, CaptionOf(caption), defaultValue != 0) ? 1 : 0;
}

std::int32_t IntExport(const char16_t* caption, std::int32_t defaultValue)
{
    const AppSettings* settings = InstalledSettings();
    return settings != nullptr ? GetDefualtPropertyInt(*settings, CaptionOf(caption), defaultValue) : defaultValue;
}

std::uint32_t ColorExport(const char16_t* caption, std::uint32_t defaultValue)
{
    const AppSettings* settings = InstalledSettings();
    return settings != nullptr ? GetDefualtPropertyColor(*settings, CaptionOf(caption), defaultValue) : defaultValue;
}

void FontExport(const char16_t* caption, const void* defaultFont, void* font)
{
    if (font == nullptr)
        return;
    LOGFONTW fallback;
    if (defaultFont != nullptr)
        std::memcpy(&fallback, defaultFont, sizeof fallback);
    const AppSettings* settings = InstalledSettings();
    const LOGFONTW result =
        settings != nullptr ? GetDefualtPropertyFont(*settings, CaptionOf(caption), fallback) : fallback;
    // Both fonts arrive as untyped pointers, so they are copied as bytes; each non-null one must
    // point to at least sizeof(LOGFONTW) bytes.
    std::memcpy(font, &result, sizeof result);
}

double DoubleExport(const char16_t* caption, double defaultValue)
{
    const AppSettings* settings = InstalledSettings();
    return settings != nullptr ? GetDefualtPropertyDouble(*settings, CaptionOf(caption), defaultValue) : defaultValue;
}

std::u16string CStringExport(const char16_t* caption, const std::u16string& defaultValue)
{
    const AppSettings* settings = InstalledSettings();
    return settings != nullptr ? GetDefualtPropertyCString(*settings, CaptionOf(caption), defaultValue) : defaultValue;
}

int DefaultwatchShowExport()
{
    const AppSettings* settings = InstalledSettings();
    // The || binds tighter than the ?:, so missing settings give 1, the same as the flag being
    // set.
    return settings == nullptr || settings->m_bDefaultwatchShow ? 1 : 0;
}

std::u16string GetOrderLotQtyExport()
{
    const AppSettings* settings = InstalledSettings();
    return settings != nullptr ? Util::Utf8ToUtf16(settings->m_strQtyLot.Get()) : std::u16string(u"Qty");
}

template <typename Fn>
void BindIfMissing(Fn& slot, Fn fn)
{
    // A function bound earlier is kept, which also makes a second binding harmless. Both
    // parameters deduce the same Fn, so an export whose signature differs from its slot does not
    // compile.
    if (slot == nullptr)
        slot = fn;
}

}  // namespace

void BindSettingsExports()
{
    auto& table = UI::g_HostApiTable;
    BindIfMissing(table.GetDefualtPropertyBool, &BoolExport);
    BindIfMissing(table.GetDefualtPropertyInt, &IntExport);
    BindIfMissing(table.GetDefualtPropertyColor, &ColorExport);
    BindIfMissing(table.GetDefualtPropertyFont, &FontExport);
    BindIfMissing(table.GetDefualtPropertyDouble, &DoubleExport);
    BindIfMissing(table.GetDefualtPropertyCString, &CStringExport);
    BindIfMissing(table.DefaultwatchShow, &DefaultwatchShowExport);
    BindIfMissing(table.GetOrderLotQty, &GetOrderLotQtyExport);
}

}  // namespace VRK::KORV
