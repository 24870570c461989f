/*
 * Keeps a watch's cells in memory and writes them all to an .xlsx file at the end of a tick that
 * changed one. SelectSheet starts an empty sheet and claims a file name, the writes go through Put
 * or Clear, which note real changes, and EndTick has WriteFile build a temporary file and rename
 * it into place. Sinks that share one CSnapshotFileClaims never hold the same path at once.
 * Without a claimed path, cells are still accepted but nothing is written.
 */
#include "quotix/excel/xlsx_snapshot_sink.h"

#include <xlsxwriter.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>

namespace VRK::Quotix {

namespace {

// Excel's limit is 32767 characters; counting bytes is stricter for text beyond ASCII. Two-byte
// letters are cut at 32766 bytes, which is 16383 letters.
constexpr std::size_t kMaxCellBytes = 32767;
constexpr std::size_t kMaxSheetChars = 31;

// In UTF-8 every byte after a character's first has the form 10xxxxxx.
bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

}  // namespace

bool CSnapshotFileClaims::Claim(const std::string& path)
{
    std::lock_guard<std::mutex> guard(m_lock);
    // Looking and inserting happen under one lock, so two sinks can't both get a path. Only claims
    // count here: a file already on disk does not make its path taken.
    return m_paths.insert(path).second;
}

void CSnapshotFileClaims::Release(const std::string& path)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_paths.erase(path);
}

std::string_view CutAtCharacter(std::string_view text, std::size_t maxBytes)
{
    if (text.size() <= maxBytes)
        return text;
    std::size_t end = maxBytes;
    // text[end] is the first byte dropped; if it continues a character, that character would be
    // split, so the cut moves back to its start. "aé" cut at 2 bytes gives "a".
    while (end > 0 && IsContinuation(static_cast<unsigned char>(text[end])))
        --end;
    return text.substr(0, end);
}

std::string SnapshotSheetName(const std::string& watchName)
{
    std::string kept;
    for (char c : watchName) {
        // strchr also finds the closing zero of its list, so a zero byte needs its own test to be
        // kept; IsPlainFileName then turns the name down.
        if (std::strchr("[]*?:/\\", c) == nullptr || c == 0)
            kept += c;
    }
    // Excel refuses sheet names that begin or end with an apostrophe.
    while (!kept.empty() && kept.front() == '\'')
        kept.erase(kept.begin());
    while (!kept.empty() && kept.back() == '\'')
        kept.pop_back();
    std::size_t chars = 0;
    std::size_t end = 0;
    for (; end < kept.size(); ++end) {
        // Counts first bytes only and stops at the 32nd, so the 31st character keeps all its
        // bytes: 40 letters "é" are cut to 62 bytes.
        if (!IsContinuation(static_cast<unsigned char>(kept[end]))) {
            if (chars == kMaxSheetChars)
                break;
            ++chars;
        }
    }
    kept.resize(end);
    while (!kept.empty() && kept.back() == '\'')
        kept.pop_back();
    return kept;
}

bool IsPlainFileName(const std::string& name)
{
    if (name.empty() || name.find_first_not_of('.') == std::string::npos)
        return false;
    // Unsigned matters: as signed char, the bytes of "é" would be negative, fall below 0x20 and be
    // refused.
    for (unsigned char c : name) {
        if (c < 0x20 || c == '/' || c == '\\' || c == 0x7F)
            return false;
    }
    return true;
}

XlsxSnapshotSink::XlsxSnapshotSink(SnapshotOptions options) : m_options(std::move(options))
{
    // Later code uses Files without a check. A set made here is known to this sink alone, so sinks
    // that write to one folder need to be given a common one.
    if (!m_options.Files)
        m_options.Files = std::make_shared<CSnapshotFileClaims>();
}

XlsxSnapshotSink::~XlsxSnapshotSink() { Release(); }

SinkAnswer XlsxSnapshotSink::Attach() { return SinkAnswer::Done; }

SinkAnswer XlsxSnapshotSink::OpenWorkbook(const std::string& folder, const std::string& /*name*/)
{
    // The named workbook is the user's own; the snapshot keeps to files of its own beside it.
    m_folder = folder.empty() ? std::string(".") : folder;
    return SinkAnswer::Done;
}

