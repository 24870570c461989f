/*
 * Sends one watch's sheet either to a Calc document, through the loaded module's function table,
 * or to a snapshot file. CCalcBackend loads the module once and hands out a provider whose sinks
 * share it. In CCalcSink, m_snapshot decides the route: once it is set, calls go to it even though
 * the office session still exists. FallBack sets it when the office fails to attach, open the
 * workbook or select the sheet, and Attach drops it only after an Excel command. OpenWorkbook has
 * to come before SelectSheet, because a fall-back there reopens the remembered folder and
 * workbook.
 */
#include "quotix/excel/uno_backend.h"

#include <dlfcn.h>
#include <pwd.h>
#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <utility>

namespace VRK::Quotix {

namespace {

SinkAnswer AnswerOf(int code)
{
    switch (code) {
    case KORVU_CALC_DONE:
        return SinkAnswer::Done;
    case KORVU_CALC_DETACHED:
        return SinkAnswer::Detached;
    // A code this side does not know counts as a failure, so it can't pass for a finished write.
    default:
        return SinkAnswer::Failed;
    }
}

std::string UserName()
{
    struct passwd entry {};
    struct passwd* found = nullptr;
    char buffer[4096];
    // The name found points into the local buffer, so it must be copied into the returned string.
    // When the lookup fails or finds no entry, the user id stands in: 1000 gives the pipe
    // "korvu-calc-1000".
    if (getpwuid_r(geteuid(), &entry, buffer, sizeof buffer, &found) == 0 && found && found->pw_name)
        return found->pw_name;
    return std::to_string(geteuid());
}

}  // namespace

std::shared_ptr<CCalcModule> CCalcModule::Load(const std::string& path, std::string& error)
{
    // RTLD_NODELETE: the office's runtime starts threads that must never lose their code.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!handle) {
        // dlerror may answer null, which must not be assigned to a string, and reading it clears
        // it, so it is called once and kept.
        const char* why = dlerror();
        error = why ? why : "the module does not load";
        return nullptr;
    }
    auto entry = reinterpret_cast<KorvuCalcEntry>(dlsym(handle, KORVU_CALC_ENTRY));
    // The entry is asked for one version of the table. A null answer and a library without the
    // entry symbol both end in the same error below.
    const KorvuCalcApi* api = entry ? entry(KORVU_CALC_API_VERSION) : nullptr;
    if (!api) {
        error = path + " is not a Calc module of this version";
        return nullptr;
    }
    // CCalcModule keeps a reference to the table, not a copy, so the table must outlive it; the
    // module staying mapped is what allows this.
    return std::make_shared<CCalcModule>(*api);
}

std::string CalcPipeName(std::string_view userName)
{
    std::string name = "korvu-calc-";
    for (char c : userName) {
        // Works on bytes, so a two-byte UTF-8 letter becomes two underscores: "jörg" gives
        // "korvu-calc-j__rg". The replacement also keeps ',' and ';' out of the name, which
        // separate the parts of the office's --accept argument.
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                           c == '-';
        name += plain ? c : '_';
    }
    return name;
}

bool HasDisplay(const char* display, const char* waylandDisplay)
{
    // A variable that is set but empty counts as no display.
    return (display && *display) || (waylandDisplay && *waylandDisplay);
}

std::string DefaultCalcModulePath()
{
    // This code is linked into the plug-in, which lies in Plugin/ of the program's folder.
    Dl_info info{};
    // dladdr names the file this function was loaded from, so the result follows the plug-in and
    // not the working directory.
    if (dladdr(reinterpret_cast<void*>(&DefaultCalcModulePath), &info) == 0 || !info.dli_fname)
        return "QuotixCalc.so";
    std::string self = info.dli_fname;
    std::string folder = self.substr(0, self.rfind('/') == std::string::npos ? 0 : self.rfind('/'));
    // "/opt/q/Plugin/x.so" gives "/opt/q/QuotixCalc.so". The slash belongs to the comparison, so a
    // folder such as "/opt/MyPlugin" is kept whole.
    if (folder.size() >= 7 && folder.compare(folder.size() - 7, 7, "/Plugin") == 0)
        folder.resize(folder.size() - 7);
    return (folder.empty() ? std::string(".") : folder) + "/QuotixCalc.so";
}

