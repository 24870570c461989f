// Any bytes as a format-set file, read the two ways the dialogs read it: the grid's load by
// field name and the import dialog's choice by position. Neither crashes; the grid's rows are
// its own, and what the grid loaded, saved again, loads back as it was saved.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "trades/format_set_file.h"

using namespace VRK::KORV;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::vector<std::string> names = FormatSetRowNames(size % 2 == 0);

    const LoadedFormatSet loaded = LoadFormatSetText(text, names);
    std::vector<FormatSetCells> cells(names.size());
    bool storable = true;
    for (const auto& [row, rowCells] : loaded.Rows) {
        if (row < 0 || row >= static_cast<int>(names.size()))
            std::abort();
        cells[static_cast<std::size_t>(row)] = rowCells;
        for (const std::string* value : {&rowCells.Column, &rowCells.Format, &rowCells.Default})
            storable = storable && IsStorableFormatSetValue(*value);
    }
    if (storable) {
        const LoadedFormatSet again = LoadFormatSetText(FormatSetFileText({}, names, cells), names);
        if (again.Rows.size() != names.size() || again.Header != false || again.AutoImport != false)
            std::abort();
        for (const auto& [row, rowCells] : again.Rows)
            if (!(rowCells == NormalisedCells(cells[static_cast<std::size_t>(row)])))
                std::abort();
    }

    TradeImportSettings settings;
    const FormatSetChoice choice = ChooseFormatSetText(text, 1'772'870'400, settings);
    if (!choice.Opened || (!settings.Mapping.empty() && settings.Mapping.begin()->first < 0))
        std::abort();
    return 0;
}
