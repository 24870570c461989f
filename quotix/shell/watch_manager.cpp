#include "quotix/shell/watch_manager.h"

#include <QAbstractProxyModel>
#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QMainWindow>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <system_error>

#include "base/app_paths.h"
#include "base/log/vrk_log.h"
#include "base/log/vrk_log_bin.h"
#include "base/tags.h"
#include "base/text_util.h"
#include "base/wire/tag_value.h"
#include "quotix/grid/watch_columns.h"
#include "quotix/grid/watch_grid.h"
#include "quotix/shell/host_registry.h"
#include "quotix/shell/watch_bar.h"
#include "quotix/shell/watch_data_hub.h"
#include "quotix/shell/watch_file_records.h"
#include "quotix/shell/watch_manager_rules.h"
#include "quotix/shell/watch_profile.h"
#include "quotix/shell/watch_save_box.h"
#include "ui/host_api_table.h"
#include "ui/message_box.h"

namespace VRK::Quotix {

namespace fs = std::filesystem;

namespace {

inline constexpr std::uint16_t kCodeActivateBar = 32086;  // PLG_ACTIVATE_BAR
constexpr const char16_t* kOwner = u"Quotix";
constexpr const char* kWatchNameValue = "WatchName";
constexpr const char* kWatchFilePathValue = "WatchFilePath";
constexpr const char* kChainRectValue = "DerivativeChain";

std::string KeyPath(std::string key)
{
    while (!key.empty() && key.back() == '\\')
        key.pop_back();
    return key;
}

template <std::size_t N>
std::string FieldText(const char (&field)[N])
{
    return std::string(field, strnlen(field, N));
}

// "ddMMMyyyy" as local midnight of that day; 0 when it does not read.
std::int64_t ExpiryMidnight(const std::string& text)
{
    static const char* const kMonths[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                          "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
    if (text.size() < 9)
        return 0;
    for (int i : {0, 1, 5, 6, 7, 8})
        if (std::isdigit(static_cast<unsigned char>(text[static_cast<std::size_t>(i)])) == 0)
            return 0;
    std::string month = text.substr(2, 3);
    for (char& c : month)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    int monthIndex = -1;
    for (int m = 0; m < 12; ++m)
        if (month == kMonths[m])
            monthIndex = m;
    if (monthIndex < 0)
        return 0;
    std::tm fields{};
    fields.tm_mday = std::stoi(text.substr(0, 2));
    fields.tm_mon = monthIndex;
    fields.tm_year = std::stoi(text.substr(5, 4)) - 1900;
    fields.tm_isdst = -1;
    return static_cast<std::int64_t>(std::mktime(&fields));
}

// The grid's columns against the layout the file stores.
bool ColumnsDiffer(CWatchGrid& grid, CWatchProfile& profile)
{
    if (profile.ColumnLayouts.empty())
        return true;
    std::map<std::string, ColumnLayout> current = profile.ColumnLayouts;
    CWatchColumnLayout layout(grid, grid.Profile(), grid.ColumnMode(), &current, {});
    layout.SaveColumns({});
    return current != profile.ColumnLayouts;
}

// The grid's rows in the order shown (sorted or grouped: the proxy's order).
std::vector<UI::CVRKPGridRow*> DisplayedRows(CWatchGrid& grid)
{
    std::vector<UI::CVRKPGridRow*> rows;
    auto* proxy = qobject_cast<QAbstractProxyModel*>(grid.model());
    if (proxy == nullptr) {
        for (int r = 0; r < grid.GetRowCount(); ++r)
            rows.push_back(grid.GetRow(r));
        return rows;
    }
    std::vector<bool> seen(static_cast<std::size_t>(grid.GetRowCount()), false);
    for (int d = 0; d < proxy->rowCount(); ++d) {
        const int source = proxy->mapToSource(proxy->index(d, 0)).row();
        if (source >= 0 && source < grid.GetRowCount()) {
            rows.push_back(grid.GetRow(source));
            seen[static_cast<std::size_t>(source)] = true;
        }
    }
    // Rows a filter hides keep their place after the shown ones.
    for (int r = 0; r < grid.GetRowCount(); ++r)
        if (!seen[static_cast<std::size_t>(r)])
            rows.push_back(grid.GetRow(r));
    return rows;
}

class CWaitCursor {
public:
    CWaitCursor()
        : m_on(qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr)
    {
        if (m_on)
            QApplication::setOverrideCursor(Qt::WaitCursor);
    }
    ~CWaitCursor()
    {
        if (m_on)
            QApplication::restoreOverrideCursor();
    }
    CWaitCursor(const CWaitCursor&) = delete;
    CWaitCursor& operator=(const CWaitCursor&) = delete;

private:
    bool m_on;
};

}  // namespace

// The application's quit closes every top-level window, floating watches among them; the
// host's close notice has saved them by then, so those closes ask and hand over nothing.
class CWatchManager::CQuitWatcher final : public QObject {
public:
    bool Quitting = false;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == QCoreApplication::instance() && event->type() == QEvent::Quit)
            Quitting = true;
        return false;
    }
};

