#include "quotix/shell/watch_grid_hooks.h"

#include <QCoreApplication>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>

#include "base/wire/tag_value.h"
#include "base/text_util.h"
#include "base/log/vrk_log.h"
#include "platform/file_util.h"
#include "quotix/grid/watch_grid.h"
#include "quotix/grid/watch_grid_commands.h"
#include "quotix/grid/watch_grid_refresh.h"
#include "quotix/grid/watch_key_controller.h"
#include "quotix/excel/sheet_fallback_notice.h"
#include "quotix/excel/uno_backend.h"
#include "quotix/grid/watch_sheet_link.h"
#include "quotix/shell/watch_bar.h"
#include "quotix/shell/watch_data_hub.h"
#include "quotix/shell/watch_manager.h"
#include "ui/host_api_table.h"
#include "ui/message_box.h"

namespace VRK::Quotix {

namespace {

// What a grid's key entry and commands ask of the watches around it, answered from the
// manager, looked up at each call (the hub makes its wiring before it hands it to its manager).
class CManagerDirectory final : public IWatchKeyEntryHost, public IWatchGridDirectory {
public:
    CManagerDirectory(CWatchDataHub& hub, std::function<CWatchManager*()> manager)
        : m_hub(hub), m_manager(std::move(manager))
    {
    }
    ~CManagerDirectory() override
    {
        if (PropertyCallbackDirectory() == static_cast<IWatchGridDirectory*>(this))
            SetPropertyCallbackDirectory(nullptr);
    }

    // --- key entry ---------------------------------------------------------------------------
    std::vector<std::u16string> OtherWatchNames(const CWatchGrid& grid) const override
    {
        std::vector<std::u16string> names;
        if (CWatchManager* manager = m_manager())
            for (const auto& [name, bar] : manager->WatchesByName())
                if (bar->Grid() != nullptr && bar->Grid() != &grid)
                    names.push_back(Util::Utf8ToUtf16(name));
        return names;
    }
    std::vector<std::u16string> SavedWatchPaths() const override
    {
        std::vector<std::u16string> paths;
        for (const std::string& path : RecentWatchFiles())
            paths.push_back(Util::Utf8ToUtf16(path));
        return paths;
    }
    void SetSavedWatchMenu(const std::map<int, std::u16string>& ids) override { m_savedTargets = ids; }
    void CloseChainWatch(CWatchGrid& grid) override
    {
        if (CWatchBar* bar = BarOf(grid))
            bar->close();  // the bar's one close path
    }
    bool ToggleSecurityIdEditable() override
    {
        GlobalWatchOptions& options = m_hub.Options();
        options.SecurityIdEditable = !options.SecurityIdEditable;
        ApplySecurityIdEditable();
        return options.SecurityIdEditable;
    }
    void SnapshotExcel(CWatchGrid& grid) override { OpenWatchSheet(grid, SheetRequest::ExcelCommand); }

