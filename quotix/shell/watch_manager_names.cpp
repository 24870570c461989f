// The "Watch Name" dialog as the watch manager opens it: the name check knows the open
// watches, and an accepted name opens its saved watch.
#include <QApplication>

#include "base/text_util.h"
#include "quotix/shell/watch_manager.h"
#include "quotix/shell/watch_name_dialog.h"

namespace VRK::Quotix {

bool CApplicationWatchWindows::AskWatchName(const CWatchNameCheck& check, const std::u16string& initial,
                                            std::u16string& chosen)
{
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr)
        return false;
    CWatchNameDialog dialog(check, chosen, initial, MainWindow());
    return dialog.exec() == QDialog::Accepted;
}

CWatchNameCheck CWatchManager::WatchNameCheck() const
{
    return CWatchNameCheck([this](const std::u16string& name) { return m_byName.count(Util::Utf16ToUtf8(name)) != 0; });
}

bool CWatchManager::OpenWatchByName()
{
    const CWatchNameCheck check = WatchNameCheck();
    std::u16string chosen;
    const bool accepted = m_services.Windows->AskWatchName(check, ChosenWatchName, chosen);
    if (!accepted || chosen.empty())
        return false;
    ChosenWatchName = chosen;
    LastOpenedName = Util::Utf16ToUtf8(chosen);
    ListSavedWatches();
    return true;
}

}  // namespace VRK::Quotix