bool CWatchSaveDialog::ChooseSavePath(QWidget* owner, const std::string& folder, const std::string& previous,
                                      std::string& path)
{
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr)
        return false;
    QFileDialog dialog(owner);
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDefaultSuffix(QStringLiteral("qrf"));
    dialog.setNameFilter(QStringLiteral("Watch(*.qrf)"));
    if (!folder.empty())
        dialog.setDirectory(QString::fromStdString(folder));
    if (!previous.empty())
        dialog.selectFile(QString::fromStdString(previous));
    // What the user typed while the box was being built goes into its name box when it shows,
    // not to the grid behind it, and not lost to the modality that comes with it.
    CSaveBoxKeyCatcher early(dialog, dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit")));
    CSaveBoxKeyCatcher::Drain();
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return false;
    path = dialog.selectedFiles().front().toStdString();
    return true;
}

QWidget* CApplicationWatchWindows::MainWindow()
{
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr)
        return nullptr;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (qobject_cast<QMainWindow*>(top) != nullptr)
            return top;
    return nullptr;
}

int CApplicationWatchWindows::CreateBarWindow(CWatchBar& bar, std::int32_t barId) { return bar.Create(barId); }

CWatchManager::CWatchManager(WatchManagerServices services) : m_services(std::move(services))
{
    if (!m_services.Clock) {
        const UI::CHostApiTable* host = m_services.Host;
        m_services.Clock = [host] {
            const std::int64_t now = host != nullptr ? host->VRKGetTime(nullptr) : 0;
            return now != 0 ? now : static_cast<std::int64_t>(std::time(nullptr));
        };
    }
    if (m_services.Docking == nullptr && m_services.Host != nullptr) {
        m_ownDocking = std::make_unique<CHostWatchDocking>(*m_services.Host);
        m_services.Docking = m_ownDocking.get();
    }
    if (m_services.SaveChooser == nullptr) {
        m_ownChooser = std::make_unique<CWatchSaveDialog>();
        m_services.SaveChooser = m_ownChooser.get();
    }
    if (m_services.Windows == nullptr) {
        m_ownWindows = std::make_unique<CApplicationWatchWindows>();
        m_services.Windows = m_ownWindows.get();
    }
}

bool CWatchManager::CanMakeWindows()
{
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr && m_services.Host != nullptr) {
        if (m_quitWatcher == nullptr) {
            m_quitWatcher = std::make_unique<CQuitWatcher>();
            QCoreApplication::instance()->installEventFilter(m_quitWatcher.get());
        }
        return true;
    }
    Log("Quotix: no widget application: no watch window is made", __LINE__);
    return false;
}

CWatchManager::~CWatchManager()
{
    if (m_quitWatcher != nullptr && QCoreApplication::instance() != nullptr)
        QCoreApplication::instance()->removeEventFilter(m_quitWatcher.get());
    const std::map<int, CWatchBar*> bars = m_byId;
    m_byId.clear();
    m_byName.clear();
    for (const auto& [id, bar] : bars)
        delete bar;
    m_pending.clear();
}

void CWatchManager::Log(const std::string& text, int line) const
{
    Util::CVRKLog::Log(text.c_str(), 0, "VRK::Quotix::CWatchManager", line);
}

void CWatchManager::Box(const std::u16string& caption, const std::u16string& text, int icon) const
{
    QWidget* owner = MainWindow();
    m_services.Host->ShowMessageBoxXML(owner, caption, text, UI::MB_KIND_OK, icon, 0);
}

bool CWatchManager::FileOpensForWriting(const std::string& path) const
{
    // Read and write, never made, shared with whoever has it open.
    std::FILE* file = std::fopen(path.c_str(), "r+b");
    if (file == nullptr)
        return false;
    std::fclose(file);
    return true;
}

WatchGridServices CWatchManager::GridServices(bool derivativeChain) const
{
    WatchGridServices services;
    services.Host = m_services.Host;
    services.Hub = m_services.Hub;
    services.Options = m_services.Hub != nullptr ? &m_services.Hub->Options() : nullptr;
    services.Clock = m_services.Clock;
    services.OnPluginMessage = m_services.OnPluginMessage;
    services.OnWatchRecord = m_services.OnWatchRecord;
    services.DerivativeChain = derivativeChain;
    return services;
}

// ---- making watches ------------------------------------------------------------------------

IWatchGridRows* CWatchManager::NewWatch() { return NewWatchBar(); }

CWatchBar* CWatchManager::NewWatchBar()
{
    const std::string name = NextNewWatchName([this](const std::string& each) { return m_byName.count(each) != 0; });
    return CreateWatchBar(name, std::string(), true);
}

