#include "quotix/shell/plugin_commands.h"

#include <QApplication>
#include <QFileDialog>
#include <QMainWindow>
#include <QPointer>
#include <QWidget>

#include <cstring>
#include <filesystem>

#include "base/log/vrk_log.h"
#include "quotix/shell/plugin_messages.h"
#include "quotix/shell/watch_commands_port.h"
#include "quotix/shell/watch_data_hub.h"
#include "ui/host_api_table.h"

namespace VRK::Quotix {

namespace {

constexpr int kButtonsOk = 0;
constexpr int kIconWarning = 2;

void Log(const std::string& text, int line)
{
    Util::CVRKLog::Log(text.c_str(), 0, "VRK::Quotix::CPluginCommands", line);
}

template <std::size_t N>
std::string FieldText(const char (&field)[N])
{
    return std::string(field, strnlen(field, N));
}

// Runs a command; nothing it throws reaches the host, which would switch the command off.
template <class Body>
void Guarded(const char* name, Body&& body)
{
    try {
        body();
    } catch (const std::exception& error) {
        Log(std::string(name) + ": exception: " + error.what(), __LINE__);
    } catch (...) {
        Log(std::string(name) + ": exception", __LINE__);
    }
}

}  // namespace

std::string CWatchFileDialog::ChooseWatchFile()
{
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr)
        return {};
    QFileDialog dialog(nullptr);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setDefaultSuffix(QStringLiteral("qrf"));
    dialog.setNameFilter(QStringLiteral("Watch(*.qrf)"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().front().toStdString();
}

QWidget* CApplicationCommandWindows::FocusWidget() { return QApplication::focusWidget(); }

QWidget* CApplicationCommandWindows::HostBar(QWidget* widget) { return UI::CHostApiTable::FindHostBar(widget); }

QWidget* CApplicationCommandWindows::MainWindow()
{
    for (QWidget* top : QApplication::topLevelWidgets())
        if (qobject_cast<QMainWindow*>(top) != nullptr)
            return top;
    return nullptr;
}

CPluginCommands::CPluginCommands(const UI::CHostApiTable& host, CWatchDataHub& hub, IWatchCommands& watches,
                                 CPluginMessages& messages, IWatchFileChooser& chooser, ICommandWindows& windows)
    : m_host(host),
      m_hub(hub),
      m_watches(watches),
      m_messages(messages),
      m_chooser(chooser),
      m_windows(windows)
{}

void CPluginCommands::AskSelectedScript(QWidget* bar)
{
    if (bar == nullptr)
        return;
    m_messages.SendSelectedScriptRequest(m_host.RegisterWindow(reinterpret_cast<KorvuWindow>(bar)));
}

void CPluginCommands::OnCreateWatchCommand()
{
    Guarded("OnCreateWatchCommand", [this] {
        const CVRKDLLResource resources;
        IWatchManager* manager = m_hub.GetWatchManager();
        if (manager != nullptr)
            manager->NewWatch();
        QWidget* focus = m_windows.FocusWidget();
        QWidget* bar = focus != nullptr ? m_windows.HostBar(focus) : nullptr;
        if (manager != nullptr)
            AskSelectedScript(bar);
    });
}

void CPluginCommands::OnOpenWatchCommand()
{
    Guarded("OnOpenWatchCommand", [this] {
        // The file dialog and the watch it opens may take the focused window away.
        const QPointer<QWidget> focus = m_windows.FocusWidget();
        const std::string chosen = m_chooser.ChooseWatchFile();
        if (chosen.empty()) {
            if (focus != nullptr)
                focus->setFocus();
            return;
        }
        const std::filesystem::path path(chosen);
        std::string folder = path.parent_path().string();
        if (!folder.empty() && folder.back() != '/')
            folder += '/';
        std::string name = path.filename().string();
        if (const auto dot = name.rfind('.'); dot != std::string::npos)
            name.resize(dot);
        m_watches.OpenWatch(name, folder, false);
        m_watches.SetRecentWatchFile(chosen, 0);
        AskSelectedScript(focus != nullptr ? m_windows.HostBar(focus) : nullptr);
    });
}

void CPluginCommands::OnDerivativeChainCommand()
{
    Guarded("OnDerivativeChainCommand", [this] { DerivativeChain(); });
}

void CPluginCommands::DerivativeChain()
{
    const CVRKDLLResource resources;
    QWidget* focus = m_windows.FocusWidget();
    QWidget* bar = focus != nullptr ? m_windows.HostBar(focus) : nullptr;
    // The answer to the question fills the selected script again during the send.
    m_messages.ClearSelectedScript();
    AskSelectedScript(bar);

    const ScriptKey selected = m_messages.SelectedKey();
    if (std::strstr(selected.Exchange, "CM") != nullptr) {
        Log(kCashRefusal, __LINE__);
        m_host.ShowMessageBoxXML(m_windows.MainWindow(),
                                 UI::CHostApiTable::ToCString(kChainName), UI::CHostApiTable::ToCString(kCashRefusal),
                                 kButtonsOk, kIconWarning, 0);
        if (bar != nullptr)
            bar->setFocus();
        return;
    }

    const std::int32_t barId = m_host.GetPluginBarID(u"Quotix", u"DerivativeChain");
    IWatchGridCommands* chain = m_watches.DerivativeChainWatch(barId);

    if (!selected.IsEmpty()) {
        if (chain != nullptr)
            chain->RemoveAllScripts();
        const std::string exchange = FieldText(selected.Exchange);
        const MasterRecord* master = m_messages.SelectedMaster();
        const std::string symbol = master != nullptr ? FieldText(master->Symbol) : std::string();
        const std::string expiry = master != nullptr ? FieldText(master->ExpiryDate) : std::string();
        if (exchange.find("FO") != std::string::npos)
            m_messages.RequestDerivativeChainOnce();
        if (chain != nullptr && exchange.find("FO") != std::string::npos) {
            int position = chain->SelectedPosition();
            for (const auto& [record, recordExchange] : m_hub.ChainList()) {
                if (recordExchange != exchange || FieldText(record->Symbol) != symbol ||
                    FieldText(record->ExpiryDate) != expiry)
                    continue;
                WatchRow row;
                row.Key = ScriptKey(FieldText(record->Exchange), FieldText(record->SecurityID));
                row.SetMaster(record);
                chain->InsertScriptRow(row, position, false);
            }
            chain->RedrawRows();
        }
    }
    if (chain != nullptr) {
        chain->ShowAndFocus();
        chain->ApplySelectionColors();
    }
}

}  // namespace VRK::Quotix
