#pragma once
// A watch's property page on the host's pane: the pane's list written through the plug-in
// header's list calls, and a changed property read back through them. The list and the
// property are the host's, opaque here. UI thread.

#include "quotix/grid/grid_floor.h"

#include "quotix/grid/watch_property_page.h"

namespace VRK::UI {
class CHostApiTable;
}

namespace VRK::Quotix {

// The pane's list behind the plug-in header's calls (the list pointer is the host's).
// Thread: the UI thread.
class CHostPropertyList final : public IWatchPropertyList {
public:
    CHostPropertyList(const UI::CHostApiTable& host, void* list) : m_host(host), m_list(list) {}
    void Clear() override;
    void AddGroup(const std::u16string& name) override;
    void AddItem(const WatchPropSpec& prop, const WatchPropValue& start) override;
    void SetValue(int id, WatchPropKind kind, const WatchPropValue& value) override;

private:
    const UI::CHostApiTable& m_host;
    void* m_list;
};
// A changed property of the pane as its id and value; false when it cannot be read.
bool ReadHostProperty(const UI::CHostApiTable& host, void* property, int& id, WatchPropValue& value);

}  // namespace VRK::Quotix