CWatchBar* CWatchManager::CreateWatchBar(const std::string& name, const std::string& folder, bool show)
{
    if (name.empty() || !CanMakeWindows())
        return nullptr;
    const UI::CHostApiTable& host = *m_services.Host;
    QWidget* main = MainWindow();
    CWatchBar* const previous = m_currentBar;
    auto* bar = new CWatchBar(*this, name, folder, main);
    const std::int32_t barId = host.GetPluginBarID(kOwner, Util::Utf8ToUtf16(name));
    const int created = barId != 0 ? m_services.Windows->CreateBarWindow(*bar, barId) : -1;
    if (created != 0) {
        // A bar without its window is no watch: it goes, and so does its id.
        if (barId != 0)
            host.PluginRemoveBarID(&barId, kOwner);
        Log("Quotix: the window of watch " + name + " could not be made (bar id " + std::to_string(barId) + ")",
            __LINE__);
        bar->MarkHandedOver();
        delete bar;
        m_currentBar = previous;
        return nullptr;
    }
    m_byName[name] = bar;
    m_byId[barId] = bar;
    RefreshExcelStates();

    bar->setFloating(true);
    bar->setGeometry(100, 100, 500, 300);
    bar->hide();
    Place(*bar, show);
    if (!show)
        return bar;
    FillFromFile(*bar);
    bar->ApplySelectionColors();
    bar->setFocus();
    return bar;
}

void CWatchManager::Place(CWatchBar& bar, bool show)
{
    IWatchDocking* docking = m_services.Docking;
    const LayoutAnswer answer = docking != nullptr ? docking->RegisterBar(bar.WindowId()) : LayoutAnswer::Lacks;
    switch (DecidePlacement(answer, show)) {
    case BarPlacement::Wait:
        m_awaitingLayout.push_back(&bar);
        if (show)
            bar.show();
        break;
    case BarPlacement::MakeTabbed:
        if (docking == nullptr || !docking->MakeTabbedDocument(bar.WindowId())) {
            // A host that cannot make tabs gets a pane of its main window.
            if (auto* main = qobject_cast<QMainWindow*>(bar.parentWidget())) {
                bar.setFloating(false);
                main->addDockWidget(Qt::RightDockWidgetArea, &bar);
            }
            bar.show();
        }
        break;
    case BarPlacement::Show:
        bar.show();
        break;
    case BarPlacement::Leave:
        break;
    }
}

void CWatchManager::OnLayoutLoaded()
{
    m_layoutLoaded = true;
    const std::vector<CWatchBar*> waiting = std::move(m_awaitingLayout);
    m_awaitingLayout.clear();
    IWatchDocking* docking = m_services.Docking;
    for (CWatchBar* bar : waiting) {
        if (!ContainsBar(bar) || docking == nullptr)
            continue;
        if (DecideAfterLayout(docking->RegisterBar(bar->WindowId())) == BarPlacement::MakeTabbed)
            docking->MakeTabbedDocument(bar->WindowId());
    }
}

void CWatchManager::FillFromFile(CWatchBar& bar)
{
    CWatchGrid* grid = bar.Grid();
    if (grid == nullptr)
        return;
    CWatchGridRows& rows = grid->Rows();
    // The rows go in with the loading flag set and without a repaint each; both come back
    // however the fill ends.
    class CLoading {
    public:
        CLoading(CWatchGrid& grid, CWatchGridRows& rows)
            : m_grid(grid), m_rows(rows), m_wasLoading(rows.IsLoading()), m_updates(grid.updatesEnabled())
        {
            m_rows.SetLoading(true);
            m_grid.setUpdatesEnabled(false);
        }
        ~CLoading()
        {
            m_grid.setUpdatesEnabled(m_updates);
            m_rows.SetLoading(m_wasLoading);
        }
        CLoading(const CLoading&) = delete;
        CLoading& operator=(const CLoading&) = delete;

    private:
        CWatchGrid& m_grid;
        CWatchGridRows& m_rows;
        bool m_wasLoading;
        bool m_updates;
    } loading(*grid, rows);
    CWatchProfile* profile = bar.Profile();
    if (profile != nullptr) {
        const std::int64_t now = m_services.Clock();
        for (const WatchRow& row : profile->RowList) {
            const std::string key = FieldText(row.Key.Exchange) + FieldText(row.Key.SecurityID);
            if (key.empty() || (row.RollOver != 'M' && row.RollOver != 'W'))
                continue;
            const std::int64_t expiry = ExpiryMidnight(FieldText(row.ExpiryDate));
            if (expiry == 0 || now <= expiry)
                continue;
            rows.MarkExpiredRollOver(key, FieldText(row.Symbol), row.RollOver);
        }
        for (const WatchRow& stored : profile->RowList) {
            WatchRow row;
            row.CopyFrom(stored);
            row.GridRow = nullptr;
            rows.AddScriptRow(row, false, false);
        }
    }
    if (grid->GetRowCount() == 0)
        rows.AddBlankRow();
    if (profile == nullptr || profile->RolledOver)
        rows.MarkModified();
    else
        rows.MarkSaved();
    grid->AdjustLayout();
    if (grid->GetRowCount() > 0)
        grid->SelectCell(grid->GetRow(0), 0, false);
}

