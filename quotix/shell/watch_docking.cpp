/*
 * Passes docking requests for a watch bar to the host's optional functions and decides from the
 * layout's answer where the bar goes. A missing function or a window id of 0 becomes a plain
 * failure, so callers need not test for either.
 */
#include "quotix/shell/watch_docking.h"

#include "ui/host_api_table.h"

namespace VRK::Quotix {

LayoutAnswer CHostWatchDocking::RegisterBar(KorvuHandleId window)
{
    const auto call = m_host.Functions().KorvuRegisterDockingBar;
    if (call == nullptr || window == 0)
        return LayoutAnswer::Lacks;
    switch (call(window)) {
    case KORVU_LAYOUT_NOT_LOADED:
        return LayoutAnswer::NotLoaded;
    case KORVU_LAYOUT_SHOWS_BAR:
        return LayoutAnswer::Shows;
    case KORVU_LAYOUT_HIDES_BAR:
        return LayoutAnswer::Hides;
    // A code unknown here counts as a bar the layout lacks, which DecidePlacement turns into a
    // tab.
    default:
        return LayoutAnswer::Lacks;
    }
}

bool CHostWatchDocking::MakeTabbedDocument(KorvuHandleId window)
{
    const auto call = m_host.Functions().KorvuMakeTabbedDocument;
    return call != nullptr && window != 0 && call(window) == 1;
}

bool CHostWatchDocking::SetTabTitle(KorvuHandleId window, const std::u16string& title)
{
    const auto call = m_host.Functions().KorvuSetTabbedDocumentTitle;
    return call != nullptr && window != 0 && call(window, title.c_str()) == 1;
}

bool CHostWatchDocking::IsTabbedDocument(KorvuHandleId window)
{
    const auto call = m_host.Functions().KorvuIsTabbedDocument;
    return call != nullptr && window != 0 && call(window) == 1;
}

BarPlacement DecidePlacement(LayoutAnswer answer, bool show)
{
    switch (answer) {
    case LayoutAnswer::NotLoaded:
        return BarPlacement::Wait;
    case LayoutAnswer::Lacks:
        // Applies even when show is false; show matters just for a bar the layout holds.
        return BarPlacement::MakeTabbed;
    case LayoutAnswer::Shows:
        return show ? BarPlacement::Show : BarPlacement::Leave;
    case LayoutAnswer::Hides:
        return show ? BarPlacement::MakeTabbed : BarPlacement::Leave;
    }
    // Reached for a value outside the enumerators, which a cast from int could produce.
    return BarPlacement::Leave;
}

BarPlacement DecideAfterLayout(LayoutAnswer answer)
{
    return answer == LayoutAnswer::Lacks ? BarPlacement::MakeTabbed : BarPlacement::Leave;
}

}  // namespace VRK::Quotix
