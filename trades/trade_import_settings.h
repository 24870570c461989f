#pragma once
// The trade book's import settings: what choosing a format set leaves for the trade book's
// imports (header flag, field mapping, fallback and fixed values, expiry format) and the
// trade book's own import state (the " Log write" switch, the running id counter, whether
// trades changed, the last file). One record per trade book. Thread: the UI thread.

#include <cstdint>
#include <map>
#include <string>

#include "positions/manual_trades/format_set.h"

namespace VRK::KORV {

struct ImportMappingEntry {
    std::string Column;      // a column name or a 0-based column number
    std::string DateFormat;  // rows 7, 8 and 9
    std::string Default;
};

struct TradeImportSettings {
    bool Header = false;
    std::map<int, ImportMappingEntry> Mapping;  // by import field row
    // DefaultValues (Values.Default), ForcedValues (Values.Fixed) and the expiry format.
    ImportValues Values;
    bool LogWrite = false;           // the import dialog's " Log write"
    std::int32_t ImportCounter = 0;  // numbers missing ids; never reset in a run
    bool TradesChanged = false;      // trades changed since they were last saved
    std::string LastImportFile;

    // What the format-set dialogs leave besides: the set's AutoImport box, row 0's default
    // server text, row 33's column, the set last chosen or typed (preselected next time) and
    // the sample file last read.
    bool AutoImport = false;
    std::string DefaultServer;
    std::string StrategyNameColumn;
    std::string LastFormatSetName;
    std::string SampleFilePath;
};

}  // namespace VRK::KORV