// ---- opening -------------------------------------------------------------------------------

void CWatchManager::OpenWatch(const std::string& name, const std::string& folder, bool forced)
{
    const auto found = m_byName.find(name);
    const bool open = found != m_byName.end();
    const bool sameFolder = open && found->second->Folder() == folder;
    const std::string path = WatchFilePath(folder, name);
    switch (DecideOpenWatch(forced, open, sameFolder, [&] { return FileOpensForWriting(path); })) {
    case OpenWatchAction::Create:
        CreateWatchBar(name, folder, true);
        break;
    case OpenWatchAction::BringForward:
        BringForward(*found->second);
        break;
    case OpenWatchAction::AlreadyCreated:
        Box(kOwner, u"Watch Already Created", UI::MB_ICON_KIND_STOP);
        break;
    case OpenWatchAction::OpenFailed:
        Box(kOwner, u"Watch Open Failed", UI::MB_ICON_KIND_STOP);
        break;
    }
}

void CWatchManager::BringForward(CWatchBar& bar)
{
    IWatchDocking* docking = m_services.Docking;
    if (docking != nullptr && docking->IsTabbedDocument(bar.WindowId())) {
        // The host brings the tab forward.
        Base::CTagValueMessage message(Base::kTagValueModePlain);
        message.Add(Tag::MessageCode, kCodeActivateBar);
        message.Add(Tag::ReplyCallback, static_cast<std::uint64_t>(bar.WindowId()));
        m_services.Host->CallPluginDataSend(message);
    } else {
        bar.show();
        bar.raise();
    }
    if (bar.Grid() != nullptr)
        bar.Grid()->setFocus();
}

void CWatchManager::OpenSavedWatch(const std::string& name)
{
    if (const auto found = m_byName.find(name); found != m_byName.end()) {
        BringForward(*found->second);
        return;
    }
    CreateWatchBar(name, SavedWatchFolder(), true);
}

std::string CWatchManager::SavedWatchFolder() const { return Util::MakeAppFolderPath("Data/Profile/Watch"); }

void CWatchManager::ListSavedWatches()
{
    if (!LastOpenedName.empty()) {
        if (const auto found = m_byName.find(LastOpenedName); found != m_byName.end()) {
            BringForward(*found->second);
            return;
        }
        if (!ChosenWatchName.empty() && m_byName.count(Util::Utf16ToUtf8(ChosenWatchName)) != 0) {
            Box(kOwner, u"Watch Already Created", UI::MB_ICON_KIND_STOP);
            return;
        }
        CreateWatchBar(LastOpenedName, SavedWatchFolder(), true);
        return;
    }
    std::error_code error;
    const std::string folder = SavedWatchFolder();
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
        if (entry.path().extension() != ".qrf")
            continue;
        const std::string name = entry.path().stem().string();
        if (!Util::IsPlainFileName(name) || name.front() == '~')
            continue;
        LastOpenedName = name;
        OpenSavedWatch(name);
        return;
    }
}

// ---- the workspace -------------------------------------------------------------------------

// A saved entry's watch file and interrupted save, as they are on the disk now.
class CWatchManager::CRestoreFiles final : public IRestoreFiles {
public:
    CRestoreFiles(const CWatchManager& manager, const std::string& path, const std::string& temporary)
        : m_manager(manager), m_path(path), m_temporary(temporary)
    {}
    bool WatchFileOpens() override { return m_manager.FileOpensForWriting(m_path); }
    bool TemporaryOpens() override { return m_manager.FileOpensForWriting(m_temporary); }
    bool TemporaryWhole() override { return CWatchProfile::FramesWhole(m_temporary); }

private:
    const CWatchManager& m_manager;
    const std::string& m_path;
    const std::string& m_temporary;
};

