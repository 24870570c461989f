// Fuzz target of the CSV import's readers: any bytes as a format file and as a CSV file
// (the first byte picks the columns), placed into a watch that records nothing.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "quotix/model/watch_import_format.h"
#include "quotix/shell/watch_import.h"

namespace {

struct NullTarget : VRK::Quotix::IWatchImportTarget {
    bool HasSelection() const override { return false; }
    bool HasCurrentRow() const override { return true; }
    bool IsSortedOrGrouped() const override { return false; }
    void InsertScriptRowBefore(VRK::Quotix::WatchRow& row, bool, bool, bool) override { row.Release(); }
    void AddScriptRow(VRK::Quotix::WatchRow&, bool, bool) override {}
    void AdjustLayout() override {}
};

// A host whose master knows no contract: every key goes in unresolved.
struct EmptyMaster : VRK::Quotix::IWatchImportHost {
    const VRK::Quotix::MasterRecord* FindContract(const VRK::Quotix::ScriptKey&) override { return nullptr; }
    void Log(const std::string&) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto entries = VRK::Quotix::ParseWatchFormat(text);
    VRK::Quotix::ImportColumns columns = VRK::Quotix::ImportColumnsFrom(entries);
    if (!columns.Complete() && size > 0)
        columns = {data[0] % 8, (data[0] / 8) % 8};
    std::u16string refusal;
    (void)VRK::Quotix::FormatWatchFormat(entries, &refusal);
    NullTarget target;
    EmptyMaster host;
    VRK::Quotix::CWatchImport import(host);
    std::u16string message;
    import.ImportText(text, columns, &target, message);
    return 0;
}
