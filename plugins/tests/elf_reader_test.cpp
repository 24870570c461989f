#include "plugins/elf_reader.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "plugins/tests/elf_builder.h"

namespace VRK::Plugins {
namespace {

using Testing::MakeElf;

TEST(ImportScanner, ReadsEveryNeededNameAndTheWidgetLibrary)
{
    const auto bytes = MakeElf({"libc.so.6", "libQt6Widgets.so.6", "libm.so.6"});
    ImportScanner scanner;
    ASSERT_TRUE(scanner.ScanBytes(bytes.data(), bytes.size())) << scanner.Error();
    EXPECT_EQ(scanner.Names(), (std::set<std::string>{"libQt6Widgets.so.6", "libc.so.6", "libm.so.6"}));
    EXPECT_EQ(scanner.Matching(), "libQt6Widgets.so.6");
}

TEST(ImportScanner, ALibraryWithoutImportsPasses)
{
    const auto bytes = MakeElf({});
    ImportScanner scanner;
    EXPECT_TRUE(scanner.ScanBytes(bytes.data(), bytes.size()));
    EXPECT_TRUE(scanner.Names().empty());
}

TEST(ImportScanner, EveryTruncationIsRefusedWithoutReadingPastTheEnd)
{
    const auto bytes = MakeElf({"libQt5Widgets.so.5"});
    for (std::size_t size = 0; size < bytes.size(); ++size) {
        // An exact-size copy, so a read past it is caught under the sanitizers.
        const std::vector<std::uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<long>(size));
        ImportScanner scanner;
        EXPECT_FALSE(scanner.ScanBytes(cut.data(), cut.size())) << size;
    }
}

TEST(ImportScanner, RefusesNonElfAndMissingFiles)
{
    const std::string text = "MZ this is not a library";
    ImportScanner scanner;
    EXPECT_FALSE(scanner.ScanBytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    EXPECT_FALSE(scanner.Scan("/nonexistent/file.so"));
}

TEST(ImportScanner, ANameOffsetOutsideTheStringTableIsRefused)
{
    auto bytes = MakeElf({"libc.so.6"});
    // The first DT_NEEDED value (at the dynamic section's start + 8) pointed far away.
    const std::size_t dynValue = 64 + 2 * 56 + 8;
    bytes[dynValue + 4] = 0x7F;
    ImportScanner scanner;
    EXPECT_FALSE(scanner.ScanBytes(bytes.data(), bytes.size()));
}

#ifdef KORVU_TEST_PLUGIN_DIR
TEST(ImportScanner, ReadsABuiltPlugin)
{
    ImportScanner scanner;
    ASSERT_TRUE(scanner.Scan(std::string(KORVU_TEST_PLUGIN_DIR) + "/good_plugin.so")) << scanner.Error();
    EXPECT_FALSE(scanner.Names().empty());
    EXPECT_TRUE(scanner.Matching().empty());
}
#endif

}  // namespace
}  // namespace VRK::Plugins
