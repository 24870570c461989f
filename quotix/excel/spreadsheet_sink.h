#pragma once
// Where a watch's sheet goes: a live office document or a snapshot file. The sheet link
// drives one sink; every call answers instead of throwing, so a vanished office never
// unwinds the plug-in's worker.

#include <cstdint>
#include <string>
#include <string_view>

namespace VRK::Quotix {

enum class SinkAnswer {
    Done,
    // The document or the office went away: the link stops writing until the next
    // Excel command starts it over.
    Detached,
    // Anything else; the link ends the current placement or update and goes on.
    Failed,
};

// Thread: the plug-in's worker only. Rows and columns are 1-based.
class ISpreadsheetSink {
public:
    virtual ~ISpreadsheetSink() = default;

    // Connects to the office (or readies the snapshot); Done when writing can begin.
    virtual SinkAnswer Attach() = 0;
    // The user's Excel command, before the Attach it leads to: only here may a sink that
    // fell back from its office try the office again. The rewrites between two commands
    // (every inserted, deleted or pasted row) keep to what the last attempt found.
    virtual void OnExcelCommand() = 0;
    // The workbook of that file name in the folder: an open one of exactly that name,
    // else the file, else a new workbook saved there once.
    virtual SinkAnswer OpenWorkbook(const std::string& folder, const std::string& name) = 0;
    // The sheet of that name in the link's own workbook, added and named when missing.
    virtual SinkAnswer SelectSheet(const std::string& name) = 0;

    // Text always stays text, never a formula, whatever its first character.
    virtual SinkAnswer WriteText(int row, int column, std::string_view text) = 0;
    // A NaN or infinite value is written as an empty cell.
    virtual SinkAnswer WriteNumber(int row, int column, double value) = 0;
    // A number shown with two decimals; it stays a number.
    virtual SinkAnswer WriteTwoDecimal(int row, int column, double value) = 0;
    virtual SinkAnswer WriteUnsigned(int row, int column, std::uint32_t value) = 0;
    virtual SinkAnswer WriteInteger(int row, int column, std::int32_t value) = 0;
    virtual SinkAnswer Clear(int row, int column) = 0;

    // Screen refresh, calculation and events off around bulk writes, and on again.
    virtual SinkAnswer SuspendUpdates() = 0;
    virtual SinkAnswer ResumeUpdates() = 0;

    // The end of one worker tick: a snapshot sink writes its file when a cell changed.
    virtual void EndTick() = 0;
    // Lets go of the workbook and sheet; the office stays as it is.
    virtual void Release() = 0;
};

}  // namespace VRK::Quotix
