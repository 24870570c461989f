/*
 * Fills one reused dialog from the inventory for each occasion and receives its button actions
 * through IDllUpdateActions. Each display fills the rows first and then calls Refill, before the
 * dialog is shown or asked to request.
 */
#include "plugins/plugin_update_window.h"

#include <QTableWidget>

#include "plugins/dll_update_dialog.h"
#include "plugins/plugin_inventory_services.h"

namespace VRK::Plugins {

CPluginUpdateWindow::CPluginUpdateWindow(CPluginInventoryServices& inventory, QWidget* parent)
    : m_inventory(inventory), m_dialog(new CDlgDLLUpdate(parent))
{
    // With a parent, Qt deletes the dialog as its child, and owning it here too would delete it
    // twice.
    if (parent == nullptr)
        m_owned.reset(m_dialog);
    m_dialog->hide();
    m_dialog->SetActions(*this);
}

void CPluginUpdateWindow::RequestUpdates(const std::string& selection)
{
    // Calling an unset std::function throws, so a selection made before RequestFiles is assigned
    // is dropped.
    if (!selection.empty() && RequestFiles)
        RequestFiles(selection);
}

CPluginUpdateWindow::~CPluginUpdateWindow() = default;

void CPluginUpdateWindow::ShowStatusList()
{
    m_dialog->Rows().FillStatus(m_inventory.StatusEntries());
    m_dialog->Refill();
    if (m_dialog->Grid()->rowCount() > 0)
        m_dialog->Grid()->selectRow(0);
    m_dialog->show();
    m_dialog->raise();
    m_dialog->activateWindow();
}

bool CPluginUpdateWindow::IsPluginUpdateIgnored(const std::string& fileName)
{
    return m_inventory.IsPluginUpdateIgnored(fileName);
}

void CPluginUpdateWindow::RegisterPluginFile(const std::string& fileName, const std::string& path)
{
    m_inventory.RegisterPluginFile(fileName, path);
}

void CPluginUpdateWindow::ShowNotLoaded(const std::map<std::string, std::string>& notLoaded)
{
    m_dialog->Rows().FillFailed(notLoaded, m_inventory.ListEntries());
    m_dialog->Refill();
    // exec blocks in its own event loop until the dialog is closed or hidden.
    m_dialog->exec();
}

void CPluginUpdateWindow::ShowUpdateList(bool showFirst)
{
    m_dialog->Rows().FillUpdate(m_inventory.Offer(), m_inventory.ListEntries());
    m_dialog->Refill();
    if (showFirst)
        m_dialog->show();
    else
        m_dialog->RequestUpdates();
}

void CPluginUpdateWindow::SaveIgnoreFlags()
{
    CPluginProfile& profile = m_inventory.Profile();
    const auto& rows = m_dialog->Rows().Rows();
    // Row 0 is passed over and never saved.
    for (std::size_t i = 1; i < rows.size(); ++i) {
        PluginInventoryEntry entry;
        // Flags are compared as booleans, so only unknown files and unchanged rows are skipped.
        if (!profile.FindPluginFileEntry(rows[i].Name, entry) || (entry.Ignore != 0) == rows[i].Ignore)
            continue;
        entry.Ignore = rows[i].Ignore ? 1 : 0;
        profile.SaveEntry(entry);
    }
}

}  // namespace VRK::Plugins
