#include "quotix/grid/excel_link.h"

namespace VRK::Quotix {

int CExcelLink::Flush(std::map<const MasterRecord*, ExcelRowRecord>& pending)
{
    // An idle link keeps nothing: the rows are written whole when it is opened.
    if (!IsOn())
        return 0;
    int written = 0;
    for (const auto& [master, record] : pending) {
        if (!UpdateRow(record))
            break;
        ++written;
    }
    ResumeUpdates();
    return written;
}

int FlushExcelState(ExcelGridState& state)
{
    std::shared_ptr<CExcelLink> link;
    std::map<const MasterRecord*, ExcelRowRecord> pending;
    {
        std::lock_guard guard(state.Lock);
        link = state.Link;
        pending.swap(state.Pending);
        if (link != nullptr)
            link->SetWatchBar(state.Bar);
    }
    return link != nullptr ? link->Flush(pending) : 0;
}

}  // namespace VRK::Quotix
