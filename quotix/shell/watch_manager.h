#pragma once
// The open watches of the plug-in: made, opened from their files, named, restored with the
// workspace, closed, saved; the recent watch files and the global options kept in the host's
// settings; and the lists the fan-out of host events to every grid walks.

#include "quotix/shell/shell_floor.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "quotix/model/market_records.h"
#include "quotix/model/script_key.h"
#include "quotix/shell/watch_commands_port.h"
#include "quotix/shell/watch_docking.h"
#include "quotix/shell/watch_manager_port.h"
#include "quotix/shell/watch_name.h"

class QWidget;

namespace VRK::UI {
class CHostApiTable;
}

namespace VRK::Quotix {

class CWatchBar;
class CWatchDataHub;
class CWatchGrid;
struct WatchGridServices;

// Asks where to save a watch: the full path chosen, or false for Cancel. folder: where the
// dialog opens; previous: the name offered again on a retry (empty the first time).
// Thread: the UI thread.
class IWatchSaveChooser {
public:
    virtual ~IWatchSaveChooser() = default;
    virtual bool ChooseSavePath(QWidget* owner, const std::string& folder, const std::string& previous,
                                std::string& path) = 0;
};

// The save dialog: Qt's own (non-native) file dialog in save mode, ".qrf", "Watch(*.qrf)",
// asking before an existing file is replaced; keys typed before it shows go into its name
// box (CSaveBoxKeyCatcher). Without a widget application: Cancel.
// Thread: the UI thread.
class CWatchSaveDialog final : public IWatchSaveChooser {
public:
    bool ChooseSavePath(QWidget* owner, const std::string& folder, const std::string& previous,
                        std::string& path) override;
};

// Where the manager's windows go and how they are made: the host's main window (the bars'
// parent and the boxes' owner), a bar's window under its host bar id, and the "Watch Name"
// dialog. Thread: the UI thread.
class IWatchWindows {
public:
    virtual ~IWatchWindows() = default;
    // Null: none (the bars float on their own, boxes have no owner).
    virtual QWidget* MainWindow() = 0;
    // 0 when the bar's window was made.
    virtual int CreateBarWindow(CWatchBar& bar, std::int32_t barId) = 0;
    // True when a name was accepted into chosen; initial: the name the dialog offers.
    virtual bool AskWatchName(const CWatchNameCheck& check, const std::u16string& initial,
                              std::u16string& chosen) = 0;
};

// The program's: the application's top-level main window, CWatchBar::Create, and
// CWatchNameDialog modal over the main window (without a widget application: no main
// window and no name). Thread: the UI thread.
class CApplicationWatchWindows : public IWatchWindows {
public:
    QWidget* MainWindow() override;
    int CreateBarWindow(CWatchBar& bar, std::int32_t barId) override;
    bool AskWatchName(const CWatchNameCheck& check, const std::u16string& initial, std::u16string& chosen) override;
};

// What the shell wires into each grid the manager makes: its commands, key entry, import
// and sheet over the watches around it, the host's property pane, and the office link. The
// hub's wiring implements it (watch_grid_hooks.cpp); a manager without one (a test's) makes
// bare grids. Thread: the UI thread, except StopSheets (called before the worker stops).
class IWatchGridWiring {
public:
    virtual ~IWatchGridWiring() = default;
    // A bar's grid was made and is about to be created: its commands, key entry and import
    // take their services here.
    virtual void GridMade(CWatchGrid& grid) = 0;
    // The host's property pane: the grid's list to fill, a changed property to apply.
    virtual void FillPropertyList(CWatchGrid& grid, void* propertyList) = 0;
    virtual void ApplyProperty(CWatchGrid& grid, void* property) = 0;
    // Ends any wait for a starting office at once.
    virtual void StopSheets() = 0;
};

// What the manager is built over.
struct WatchManagerServices {
    const UI::CHostApiTable* Host = nullptr;
    CWatchDataHub* Hub = nullptr;
    IWatchDocking* Docking = nullptr;
    IWatchSaveChooser* SaveChooser = nullptr;
    IWatchWindows* Windows = nullptr;  // null: the manager's own CApplicationWatchWindows
    std::function<std::int64_t()> Clock;  // the host's time, seconds since 1970
    KorvuMessageCallback OnPluginMessage = nullptr;
    KorvuWatchCallback OnWatchRecord = nullptr;
};

// What a save came to.
enum class SaveResult { Saved, NothingToSave, Declined, Cancelled, Failed };

// Thread: the UI thread, except QueueRecord/OnBroadCast (callers hold WatchLock) and
// ExcelStates (any thread, under the manager's own short lock).
class CWatchManager final : public IWatchManager, public IWatchCommands {
public:
    explicit CWatchManager(WatchManagerServices services);
    ~CWatchManager() override;
    CWatchManager(const CWatchManager&) = delete;
    CWatchManager& operator=(const CWatchManager&) = delete;

