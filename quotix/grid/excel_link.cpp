#include "quotix/grid/excel_link.h"

namespace VRK::Quotix {

int FlushExcelState(ExcelGridState& state)
{
    std::lock_guard guard(state.Lock);
    if (state.Link == nullptr || !state.Link->IsOn()) {
        // An idle link keeps nothing: the rows are written whole when it is opened.
        state.Pending.clear();
        return 0;
    }
    state.Link->SetWatchBar(state.Bar);
    int written = 0;
    for (const auto& [master, record] : state.Pending) {
        if (!state.Link->UpdateRow(record))
            break;
        ++written;
    }
    state.Pending.clear();
    state.Link->ResumeUpdates();
    return written;
}

}  // namespace VRK::Quotix
