// The main frame's part of the contract selector: bar 538's boxes at creation and the bar's
// registration with the plug-in host.
#include <QToolBar>

#include "app/frame/main_frame.h"
#include "app/frame/layout/selector_bar.h"

namespace VRK::KORV {

void CMainFrame::CreateSelectorBar()
{
    // Without services to answer it (a frame built for other work) the bar keeps whatever
    // boxes its owner puts on it.
    QToolBar* bar = m_layout->InsertScriptBar();
    if (bar == nullptr || m_ctx.selector == nullptr)
        return;
    m_selectorBar = std::make_unique<CInsertScriptBar>(*bar, *m_ctx.selector);
    m_selectorBar->Populate();
}

bool CMainFrame::RegisterSelectorBar() { return m_selectorBar != nullptr && m_selectorBar->Register(); }

}  // namespace VRK::KORV