    static constexpr const char* kPluginName = "Quotix";
    static constexpr const char* kRecentFilesKey = "PLUGINDLLS\\Quotix\\RecentFiles\\";
    static constexpr const char* kChainSectionKey = "PLUGINDLLS\\DerivativeChain\\Profile\\";
    static constexpr const char* kChainName = "DerivativeChain";

    // --- the watches ------------------------------------------------------------------------
    CWatchBar* NewWatchBar();
    CWatchBar* CreateWatchBar(const std::string& name, const std::string& folder, bool show);
    bool ContainsBar(const CWatchBar* bar) const;
    int FindBarId(const CWatchBar* bar) const;
    void ShowAllBars();
    // The open bars, by id and by name (the fan-out walks these).
    const std::map<int, CWatchBar*>& WatchesById() const { return m_byId; }
    const std::map<std::string, CWatchBar*>& WatchesByName() const { return m_byName; }
    // Grids of the open watches in id order (those without a grid skipped).
    std::vector<CWatchGrid*> Grids() const;
    std::map<std::string, int>& RecentWatchFiles() { return m_recent; }
    std::int64_t DayCutOff() const { return m_dayCutOff; }
    // The saved workspace's layout has loaded (30020): the bars waiting for it are placed.
    void OnLayoutLoaded() override;
    // Fills a grid from its file (roll-over marks, rows in file order, a blank row when none).
    void FillFromFile(CWatchBar& bar);

    // --- closing and saving -----------------------------------------------------------------
    // The one close path; false keeps the bar open (Cancel, or a save that failed).
    bool CloseBar(CWatchBar& bar);
    // A bar destroyed by others (the host's frame) leaves the maps.
    void ForgetBar(CWatchBar& bar);
    SaveResult SaveWatchPrompt(CWatchBar& bar, bool ask);
    // 1 when a file was chosen and opened, else 0 (Cancel).
    int SaveWatchAs(CWatchBar& bar);
    // Command 131 is off on the derivative chain's grid.
    bool CanSaveWatch(const CWatchBar& bar) const;
    bool IsChain(const CWatchBar* bar) const;
    // The bar is a tabbed document of the host's main window.
    bool IsTabbed(const CWatchBar& bar) const;

    // --- IWatchManager ------------------------------------------------------------------------
    IWatchGridRows* NewWatch() override;
    void HighlightScript(const ScriptKey& key) override;
    void SetNetQty(const ScriptKey& key, std::int32_t quantity) override;

    // --- IWatchCommands ----------------------------------------------------------------------
    void OpenWatch(const std::string& name, const std::string& folder, bool forced) override;
    void SetRecentWatchFile(const std::string& path, int value) override { m_recent[path] = value; }
    void LoadRecentFiles() override;
    void RestoreWatches(const std::string& key) override;
    void ReportWatchFocus(int index) override;
    void SaveGlobalSettings() override;
    void SaveAllWatches() override;
    void ApplyColorThemes() override;
    void CheckRollOvers() override;
    int UpdateHighlights() override;
    void ListSavedWatches() override;
    void OpenSavedWatch(const std::string& name) override;
    void OnMasterRecord(const MasterRecord& record) override;
    void QueueRecord(const BroadCastRecord& record) override;
    void OnBroadCast(const BroadCastRecord& record) override;
    void SendScriptValue(const ScriptKey& key) override;
    IWatchGridCommands* FindWatchByWindow(KorvuHandleId window) override;
    IWatchGridCommands* FindWatchByName(const std::string& name) override;
    std::vector<std::string> WatchNames() override;
    IWatchGridCommands* CurrentWatch() override;
    bool IsDerivativeChain(const IWatchGridCommands* grid) const override;
    IWatchGridCommands* DerivativeChainWatch(std::int32_t barId) override;
    std::vector<std::shared_ptr<ExcelGridState>> ExcelStates() override;

