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

#include "plugins/dll_update_actions.h"
#include "plugins/plugin_file_inventory.h"

class QWidget;

namespace VRK::Plugins {

class CDlgDLLUpdate;
class CPluginInventoryServices;

class CPluginUpdateWindow final : public IPluginFileInventory, private IDllUpdateActions {
public:
    CPluginUpdateWindow(CPluginInventoryServices& inventory, QWidget* parent);
    ~CPluginUpdateWindow() override;

    // The selection to ask the server for (9225).
    std::function<void(const std::string& selection)> RequestFiles;

    void ShowStatusList();

    // ---- the loader's questions, answered from the inventory
    bool IsPluginUpdateIgnored(const std::string& fileName) override;
    void RegisterPluginFile(const std::string& fileName, const std::string& path) override;
    // Shows the files that did not load and returns when the user has hidden the list.
    void ShowNotLoaded(const std::map<std::string, std::string>& notLoaded) override;
    // The offer of the server's list: shown first when showFirst, else requested at once.
    void ShowUpdateList(bool showFirst);

    CDlgDLLUpdate& Dialog() { return *m_dialog; }

private:
    // ---- the dialog's buttons
    // A non-empty selection goes to the server (RequestFiles).
    void RequestUpdates(const std::string& selection) override;
    void SaveIgnoreFlags() override;
    // Nothing to undo, nothing to export: the buttons only hide the dialog.
    void CancelUpdate() override {}
    void ExportCsv() override {}

    CPluginInventoryServices& m_inventory;
    CDlgDLLUpdate* m_dialog;  // owned by the parent widget when there is one
    std::unique_ptr<CDlgDLLUpdate> m_owned;
};

}  // namespace VRK::Plugins