SinkAnswer XlsxSnapshotSink::SelectSheet(const std::string& name)
{
    // The old claim goes first; otherwise selecting the same sheet again would find its own name
    // taken and move on to "-2".
    Release();
    m_cells.clear();
    // Nothing is written until a cell changes, so an earlier file of that name stays as it was
    // until then.
    m_changed = false;
    m_failing = false;
    m_sheetName = SnapshotSheetName(name);
    // The grid re-selects the sheet at every re-queue; the user hears of it once.
    const bool announce = m_announced != name;
    m_announced = name;
    if (!IsPlainFileName(m_sheetName)) {
        if (announce && m_options.Reports)
            m_options.Reports->Notice("Excel link: the watch name \"" + name + "\" gives no file name; no snapshot is written");
        m_sheetName = "Watch";
        return SinkAnswer::Done;
    }
    const std::string base = m_folder + "/Watch-" + m_sheetName;
    std::string path = base + ".xlsx";
    // The second watch that comes to the name "Tech" writes to "Watch-Tech-2.xlsx". Different
    // watch names can meet here, since "A/B" and "AB" both become "AB".
    for (int n = 2; !m_options.Files->Claim(path); ++n)
        path = base + "-" + std::to_string(n) + ".xlsx";
    m_path = path;
    if (announce && m_options.AnnounceFile && m_options.Reports)
        m_options.Reports->Notice("Excel link: no spreadsheet program is running; watch \"" + name + "\" is written to " + m_path);
    if (announce && m_options.Reports)
        m_options.Reports->SnapshotChosen(name, m_path);
    return SinkAnswer::Done;
}

void XlsxSnapshotSink::Release()
{
    if (!m_path.empty())
        m_options.Files->Release(m_path);
    // Makes a second call harmless. With the path kept, it could give up a claim that another sink
    // has taken since.
    m_path.clear();
}

SinkAnswer XlsxSnapshotSink::Put(int row, int column, Cell cell)
{
    // Rows and columns count from 1, up to the size of an xlsx sheet.
    if (row < 1 || column < 1 || row > 1048576 || column > 16384)
        return SinkAnswer::Failed;
    // Leaves a cell that is already there untouched, so it can be compared first; writing an equal
    // value again marks no change and costs no file.
    auto [it, inserted] = m_cells.try_emplace({row, column}, cell);
    if (!inserted) {
        if (it->second == cell)
            return SinkAnswer::Done;
        it->second = std::move(cell);
    }
    m_changed = true;
    return SinkAnswer::Done;
}

SinkAnswer XlsxSnapshotSink::WriteText(int row, int column, std::string_view text)
{
    if (text.empty())
        return Clear(row, column);
    return Put(row, column, Cell{CellKind::Text, std::string(CutAtCharacter(text, kMaxCellBytes)), 0});
}

SinkAnswer XlsxSnapshotSink::WriteNumber(int row, int column, double value)
{
    // An xlsx number cell can't hold NaN or infinity; clearing keeps an outdated value from
    // staying on show.
    if (!std::isfinite(value))
        return Clear(row, column);
    return Put(row, column, Cell{CellKind::Number, {}, value});
}

SinkAnswer XlsxSnapshotSink::WriteTwoDecimal(int row, int column, double value)
{
    if (!std::isfinite(value))
        return Clear(row, column);
    // Only the display is rounded: 1.239 shows as 1.24 and is stored in full.
    return Put(row, column, Cell{CellKind::TwoDecimal, {}, value});
}

SinkAnswer XlsxSnapshotSink::WriteUnsigned(int row, int column, std::uint32_t value)
{
    return WriteNumber(row, column, static_cast<double>(value));
}

SinkAnswer XlsxSnapshotSink::WriteInteger(int row, int column, std::int32_t value)
{
    return WriteNumber(row, column, static_cast<double>(value));
}

SinkAnswer XlsxSnapshotSink::Clear(int row, int column)
{
    // Needs no range check, since Put stores nothing outside the sheet; clearing there simply
    // finds no cell.
    if (m_cells.erase({row, column}) != 0)
        m_changed = true;
    return SinkAnswer::Done;
}

