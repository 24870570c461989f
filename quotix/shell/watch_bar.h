#pragma once
// The docking window of one watch: a dock of the host's main window holding the watch's
// grid inside a one-pixel border, with the watch's file object. Every close the host or the
// user starts runs the bar's close event, the one close path (see CWatchManager::CloseBar).

#include "quotix/shell/shell_floor.h"

#include <QDockWidget>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <string>

#include "quotix/grid/watch_grid.h"
#include "quotix/shell/watch_commands_port.h"
#include "quotix/shell/watch_profile.h"
#include "ui/docking_control_bar.h"

namespace VRK::Quotix {

class CWatchManager;
class CWatchProfile;

// The bar's client: places the grid one pixel in from every side and draws the border.
// Thread: the UI thread.
class CWatchBarClient final : public QWidget {
    Q_OBJECT
public:
    explicit CWatchBarClient(QWidget* parent = nullptr);
    void SetGrid(QWidget* grid);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QPointer<QWidget> m_grid;  // its child, which may be deleted first
};

// Thread: the UI thread.
class CWatchBar final : public UI::CKORVUDockingControlBar, public IWatchGridOwner, public IWatchGridCommands {
    Q_OBJECT
public:
    CWatchBar(CWatchManager& manager, std::string name, std::string folder, QWidget* parent);
    ~CWatchBar() override;

    // The window under the host's bar id: caption, "controlId", the grid and the watch file
    // (read once). 0, or -1 when the grid cannot be made.
    int Create(std::int32_t barId);

    // Null once the grid is gone (see m_gridAlive).
    CWatchGrid* Grid() const { return m_gridAlive.isNull() ? nullptr : m_grid; }
    // The watch's name: the bar is the one place it is kept (its grid and the manager ask
    // here); set when the bar is made and by "Save As".
    const std::string& Name() const { return m_name; }
    const std::string& Folder() const { return m_folder; }
    void SetNameAndFolder(std::string name, std::string folder);
    std::int32_t BarId() const { return m_barId; }
    // The id the host knows this window by (0 before Create).
    KorvuHandleId WindowId() const { return m_windowId; }
    KorvuHandleId GridWindowId() const { return m_gridWindowId; }
    void SetProfile(std::unique_ptr<CWatchProfile> profile);
    bool HasProfile() const { return m_profile != nullptr; }
    // Floating in its own frame (not docked, not a tab).
    bool IsFloatingWatch() const { return IsFloatingFrame(); }
    // Set once the bar was handed to the host to be destroyed.
    bool HandedOver() const { return m_handedOver; }
    void MarkHandedOver() { m_handedOver = true; }

    // Escape: a floating watch closes; any watch leaves the host's focus history.
    void CloseWatch();
    // Lays out a floating frame again; false when the bar does not float.
    bool RefreshMiniFrame();
    void SetFrameRefresh(bool refresh);
    // The bar to the host's focus history.
    void ReportFocus();

    // The docking state under the bar's section, by name from the host's dock manager.
    Q_INVOKABLE bool SaveState(const QString& profileName, int index, int id);
    Q_INVOKABLE bool LoadState(const QString& profileName, int index, int id);
    void LoadWatchRegistry(QString section) override;
    void SaveWatchRegistry(QString section) override;
    void OnPressCloseButton() override;
    bool OnTabCloseButton() override;

    // --- IWatchGridOwner -------------------------------------------------------------------
    std::string WatchName() const override { return m_name; }
    CWatchProfile* Profile() override { return m_profile.get(); }
    std::string WatchFolder() const override { return m_folder; }
    void ReleaseProfile() override;
    void SaveWatch() override;
    bool CanSaveWatch() override;
    void ImportWatch() override;

    // --- IWatchGridCommands ----------------------------------------------------------------
    void InsertScriptRow(WatchRow& row, int& position, bool afterOnly) override;
    void RedrawRows() override;
    void FillSelectedScriptReply(Base::CTagValueMessage& reply) override;
    bool HasScript(const ScriptKey& key) const override;
    int SelectedPosition() const override;
    void SelectRow(int position) override;
    void InsertEmptyRow(int& position, bool afterOnly) override;
    void MarkChanged() override;
    void RewriteExcelWhenOn() override;
    void SendScriptsTo(KorvuHandleId callback) override;
    void SendSelectedBlock(KorvuHandleId callback) override;
    void FillPropertyList(void* propertyList) override;
    void ApplyProperty(void* property) override;
    void RemoveAllScripts() override;
    void ApplySelectionColors() override;
    void ShowAndFocus() override;

protected:
    void closeEvent(QCloseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    CWatchManager& m_manager;
    // Owned through the client widget. A tab page may take the client widget and delete it,
    // the grid with it, before the bar, while the manager, the plug-in's requests and the
    // bar's own events still reach the bar: every use of the grid goes through Grid(), which
    // answers null once the guard has seen the grid go. The guard holds it as a QWidget, as
    // the grid's QWidget part still sends events to the bar's filter after the grid's own
    // part is gone.
    CWatchGrid* m_grid = nullptr;
    QPointer<QWidget> m_gridAlive;
    std::unique_ptr<CWatchProfile> m_profile;
    std::string m_name;
    std::string m_folder;
    bool m_readOnCreate = true;
    bool m_frameRefresh = false;
    bool m_handedOver = false;
    std::int32_t m_barId = 0;
    KorvuHandleId m_windowId = 0;
    KorvuHandleId m_gridWindowId = 0;
    QPointer<CWatchBarClient> m_client;
};

}  // namespace VRK::Quotix