CCalcSink::CCalcSink(std::shared_ptr<CCalcModule> module, CalcLinkOptions options, SnapshotOptions snapshot)
    : m_module(std::move(module)), m_options(std::move(options)), m_snapshotOptions(std::move(snapshot))
{
    if (m_options.PipeName.empty())
        m_options.PipeName = CalcPipeName(UserName());
    KorvuCalcOptions raw{};
    // Points into the member, not the constructor's argument, so the text stays valid as long as
    // the sink; the name must be settled before this line.
    raw.PipeName = m_options.PipeName.c_str();
    raw.MayStartOffice = m_options.MayStartOffice ? 1 : 0;
    raw.StartBoundMilliseconds = m_options.StartBoundMilliseconds;
    raw.HiddenDocuments = m_options.HiddenDocuments ? 1 : 0;
    if (m_module)
        m_session = m_module->Api().Create(&raw);
}

CCalcSink::~CCalcSink()
{
    if (m_session)
        m_module->Api().Destroy(m_session);
}

SinkAnswer CCalcSink::Attach()
{
    // Each Excel command tries the office again; a rewrite between two commands does not,
    // so a missing office is asked (and logged) once per command, not once per row.
    if (m_snapshot && m_retryOffice) {
        m_snapshot->Release();
        m_snapshot.reset();
    }
    // Cleared even when no snapshot was in use. Otherwise the command that led to a fall-back
    // would still count afterwards, and the next rewrite would ask the office again.
    m_retryOffice = false;
    return SinkAnswer::Done;
}

// Releases the session without destroying it, so a later Excel command can attach it again. The
// new snapshot has its workbook open but no sheet selected; that is left to the caller.
SinkAnswer CCalcSink::FallBack(const std::string& reason)
{
    if (m_session)
        m_module->Api().Release(m_session);
    if (m_options.Reports) {
        m_options.Reports->Notice("Excel link: LibreOffice Calc is not used (" + reason +
                                  "); the watch's sheet goes to its snapshot file");
        m_options.Reports->OfficeRefused(reason);
    }
    m_snapshot = std::make_unique<XlsxSnapshotSink>(m_snapshotOptions);
    m_snapshot->Attach();
    return m_snapshot->OpenWorkbook(m_folder, m_workbook);
}

SinkAnswer CCalcSink::OpenWorkbook(const std::string& folder, const std::string& name)
{
    // Remembered before anything can fail, since FallBack opens the snapshot with these two.
    m_folder = folder;
    m_workbook = name;
    if (m_snapshot)
        return m_snapshot->OpenWorkbook(folder, name);
    if (!m_session)
        return FallBack("the Calc module did not start");
    const KorvuCalcApi& api = m_module->Api();
    char reason[512] = "";
    if (api.Attach(m_session, reason, sizeof reason) != KORVU_CALC_DONE)
        return FallBack(reason);
    if (api.OpenWorkbook(m_session, folder.c_str(), name.c_str(), reason, sizeof reason) != KORVU_CALC_DONE)
        return FallBack(reason);
    return SinkAnswer::Done;
}

SinkAnswer CCalcSink::SelectSheet(const std::string& name)
{
    if (m_snapshot)
        return m_snapshot->SelectSheet(name);
    if (!m_session)
        return SinkAnswer::Failed;
    // The office refuses the characters a sheet name may not hold, as the snapshot does.
    char reason[512] = "";
    // The office gets the trimmed name, while the snapshot gets the name as given, trims it itself
    // and uses the original in its notices.
    int answer = m_module->Api().SelectSheet(m_session, SnapshotSheetName(name).c_str(), reason, sizeof reason);
    // Only a failure moves the sheet to the snapshot; Detached goes back to the caller as it is.
    if (answer == KORVU_CALC_FAILED) {
        if (FallBack(reason) != SinkAnswer::Done)
            return SinkAnswer::Failed;
        return m_snapshot->SelectSheet(name);
    }
    return AnswerOf(answer);
}

SinkAnswer CCalcSink::WriteText(int row, int column, std::string_view text)
{
    if (m_snapshot)
        return m_snapshot->WriteText(row, column, text);
    // A string_view need not end in a zero byte, so the length travels with the pointer. A failed
    // write is only reported; it does not cause a fall-back.
    return m_session ? AnswerOf(m_module->Api().WriteText(m_session, row, column, text.data(), text.size()))
                     : SinkAnswer::Failed;
}