void CWatchManager::RestoreWatches(const std::string& key)
{
    CHostRegistry registry(*m_services.Host, false, true);
    if (!registry.Open(KeyPath(key)))
        return;
    std::string name;
    std::string folder;
    registry.Read(kWatchNameValue, name);
    registry.Read(kWatchFilePathValue, folder);
    const std::string path = WatchFilePath(folder, name);
    const std::string temporary = CWatchProfile::TemporaryPath(folder, name);
    CRestoreFiles files(*this, path, temporary);
    Util::CVRKLogBin& bin = Util::CVRKLogBin::Instance();
    switch (DecideRestore(name, files)) {
    case RestoreAction::BadName:
        Log("Quotix: a saved watch whose name is not a plain file name was not restored: \"" + name + "\" (" + key +
                ")",
            __LINE__);
        return;
    case RestoreAction::Nothing:
        Log("Quotix: the saved watch " + name + " has no file in \"" + folder + "\" and was not restored", __LINE__);
        return;
    case RestoreAction::KeepTemporary:
        // A save cut short is no watch: the file stays for whoever looks into it.
        bin.WriteFormat("CCCC", "Watch Rename Failed : ", name.c_str(), " Path: ", folder.c_str());
        Log("Quotix: the unfinished save " + temporary + " is not whole and was left where it is", __LINE__);
        return;
    case RestoreAction::MoveTemporary: {
        std::error_code error;
        fs::rename(temporary, path, error);
        if (error) {
            bin.WriteFormat("CCCC", "Watch Rename Failed : ", name.c_str(), " Path: ", folder.c_str());
            return;
        }
        bin.WriteFormat("CCCC", "Watch Rename Success : ", name.c_str(), " Path: ", folder.c_str());
        CreateWatchBar(name, folder, false);
        return;
    }
    case RestoreAction::Create:
        CreateWatchBar(name, folder, false);
        return;
    }
}

void CWatchManager::LoadRecentFiles()
{
    {
        CHostRegistry registry(*m_services.Host, false, true);
        if (registry.Open(KeyPath(kRecentFilesKey))) {
            for (const auto& [path, number] :
                 ReadRecentFiles([&registry](const std::string& name, std::string& value) {
                     return registry.Read(name, value);
                 }))
                m_recent[path] = number;
        }
    }
    CHostRegistry chain(*m_services.Host, false, true);
    UI::SettingsRect rect{};
    if (m_services.Hub != nullptr && chain.Open(KeyPath(kChainSectionKey)) && chain.Read(kChainRectValue, rect))
        m_chainRect = {rect.left, rect.top, rect.right, rect.bottom};
}

void CWatchManager::SaveGlobalSettings()
{
    CHostRegistry registry(*m_services.Host, false, false);
    if (m_services.Hub != nullptr && registry.CreateKey(KeyPath(CWatchDataHub::GlobalPropertyKey()))) {
        const GlobalWatchOptions& options = m_services.Hub->Options();
        registry.Write(GlobalWatchOptions::kMultipleAllowKey, std::int32_t{options.MultipleAllow ? 1 : 0});
        registry.Write(GlobalWatchOptions::kInsertBeforeKey, std::int32_t{options.InsertBefore ? 1 : 0});
        registry.Write(GlobalWatchOptions::kIvSettingKey, std::string_view(options.IvSetting));
        registry.Write(GlobalWatchOptions::kSecurityIdEditableKey, std::int32_t{options.SecurityIdEditable ? 1 : 0});
        registry.Write(GlobalWatchOptions::kZeroLtpKey, std::int32_t{options.ZeroLtp ? 1 : 0});
        registry.Write(GlobalWatchOptions::kSpreadKey, std::int32_t{options.Spread ? 1 : 0});
    }
    CHostRegistry recent(*m_services.Host, false, false);
    recent.DeleteKey(KeyPath(kRecentFilesKey), true);
    if (recent.CreateKey(KeyPath(kRecentFilesKey)))
        for (const auto& [name, path] : RecentFileValues(m_recent))
            recent.Write(name, std::string_view(path));
    CHostRegistry chain(*m_services.Host, false, false);
    if (m_services.Hub != nullptr && chain.CreateKey(KeyPath(kChainSectionKey))) {
        const Rect& r = m_chainRect;
        chain.Write(kChainRectValue, UI::SettingsRect{r.Left, r.Top, r.Right, r.Bottom});
    }
}

void CWatchManager::ReportWatchFocus(int index)
{
    if (m_byId.empty())
        return;
    const auto found = index == -1 ? m_byId.begin() : m_byId.find(index);
    if (found != m_byId.end())
        found->second->ReportFocus();
}

void CWatchManager::CheckRollOvers()
{
    if (m_dayCutOff == 0)
        m_dayCutOff = DayCutOffTime(m_services.Clock());
    for (const auto& [name, bar] : m_byName)
        if (bar->Grid() != nullptr && bar->Grid()->GetRowCount() == 0)
            FillFromFile(*bar);
}

bool CWatchManager::ContainsBar(const CWatchBar* bar) const
{
    for (const auto& [id, each] : m_byId)
        if (each == bar)
            return true;
    return false;
}

int CWatchManager::FindBarId(const CWatchBar* bar) const
{
    for (const auto& [id, each] : m_byId)
        if (each == bar)
            return id;
    return 0;
}

void CWatchManager::ShowAllBars()
{
    for (const auto& [name, bar] : m_byName)
        bar->show();
}