void XlsxSnapshotSink::EndTick()
{
    if (!m_changed || m_path.empty())
        return;
    // A failed write is tried again at the next tick that changes a cell.
    m_changed = false;
    std::string reason;
    if (WriteFile(reason)) {
        m_failing = false;
        return;
    }
    if (!m_failing && m_options.Reports)
        m_options.Reports->Notice("Excel link: the snapshot " + m_path + " could not be written: " + reason);
    // One notice per run of failures: the next is given only after a write has succeeded or a
    // sheet was selected anew.
    m_failing = true;
}

bool XlsxSnapshotSink::WriteFile(std::string& reason)
{
    const std::string slash = m_path.substr(0, m_path.rfind('/') + 1);
    // "/data/Watch-A.xlsx" is built as "/data/.Watch-A.xlsx.part". Staying in the same folder
    // keeps the rename within one file system.
    const std::string temporary = slash + "." + m_path.substr(slash.size()) + ".part";

    lxw_workbook_options options{};
    options.constant_memory = 0;
    lxw_workbook* book = workbook_new_opt(temporary.c_str(), &options);
    if (!book) {
        reason = "out of memory";
        return false;
    }
    lxw_worksheet* sheet = workbook_add_worksheet(book, m_sheetName.c_str());
    lxw_format* twoDecimals = workbook_add_format(book);
    format_set_num_format(twoDecimals, "0.00");
    // A missing sheet is recorded as an error rather than returned, so that the code still reaches
    // workbook_close, which frees the book.
    lxw_error error = sheet ? LXW_NO_ERROR : LXW_ERROR_WORKSHEET_INDEX_OUT_OF_RANGE;
    for (const auto& [at, cell] : m_cells) {
        if (error != LXW_NO_ERROR)
            break;
        // The library counts from 0, so row 1, column 1 becomes 0, 0. The range check in Put makes
        // both casts fit.
        const auto row = static_cast<lxw_row_t>(at.first - 1);
        const auto column = static_cast<lxw_col_t>(at.second - 1);
        switch (cell.Kind) {
        case CellKind::Text:
            // A string cell, never a formula, whatever the text begins with.
            error = worksheet_write_string(sheet, row, column, cell.Text.c_str(), nullptr);
            break;
        case CellKind::Number:
            error = worksheet_write_number(sheet, row, column, cell.Number, nullptr);
            break;
        case CellKind::TwoDecimal:
            error = worksheet_write_number(sheet, row, column, cell.Number, twoDecimals);
            break;
        }
    }
    // Cleared so that a value left by some earlier call is not reported as the cause.
    errno = 0;
    // The file is really written here, so most disk errors show up only now. The book and its
    // sheet are gone afterwards, even on failure.
    const lxw_error closed = workbook_close(book);
    if (error == LXW_NO_ERROR)
        error = closed;
    if (error != LXW_NO_ERROR) {
        const int saved = errno;
        reason = lxw_strerror(error);
        if (saved != 0)
            reason += std::string(" (") + std::strerror(saved) + ")";
        std::remove(temporary.c_str());
        return false;
    }
    // A false answer gives up before the rename, leaving the previous snapshot in place.
    if (m_options.BeforeRename && !m_options.BeforeRename(temporary)) {
        reason = "the write was interrupted";
        std::remove(temporary.c_str());
        return false;
    }
    // Replaces the old file in one step, so a reader finds either the old snapshot or the new one,
    // never half of one.
    if (std::rename(temporary.c_str(), m_path.c_str()) != 0) {
        // Read before remove, which may change errno.
        reason = std::strerror(errno);
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

std::unique_ptr<ISpreadsheetSink> MakeSpreadsheetSink(const LiveSinkProvider& live, SnapshotOptions snapshot)
{
    if (live) {
        // CCalcSink answers Done without asking the office, so a missing office is dealt with
        // later by its own fall-back, not here.
        if (auto sink = live(); sink && sink->Attach() == SinkAnswer::Done)
            return sink;
    }
    return std::make_unique<XlsxSnapshotSink>(std::move(snapshot));
}

}  // namespace VRK::Quotix