SinkAnswer CCalcSink::WriteNumber(int row, int column, double value)
{
    if (m_snapshot)
        return m_snapshot->WriteNumber(row, column, value);
    return m_session ? AnswerOf(m_module->Api().WriteNumber(m_session, row, column, value, 0)) : SinkAnswer::Failed;
}

SinkAnswer CCalcSink::WriteTwoDecimal(int row, int column, double value)
{
    if (m_snapshot)
        return m_snapshot->WriteTwoDecimal(row, column, value);
    // The last argument asks for two decimals; WriteNumber passes 0 there.
    return m_session ? AnswerOf(m_module->Api().WriteNumber(m_session, row, column, value, 1)) : SinkAnswer::Failed;
}

SinkAnswer CCalcSink::WriteUnsigned(int row, int column, std::uint32_t value)
{
    if (m_snapshot)
        return m_snapshot->WriteUnsigned(row, column, value);
    // A double holds every 32-bit integer exactly, so 4294967295 arrives unchanged.
    return WriteNumber(row, column, static_cast<double>(value));
}

SinkAnswer CCalcSink::WriteInteger(int row, int column, std::int32_t value)
{
    if (m_snapshot)
        return m_snapshot->WriteInteger(row, column, value);
    return WriteNumber(row, column, static_cast<double>(value));
}

SinkAnswer CCalcSink::Clear(int row, int column)
{
    if (m_snapshot)
        return m_snapshot->Clear(row, column);
    return m_session ? AnswerOf(m_module->Api().Clear(m_session, row, column)) : SinkAnswer::Failed;
}

SinkAnswer CCalcSink::SuspendUpdates()
{
    if (m_snapshot)
        return m_snapshot->SuspendUpdates();
    return m_session ? AnswerOf(m_module->Api().Suspend(m_session)) : SinkAnswer::Failed;
}

SinkAnswer CCalcSink::ResumeUpdates()
{
    if (m_snapshot)
        return m_snapshot->ResumeUpdates();
    return m_session ? AnswerOf(m_module->Api().Resume(m_session)) : SinkAnswer::Failed;
}

void CCalcSink::EndTick()
{
    if (m_snapshot) {
        m_snapshot->EndTick();
        return;
    }
    // A document that went away answers Detached to the next write, which ends the link.
    if (m_session)
        m_module->Api().Flush(m_session);
}

void CCalcSink::Release()
{
    if (m_snapshot) {
        // The snapshot is released but kept, so a later OpenWorkbook still goes to it until Attach
        // drops it.
        m_snapshot->Release();
        return;
    }
    if (m_session)
        m_module->Api().Release(m_session);
}

CCalcBackend::CCalcBackend(std::shared_ptr<ISheetReports> reports, std::string modulePath)
    : m_reports(std::move(reports)), m_modulePath(std::move(modulePath))
{
}

std::shared_ptr<CCalcModule> CCalcBackend::Module()
{
    // Held through the load, so a second caller waits for the result instead of loading again. The
    // reports are called under it too, so they must not call back into Provider or Stop.
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_tried) {
        // A failed load is remembered as well: one attempt and one notice for the life of the
        // backend.
        m_tried = true;
        std::string error;
        m_module = CCalcModule::Load(m_modulePath, error);
        if (!m_module && m_reports) {
            m_reports->Notice("Excel link: LibreOffice Calc cannot be used (" + error +
                              "); watch sheets go to their snapshot files");
            m_reports->OfficeRefused("its module did not load: " + error);
        }
    }
    return m_module;
}

LiveSinkProvider CCalcBackend::Provider(SnapshotOptions snapshot)
{
    std::shared_ptr<CCalcModule> module = Module();
    if (!module)
        return {};
    CalcLinkOptions options;
    // Read when the provider is made, so all sinks from one provider share the answer.
    options.MayStartOffice = HasDisplay(getenv("DISPLAY"), getenv("WAYLAND_DISPLAY"));
    options.Reports = m_reports;
    // Captures by value, never this: the sinks keep the module and the reports alive and may
    // outlast the backend.
    return [module, options, snapshot]() -> std::unique_ptr<ISpreadsheetSink> {
        return std::make_unique<CCalcSink>(module, options, snapshot);
    };
}

void CCalcBackend::Stop()
{
    std::shared_ptr<CCalcModule> module;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // Takes what is loaded rather than calling Module(), so stopping never loads the module.
        // Abandon then runs on the copy, outside the lock.
        module = m_module;
    }
    if (module)
        module->Api().Abandon();
}

}  // namespace VRK::Quotix
