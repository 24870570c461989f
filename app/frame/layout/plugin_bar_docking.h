#pragma once
// The main frame's docking of a plug-in's bars, as the host's docking exports reach it: a bar
// (a QDockWidget the plug-in parented to the frame, its bar id in "controlId") is found among
// the frame's docks by the address its window id names, registered with the dock manager,
// made a tabbed document, and its tab titled.

#include <QPointer>

#include "app/exports/host_api_world.h"

class QDockWidget;

namespace VRK::KORV {

class CMainFrame;

// Thread: UI. A frame that is gone answers as a frame without the bar.
class CPluginBarDocking final : public Exports::IPluginBarDocking {
public:
    explicit CPluginBarDocking(CMainFrame& frame);

    std::int32_t RegisterDockingBar(const void* bar) override;
    bool MakeTabbedDocument(const void* bar) override;
    bool SetTabbedDocumentTitle(const void* bar, const std::u16string& title) override;
    bool IsTabbedDocument(const void* bar) override;

    // The frame's dock the address names: the dock itself, or its content, also while the
    // content shows in a tab page.
    QDockWidget* FindBar(const void* bar) const;

private:
    QPointer<CMainFrame> m_frame;
};

}  // namespace VRK::KORV