std::vector<CWatchGrid*> CWatchManager::Grids() const
{
    std::vector<CWatchGrid*> grids;
    for (const auto& [id, bar] : m_byId)
        if (bar->Grid() != nullptr)
            grids.push_back(bar->Grid());
    return grids;
}

bool CWatchManager::IsChain(const CWatchBar* bar) const
{
    return bar != nullptr && m_chainBar == bar;
}

// ---- closing -------------------------------------------------------------------------------

void CWatchManager::Unregister(CWatchBar& bar)
{
    for (auto it = m_byId.begin(); it != m_byId.end();)
        it = it->second == &bar ? m_byId.erase(it) : std::next(it);
    for (auto it = m_byName.begin(); it != m_byName.end();)
        it = it->second == &bar ? m_byName.erase(it) : std::next(it);
    std::erase(m_awaitingLayout, &bar);
    m_currentBar = nullptr;
    RefreshExcelStates();
}

void CWatchManager::ForgetBar(CWatchBar& bar)
{
    Unregister(bar);
    if (m_chainBar == &bar)
        m_chainBar = nullptr;
}

bool CWatchManager::CloseBar(CWatchBar& bar)
{
    if (m_quitWatcher != nullptr && m_quitWatcher->Quitting)
        return true;
    const UI::CHostApiTable& host = *m_services.Host;
    CWatchGrid* grid = bar.Grid();
    if (grid != nullptr && ContainsBar(&bar)) {
        const SaveResult saved = SaveWatchPrompt(bar, true);
        if (saved == SaveResult::Cancelled || saved == SaveResult::Failed)
            return false;
    }
    if (grid != nullptr)
        grid->ReleaseWatchSubscriptions();
    if (IsChain(&bar)) {
        if (bar.IsFloatingWatch() && !IsTabbed(bar)) {
            const QRect frame = bar.frameGeometry();
            m_chainRect = {frame.left(), frame.top(), frame.left() + frame.width(), frame.top() + frame.height()};
        }
        m_chainBar = nullptr;
    }
    Unregister(bar);
    bar.MarkHandedOver();
    if (host.Functions().KorvuCloseDockingBar != nullptr && bar.WindowId() != 0)
        host.Functions().KorvuCloseDockingBar(bar.WindowId());
    const std::int32_t barId = bar.BarId();
    if (barId != 0)
        host.PluginRemoveBarID(&barId, kOwner);
    return true;
}

// ---- saving --------------------------------------------------------------------------------

bool CWatchManager::IsTabbed(const CWatchBar& bar) const
{
    return m_services.Docking != nullptr && m_services.Docking->IsTabbedDocument(bar.WindowId());
}

bool CWatchManager::CanSaveWatch(const CWatchBar& bar) const { return !IsChain(&bar); }

SaveResult CWatchManager::SaveWatchPrompt(CWatchBar& bar, bool ask)
{
    CWatchGrid* grid = bar.Grid();
    if (grid == nullptr)
        return SaveResult::NothingToSave;
    const UI::CHostApiTable& host = *m_services.Host;
    if (!bar.HasProfile()) {
        if (ask) {
            QWidget* owner = MainWindow();
            const int answer =
                host.ShowMessageBoxXML(owner, kOwner, u"Do you want to save quotix: " + Util::Utf8ToUtf16(bar.Name()),
                                       UI::MB_KIND_YESNOCANCEL, UI::MB_ICON_KIND_EXCLAMATION, 0);
            if (answer == UI::IDCANCEL)
                return SaveResult::Cancelled;
            if (answer != UI::IDYES)
                return SaveResult::Declined;
        }
        if (SaveWatchAs(bar) != 1)
            return SaveResult::Declined;
    }
    const std::int32_t barId = bar.BarId();
    host.SetPluginBarName(&barId, kOwner, grid->WatchName());
    m_byName[bar.Name()] = &bar;
    CWatchProfile& profile = *bar.Profile();
    if (!SaveDue(grid->Rows().IsModified(), grid->IsSortedOrGrouped(), ColumnsDiffer(*grid, profile)))
        return SaveResult::NothingToSave;
    const CWaitCursor wait;
    if (!WriteWatch(bar)) {
        profile.AbandonSave();
        const std::string path = WatchFilePath(bar.Folder(), bar.Name());
        Log("Quotix: watch " + bar.Name() + " was not saved to " + path, __LINE__);
        Box(u"Watch", Util::Utf8ToUtf16("Watch " + bar.Name() + " could not be saved to " + path),
            UI::MB_ICON_KIND_EXCLAMATION);
        return SaveResult::Failed;
    }
    grid->Rows().MarkSaved();
    if (m_services.Docking != nullptr && m_services.Docking->IsTabbedDocument(bar.WindowId()))
        m_services.Docking->SetTabTitle(bar.WindowId(), Util::Utf8ToUtf16(bar.Name()));
    return SaveResult::Saved;
}

