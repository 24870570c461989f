#pragma once
// The three View-menu commands: "Create Watch", "Open Watch" and "Derivative Chain".

#include "quotix/shell/shell_floor.h"

#include <string>

#include "base/plugin_api/korvu_plugin_api.h"

class QWidget;

namespace VRK::UI {
class CHostApiTable;
}

namespace VRK::Quotix {

class CWatchDataHub;
class CPluginMessages;
class IWatchCommands;

// Kept where a handler loads the library's own dialogs, menus and images. Qt finds them
// in the library's resources wherever they were registered, so there is no handle to
// switch: the scope only marks the places that load the library's own resources.
// Thread: the UI thread; no state.
class CVRKDLLResource {
public:
    CVRKDLLResource() {}
    CVRKDLLResource(const CVRKDLLResource&) = delete;
    CVRKDLLResource& operator=(const CVRKDLLResource&) = delete;
};

// Asks the user for a watch file to open; empty when cancelled. Thread: the UI thread.
class IWatchFileChooser {
public:
    virtual ~IWatchFileChooser() = default;
    virtual std::string ChooseWatchFile() = 0;
};

// The open-file dialog: ".qrf", the file must exist, no parent. Without a widget
// application there is nobody to ask, which is a cancel.
// Thread: the UI thread.
class CWatchFileDialog final : public IWatchFileChooser {
public:
    std::string ChooseWatchFile() override;
};

// Where the commands find the windows: the focused widget, its host bar (with the bar's
// window id), and the host's main window; each may be null. Thread: the UI thread.
class ICommandWindows {
public:
    virtual ~ICommandWindows() = default;
    virtual QWidget* FocusWidget() = 0;
    virtual QWidget* HostBar(QWidget* widget) = 0;
    virtual QWidget* MainWindow() = 0;
};

// The program's windows: QApplication's focus widget, the host bar that holds a widget,
// and the application's top-level main window. Thread: the UI thread.
class CApplicationCommandWindows final : public ICommandWindows {
public:
    QWidget* FocusWidget() override;
    QWidget* HostBar(QWidget* widget) override;
    QWidget* MainWindow() override;
};

// Thread: the UI thread (the host calls menu handlers there).
class CPluginCommands {
public:
    CPluginCommands(const UI::CHostApiTable& host, CWatchDataHub& hub, IWatchCommands& watches,
                    CPluginMessages& messages, IWatchFileChooser& chooser, ICommandWindows& windows);

    // Each catches and logs whatever goes wrong.
    void OnCreateWatchCommand();
    void OnOpenWatchCommand();
    void OnDerivativeChainCommand();

    static constexpr const char* kChainName = "DerivativeChain";
    static constexpr const char* kCashRefusal = "DerivativeChain not open in CM script ";

private:
    void AskSelectedScript(QWidget* bar);
    void DerivativeChain();

    const UI::CHostApiTable& m_host;
    CWatchDataHub& m_hub;
    IWatchCommands& m_watches;
    CPluginMessages& m_messages;
    IWatchFileChooser& m_chooser;
    ICommandWindows& m_windows;
};

}  // namespace VRK::Quotix
