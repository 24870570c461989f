/*
 * Converts a ToolbarState to and from stored keys: one key per bar id with the bar's own values, a
 * numbered subkey per entry starting at 1, and a subkey for alignment and visible state. Reads and
 * writes go to the key the registry object last opened or created, so the order of CreateKey,
 * Open, Read and Write calls matters throughout. Saving replaces the bar's key; loading checks the
 * format first and hands over a state only when it has read it to the end.
 */
#include "ui/toolbars/toolbar_state.h"

#include <cstring>

#include "base/log/vrk_log.h"

namespace VRK::UI {
namespace {

constexpr const char* kFormatValue = "Format";
constexpr const char* kBaseControlBar = "\\BaseControlBar";
// Keeps bits 12 to 15, so 0x2834 becomes 0x2000. It is applied on saving and again on loading, so
// other bits in a stored value don't get through either.
constexpr std::uint32_t kAlignMask = 0xF000;

// Callers pass their own __LINE__, so the log names the place of the problem and not this helper.
void LogToolbar(const std::string& text, int line)
{
    VRK::Util::CVRKLog::Log(text.c_str(), 0, "VRK::UI::CVRKPToolBarXML", line);
}

std::int32_t ReadInt(CVRKPRegistry& registry, const char* name, std::int32_t fallback)
{
    std::int32_t value = fallback;
    // The fallback is returned explicitly, so the result doesn't depend on what a failed Read
    // leaves in value.
    return registry.Read(name, value) ? value : fallback;
}

bool ReadFlag(CVRKPRegistry& registry, const char* name, bool fallback)
{
    return ReadInt(registry, name, fallback ? 1 : 0) != 0;
}

// Writes into whichever key is current, so the caller must have just created the entry's key.
void WriteEntry(CVRKPRegistry& registry, const ToolbarEntry& entry)
{
    // A separator stores only these three values. When reading, BaseClass alone decides the kind;
    // the "Separator" value isn't looked at.
    if (entry.kind == ToolbarButtonKind::Separator) {
        registry.Write("ID", std::int32_t{0});
        registry.Write("Separator", std::int32_t{1});
        registry.Write("BaseClass", kButtonClassSeparator);
        return;
    }
    registry.Write("ID", entry.id);
    registry.Write("Style", entry.style);
    registry.Write("Image", entry.image);
    registry.Write("Text", entry.text);
    registry.Write("UserButton", std::int32_t{entry.userButton});
    registry.Write("DragCollection", std::int32_t{entry.dragCollection});
    registry.Write("LabelShow", std::int32_t{entry.labelShow});
    registry.Write("ImageShow", std::int32_t{entry.imageShow});
    registry.Write("Visible", std::int32_t{entry.visible});
    registry.Write("Separator", std::int32_t{0});
    // Width and menu id are stored for the two box kinds only; for other kinds ReadEntry falls
    // back to 0.
    if (entry.kind == ToolbarButtonKind::ComboBox || entry.kind == ToolbarButtonKind::EditBox) {
        registry.Write("Width", entry.width);
        registry.Write("MenuResID", entry.menuResId);
    }
    registry.Write("BaseClass", ButtonClassName(entry.kind));
}

// One stored entry; false when it is skipped.
bool ReadEntry(CVRKPRegistry& registry, ToolbarEntry& entry)
{
    std::string baseClass;
    registry.Read("BaseClass", baseClass);
    // The kind is settled first because it decides what else is read: a separator keeps the
    // ToolbarEntry defaults for everything else, its id included.
    if (!ButtonKindFromClass(baseClass, entry.kind))
        return false;
    if (entry.kind == ToolbarButtonKind::Separator)
        return true;
    entry.id = ReadInt(registry, "ID", 0);
    std::uint32_t style = 0;
    registry.Read("Style", style);
    // The state bits are removed on reading only; WriteEntry stores the style as it is, so a
    // loaded style can differ from the saved one in those bits.
    entry.style = style & ~kButtonStateBits;
    entry.image = ReadInt(registry, "Image", -1);
    registry.Read("Text", entry.text);
    entry.userButton = ReadFlag(registry, "UserButton", false);
    entry.dragCollection = ReadFlag(registry, "DragCollection", false);
    entry.labelShow = ReadFlag(registry, "LabelShow", false);
    // This flag and "Visible" fall back to true, so an entry stored without them still shows.
    entry.imageShow = ReadFlag(registry, "ImageShow", true);
    entry.visible = ReadFlag(registry, "Visible", true);
    entry.width = ReadInt(registry, "Width", 0);
    entry.menuResId = ReadInt(registry, "MenuResID", 0);
    return true;
}

}  // namespace

const char* ButtonClassName(ToolbarButtonKind kind)
{
    switch (kind) {
    case ToolbarButtonKind::Separator:
        return kButtonClassSeparator;
    case ToolbarButtonKind::Button:
        return kButtonClassPlain;
    case ToolbarButtonKind::MenuButton:
        return kButtonClassMenu;
    case ToolbarButtonKind::ComboBox:
        return kButtonClassCombo;
    case ToolbarButtonKind::EditBox:
        return kButtonClassEdit;
    }
    return kButtonClassPlain;
}

// Compares with the names from ButtonClassName, so reading and writing share one table. A new kind
// must be added to this list as well, or its entries are skipped on loading. On false, kind is
// left unchanged.
bool ButtonKindFromClass(const std::string& name, ToolbarButtonKind& kind)
{
    for (ToolbarButtonKind candidate :
         {ToolbarButtonKind::Separator, ToolbarButtonKind::Button, ToolbarButtonKind::MenuButton,
          ToolbarButtonKind::ComboBox, ToolbarButtonKind::EditBox}) {
        if (name == ButtonClassName(candidate)) {
            kind = candidate;
            return true;
        }
    }
    return false;
}

// The id is the only thing that tells keys apart, so bars with the same id share one key.
std::string ToolbarKey(std::int32_t barId) { return kToolbarKeyPrefix + std::to_string(barId); }

bool SaveToolbarKey(CVRKPRegistry& registry, const ToolbarState& state)
{
    const std::string key = ToolbarKey(state.id);
    // Starts from a deleted key, so that values of the earlier save don't mix with the new ones.
    // The result is ignored, as a first save has nothing to delete.
    registry.DeleteKey(key, true);
    if (!registry.CreateKey(key)) {
        LogToolbar("the key " + key + " could not be made", __LINE__);
        return false;
    }
    registry.Write(kFormatValue, kToolbarKeyFormat);
    registry.Write("ID", state.id);
    registry.Write("Rect", state.rect);
    registry.Write("Visible", std::int32_t{state.visible});
    registry.Write("Float", std::int32_t{state.floating});
    std::int32_t written = 0;
    for (const ToolbarEntry& entry : state.entries) {
        // Counted before the key is made, so a failed entry still uses up its number. If the
        // second of three fails, ButtonCount is 3 and the loader reads 1, passes over 2 and reads
        // 3.
        ++written;
        if (!registry.CreateKey(key + "\\" + std::to_string(written))) {
            LogToolbar("the entry key " + std::to_string(written) + " of " + key + " could not be made", __LINE__);
            continue;
        }
        WriteEntry(registry, entry);
    }
    // The current key is now that of the last entry; without going back, the count, name and label
    // flag would be written there.
    if (!registry.Open(key))
        return false;
    registry.Write("ButtonCount", written);
    registry.Write("Name", state.name);
    registry.Write("TextLabels", std::int32_t{state.textLabels});
    if (!registry.CreateKey(key + kBaseControlBar))
        return false;
    registry.Write("Align", state.align & kAlignMask);
    registry.Write("VisibleState", state.visibleState);
    return true;
}

ToolbarLoadResult LoadToolbarKey(CVRKPRegistry& registry, std::int32_t barId, ToolbarState& state)
{
    const std::string key = ToolbarKey(barId);
    if (!registry.Open(key))
        return ToolbarLoadResult::Missing;
    std::int32_t format = 0;
    // A key with no format value is treated like one of another format and is logged as format 0.
    if (!registry.Read(kFormatValue, format) || format != kToolbarKeyFormat) {
        LogToolbar(
            "the key " + key + " is of another format (" + std::to_string(format) + "); the tool bar stays as built",
            __LINE__);
        return ToolbarLoadResult::OtherFormat;
    }
    // Filled as a local and moved to state at the end, so the caller's state is unchanged when the
    // result is Missing or OtherFormat.
    ToolbarState loaded;
    loaded.id = ReadInt(registry, "ID", barId);
    registry.Read("Rect", loaded.rect);
    loaded.visible = ReadFlag(registry, "Visible", false);
    loaded.floating = ReadFlag(registry, "Float", false);
    // The bar's own values are all read before the loop, because opening the entry keys moves the
    // registry away from this key.
    const std::int32_t count = ReadInt(registry, "ButtonCount", 0);
    registry.Read("Name", loaded.name);
    loaded.textLabels = ReadFlag(registry, "TextLabels", false);
    // A count of zero or less gives a bar with no entries. Entries that can't be opened or have an
    // unknown class are left out, and the rest keep their order.
    for (std::int32_t n = 1; n <= count; ++n) {
        if (!registry.Open(key + "\\" + std::to_string(n)))
            continue;
        ToolbarEntry entry;
        if (!ReadEntry(registry, entry)) {
            LogToolbar("entry " + std::to_string(n) + " of " + key + " has no known class; skipped", __LINE__);
            continue;
        }
        loaded.entries.push_back(std::move(entry));
    }
    // This subkey is optional: without it, alignment and visible state keep their defaults and the
    // load still succeeds.
    if (registry.Open(key + kBaseControlBar)) {
        std::uint32_t align = 0;
        registry.Read("Align", align);
        loaded.align = align & kAlignMask;
        loaded.visibleState = ReadInt(registry, "VisibleState", 0);
    }
    state = std::move(loaded);
    return ToolbarLoadResult::Loaded;
}

}  // namespace VRK::UI