    // --- grid commands -----------------------------------------------------------------------
    CWatchGrid* FindOpenWatch(const std::u16string& name) override
    {
        CWatchManager* manager = m_manager();
        if (manager == nullptr)
            return nullptr;
        const auto found = manager->WatchesByName().find(Util::Utf16ToUtf8(name));
        return found != manager->WatchesByName().end() ? found->second->Grid() : nullptr;
    }
    const std::map<int, std::u16string>& SavedWatchTargets() const override { return m_savedTargets; }
    std::vector<std::string> RecentWatchFiles() const override
    {
        std::vector<std::pair<int, std::string>> ordered;
        if (CWatchManager* manager = m_manager())
            for (const auto& [path, place] : manager->RecentWatchFiles())
                ordered.emplace_back(place, path);
        std::sort(ordered.begin(), ordered.end());
        std::vector<std::string> paths;
        for (auto& [place, path] : ordered)
            paths.push_back(std::move(path));
        return paths;
    }
    void OpenWatch(const std::string& name, const std::string& folder, bool force) override
    {
        if (CWatchManager* manager = m_manager())
            manager->OpenWatch(name, folder, force);
    }
    GlobalWatchOptions& Options() override { return m_hub.Options(); }
    void ApplySecurityIdEditable() override
    {
        if (CWatchManager* manager = m_manager())
            for (CWatchGrid* grid : manager->Grids())
                if (CWatchQuoteRefresh* refresh = grid->QuoteRefresh())
                    refresh->ApplySecurityIdEditable();
    }
    void SetCurrentWatch(CWatchGrid& grid) override
    {
        CWatchManager* manager = m_manager();
        if (CWatchBar* bar = BarOf(grid); bar != nullptr && manager != nullptr)
            manager->SetCurrentBar(bar);
    }
    std::u16string LastOpenedWatchName() const override
    {
        CWatchManager* manager = m_manager();
        return manager != nullptr ? Util::Utf8ToUtf16(manager->LastOpenedName) : std::u16string();
    }
    bool IsDerivativeChain(const CWatchGrid& grid) const override { return grid.Services().DerivativeChain; }
    std::uint64_t PropertyContext(CWatchGrid& grid) override
    {
        CWatchBar* bar = BarOf(grid);
        return bar != nullptr ? bar->WindowId() : 0;
    }
    CWatchGrid* GridOfPropertyContext(void* context) override
    {
        const auto window = static_cast<KorvuHandleId>(reinterpret_cast<std::uintptr_t>(context));
        if (CWatchManager* manager = m_manager())
            for (const auto& [id, bar] : manager->WatchesById())
                if (window != 0 && bar->WindowId() == window)
                    return bar->Grid();
        return nullptr;
    }

private:
    CWatchBar* BarOf(const CWatchGrid& grid) const
    {
        if (CWatchManager* manager = m_manager())
            for (const auto& [id, bar] : manager->WatchesById())
                if (bar->Grid() == &grid)
                    return bar;
        return nullptr;
    }

    CWatchDataHub& m_hub;
    std::function<CWatchManager*()> m_manager;
    std::map<int, std::u16string> m_savedTargets;
};

}  // namespace

namespace {

// The one notice on screen of a sheet that went to its snapshot file: decided where the
// sinks report (the worker), shown on the UI thread in the host's message box over the
// main window. The sinks hold it weakly: a report after the wiring went shows nothing.
// Thread: OfficeRefused and SnapshotChosen on the worker (the decision has its own lock);
// Show, and the manager it asks, on the UI thread.
class CSheetFallbackScreen {
public:
    explicit CSheetFallbackScreen(std::function<CWatchManager*()> manager) : m_manager(std::move(manager)) {}

    static void OfficeRefused(const std::weak_ptr<CSheetFallbackScreen>& weak, const std::string& reason)
    {
        if (const std::shared_ptr<CSheetFallbackScreen> screen = weak.lock())
            screen->m_decision.OfficeRefused(reason);
    }
    static void SnapshotChosen(const std::weak_ptr<CSheetFallbackScreen>& weak, const std::string& watchName,
                               const std::string& path)
    {
        const std::shared_ptr<CSheetFallbackScreen> screen = weak.lock();
        if (screen == nullptr)
            return;
        std::string text = screen->m_decision.SnapshotChosen(watchName, path);
        QCoreApplication* application = QCoreApplication::instance();
        if (text.empty() || application == nullptr)
            return;
        // Never a box from the worker: the UI thread shows it when it next runs its queue.
        QMetaObject::invokeMethod(
            application,
            [weak, text = std::move(text)] {
                if (const std::shared_ptr<CSheetFallbackScreen> shown = weak.lock())
                    shown->Show(text);
            },
            Qt::QueuedConnection);
    }

private:
    void Show(const std::string& text) const
    {
        Util::CVRKLog::Log(text.c_str(), 0, "VRK::Quotix::WatchSheet", __LINE__);
        CWatchManager* manager = m_manager();
        if (manager == nullptr || manager->Services().Host == nullptr)
            return;
        const WatchManagerServices& services = manager->Services();
        services.Host->ShowMessageBoxXML(manager->MainWindow(),
                                         Util::Utf8ToUtf16(CWatchManager::kPluginName), Util::Utf8ToUtf16(text),
                                         UI::MB_KIND_OK, UI::MB_ICON_KIND_INFORMATION, 0);
    }

