#pragma once
// The document tabs' context menu (menus 177 and 178) as a popup the tab area shows: the
// items TabContextMenuItems allows, each running its command through the given callback.

#include <QMenu>
#include <functional>

namespace VRK::KORV {

// A menu owned by `owner`, deleted when it closes; exec() or popup() it at the point.
QMenu* BuildTabContextMenu(unsigned allowed, bool afterDrop, QWidget* owner, std::function<void(int)> runCommand);

}  // namespace VRK::KORV
