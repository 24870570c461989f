#include "positions/manual_trades/manual_trade_import_file.h"

#include <sys/stat.h>

#include <fstream>

#include "base/log/vrk_log_bin.h"
#include "base/text_util.h"
#include "positions/manual_trades/import_text.h"
#include "positions/manual_trades/manual_trade_codec.h"

namespace VRK::KORV {
namespace {

constexpr std::int32_t kKindDayTrade = 1;
constexpr std::int32_t kKindLocalTrade = 3;
constexpr std::size_t kLongestHeaderLine = 65536;

bool IsHeaderLine(const std::string& line, bool mappingEmpty)
{
    return mappingEmpty || VRK::Util::ToLowerAscii(line).find("clientid") != std::string::npos;
}

}  // namespace

bool ReadNewLines(const std::string& path, ReadPosition& position, std::vector<NumberedLine>& lines, bool* unchanged)
{
    if (unchanged)
        *unchanged = true;
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    const auto size = static_cast<std::int64_t>(info.st_size);
    const bool replaced = position.Size >= 0 && (static_cast<std::uint64_t>(info.st_dev) != position.Device ||
                                                 static_cast<std::uint64_t>(info.st_ino) != position.Inode);
    if (replaced || size < position.Offset) {
        // A new file under the name, or the old one cut short: its lines are new from the start.
        position.Offset = 0;
        position.LineNumber = 0;
        position.Size = -1;
    }
    position.Device = static_cast<std::uint64_t>(info.st_dev);
    position.Inode = static_cast<std::uint64_t>(info.st_ino);
    if (size == position.Offset) {
        position.Size = size;
        return true;
    }
    const bool grew = size != position.Size;

    std::ifstream file(path, std::ios::binary);
    if (!file)
        return false;
    file.seekg(position.Offset);
    std::string data(static_cast<std::size_t>(size - position.Offset), '\0');
    file.read(data.data(), static_cast<std::streamsize>(data.size()));
    data.resize(static_cast<std::size_t>(file.gcount()));
    if (unchanged)
        *unchanged = false;

    // A line is taken only whole: up to the last line break, or all of it once the file
    // has stopped growing (its writer left the last line without a break).
    const auto lastBreak = data.rfind('\n');
    std::size_t take = lastBreak == std::string::npos ? 0 : lastBreak + 1;
    if (!grew)
        take = data.size();
    std::size_t start = 0;
    while (start < take) {
        std::size_t end = data.find('\n', start);
        const std::size_t next = end == std::string::npos || end >= take ? take : end + 1;
        if (end == std::string::npos || end >= take)
            end = take;
        std::string_view raw(data.data() + start, end - start);
        if (!raw.empty() && raw.back() == '\r' && end < take)
            raw.remove_suffix(1);
        NumberedLine line;
        line.Number = ++position.LineNumber;
        line.StartOffset = position.Offset + static_cast<std::int64_t>(start);
        line.Text = ImportLineText(raw, &line.Latin1);
        lines.push_back(std::move(line));
        start = next;
    }
    position.Offset += static_cast<std::int64_t>(take);
    position.Size = size;
    return true;
}

std::string ReadFirstLine(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::string line;
    if (!file)
        return line;
    std::getline(file, line);
    if (line.size() > kLongestHeaderLine)
        line.resize(kLongestHeaderLine);
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return ImportLineText(line);
}

ImportColumns ResolveAutoImportColumns(bool headerRow, const std::map<int, FormatSetRow>& mapped,
                                       const std::string& firstLine)
{
    ImportColumns columns;
    auto byNumbers = [&] {
        for (const auto& [index, row] : mapped)
            if (index >= 0 && index < kImportFieldCount)
                columns.Column[static_cast<std::size_t>(index)] = VRK::Util::TextToInt(row.Column);
    };
    const std::string lower = VRK::Util::ToLowerAscii(firstLine);
    if (!headerRow) {
        byNumbers();
    } else {
        std::vector<std::string> names;
        SplitQuotedCsvLine(lower, names);
        if (mapped.empty()) {
            for (std::size_t position = 0; position < names.size(); ++position) {
                const std::string name = VRK::Util::Trim(names[position]);
                for (int field = 0; field < kImportFieldCount; ++field) {
                    if (kImportFieldKeys[static_cast<std::size_t>(field)].empty() ||
                        kImportFieldKeys[static_cast<std::size_t>(field)] != name)
                        continue;
                    if (field != kFieldServer && field != kFieldKORVTradeID && field != kFieldKORVOrderID)
                        columns.Column[static_cast<std::size_t>(field)] = static_cast<int>(position);
                    break;
                }
            }
        } else if (lower.find("clientid") != std::string::npos) {
            for (std::size_t position = 0; position < names.size(); ++position) {
                const std::string name = VRK::Util::Trim(names[position]);
                for (const auto& [index, row] : mapped)
                    if (index >= 0 && index < kImportFieldCount && row.Column == name)
                        columns.Column[static_cast<std::size_t>(index)] = static_cast<int>(position);
            }
        } else {
            byNumbers();
        }
    }
    for (int i = 0; i < 3; ++i) {
        const auto entry = mapped.find(kFieldOrderTime + i);
        if (entry != mapped.end())
            columns.TimeFormat[static_cast<std::size_t>(i)] = entry->second.Format;
    }
    return columns;
}

ImportFileReport ManualTradeImportFile(const ImportFileInput& input, ReadPosition& position)
{
    ImportFileReport report;
    std::vector<NumberedLine> lines;
    report.Opened = ReadNewLines(input.Path, position, lines);
    if (!report.Opened || lines.empty())
        return report;

    const std::string firstLine = input.HeaderRow ? ReadFirstLine(input.Path) : std::string();
    const ImportColumns columns = ResolveAutoImportColumns(input.HeaderRow, input.Mapped, firstLine);
    ImportLineContext context = input.Line;
    context.Flavor = ImportFlavor::AutoImport;
    context.Columns = &columns;
    context.Values = input.Values;
    const std::int32_t kind = input.Values && input.Values->FixedInternal ? kKindDayTrade : kKindLocalTrade;
    const std::string headerText = VRK::Util::ToLowerAscii(firstLine);

    for (const NumberedLine& line : lines) {
        if (line.Latin1)
            report.Latin1Lines.push_back(line.Number);
        if (line.Text.empty())
            continue;
        if (line.Number == 1 && input.HeaderRow && IsHeaderLine(line.Text, input.Mapped.empty()))
            continue;
        const std::vector<std::string> fields = SplitPlainCsvLine(line.Text);
        if (fields.size() < 2) {
            report.Refused.emplace_back(line.Number, "the line has only " + std::to_string(fields.size()) + " field");
            continue;
        }
        ImportLineResult built = BuildImportLine(fields, context);
        if (built.Result != ImportLineResult::Kind::Trade) {
            report.Refused.emplace_back(line.Number, built.Reason);
            continue;
        }
        if (input.LogWrite)
            VRK::Util::CVRKLogBin::Instance().WriteFormat("CC", "ManualTrade import :", line.Text.c_str());
        const DeliveryAnswer answer = input.Deliver ? input.Deliver(kind, built.Trade) : DeliveryAnswer::Known;
        if (answer == DeliveryAnswer::Stop || answer == DeliveryAnswer::NotWritten) {
            // Nobody took this line: the next reading starts with it.
            if (answer == DeliveryAnswer::NotWritten)
                report.NotWrittenLine = line.Number;
            else
                report.Stopped = true;
            position.Offset = line.StartOffset;
            position.LineNumber = line.Number - 1;
            position.Size = -1;  // a last line without its break must wait for a quiet pass again
            break;
        }
        ++report.Taken;
        if (answer == DeliveryAnswer::New && kind == kKindLocalTrade)
            ++report.NewTrades;
    }
    return report;
}

}  // namespace VRK::KORV
