#pragma once
// The property list as plain data: groups and typed items with their value, the value
// they started from, options and flags. The settings panes, the theme dialog and the
// plug-in sheets fill it; PropertyTree (property_tree.h) shows and edits it.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/settings/property_value.h"

namespace VRK::UI {

// The colour value that stands for "automatic".
inline constexpr std::uint32_t kAutomaticColor = 0xFFFFFFFFu;

enum class PropKind { Plain, Group, Color, Font, Password, Time };

// One item or group. Thread: UI; owned by its group or by the list.
class CVRKPProp {
public:
    // A group named `name`.
    explicit CVRKPProp(std::u16string name, std::uint32_t id = 0);
    // An item with a value; the value it starts from is the same value.
    CVRKPProp(std::u16string name, std::uint32_t id, const CPropertyValue& value, std::u16string description);
    virtual ~CVRKPProp() = default;
    CVRKPProp(const CVRKPProp&) = delete;
    CVRKPProp& operator=(const CVRKPProp&) = delete;

    PropKind GetKind() const { return m_kind; }
    bool IsGroup() const { return m_kind == PropKind::Group; }
    std::uint32_t GetData() const { return m_id; }
    void SetData(std::uint32_t id) { m_id = id; }
    const std::u16string& GetName() const { return m_name; }
    const std::u16string& GetDescription() const { return m_description; }
    void SetDescription(std::u16string text) { m_description = std::move(text); }
    CVRKPProp* GetParent() const { return m_parent; }

    const CPropertyValue& GetValue() const { return m_value; }
    const CPropertyValue& GetOriginalValue() const { return m_original; }
    // A new value of the item's own type (any type while the item is empty).
    virtual void SetValue(const CPropertyValue& value);
    void SetOriginalValue(const CPropertyValue& value) { m_original = value; }

    // The text shown in the value column.
    virtual std::u16string FormatProperty() const;
    // Marked in the list while true.
    virtual bool IsValueChanged() const;

    // Choices; AddOption refuses one already there.
    bool AddOption(const std::u16string& option);
    const std::vector<std::u16string>& GetOptions() const { return m_options; }
    // Off: only the options may be chosen (no free text).
    void AllowEdit(bool allow) { m_allowEdit = allow; }
    bool IsAllowEdit() const { return m_allowEdit; }
    void Enable(bool enable) { m_enabled = enable; }
    bool IsEnabled() const { return m_enabled; }
    void Show(bool show) { m_visible = show; }
    bool IsVisible() const { return m_visible; }

    bool AddSubItem(CVRKPProp* item);
    const std::vector<std::unique_ptr<CVRKPProp>>& GetSubItems() const { return m_subItems; }
    CVRKPProp* FindSubItemByData(std::uint32_t id);

protected:
    PropKind m_kind = PropKind::Plain;
    std::u16string m_name;
    std::uint32_t m_id = 0;
    CPropertyValue m_value;
    CPropertyValue m_original;
    std::u16string m_description;
    std::vector<std::u16string> m_options;
    bool m_allowEdit = true;
    bool m_enabled = true;
    bool m_visible = true;
    CVRKPProp* m_parent = nullptr;
    std::vector<std::unique_ptr<CVRKPProp>> m_subItems;
};

// A text item shown masked: one '*' per character, never the value.
// Thread: UI; owned by its group or by the list.
class CVRKPPropPassword : public CVRKPProp {
public:
    CVRKPPropPassword(std::u16string name, std::uint32_t id, const std::u16string& value, std::u16string description);
    std::u16string FormatProperty() const override;
    // The in-place box is read-only unless the item is enabled and editable.
    bool IsEditorReadOnly() const { return !(IsEnabled() && IsAllowEdit()); }
};

// A colour item; -1 is the automatic colour. Thread: UI; owned by its group or by the list.
class CVRKColorProperty : public CVRKPProp {
public:
    CVRKColorProperty(std::u16string name, std::uint32_t color, std::u16string description, std::uint32_t id = 0);
    void SetColor(std::uint32_t color) { m_value = CPropertyValue::Color(color); }
    std::uint32_t GetColor() const { return m_value.GetColor(); }
    std::uint32_t GetInitialColor() const { return m_original.GetColor(); }
    void EnableAutomaticButton(std::uint32_t automatic) { m_automatic = automatic; }
    std::uint32_t GetAutomaticColor() const { return m_automatic; }
    std::u16string FormatProperty() const override;
    bool IsValueChanged() const override;

private:
    std::uint32_t m_automatic = kAutomaticColor;
};

// A font item. Thread: UI; owned by its group or by the list.
class CVRKPFontProp : public CVRKPProp {
public:
    CVRKPFontProp(std::u16string name, const LOGFONTW& font, std::u16string description, std::uint32_t id = 0);
    LOGFONTW GetLogFont() const { return m_value.GetFont(); }
    std::u16string FormatProperty() const override;
};

// A time of day (seconds since midnight in a 32-bit value). Thread: UI; owned by its group
// or by the list.
class CVRKPTimeProp : public CVRKPProp {
public:
    CVRKPTimeProp(std::u16string name, std::uint32_t id, std::int32_t seconds, std::u16string description);
    std::u16string FormatProperty() const override;
};

// The list: top-level items in order, the calls the panes make, and a change callback.
// Thread: UI; no lock.
class CVRKPPropList {
public:
    CVRKPPropList() = default;
    CVRKPPropList(const CVRKPPropList&) = delete;
    CVRKPPropList& operator=(const CVRKPPropList&) = delete;

    void RemoveAll();
    // Counts RemoveAll calls, so a view knows when the items it holds were freed.
    std::uint64_t GetGeneration() const { return m_generation; }
    // Takes ownership. False (and the item freed) for null.
    int AddProperty(CVRKPProp* item, bool redraw = true, bool adjustLayout = true);
    const std::vector<std::unique_ptr<CVRKPProp>>& GetItems() const { return m_items; }
    // Top-level items and sub-items alike.
    CVRKPProp* FindItemByID(std::uint32_t id) const;
    // By name among items (not groups), first match in order.
    CVRKPProp* FindItemByName(const std::u16string& name) const;

    // Replace an item's value; false when no item has the id.
    bool UpdateProperty(std::uint32_t id, const CPropertyValue& value);
    bool UpdateColorProperty(std::uint32_t id, std::uint32_t color);
    bool UpdateFontProperty(std::uint32_t id, const LOGFONTW& font);

    void EnableContextMenu(bool enable, std::uint32_t first, bool defaultMenu);
    bool IsContextMenuEnabled() const { return m_contextMenu; }
    // Tells the view to lay itself out again.
    void AdjustLayout();

    // An edit made through the view: the value goes in, then the change is reported.
    void CommitEdit(CVRKPProp* item, const CPropertyValue& value);

    // Called after every committed edit (the pane routes it by its source).
    std::function<void(CVRKPProp*)> OnPropertyChanged;
    // Called when the items or their layout change, so a view rebuilds.
    std::function<void()> OnLayoutChanged;

private:
    std::vector<std::unique_ptr<CVRKPProp>> m_items;
    bool m_contextMenu = false;
    std::uint64_t m_generation = 0;
};

}  // namespace VRK::UI
