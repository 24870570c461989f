#include "trades/local_trade_import_job.h"

#include <mutex>
#include <system_error>

#include "base/log/vrk_log.h"
#include "ui/message_box.h"
#include "ui/qt_message_target.h"

namespace VRK::KORV {
namespace {

constexpr const char* kWhere = "VRK::KORV::CLocalTradeImport";
constexpr const char* kImportText = "Import";
constexpr const char* kCancelText = "Cancel";
constexpr const char* kReportCaption = "Import";
constexpr const char* kSuccessText = "File Imported Successfully";

void Log(const std::string& text, int line) { VRK::Util::CVRKLog::Log(text.c_str(), 0, kWhere, line); }

}  // namespace

struct CLocalTradeImport::Shared {
    // Written before the worker starts and read by it alone until its end is posted.
    TradeImportSettings Settings;
    std::string Path;
    LocalTradeImportServices Services;
    std::atomic<bool> CancelAsked{false};

    std::mutex Lock;
    LocalTradeImportProgress Progress;
    bool ProgressPosted = false;  // a progress post waits to be handled: the next one is not needed
    LocalTradeImportResult Result;
};

// The worker's side of the target. Thread: the run's.
class CLocalTradeImport::Driver final : public ILocalTradeImportDriver {
public:
    Driver(Shared& shared, VRK::Platform::IMessageTarget& target) : m_shared(shared), m_target(target) {}

