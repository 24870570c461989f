#pragma once
// ManualTradeImportFile: the new whole lines of a trade file that other systems keep
// writing, read from where the last pass stopped, into trades handed on one by one. A file
// that did not grow is not read; a last line without its line break waits until the file
// has been quiet for a pass; only a file that shrank or was replaced is read from its start.
// Thread: the auto-import worker (any one thread per ReadPosition).

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "positions/manual_trades/format_set.h"
#include "positions/manual_trades/import_line.h"

namespace VRK::KORV {

// How far one trade file has been taken.
struct ReadPosition {
    std::int64_t Offset = 0;      // first byte not yet taken (always after a line break but
                                  // for a quiet last line)
    std::int64_t Size = -1;       // the file's size at the last look; -1: never looked
    std::int64_t LineNumber = 0;  // lines taken so far (1-based numbers of the next ones follow)
    std::uint64_t Device = 0, Inode = 0;  // which file it was
};

struct NumberedLine {
    std::int64_t Number = 0;
    std::int64_t StartOffset = 0;  // where the line begins in the file
    std::string Text;            // UTF-8
    bool Latin1 = false;         // the bytes were not UTF-8 and were read as Latin-1
};

// The new whole lines behind position (which moves past them). False when the file does not
// open (position unchanged). unchanged is set when the file was not read at all.
bool ReadNewLines(const std::string& path, ReadPosition& position, std::vector<NumberedLine>& lines,
                  bool* unchanged = nullptr);
// The file's first line, for its column names ("" when there is none).
std::string ReadFirstLine(const std::string& path);

// Columns of the auto import (header flag, the set's mapped rows, the file's first line).
ImportColumns ResolveAutoImportColumns(bool headerRow, const std::map<int, FormatSetRow>& mapped,
                                       const std::string& firstLine);

// What the frame said of one trade. NotWritten: the store could not write it and kept nothing
// of it; like Stop, the line and the ones after it wait for a later reading.
enum class DeliveryAnswer { New, Known, Stop, NotWritten };

struct ImportFileReport {
    bool Opened = false;
    std::int64_t Taken = 0;    // lines delivered
    std::int64_t NewTrades = 0;
    bool Stopped = false;      // the frame is gone: the rest stays for a later reading
    std::int64_t NotWrittenLine = 0;  // the store could not write this line's trade: it and the rest wait
    std::vector<std::pair<std::int64_t, std::string>> Refused;  // line number, reason
    std::vector<std::int64_t> Latin1Lines;                      // lines read as Latin-1
};

struct ImportFileInput {
    std::string Path;
    bool HeaderRow = false;
    std::map<int, FormatSetRow> Mapped;  // the set's rows with a file column
    const ImportValues* Values = nullptr;
    bool LogWrite = false;  // each imported line to the binary log
    // Builds the line's trade (flavor, master, marking, clients and clock filled by the caller;
    // the columns are set here).
    ImportLineContext Line;
    // Hands one trade on: kind 1 (the set's fixed Feature "internal") or 3.
    std::function<DeliveryAnswer(std::int32_t kind, const TradeRecord& trade)> Deliver;
};

ImportFileReport ManualTradeImportFile(const ImportFileInput& input, ReadPosition& position);

}  // namespace VRK::KORV
