#pragma once
// A Global Property pane entry changed as the user changes it: the pane opened from the
// frame, the entry given its new value, and the pane told of the change on the next turn
// (as the editor's commit does), so a box it raises is shown to the driver's next step.

#include <QPointer>
#include <QTimer>
#include <string>

#include "app/frame/commands/frame_commands.h"
#include "app/frame/layout/property_bar.h"
#include "app/frame/main_frame.h"

namespace VRK::Testing {

// False while the pane or its entry is not there yet.
inline bool ChangeGlobalProperty(VRK::KORV::CMainFrame& frame, const std::u16string& caption,
                                 const VRK::UI::CPropertyValue& value)
{
    frame.Commands().OnGlobalProperty();
    auto* pane = frame.findChild<VRK::KORV::CPropertyBar*>();
    VRK::UI::CVRKPProp* entry = pane != nullptr ? pane->GetList().GetList().FindItemByName(caption) : nullptr;
    if (entry == nullptr)
        return false;
    entry->SetValue(value);
    QPointer<VRK::KORV::CPropertyBar> shown = pane;
    QTimer::singleShot(0, [shown, entry] {
        if (shown)
            shown->OnSettingsPropertyChanged(entry);
    });
    return true;
}

}  // namespace VRK::Testing