    // The shell's wiring of every new grid (null: bare grids).
    void SetGridWiring(std::unique_ptr<IWatchGridWiring> wiring) { m_wiring = std::move(wiring); }
    IWatchGridWiring* GridWiring() const { return m_wiring.get(); }
    const WatchManagerServices& Services() const { return m_services; }
    // The host's main window (null: none).
    QWidget* MainWindow() const { return m_services.Windows->MainWindow(); }
    // The entry points every new grid registers (the library's own).
    void SetGridCallbacks(KorvuMessageCallback onPluginMessage, KorvuWatchCallback onWatchRecord)
    {
        m_services.OnPluginMessage = onPluginMessage;
        m_services.OnWatchRecord = onWatchRecord;
    }
    // The grid services a new bar's grid gets.
    WatchGridServices GridServices(bool derivativeChain) const;
    // The watch that had the focus last (null: none), and the derivative chain's bar.
    CWatchBar* CurrentBar() const { return m_currentBar; }
    void SetCurrentBar(CWatchBar* bar) { m_currentBar = bar; }
    CWatchBar* ChainBar() const { return m_chainBar; }
    // Where the chain opens floating: its last floating frame, read from and saved to the
    // host's settings.
    struct Rect {
        int Left, Top, Right, Bottom;
    };
    const Rect& ChainRect() const { return m_chainRect; }
    // The last-opened name of ListSavedWatches, and the folder it looks in.
    std::string LastOpenedName;
    std::string SavedWatchFolder() const;

    // --- the watch name dialog (watch_manager_names.cpp) ---------------------------------
    // The name the "Watch Name" dialog accepted last; ListSavedWatches refuses to open a
    // watch while a watch of this name is open.
    std::u16string ChosenWatchName;
    // The dialog's name check: the names of the open watches are refused too.
    CWatchNameCheck WatchNameCheck() const;
    // Asks for a name with the dialog; an accepted name becomes ChosenWatchName and the
    // last-opened name, and ListSavedWatches opens that watch from the saved-watch folder.
    // false: the dialog was closed without a name.
    bool OpenWatchByName();

private:
    class CRestoreFiles;
    bool CanMakeWindows();
    void BringForward(CWatchBar& bar);
    void Place(CWatchBar& bar, bool show);
    void Unregister(CWatchBar& bar);
    void Box(const std::u16string& caption, const std::u16string& text, int icon) const;
    bool FileOpensForWriting(const std::string& path) const;
    void Log(const std::string& text, int line) const;
    bool WriteWatch(CWatchBar& bar);
    // The spreadsheet states the worker reads, taken again whenever the watches change.
    void RefreshExcelStates();

    std::unique_ptr<IWatchGridWiring> m_wiring;
    WatchManagerServices m_services;
    std::unique_ptr<IWatchDocking> m_ownDocking;
    std::unique_ptr<IWatchSaveChooser> m_ownChooser;
    std::unique_ptr<IWatchWindows> m_ownWindows;
    class CQuitWatcher;
    std::unique_ptr<CQuitWatcher> m_quitWatcher;
    std::map<int, CWatchBar*> m_byId;
    std::map<std::string, CWatchBar*> m_byName;
    std::map<std::string, int> m_recent;
    std::map<ScriptKey, BroadCastRecord, ScriptKeyOrder> m_pending;
    std::vector<CWatchBar*> m_awaitingLayout;
    std::int64_t m_dayCutOff = 0;
    bool m_layoutLoaded = false;
    mutable std::mutex m_excelLock;
    std::vector<std::shared_ptr<ExcelGridState>> m_excelStates;
    CWatchBar* m_currentBar = nullptr;
    CWatchBar* m_chainBar = nullptr;
    Rect m_chainRect{100, 100, 600, 400};
};

}  // namespace VRK::Quotix
