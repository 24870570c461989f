#include "quotix/shell/watch_docking.h"

#include "ui/dll_comman.h"

namespace VRK::Quotix {

LayoutAnswer CHostWatchDocking::RegisterBar(KorvuHandleId) { return LayoutAnswer::Lacks; }

bool CHostWatchDocking::MakeTabbedDocument(KorvuHandleId) { return false; }

bool CHostWatchDocking::SetTabTitle(KorvuHandleId, const std::u16string&) { return false; }

bool CHostWatchDocking::IsTabbedDocument(KorvuHandleId) { return false; }

BarPlacement DecidePlacement(LayoutAnswer answer, bool show)
{
    switch (answer) {
    case LayoutAnswer::NotLoaded:
        return BarPlacement::Wait;
    case LayoutAnswer::Lacks:
        return BarPlacement::MakeTabbed;
    case LayoutAnswer::Shows:
        return show ? BarPlacement::Show : BarPlacement::Leave;
    case LayoutAnswer::Hides:
        return show ? BarPlacement::MakeTabbed : BarPlacement::Leave;
    }
    return BarPlacement::Leave;
}

BarPlacement DecideAfterLayout(LayoutAnswer answer)
{
    return answer == LayoutAnswer::Lacks ? BarPlacement::MakeTabbed : BarPlacement::Leave;
}

}  // namespace VRK::Quotix
