#include "trades/format_set_rules.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fstream>
#include <optional>

#include "base/log/vrk_log.h"
#include "base/text_util.h"
#include "platform/file_util.h"
#include "ui/message_box.h"

namespace VRK::KORV {
namespace {

constexpr const char* kSelectFile = "Please Select File";
constexpr const char* kResetQuestion = "Are you sure want to Reset ?";
constexpr const char* kFileNotFound = "File Not Found";
constexpr const char* kNoHeaderRow = "You have uncheck Header Row Available";
constexpr const char* kSampleImported = "Sample File Imported Successfully";

void Log(const std::string& text, const char* where, int line) { VRK::Util::CVRKLog::Log(text.c_str(), 0, where, line); }

int ShowBox(VRK::UI::IMessageBox* box, void* owner, const char* caption, const std::string& text, int buttons, int icon,
            std::uint32_t style)
{
    if (box == nullptr)
        return buttons == VRK::UI::MB_KIND_OK ? VRK::UI::IDOK : VRK::UI::IDCANCEL;
    VRK::UI::MessageBoxRequest request;
    request.caption = caption;
    request.text = text;
    request.buttonKind = buttons;
    request.iconKind = icon;
    request.extraStyle = style;
    return box->Show(owner, request);
}

// The order of a sorted combo box: case ignored, then as written.
bool BoxOrder(const std::string& a, const std::string& b)
{
    const std::string la = VRK::Util::ToLowerAscii(a), lb = VRK::Util::ToLowerAscii(b);
    return la != lb ? la < lb : a < b;
}

// Only the header matters, and a sample may be a whole day's trade file.
bool ReadFirstLine(const std::string& path, std::string& line)
{
    constexpr std::size_t kLongestHeader = 1 << 20;
    if (VRK::Platform::IsNonRegularFile(path))
        return false;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    line.clear();
    char c = 0;
    while (line.size() < kLongestHeader && in.get(c) && c != '\n')
        line.push_back(c);
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return true;
}

std::string SystemError() { return errno != 0 ? std::strerror(errno) : "unknown error"; }

// A save killed mid-way left its temporary file beside the set: the next save clears it.
// The dialog (the UI thread) is the only writer of format sets.
void RemoveStaleSaves(const std::string& path)
{
    for (const std::string& stale : VRK::Platform::RemoveStaleTemporaries(path))
        Log("removed what an unfinished save left: " + stale, "VRK::KORV::FormatSetRules", __LINE__);
}

}  // namespace

void ManualTradeImportRules::Tell(const char* caption, const std::string& text)
{
    ShowBox(m_services.Box, m_services.Owner, caption, text, VRK::UI::MB_KIND_OK, VRK::UI::MB_ICON_KIND_OWN, 0);
}

ManualTradeImportRules::Opening ManualTradeImportRules::OnInitDialog()
{
    Opening opening;
    opening.CsvFile = m_settings.LastImportFile;
    if (m_services.Host != nullptr)
        opening.Names = m_services.Host->FormatSetNames();
    std::sort(opening.Names.begin(), opening.Names.end(), BoxOrder);
    opening.Names.erase(std::unique(opening.Names.begin(), opening.Names.end()), opening.Names.end());
    const std::string last = VRK::Util::ToLowerAscii(m_settings.LastFormatSetName);
    if (!last.empty()) {
        for (std::size_t i = 0; i < opening.Names.size(); ++i) {
            if (VRK::Util::ToLowerAscii(opening.Names[i]).rfind(last, 0) != 0)
                continue;
            opening.Selected = static_cast<int>(i);
            opening.Choice = ChooseFormatSet(opening.Names[i]);
            if (opening.Choice.CsvFileBox)
                opening.CsvFile = *opening.Choice.CsvFileBox;
            break;
        }
    }
    opening.LogWrite = m_services.Host != nullptr && m_services.Host->ReadLogWrite();
    return opening;
}

void ManualTradeImportRules::OnLogWrite(bool checked)
{
    m_settings.LogWrite = checked;
    if (m_services.Host != nullptr)
        m_services.Host->WriteLogWrite(checked);
}

std::string ManualTradeImportRules::OnSetFormat(const std::string& name)
{
    const std::string path = FormatSetPathIn(m_services.FormatSetFolder, name);
    if (path.empty()) {
        Tell(kFormatNameCaption, kFormatNameRefusal);
        return {};
    }
    if (!VRK::Platform::CreateFolderPath(m_services.FormatSetFolder))
        Log("the folder " + m_services.FormatSetFolder + " cannot be made: " + SystemError(),
            "VRK::KORV::ManualTradeImportRules::OnSetFormat", __LINE__);
    m_formatSetPath = path;
    return path;
}

bool ManualTradeImportRules::OnImport(const std::string& csvFile, bool logWrite, IImportView& view)
{
    if (m_importing)
        return true;
    if (csvFile.empty()) {
        Tell(kImportDialogCaption, kSelectFile);
        return false;
    }
    m_settings.LogWrite = logWrite;
    if (m_services.Host == nullptr)
        return false;
    m_view = &view;
    m_importing = true;
    std::unique_ptr<CLocalTradeImport> started = m_services.Host->StartImport(m_settings, csvFile, *this);
    if (!started) {
        m_importing = false;
        return false;
    }
    // The one before, if any, ended long ago: its thread is joined and nothing of it is queued.
    m_import = std::move(started);
    return true;
}

void ManualTradeImportRules::ButtonText(const std::string& text)
{
    if (m_view != nullptr)
        m_view->ButtonText(text);
}

void ManualTradeImportRules::Progress(const LocalTradeImportProgress& progress)
{
    if (m_view != nullptr)
        m_view->Progress(progress);
}

void ManualTradeImportRules::Finished(const LocalTradeImportResult& result)
{
    m_importing = false;
    const Outcome outcome = result.Imported ? Outcome::Close : Outcome::Stay;
    if (outcome == Outcome::Close)
        m_settings.Mapping.clear();
    if (m_view != nullptr)
        m_view->Finished(outcome);
}

void ManualTradeImportRules::CancelImport()
{
    if (m_importing && m_import)
        m_import->Cancel();
}

void ManualTradeImportRules::ForgetView()
{
    m_view = nullptr;
    CancelImport();
}

std::string ImportProgressText(const LocalTradeImportProgress& progress)
{
    switch (progress.At) {
    case LocalTradeImportProgress::Stage::Reading:
        return "Reading the file...";
    case LocalTradeImportProgress::Stage::Checking:
        return "Checking lines: " + GroupedCount(progress.Done) + " of " + GroupedCount(progress.Total);
    case LocalTradeImportProgress::Stage::Committing:
        return ImportCountText(progress.Done, progress.Total);
    case LocalTradeImportProgress::Stage::Cancelling:
        return "Cancelling...";
    }
    return {};
}

FormatSetChoice ManualTradeImportRules::ChooseFormatSet(const std::string& name)
{
    m_settings.LastFormatSetName = name;
    const std::string path = FormatSetPathIn(m_services.FormatSetFolder, name);
    std::optional<std::string> text;
    if (std::string contents; !path.empty() && VRK::Platform::ReadWholeFile(path, contents))
        text = std::move(contents);
    const std::int64_t now = m_services.NowSeconds ? m_services.NowSeconds() : static_cast<std::int64_t>(std::time(nullptr));
    FormatSetChoice choice = ChooseFormatSetText(text, now, m_settings);
    if (!choice.Error.empty())
        Log(name + ": " + choice.Error, "VRK::KORV::ManualTradeImportRules::ChooseFormatSet", __LINE__);
    return choice;
}

int FormatSetRules::Tell(const char* caption, const std::string& text, int buttons, int icon, std::uint32_t style)
{
    return ShowBox(m_context.Box, m_context.Owner, caption, text, buttons, icon, style);
}

LoadedFormatSet FormatSetRules::Load()
{
    std::string text;
    if (m_context.SetPath.empty() || !VRK::Platform::ReadWholeFile(m_context.SetPath, text))
        return {};
    LoadedFormatSet loaded = LoadFormatSetText(text, m_context.RowNames);
    if (loaded.Header)
        m_settings.Header = *loaded.Header;
    if (loaded.AutoImport)
        m_settings.AutoImport = *loaded.AutoImport;
    return loaded;
}

FormatSetRules::SaveResult FormatSetRules::Save(bool header, bool autoImport, const std::vector<FormatSetCells>& cells)
{
    SaveResult result;
    if (m_context.SetPath.empty() || !VRK::Platform::IsPlainFileName(m_context.SetName)) {
        Tell(kFormatNameCaption, kFormatNameRefusal);
        return result;
    }
    // A comma or a line break would shift the line's later items: refuse, never write it.
    for (std::size_t row = 0; row < cells.size(); ++row) {
        const std::string* texts[] = {&cells[row].Column, &cells[row].Format, &cells[row].Default};
        for (int column = 0; column < 3; ++column) {
            if (IsStorableFormatSetValue(*texts[column]))
                continue;
            result.Row = static_cast<int>(row);
            result.Column = column + 1;
            Tell(kFormatSetDialogCaption, kFormatSetValueRefusal);
            return result;
        }
    }
    if (!IsStorableFormatSetValue(m_context.FileNameFormat) || !IsStorableFormatSetValue(m_context.CsvFile)) {
        result.Box = IsStorableFormatSetValue(m_context.FileNameFormat) ? 2 : 1;
        Tell(kFormatSetDialogCaption, kFormatSetValueRefusal);
        return result;
    }

    FormatSetSettings line;
    line.Header = header;
    line.FileNameFormat = m_context.FileNameFormat;
    line.FilePath = m_context.CsvFile;
    line.AutoImport = autoImport;
    RemoveStaleSaves(m_context.SetPath);
    errno = 0;
    if (!VRK::Platform::WriteFileAtomic(m_context.SetPath, FormatSetFileText(line, m_context.RowNames, cells))) {
        const std::string reason = SystemError();
        Log(m_context.SetPath + " cannot be written: " + reason, "VRK::KORV::FormatSetRules::Save", __LINE__);
        Tell(kFormatSetDialogCaption, std::string(kFormatSetNotSaved) + "\n" + m_context.SetPath + ": " + reason);
        return result;
    }
    std::vector<FormatSetCells> saved;
    saved.reserve(cells.size());
    for (const FormatSetCells& c : cells)
        saved.push_back(NormalisedCells(c));
    m_settings.Header = header;
    m_settings.AutoImport = autoImport;
    ApplySavedFormatSet(saved, m_settings);
    if (m_context.Host != nullptr)
        m_context.Host->AddFormatSetName(m_context.SetName);
    result.Saved = true;
    return result;
}

bool FormatSetRules::OnReset()
{
    if (Tell(kFormatSetDialogCaption, kResetQuestion, VRK::UI::MB_KIND_OKCANCEL, VRK::UI::MB_ICON_KIND_QUESTION,
             VRK::UI::MB_DEFBUTTON2) != VRK::UI::IDOK)
        return false;
    if (!m_context.SetPath.empty())
        RemoveStaleSaves(m_context.SetPath);
    errno = 0;
    if (m_context.SetPath.empty() ||
        !VRK::Platform::WriteFileAtomic(m_context.SetPath, ResetFormatSetText(m_context.RowNames))) {
        const std::string reason = SystemError();
        Log(m_context.SetPath + " cannot be reset: " + reason, "VRK::KORV::FormatSetRules::OnReset", __LINE__);
        Tell(kFormatSetDialogCaption, std::string(kFormatSetNotSaved) + "\n" + m_context.SetPath + ": " + reason);
    }
    return true;
}

FormatSetRules::SampleResult FormatSetRules::OnSampleFile(const std::string& path, bool header)
{
    SampleResult result;
    m_settings.SampleFilePath = path;
    std::string text;
    if (!ReadFirstLine(path, text)) {
        Tell(kFormatSetDialogCaption, kFileNotFound);
        return result;
    }
    if (!header) {
        Tell(kFormatSetDialogCaption, kNoHeaderRow);
        m_settings.SampleFilePath.clear();
        result.Result = SampleResult::Outcome::NoHeader;
        return result;
    }
    const std::vector<std::string> names = SampleFileHeader(text);
    if (names.empty()) {
        result.Result = SampleResult::Outcome::Empty;
        return result;
    }
    result.Match = MatchSampleHeader(names, m_context.RowNames);
    result.Result = SampleResult::Outcome::Read;
    if (m_context.Host != nullptr)
        m_context.Host->Popup(kSampleImported);
    return result;
}

}  // namespace VRK::KORV
