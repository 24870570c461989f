#include "app/frame/tab_context_menu.h"

#include "app/frame/frame_layout_rules.h"

namespace VRK::KORV {

QMenu* BuildTabContextMenu(unsigned allowed, bool afterDrop, QWidget* owner, std::function<void(int)> runCommand)
{
    auto* menu = new QMenu(owner);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (const TabMenuItem& item : TabContextMenuItems(allowed, afterDrop)) {
        if (item.command == 0) {
            menu->addSeparator();
            continue;
        }
        QAction* action = menu->addAction(QString::fromStdString(item.text));
        action->setProperty("commandId", item.command);
        if (item.command == kCommandTabbedDocument) {
            // A document tab always shows a pane as a tabbed document.
            action->setCheckable(true);
            action->setChecked(true);
        }
        // "&Cancel" only closes the menu.
        if (item.command != kCommandCancelMenu && runCommand)
            QObject::connect(action, &QAction::triggered, menu, [runCommand, id = item.command] { runCommand(id); });
    }
    return menu;
}

}  // namespace VRK::KORV
