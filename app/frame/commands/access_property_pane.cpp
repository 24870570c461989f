/*
 * Shows the access session's properties in the shared property pane and keeps a shown value up to
 * date. The menu command leads to Show, which checks the log-in, empties the list and rebuilds it
 * from the current records, one parent item per group. A change message leads to OnChanged, which
 * looks up the one record and forwards its new value without rebuilding. Both ask for the pane and
 * the services anew at each use, because either may be absent.
 */
#include "app/frame/commands/access_property_pane.h"

#include "app/access_property_change.h"
#include "app/frame/commands/access_property_items.h"
#include "app/frame/flows/close_flow.h"
#include "app/frame/frame_mailbox.h"
#include "app/frame/layout/property_bar.h"
#include "app/frame/main_frame_context.h"
#include "base/log/vrk_log.h"
#include "base/session_codes/window_messages.h"
#include "base/text_util.h"
#include "ui/settings/prop_list.h"

namespace VRK::KORV {

// The handler holds this object's address, so the object must outlive the mailbox's use of it.
void CAccessPropertyPane::FillMessageMap(CFrameMailbox& mailbox)
{
    mailbox.Add(VRK::Net::WM_ACCESS_PROPERTY_CHANGED, [this](WPARAM wParam, LPARAM) { return OnChanged(wParam); });
}

// True means the command was taken, even when Show then declines to fill the pane.
bool CAccessPropertyPane::OnCommand(int id)
{
    if (id != kCommandAccessProperty)
        return false;
    Show();
    return true;
}

CAccessPropertyPane::LRESULT CAccessPropertyPane::OnChanged(WPARAM wParam)
{
    // The server changed one value: the pane's item follows while the pane shows the access
    // properties; an id the pane does not hold is dropped.
    CPropertyBar* pane = m_pane ? m_pane() : nullptr;
    if (pane == nullptr || m_closeFlow.Services() == nullptr)
        return 0;
    const std::uint32_t id = static_cast<std::uint32_t>(wParam);
    // A local map, so the iterator and the record reference taken from it stay valid until the
    // pane has been updated.
    const std::map<std::uint32_t, VRK::Net::AccessPropertyRecord> records = m_closeFlow.Services()->AccessProperties();
    const auto found = records.find(id);
    if (found == records.end())
        return 0;
    const VRK::Net::AccessPropertyRecord& record = found->second;
    // The message carries only the id; the type, text and visible flag come from the stored
    // record, which must therefore already hold the new value when the message is handled.
    OnAccessPropertyChanged(*pane, id, record.ValueType, AccessPropertyValueText(record), record.Field5029 == 1);
    return 0;
}

// Returns before touching the pane when nobody is logged in, there is no pane or the login id is
// not the admin one, so whatever the pane showed stays there. Only the refused id is logged.
void CAccessPropertyPane::Show()
{
    const bool loggedIn = m_closeFlow.LoggedIn();
    CPropertyBar* pane = m_pane ? m_pane() : nullptr;
    if (!loggedIn || pane == nullptr)
        return;
    const std::string loginId = m_closeFlow.LoginId();
    if (loginId != kAccessPropertyAdmin) {
        VRK::Util::CVRKLog::Log(("Access Property refused for login id " + loginId).c_str(), 0,
                                "VRK::KORV::CAccessPropertyPane::Show", __LINE__);
        return;
    }
    pane->SetSourceTitle(QString::fromLatin1(kAccessPropertySource), true);
    pane->show();
    pane->raise();
    pane->setFocus();
    UI::CVRKPPropList& list = pane->GetList().GetList();
    // The old items go first, so running the command again rebuilds the page instead of adding a
    // second copy of each group.
    list.RemoveAll();
    list.AdjustLayout();

    // Without services the map is empty, the loop below does nothing and the pane is left with an
    // empty list.
    const std::map<std::uint32_t, VRK::Net::AccessPropertyRecord> records =
        m_closeFlow.Services() != nullptr ? m_closeFlow.Services()->AccessProperties()
                                          : std::map<std::uint32_t, VRK::Net::AccessPropertyRecord>{};
    for (const AccessPropertyGroup& group : BuildAccessPropertyGroups(records)) {
        auto* groupItem = new UI::CVRKPProp(Util::Utf8ToUtf16(group.name));
        for (const AccessPropertyItem& item : group.items) {
            const std::u16string name = Util::Utf8ToUtf16(item.name);
            const std::u16string description = Util::Utf8ToUtf16(item.description);
            // Each kind of item must set this in the switch, since it is used without a null test
            // right after; a new kind needs its own case.
            UI::CVRKPProp* prop = nullptr;
            switch (item.kind) {
            case AccessItemKind::Int:
            case AccessItemKind::Long:
                prop = new UI::CVRKPProp(name, item.id, UI::CPropertyValue::Int(static_cast<std::int32_t>(item.number)),
                                         description);
                break;
            case AccessItemKind::Flag:
                prop = new UI::CVRKPProp(name, item.id, UI::CPropertyValue::Bool(item.flag), description);
                break;
            case AccessItemKind::Double:
                prop = new UI::CVRKPProp(name, item.id, UI::CPropertyValue::Double(item.real), description);
                break;
            case AccessItemKind::Time:
                // A time the server wrote badly shows empty rather than a made-up one.
                if (item.timeOfDay)
                    prop = new UI::CVRKPTimeProp(name, item.id, *item.timeOfDay, description);
                else
                    prop = new UI::CVRKPProp(name, item.id, UI::CPropertyValue::String(u""), description);
                break;
            case AccessItemKind::Password:
                prop = new UI::CVRKPPropPassword(name, item.id, Util::Utf8ToUtf16(item.text), description);
                break;
            case AccessItemKind::Choice:
            case AccessItemKind::Text:
                prop = new UI::CVRKPProp(name, item.id, UI::CPropertyValue::String(Util::Utf8ToUtf16(item.text)),
                                         description);
                // Only a Choice item can carry options, so for Text this loop adds nothing and the
                // item stays free text.
                for (const std::string& option : item.options)
                    prop->AddOption(Util::Utf8ToUtf16(option));
                // With a list of options the value may be picked but not typed.
                if (!item.options.empty())
                    prop->AllowEdit(false);
                break;
            }
            // The editable flag is applied in three ways. A flag item is enabled or disabled as a
            // whole, and an item without options has its typing switched. An item with options
            // already has typing off, so a read-only one must be disabled to stop picking as well.
            if (item.kind == AccessItemKind::Flag) {
                prop->Enable(item.editable);
            } else if (item.options.empty()) {
                prop->AllowEdit(item.editable);
            } else if (!item.editable) {
                prop->Enable(false);
            }
            // A hidden property is still added, so a later change message can find it and carry a
            // new visible flag.
            prop->Show(item.visible);
            groupItem->AddSubItem(prop);
        }
        // The group is added once its sub-items are in place.
        list.AddProperty(groupItem, false, false);
    }
    // Laid out once after all groups are in, not once per item.
    list.AdjustLayout();
}

}  // namespace VRK::KORV
