// The "Watch Name" dialog as the watch manager opens it: the name check knows the open
// watches, and an accepted name opens its saved watch.
#include <QApplication>

#include "base/text_util.h"
#include "quotix/shell/watch_manager.h"
#include "quotix/shell/watch_name_dialog.h"

namespace VRK::Quotix {

CWatchNameCheck CWatchManager::WatchNameCheck() const
{
    return CWatchNameCheck([this](const std::u16string& name) { return m_byName.count(Util::Utf16ToUtf8(name)) != 0; });
}

bool CWatchManager::OpenWatchByName()
{
    const CWatchNameCheck check = WatchNameCheck();
    std::u16string chosen;
    bool accepted = false;
    if (m_services.AskWatchName) {
        accepted = m_services.AskWatchName(check, chosen);
    } else if (qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr) {
        QWidget* owner = m_services.MainWindow ? m_services.MainWindow() : nullptr;
        CWatchNameDialog dialog(check, chosen, ChosenWatchName, owner);
        accepted = dialog.exec() == QDialog::Accepted;
    }
    if (!accepted || chosen.empty())
        return false;
    ChosenWatchName = chosen;
    LastOpenedName = Util::Utf16ToUtf8(chosen);
    ListSavedWatches();
    return true;
}

}  // namespace VRK::Quotix