    int Ask(const VRK::UI::MessageBoxRequest& request, bool withOwner) override
    {
        ImportQuestion question{&request, withOwner};
        return static_cast<int>(
            m_target.SendMessage(WM_IMPORT_QUESTION, reinterpret_cast<VRK::Platform::WPARAM>(&question), 0));
    }
    bool CancelAsked() const override { return m_shared.CancelAsked.load(); }
    void Progress(const LocalTradeImportProgress& progress) override
    {
        {
            std::lock_guard lock(m_shared.Lock);
            m_shared.Progress = progress;
            if (m_shared.ProgressPosted)
                return;
            m_shared.ProgressPosted = true;
        }
        if (!m_target.PostMessage(WM_IMPORT_PROGRESS, 0, 0)) {
            std::lock_guard lock(m_shared.Lock);
            m_shared.ProgressPosted = false;
        }
    }

private:
    Shared& m_shared;
    VRK::Platform::IMessageTarget& m_target;
};

CLocalTradeImport::CLocalTradeImport(VRK::Platform::IMessageTarget* target, Executor executor)
    : m_target(target), m_executor(std::move(executor))
{
    if (m_target == nullptr) {
        m_ownTarget = std::make_unique<VRK::UI::CQtMessageTarget>(
            [this](std::uint32_t message, VRK::Platform::WPARAM wParam, VRK::Platform::LPARAM lParam) {
                return OnTargetMessage(message, wParam, lParam);
            });
        m_target = m_ownTarget.get();
    }
}

CLocalTradeImport::~CLocalTradeImport()
{
    if (m_shared)
        m_shared->CancelAsked = true;
    // A question the worker waits on is answered 0 and nothing more reaches this object; the
    // worker then stops at its next look at Cancel.
    if (m_ownTarget)
        m_ownTarget->Close();
    if (m_thread.joinable())
        m_thread.join();
}

bool CLocalTradeImport::Start(TradeImportSettings& settings, const std::string& path, LocalTradeImportServices services)
{
    if (m_running)
        return false;
    if (m_thread.joinable())
        m_thread.join();  // the last run's thread, which ended with its last post
    m_shared = std::make_shared<Shared>();
    m_shared->Settings = settings;
    m_shared->Path = path;
    m_shared->Services = services;
    // The worker never calls what belongs to the UI thread.
    LocalTradeImportServices& worker = m_shared->Services;
    worker.Box = nullptr;
    worker.Owner = nullptr;
    worker.Host = nullptr;
    worker.View = nullptr;
    m_settings = &settings;
    m_services = std::move(services);
    m_running = true;
    if (m_services.View != nullptr)
        m_services.View->ButtonText(kCancelText);

    std::function<void()> work = [shared = m_shared, target = m_target] {
        Driver driver(*shared, *target);
        LocalTradeImportResult result;
        // Nothing thrown may leave the worker's top: the run ends as refused, and says so.
        try {
            result = RunLocalTradeImport(shared->Settings, shared->Path, shared->Services, driver);
        } catch (const std::exception& e) {
            Log(shared->Path + ": the import failed: " + e.what(), __LINE__);
            result = LocalTradeImportResult{};
            result.Report = std::string("The import failed: ") + e.what();
        }
        {
            std::lock_guard lock(shared->Lock);
            shared->Result = std::move(result);
        }
        target->PostMessage(WM_IMPORT_FINISHED, 0, 0);
    };
    if (m_executor) {
        m_executor(std::move(work));
        return true;
    }
    try {
        m_thread = std::thread(std::move(work));
    } catch (const std::system_error& e) {
        Log(std::string("the import's worker could not be started: ") + e.what(), __LINE__);
        m_running = false;
        if (m_services.View != nullptr)
            m_services.View->ButtonText(kImportText);
        return false;
    }
    return true;
}

void CLocalTradeImport::Cancel()
{
    if (m_running && m_shared)
        m_shared->CancelAsked = true;
}

VRK::Platform::LRESULT CLocalTradeImport::OnTargetMessage(std::uint32_t message, VRK::Platform::WPARAM wParam,
                                                          VRK::Platform::LPARAM)
{
    switch (message) {
    case WM_IMPORT_QUESTION: {
        const auto* question = reinterpret_cast<const ImportQuestion*>(wParam);
        if (question == nullptr || question->Request == nullptr)
            return 0;
        // Without a box nobody can say Yes: a question is answered No, a notice OK.
        if (m_services.Box == nullptr)
            return question->Request->buttonKind == VRK::UI::MB_KIND_OK ? VRK::UI::IDOK : VRK::UI::IDNO;
        return m_services.Box->Show(question->WithOwner ? m_services.Owner : nullptr, *question->Request);
    }
    case WM_IMPORT_PROGRESS: {
        if (!m_running || !m_shared)
            return 0;
        LocalTradeImportProgress progress;
        {
            std::lock_guard lock(m_shared->Lock);
            progress = m_shared->Progress;
            m_shared->ProgressPosted = false;
        }
        if (m_shared->CancelAsked.load())
            progress.At = LocalTradeImportProgress::Stage::Cancelling;
        if (m_services.View != nullptr)
            m_services.View->Progress(progress);
        return 0;
    }
    case WM_IMPORT_FINISHED:
        Finish();
        return 0;
    default:
        return 0;
    }
}

void CLocalTradeImport::Finish()
{
    if (!m_running || !m_shared)
        return;
    m_running = false;
    // The worker's last act was the post that brought us here.
    if (m_thread.joinable())
        m_thread.join();
    LocalTradeImportResult result;
    {
        std::lock_guard lock(m_shared->Lock);
        result = m_shared->Result;
    }
    const TradeImportSettings& run = m_shared->Settings;
    m_settings->ImportCounter = run.ImportCounter;
    if (result.Delivered) {
        m_settings->TradesChanged = m_settings->TradesChanged || run.TradesChanged;
        m_settings->LastImportFile = run.LastImportFile;
        if (ILocalTradeImportHost* host = m_services.Host) {
            if (m_settings->TradesChanged)
                host->AdjustLayout();
            if (result.AnyImported)
                host->PositionsChanged();
            if (result.Imported && result.LocalAdded)
                host->Popup(kSuccessText);
            host->AllowCellEditing();
        }
    }
    if (!result.Report.empty() && m_services.Box != nullptr) {
        VRK::UI::MessageBoxRequest request;
        request.caption = kReportCaption;
        request.text = result.Report;
        request.buttonKind = VRK::UI::MB_KIND_OK;
        request.iconKind = result.WriteFailed ? VRK::UI::MB_ICON_KIND_STOP : VRK::UI::MB_ICON_KIND_INFORMATION;
        m_services.Box->Show(m_services.Owner, request);
    }
    if (ILocalTradeImportView* view = m_services.View) {
        view->ButtonText(kImportText);
        view->Finished(result);
    }
}

namespace {

// The target of a run driven on its caller's thread: each message is handled at once.
class CInlineTarget final : public VRK::Platform::IMessageTarget {
public:
    void SetImport(CLocalTradeImport* import) { m_import = import; }
    bool PostMessage(std::uint32_t message, VRK::Platform::WPARAM wParam, VRK::Platform::LPARAM lParam) override
    {
        m_import->OnTargetMessage(message, wParam, lParam);
        return true;
    }
    VRK::Platform::LRESULT SendMessage(std::uint32_t message, VRK::Platform::WPARAM wParam,
                                       VRK::Platform::LPARAM lParam) override
    {
        return m_import->OnTargetMessage(message, wParam, lParam);
    }

private:
    CLocalTradeImport* m_import = nullptr;
};

}  // namespace

bool ImportLocalTrades(TradeImportSettings& settings, const std::string& path, const LocalTradeImportServices& services)
{
    CInlineTarget target;
    CLocalTradeImport import(&target, [](std::function<void()> work) { work(); });
    target.SetImport(&import);
    // The end is heard here first (whether the file was imported), then by the caller's view.
    class CEndView final : public ILocalTradeImportView {
    public:
        explicit CEndView(ILocalTradeImportView* view) : m_view(view) {}
        void ButtonText(const std::string& text) override
        {
            if (m_view != nullptr)
                m_view->ButtonText(text);
        }
        void Progress(const LocalTradeImportProgress& progress) override
        {
            if (m_view != nullptr)
                m_view->Progress(progress);
        }
        void Finished(const LocalTradeImportResult& result) override
        {
            Imported = result.Imported;
            if (m_view != nullptr)
                m_view->Finished(result);
        }
        bool Imported = false;

    private:
        ILocalTradeImportView* m_view;
    };
    CEndView end(services.View);
    LocalTradeImportServices run = services;
    run.View = &end;
    import.Start(settings, path, std::move(run));
    return end.Imported;
}

}  // namespace VRK::KORV