bool CWatchManager::WriteWatch(CWatchBar& bar)
{
    CWatchGrid& grid = *bar.Grid();
    CWatchProfile& profile = *bar.Profile();
    if (!profile.Backup())
        return false;
    Base::CTagValueMessage settings(Base::kTagValueModePlain);
    if (!BuildSettingsRecord(settings, grid.Settings()) || !profile.WriteRecord(settings))
        return false;
    const std::string name = Util::Utf16ToUtf8(grid.WatchName());
    const bool sorted = grid.IsSortedOrGrouped();
    if (!IsChain(&bar)) {
        Util::CVRKLogBin::Instance().WriteFormat("CCCi", "Watch Saving : ", name.c_str(), "No Of Rows :",
                                                 static_cast<std::int32_t>(grid.GetRowCount()));
        Base::CTagValueMessage builder(Base::kTagValueModePlain);
        // The file keeps the order the user sees.
        for (UI::CVRKPGridRow* gridRow : DisplayedRows(grid)) {
            WatchRow* row = grid.Rows().Tables().FindRowByGridRow(gridRow);
            if (row == nullptr)
                continue;
            if (const UI::CVRKPGridItem* remark = gridRow->GetItem(WatchCol::Remark))
                row->Remark = remark->Text().toStdString();
            if (!profile.WriteRow(builder, *row, kCodeWatchRow))
                return false;
        }
    }
    if (sorted)
        grid.OnRemoveSort();
    grid.OnSaveColumnProfile();
    Util::CVRKLogBin::Instance().WriteFormat("CC", "Watch Save Complate : ", name.c_str());
    return profile.ReOpen();
}

int CWatchManager::SaveWatchAs(CWatchBar& bar)
{
    QWidget* owner = MainWindow();
    std::string previous;
    std::string chosenFolder;
    for (;;) {
        std::string chosen;
        const std::string start = SaveAsStartFolder(chosenFolder, bar.Folder(), SavedWatchFolder());
        if (m_services.SaveChooser == nullptr ||
            !m_services.SaveChooser->ChooseSavePath(owner, start, previous, chosen)) {
            bar.SetProfile(nullptr);
            return 0;
        }
        const fs::path path(chosen);
        const std::string folder = path.parent_path().string();
        std::string file = path.filename().string();
        previous = file;
        chosenFolder = folder;
        if (chosen.find('~') != std::string::npos) {
            Box(u"Watch", u"~ in watch name is not allow", UI::MB_ICON_KIND_EXCLAMATION);
            continue;
        }
        std::string name = file;
        if (const auto extension = name.find(".qrf"); extension != std::string::npos)
            name.resize(extension);
        if (name.empty() || !Util::IsPlainFileName(name)) {
            Box(u"Watch", u"~ in watch name is not allow", UI::MB_ICON_KIND_EXCLAMATION);
            continue;
        }
        // Two open watches never share a name.
        if (const auto found = m_byName.find(name); found != m_byName.end() && found->second != &bar) {
            Box(u"Watch", u"Watch Already Created", UI::MB_ICON_KIND_STOP);
            continue;
        }
        if (!bar.HasProfile() && m_services.Hub != nullptr)
            bar.SetProfile(std::make_unique<CWatchProfile>(*m_services.Hub, m_services.Clock));
        if (!bar.HasProfile() || !bar.Profile()->Open(name, folder, true)) {
            Box(u"Watch", Util::Utf8ToUtf16(name + " File open Failed \nFile may open or permission denied"),
                UI::MB_ICON_KIND_EXCLAMATION);
            continue;
        }
        const std::string full = WatchFilePath(folder, name);
        if (m_recent.count(full) != 0)
            Box(u"Watch", u"Watch already exist at this location", UI::MB_ICON_KIND_EXCLAMATION);
        else
            m_recent[full] = 0;
        m_byName.erase(bar.Name());
        bar.SetNameAndFolder(name, folder);
        return 1;
    }
}

void CWatchManager::SaveAllWatches()
{
    const std::map<std::string, CWatchBar*> bars = m_byName;
    for (const auto& [name, bar] : bars) {
        CWatchGrid* grid = bar->Grid();
        if (grid == nullptr || !grid->Settings().AutoSave)
            continue;
        if (SaveWatchPrompt(*bar, true) == SaveResult::Failed)
            Log("Quotix: watch " + name + " was not saved at close", __LINE__);
    }
}

// ---- fan-out -------------------------------------------------------------------------------

void CWatchManager::HighlightScript(const ScriptKey& key)
{
    for (CWatchGrid* grid : Grids())
        grid->HighlightScript(key);
}

void CWatchManager::SetNetQty(const ScriptKey& key, std::int32_t quantity)
{
    for (CWatchGrid* grid : Grids())
        grid->SetNetQty(key, quantity);
}

void CWatchManager::ApplyColorThemes()
{
    for (const auto& [name, bar] : m_byName)
        if (bar->Grid() != nullptr)
            bar->Grid()->ApplyColorTheme();
}