    CSheetFallbackNotice m_decision;
    std::function<CWatchManager*()> m_manager;
};

// What the sheets of every grid report: notices to the log, the office's refusals and the
// snapshot files chosen to the screen's one notice, which it holds weakly.
// Thread: the worker.
class CSheetReports final : public ISheetReports {
public:
    explicit CSheetReports(std::weak_ptr<CSheetFallbackScreen> screen) : m_screen(std::move(screen)) {}

    void Notice(const std::string& text) override
    {
        Util::CVRKLog::Log(text.c_str(), 0, "VRK::Quotix::WatchSheet", __LINE__);
    }
    void OfficeRefused(const std::string& reason) override { CSheetFallbackScreen::OfficeRefused(m_screen, reason); }
    void SnapshotChosen(const std::string& watchName, const std::string& path) override
    {
        CSheetFallbackScreen::SnapshotChosen(m_screen, watchName, path);
    }

private:
    std::weak_ptr<CSheetFallbackScreen> m_screen;
};

// Thread: the UI thread, except StopSheets (before the worker stops).
class CWatchGridWiring final : public IWatchGridWiring {
public:
    CWatchGridWiring(CWatchDataHub& hub, std::function<CWatchManager*()> manager)
        : m_directory(std::make_shared<CManagerDirectory>(hub, manager)),
          m_fallback(std::make_shared<CSheetFallbackScreen>(std::move(manager))),
          m_reports(std::make_shared<CSheetReports>(m_fallback)),
          m_calc(std::make_shared<CCalcBackend>(m_reports, DefaultCalcModulePath())),
          m_snapshotFiles(std::make_shared<CSnapshotFileClaims>())
    {
        // One directory for the hub's watches; the property callbacks find grids through it.
        SetPropertyCallbackDirectory(m_directory.get());
    }

    void GridMade(CWatchGrid& grid) override
    {
        InstallWatchGridCommands(grid, *m_directory);
        if (CWatchKeyController* keys = grid.KeyEntry())
            keys->SetHost(m_directory.get());
        // The spreadsheet link: the sheet writer over the factory's sink, in the application
        // folder, live in Calc where the office can be reached.
        WatchSheetOptions sheet;
        sheet.Folder = Platform::ApplicationFolder();
        sheet.Reports = m_reports;
        sheet.SnapshotFiles = m_snapshotFiles;
        SnapshotOptions snapshot;
        snapshot.Reports = m_reports;
        snapshot.Files = m_snapshotFiles;
        sheet.Live = [calc = m_calc, snapshot]() -> std::unique_ptr<ISpreadsheetSink> {
            const LiveSinkProvider provider = calc->Provider(snapshot);
            return provider ? provider() : nullptr;
        };
        JoinWatchSheet(grid, sheet);
    }
    void FillPropertyList(CWatchGrid& grid, void* list) override
    {
        FillPropertySheetCallback(list, reinterpret_cast<void*>(
                                            static_cast<std::uintptr_t>(m_directory->PropertyContext(grid))));
    }
    void ApplyProperty(CWatchGrid& grid, void* property) override
    {
        PropertyChangedCallback(property, reinterpret_cast<void*>(
                                              static_cast<std::uintptr_t>(m_directory->PropertyContext(grid))));
    }
    void StopSheets() override { m_calc->Stop(); }

private:
    std::shared_ptr<CManagerDirectory> m_directory;
    // Before the reports and the backend, which report to it.
    std::shared_ptr<CSheetFallbackScreen> m_fallback;
    std::shared_ptr<CSheetReports> m_reports;
    // The Calc module is looked for only when a sheet is first wanted, on the worker.
    std::shared_ptr<CCalcBackend> m_calc;
    // Every grid's snapshot sink claims its file name here, so two watches never share one.
    std::shared_ptr<CSnapshotFileClaims> m_snapshotFiles;
};

}  // namespace

std::unique_ptr<IWatchGridWiring> MakeWatchGridWiring(CWatchDataHub& hub, std::function<CWatchManager*()> manager)
{
    return std::make_unique<CWatchGridWiring>(hub, std::move(manager));
}

}  // namespace VRK::Quotix
