/*
 * Tests the two ELF readers, the import scanner and the version note reader, on images built in
 * memory and, where a plug-in folder is configured, on built plug-ins. The builders give a
 * well-formed image; the tests then cut it short, overwrite a byte or alter a note, and expect a
 * refusal. A refused version note must also leave the caller's output as it was.
 */
#include "plugins/elf_reader.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <string>

#include "plugins/tests/elf_builder.h"

namespace VRK::Plugins {
namespace {

using Testing::MakeElf;
using Testing::MakeNoteElf;
using Testing::NoteSpec;
using Testing::VersionDescriptor;

TEST(ImportScanner, ReadsEveryNeededNameAndTheWidgetLibrary)
{
    const auto bytes = MakeElf({"libc.so.6", "libQt6Widgets.so.6", "libm.so.6"});
    ImportScanner scanner;
    ASSERT_TRUE(scanner.ScanBytes(bytes.data(), bytes.size())) << scanner.Error();
    // The expected set is in sorted order, not in the order the names were given to the builder.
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
    // Sizes run from 0 to one byte short of the full image. The string table is the last thing in
    // the image, so even the longest cut loses the final name's NUL.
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
    // The value is 64-bit little-endian and starts as 1, just past the string table's leading NUL.
    // Setting its fifth byte makes it 0x7F00000001, far beyond the table.
    bytes[dynValue + 4] = 0x7F;
    ImportScanner scanner;
    EXPECT_FALSE(scanner.ScanBytes(bytes.data(), bytes.size()));
}

struct NoteCase {
    const char* name;
    std::vector<NoteSpec> notes;
    bool found;
    const char* version;
};

// The default description is the one the success branch of the note test compares with.
NoteSpec Version(const std::string& version, const std::string& description = "Chart")
{
    NoteSpec note;
    note.Descriptor = VersionDescriptor(version, description);
    return note;
}

// Takes the note by value, so each case alters its own copy of an otherwise valid note and differs
// from it in one respect.
NoteSpec With(NoteSpec note, const std::function<void(NoteSpec&)>& change)
{
    change(note);
    return note;
}

TEST(VersionNote, OnlyOurWellFormedNoteGivesTheVersion)
{
    NoteSpec buildId;
    // The explicit length of 4 counts the terminating NUL, which belongs to a note's owner field.
    buildId.Owner = std::string("GNU", 4);
    buildId.Type = 3;
    buildId.Descriptor.assign(20, 0xAB);
    // The refused notes sit just off the accepted form: 95 bytes is one short of the 32 + 64 byte
    // descriptor, and an owner of five characters lacks only its NUL. The overridden size claims
    // far more bytes than the image holds, so the reader has to check it against the segment
    // before using it.
    const NoteCase cases[] = {
        {"ours", {Version("1.0.0.2")}, true, "1.0.0.2"},
        {"behind another owner's note", {buildId, Version("2.3")}, true, "2.3"},
        {"a full field has no NUL", {Version(std::string(32, '7'))}, true, "77777777777777777777777777777777"},
        {"another owner", {With(Version("1.0"), [](NoteSpec& n) { n.Owner = std::string("KORVX", 6); })}, false, ""},
        {"owner without its NUL", {With(Version("1.0"), [](NoteSpec& n) { n.Owner = "KORVU"; })}, false, ""},
        {"another type", {With(Version("1.0"), [](NoteSpec& n) { n.Type = 2; })}, false, ""},
        {"a short descriptor", {With(Version("1.0"), [](NoteSpec& n) { n.Descriptor.resize(95); })}, false, ""},
        {"a descriptor past the segment",
         {With(Version("1.0"), [](NoteSpec& n) { n.DescriptorSizeOverride = 0x7FFFFFF0; })},
         false,
         ""},
        {"no note", {}, false, ""},
    };
    for (const NoteCase& c : cases) {
        const auto bytes = MakeNoteElf(c.notes);
        VersionNote note;
        // A marker that shows whether a refused read wrote to the output: it must survive each
        // case that is not found.
        note.ProductVersion = "untouched";
        EXPECT_EQ(ReadVersionNote(bytes.data(), bytes.size(), note), c.found) << c.name;
        EXPECT_EQ(note.ProductVersion, c.found ? c.version : "untouched") << c.name;
        if (c.found) {
            EXPECT_EQ(note.Description, "Chart") << c.name;
        }
    }
}

TEST(VersionNote, EveryTruncationIsRefusedWithoutReadingPastTheEnd)
{
    const auto bytes = MakeNoteElf({Version("1.0.0.2")});
    for (std::size_t size = 0; size < bytes.size(); ++size) {
        const std::vector<std::uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<long>(size));
        VersionNote note;
        EXPECT_FALSE(ReadVersionNote(cut.data(), cut.size(), note)) << size;
    }
}

#ifdef KORVU_TEST_PLUGIN_DIR
TEST(VersionNote, ReadsTheNoteABuiltPluginCarries)
{
    VersionNote note;
    ASSERT_TRUE(ReadVersionNoteFile(std::string(KORVU_TEST_PLUGIN_DIR) + "/update_v2_plugin.so", note));
    EXPECT_EQ(note.ProductVersion, "1.0.0.2");
    EXPECT_EQ(note.Description, "Update test plug-in");
    // A plug-in can be a valid library and still give no version note, so false here does not mean
    // that the file is broken; the import scanner reads the same file below.
    EXPECT_FALSE(ReadVersionNoteFile(std::string(KORVU_TEST_PLUGIN_DIR) + "/good_plugin.so", note));
    EXPECT_FALSE(ReadVersionNoteFile("/nonexistent/file.so", note));
}

TEST(ImportScanner, ReadsABuiltPlugin)
{
    ImportScanner scanner;
    ASSERT_TRUE(scanner.Scan(std::string(KORVU_TEST_PLUGIN_DIR) + "/good_plugin.so")) << scanner.Error();
    EXPECT_FALSE(scanner.Names().empty());
    // Matching stays empty when no imported name is a widget library the scanner looks for, even
    // though Names is not empty.
    EXPECT_TRUE(scanner.Matching().empty());
}
#endif

}  // namespace
}  // namespace VRK::Plugins