int CWatchManager::UpdateHighlights()
{
    int result = 0;
    for (CWatchGrid* grid : Grids())
        result = grid->UpdateHighlights();
    return result;
}

void CWatchManager::OnMasterRecord(const MasterRecord& record)
{
    for (CWatchGrid* grid : Grids())
        grid->OnMasterRecord(record);
}

void CWatchManager::QueueRecord(const BroadCastRecord& record)
{
    ScriptKey key;
    static_assert(sizeof(ScriptKey) == 98);
    std::memcpy(static_cast<void*>(&key), reinterpret_cast<const std::uint8_t*>(&record) + 11, sizeof key);
    m_pending[key] = record;
}

void CWatchManager::OnBroadCast(const BroadCastRecord& record)
{
    const std::vector<CWatchGrid*> grids = Grids();
    while (!m_pending.empty()) {
        const auto first = m_pending.begin();
        for (CWatchGrid* grid : grids)
            grid->StoreRecordInRows(first->second);
        m_pending.erase(first);
    }
    for (CWatchGrid* grid : grids)
        grid->OnBroadCast(record);
}

void CWatchManager::SendScriptValue(const ScriptKey& key)
{
    const std::vector<CWatchGrid*> grids = Grids();
    if (!grids.empty())
        grids.front()->SendScriptValue(key);
}

std::vector<std::shared_ptr<ExcelGridState>> CWatchManager::ExcelStates()
{
    std::lock_guard guard(m_excelLock);
    return m_excelStates;
}

void CWatchManager::RefreshExcelStates()
{
    std::vector<std::shared_ptr<ExcelGridState>> states;
    for (CWatchGrid* grid : Grids())
        if (std::shared_ptr<ExcelGridState> state = grid->ExcelState())
            states.push_back(std::move(state));
    std::lock_guard guard(m_excelLock);
    m_excelStates = std::move(states);
}

// ---- lookups -------------------------------------------------------------------------------

IWatchGridCommands* CWatchManager::FindWatchByWindow(KorvuHandleId window)
{
    if (window == 0)
        return nullptr;
    for (const auto& [id, bar] : m_byId)
        if (bar->Grid() != nullptr && bar->WindowId() == window)
            return bar;
    // Requests name the grid's window as often as the bar's.
    for (const auto& [id, bar] : m_byId)
        if (bar->Grid() != nullptr && bar->GridWindowId() == window)
            return bar;
    return nullptr;
}

IWatchGridCommands* CWatchManager::FindWatchByName(const std::string& name)
{
    const auto found = m_byName.find(name);
    return found != m_byName.end() && found->second->Grid() != nullptr ? found->second : nullptr;
}

std::vector<std::string> CWatchManager::WatchNames()
{
    std::vector<std::string> names;
    for (const auto& [name, bar] : m_byName)
        if (bar->Grid() != nullptr)
            names.push_back(name);
    return names;
}

IWatchGridCommands* CWatchManager::CurrentWatch()
{
    CWatchBar* bar = m_currentBar;
    return bar != nullptr && ContainsBar(bar) && bar->Grid() != nullptr ? bar : nullptr;
}

bool CWatchManager::IsDerivativeChain(const IWatchGridCommands* grid) const
{
    return grid != nullptr && static_cast<const IWatchGridCommands*>(m_chainBar) == grid;
}

IWatchGridCommands* CWatchManager::DerivativeChainWatch(std::int32_t barId)
{
    if (m_services.Hub == nullptr || !CanMakeWindows())
        return nullptr;
    if (m_chainBar != nullptr && ContainsBar(m_chainBar))
        return m_chainBar;
    QWidget* main = MainWindow();
    // The chain keeps its settings and columns beside the saved watches, never in whatever
    // folder the process happens to run in.
    CWatchBar* const previous = m_currentBar;
    auto* bar = new CWatchBar(*this, kChainName, SavedWatchFolder(), main);
    m_chainBar = bar;
    const int created = barId != 0 ? m_services.Windows->CreateBarWindow(*bar, barId) : -1;
    if (created != 0) {
        if (barId != 0)
            m_services.Host->PluginRemoveBarID(&barId, kOwner);
        Log("Quotix: the DerivativeChain window could not be made", __LINE__);
        bar->MarkHandedOver();
        delete bar;
        m_chainBar = nullptr;
        // The bar made itself current; the watch that was current stays so.
        m_currentBar = previous;
        return nullptr;
    }
    m_byName[kChainName] = bar;
    m_byId[barId] = bar;
    bar->setFloating(true);
    const Rect& r = m_chainRect;
    bar->setGeometry(r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top);
    if (m_services.Docking != nullptr)
        m_services.Docking->RegisterBar(bar->WindowId());
    bar->show();
    return bar;
}

}  // namespace VRK::Quotix
