#pragma once
// CPluginUpdateWindow: the frame's one hidden "DLL Update List" dialog and what shows it:
// the status list (command 34134), the failed-load list while plug-ins load, and the
// update offer after log-in. Rows come from CPluginInventoryServices; the dialog decides.
//
// Thread: the UI thread; no lock.

#include <functional>
#include <map>
#include <memory>
#include <string>

class QWidget;

namespace VRK::Plugins {

class CDlgDLLUpdate;
class CPluginInventoryServices;

class CPluginUpdateWindow {
public:
    CPluginUpdateWindow(CPluginInventoryServices& inventory, QWidget* parent);
    ~CPluginUpdateWindow();

    // The selection to ask the server for (9225).
    std::function<void(const std::string& selection)> RequestFiles;

    void ShowStatusList();
    // Shows the files that did not load and returns when the user has hidden the list.
    void ShowNotLoaded(const std::map<std::string, std::string>& notLoaded);
    // The offer of the server's list: shown first when showFirst, else requested at once.
    void ShowUpdateList(bool showFirst);

    CDlgDLLUpdate& Dialog() { return *m_dialog; }

private:
    void SaveIgnoreFlags();

    CPluginInventoryServices& m_inventory;
    CDlgDLLUpdate* m_dialog;  // owned by the parent widget when there is one
    std::unique_ptr<CDlgDLLUpdate> m_owned;
};

}  // namespace VRK::Plugins
