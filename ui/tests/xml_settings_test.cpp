/*
 * Tests a settings store that keeps keys and values as text in trees and saves them as XML.
 * CVRKPXMLSettings objects share two process-wide trees, so a key made through one store can be
 * opened through another, and a removal through one shows in the others. CKORVPXMLSettings holds
 * its own tree and answers some calls differently. Reads and writes of values work on the current
 * key, which CreateKey or Open must set first. The cases go from paths and stored text forms
 * through damaged input, removed keys, threads and files to whole objects.
 */
#include "ui/xml/xml_settings.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstring>
#include <fstream>
#include <thread>

#include "base/log/vrk_log_bin.h"
#include "base/text_util.h"

#include "platform/file_util.h"
#include "platform/tests/temp_folder.h"

using namespace VRK::UI;
using VRK::Test::CTempFolder;

namespace {

// Gives each test empty shared trees. Without the resets, a key left behind by one test could be
// found by the next, since the trees outlive the store objects.
class ProcessTrees : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Stores refuse work from a thread other than the bound one, as OffThreadCallsAreRefused
        // shows, so the binding comes before anything else.
        CVRKPXMLSettings::BindToCurrentThread();
        CVRKPXMLSettings::ResetTrees();
    }
    // The locals of the test body are destroyed before this runs, so no store from the test is in
    // use when the trees are emptied.
    void TearDown() override { CVRKPXMLSettings::ResetTrees(); }
};

// Blanks are dropped from key paths and value names on creating, opening, writing and reading:
// "Work Space\Bar" is stored as "WorkSpace\Bar" and "Tab Count" as "TabCount". One trailing
// separator is ignored too.
TEST_F(ProcessTrees, KeyPathsWithoutBlanksAndTrailingSeparator)
{
    CVRKPXMLSettings store;
    ASSERT_TRUE(store.CreateKey("Work Space\\Bar"));
    ASSERT_TRUE(store.Write("Tab Count", 3));
    CVRKPXMLSettings other;
    for (const char* path : {"WorkSpace\\Bar", "WorkSpace\\Bar\\", "Work Space\\B ar"}) {
        ASSERT_TRUE(other.Open(path)) << path;
        std::int32_t count = 0;
        EXPECT_TRUE(other.Read("TabCount", count));
        EXPECT_EQ(count, 3);
        EXPECT_TRUE(other.Read("Tab Count", count));
    }
    // The path comes back as it was given to the last Open, blanks included, and not in the form
    // used for the lookup.
    EXPECT_EQ(other.GetPath(), "Work Space\\B ar");
    EXPECT_FALSE(other.DeleteValue("Tab Count"));  // blanks are not removed here
    EXPECT_TRUE(other.DeleteValue("TabCount"));
    // A failed Open doesn't fall back to the former key: the store is left with no current node,
    // so the read below fails and leaves its output at 9.
    EXPECT_FALSE(other.Open("WorkSpace\\Missing"));
    EXPECT_EQ(other.GetCurrentNode(), nullptr);
    std::int32_t untouched = 9;
    EXPECT_FALSE(other.Read("TabCount", untouched));
    EXPECT_EQ(untouched, 9);
    EXPECT_TRUE(other.Open(""));  // the root
    EXPECT_EQ(other.GetCurrentNode(), other.GetRootNode());
    // An empty path stands for the root, which can be opened but not deleted.
    EXPECT_FALSE(other.DeleteKey(""));
    // Two separators: an empty level, made only by CreateKey.
    EXPECT_FALSE(other.Open("A\\\\B"));
    EXPECT_TRUE(store.CreateKey("A\\\\B"));
    EXPECT_TRUE(other.Open("A\\\\B"));
}

TEST_F(ProcessTrees, AdminChoosesTheTreeAndRootsAreNamed)
{
    // The first argument picks the machine tree or the user tree, the second makes the store
    // read-only. The trees are separate, so a key made in one isn't found in the other.
    CVRKPXMLSettings machine(true, false);
    CVRKPXMLSettings user(false, false);
    EXPECT_EQ(machine.GetRootNode()->GetName(), kLocalMachineRoot);
    EXPECT_EQ(user.GetRootNode()->GetName(), kCurrentUserRoot);
    ASSERT_TRUE(machine.CreateKey("EnvCommon"));
    EXPECT_FALSE(user.Open("EnvCommon"));
}

TEST_F(ProcessTrees, ReadOnlyRefusesEveryChange)
{
    {
        // The key and its value have to exist beforehand, because the read-only store can open "K"
        // but couldn't create it.
        CVRKPXMLSettings writer;
        ASSERT_TRUE(writer.CreateKey("K"));
        ASSERT_TRUE(writer.Write("V", "x"));
    }
    CVRKPRegistrySP holder;
    // The calls go through the CVRKPRegistry interface, so the refusals are checked for callers
    // that don't name the concrete store.
    CVRKPRegistry& store = holder.Create(false, true);
    EXPECT_FALSE(store.CreateKey("K2"));
    ASSERT_TRUE(store.Open("K"));
    EXPECT_FALSE(store.Write("V", "y"));
    EXPECT_FALSE(store.Write("N", 1));
    const std::uint8_t bytes[] = {1};
    EXPECT_FALSE(store.Write("B", bytes, 1));
    EXPECT_FALSE(store.DeleteKey("K"));
    std::string value;
    EXPECT_TRUE(store.Read("V", value));
    EXPECT_EQ(value, "x");
}

// Pins the exact text of each value type, since files already saved depend on it, then reads most
// of the values back to show that nothing is lost on the way.
TEST_F(ProcessTrees, StoredForms)
{
    CVRKPXMLSettings store;
    ASSERT_TRUE(store.CreateKey("Forms"));
    // The unsigned value is written as signed 32-bit text: 4294967295 is 2^32 - 1 and becomes
    // "-1". Reading it as unsigned gives the full value again.
    ASSERT_TRUE(store.Write("Dword", std::uint32_t{4294967295u}));
    ASSERT_TRUE(store.Write("Int", -42));
    ASSERT_TRUE(store.Write("Double", 1.5));
    // Four 32-bit numbers in hex, low byte first: 10 is 0a000000, 20 is 14000000, 110 is 6e000000
    // and 70 is 46000000.
    ASSERT_TRUE(store.Write("Rect", SettingsRect{10, 20, 110, 70}));
    // The point sits inside a longer record: after the leading 0500 come -1 as ffffffff and 300
    // (0x12C) as 2c010000, and the rest is zero.
    ASSERT_TRUE(store.Write("Point", SettingsPoint{-1, 300}));
    // A 32-bit count comes first, then each word with its low byte first: 02000000, 0100, cdab.
    ASSERT_TRUE(store.Write("Words", std::vector<std::uint16_t>{1, 0xABCD}));
    const std::uint8_t bytes[] = {0x00, 0xAB, 0x7F};
    ASSERT_TRUE(store.Write("Bytes", bytes, 3));
    ASSERT_TRUE(store.Write("NoBytes", bytes, 0));

    struct Case {
        const char* name;
        const char* text;
    } const cases[] = {
        {"Dword", "-1"},
        {"Int", "-42"},
        {"Double", "1.500000000000000"},
        {"Rect", "0a000000140000006e00000046000000"},
        {"Point", "0500ffffffff2c010000000000000000000000000000"},
        {"Words", "020000000100cdab"},
        {"Bytes", "00ab7f"},
        {"NoBytes", ""},
    };
    for (const auto& c : cases) {
        const std::string* text = store.GetValue(c.name);
        // Stops the test at a missing value, as the next line dereferences the pointer.
        ASSERT_NE(text, nullptr) << c.name;
        EXPECT_EQ(*text, c.text) << c.name;
    }
    // 44 hex digits are 22 bytes: 2 leading, 8 for the two coordinates and 12 zero bytes.
    EXPECT_EQ(store.GetValue("Point")->size(), 44u);

    std::uint32_t dword = 0;
    EXPECT_TRUE(store.Read("Dword", dword));
    EXPECT_EQ(dword, 4294967295u);
    double number = 0;
    EXPECT_TRUE(store.Read("Double", number));
    EXPECT_EQ(number, 1.5);
    SettingsRect rect;
    EXPECT_TRUE(store.Read("Rect", rect));
    // The extra parentheses are needed: the preprocessor doesn't treat braces as grouping and
    // would split the macro argument at the commas.
    EXPECT_EQ(rect, (SettingsRect{10, 20, 110, 70}));
    SettingsPoint point;
    EXPECT_TRUE(store.Read("Point", point));
    EXPECT_EQ(point, (SettingsPoint{-1, 300}));
    std::vector<std::uint16_t> words;
    EXPECT_TRUE(store.Read("Words", words));
    EXPECT_EQ(words, (std::vector<std::uint16_t>{1, 0xABCD}));
    std::vector<std::uint8_t> back;
    EXPECT_TRUE(store.Read("Bytes", back));
    EXPECT_EQ(back, (std::vector<std::uint8_t>{0x00, 0xAB, 0x7F}));
    // A value of length zero still exists, so the read succeeds and clears the three bytes left
    // from the read before.
    EXPECT_TRUE(store.Read("NoBytes", back));
    EXPECT_TRUE(back.empty());
}

// Shows what each type of read does with text it can't fully use. The return value doesn't mean
// the same for all types: for a point or a number it is true once the value exists, while byte,
// rectangle and word reads also need well-formed text.
TEST_F(ProcessTrees, ReadsOfDamagedAndForeignText)
{
    CVRKPXMLSettings store;
    ASSERT_TRUE(store.CreateKey("Damaged"));
    store.Write("Odd", "abc");
    store.Write("Short", "0a0000001400");
    store.Write("Number", "  -12abc");
    store.Write("NoDigits", "abc");
    store.Write("Pairs", "Zaa5aZ");
    store.Write("ShortWords", "0300000001000200");

    std::vector<std::uint8_t> bytes{9};
    // Three digits don't make whole bytes, so the read is refused and the vector keeps its 9.
    EXPECT_FALSE(store.Read("Odd", bytes));
    EXPECT_EQ(bytes, std::vector<std::uint8_t>{9});
    EXPECT_TRUE(store.Read("Pairs", bytes));
    // Each pair is read up to its first character that is no hex digit: "Za" gives 0x00, "a5"
    // gives 0xA5 and "aZ" gives 0x0A.
    EXPECT_EQ(bytes, (std::vector<std::uint8_t>{0x00, 0xA5, 0x0A}));
    SettingsRect rect{1, 2, 3, 4};
    // Twelve digits are 6 bytes, but a rectangle needs 16. None of the fields is changed, not even
    // the first, for which there were enough bytes.
    EXPECT_FALSE(store.Read("Short", rect));
    EXPECT_EQ(rect, (SettingsRect{1, 2, 3, 4}));
    SettingsPoint point{5, 6};
    EXPECT_TRUE(store.Read("Odd", point));  // exists: true, unchanged
    EXPECT_TRUE(store.Read("Short", point));
    EXPECT_EQ(point, (SettingsPoint{5, 6}));
    EXPECT_FALSE(store.Read("Missing", point));
    std::int32_t number = 0;
    // Leading blanks are skipped and reading ends at the first character after the digits, so "
    // -12abc" gives -12. Text without digits gives 0 and still counts as read.
    EXPECT_TRUE(store.Read("Number", number));
    EXPECT_EQ(number, -12);
    EXPECT_TRUE(store.Read("NoDigits", number));
    EXPECT_EQ(number, 0);
    std::vector<std::uint16_t> words{7};
    // The count says 3 but only two words follow. Unlike a refused byte read, these refusals don't
    // preserve the old contents: the 7 is gone at the end.
    EXPECT_FALSE(store.Read("ShortWords", words));
    EXPECT_FALSE(store.Read("Missing", words));
    EXPECT_TRUE(words.empty());
}

// The two kinds of store differ on a missing string: the shared one empties the output, the own
// one leaves it alone. A default placed in the variable before the call therefore survives only
// with the own store.
TEST_F(ProcessTrees, MissingStringEmptiesHereAndStaysInTheOwnStore)
{
    CVRKPXMLSettings process;
    ASSERT_TRUE(process.CreateKey("K"));
    std::string text = "before";
    EXPECT_FALSE(process.Read("Missing", text));
    EXPECT_EQ(text, "");

    CKORVPXMLSettings own;
    ASSERT_TRUE(own.CreateKey("K"));
    text = "before";
    EXPECT_FALSE(own.Read("Missing", text));
    EXPECT_EQ(text, "before");
    double number = 3;
    // The own store takes no doubles, so there is nothing for the read to find either.
    EXPECT_FALSE(own.Write("D", 1.0));
    EXPECT_FALSE(own.Read("D", number));
}

TEST_F(ProcessTrees, ReadSubKeysAppends)
{
    CVRKPXMLSettings store;
    ASSERT_TRUE(store.CreateKey("P\\A"));
    ASSERT_TRUE(store.CreateKey("P\\B"));
    ASSERT_TRUE(store.Open("P"));
    std::vector<std::string> names;
    // Names are added behind those already in the vector, so a caller that reuses one must clear
    // it first. The second call here doubles the list.
    EXPECT_TRUE(store.ReadSubKeys(names));
    EXPECT_TRUE(store.ReadSubKeys(names));
    EXPECT_EQ(names, (std::vector<std::string>{"A", "B", "A", "B"}));
    CKORVPXMLSettings own;
    ASSERT_TRUE(own.CreateKey("P\\A"));
    ASSERT_TRUE(own.Open("P"));
    std::vector<std::string> none;
    // The own store refuses to list sub keys even though "A" exists below the open key.
    EXPECT_FALSE(own.ReadSubKeys(none));
}

// Several stores can stand on nodes of the same tree. When a node goes, each store on it or below
// it must lose its current node, while stores elsewhere keep theirs.
TEST_F(ProcessTrees, RemovedKeysLeaveNoDanglingCurrentNode)
{
    CVRKPXMLSettings deleter;
    CVRKPXMLSettings below;
    CVRKPXMLSettings beside;
    ASSERT_TRUE(deleter.CreateKey("Top\\Mid\\Leaf"));
    ASSERT_TRUE(below.Open("Top\\Mid\\Leaf"));
    ASSERT_TRUE(beside.CreateKey("Other"));
    ASSERT_TRUE(deleter.Open("Top"));
    // The path counts from the root, not from the current key "Top". "Leaf" goes along with "Mid",
    // which is why the store standing on it is affected.
    ASSERT_TRUE(deleter.DeleteKey("Top\\Mid"));
    EXPECT_EQ(below.GetCurrentNode(), nullptr);
    EXPECT_NE(deleter.GetCurrentNode(), nullptr);  // "Top" survives
    EXPECT_NE(beside.GetCurrentNode(), nullptr);
    EXPECT_FALSE(below.Write("V", 1));

    // A value removed that another store had opened as a key.
    ASSERT_TRUE(below.CreateKey("Top\\Sub"));
    ASSERT_TRUE(deleter.Open("Top"));
    // Keys and values are the same kind of node, so DeleteValue can remove what CreateKey made,
    // and the store standing on it must be reset as well.
    ASSERT_TRUE(deleter.DeleteValue("Sub"));
    EXPECT_EQ(below.GetCurrentNode(), nullptr);

    // A load replaces every key.
    CTempFolder folder;
    ASSERT_TRUE(CVRKPXMLSettings::SaveToFile(false, folder.File("w.xml")));
    // The file holds the same keys as the tree, yet the nodes are new ones. Stores have to open
    // their keys again by path after a load.
    ASSERT_TRUE(CVRKPXMLSettings::LoadFromFile(false, folder.File("w.xml")));
    EXPECT_EQ(deleter.GetCurrentNode(), nullptr);
    EXPECT_EQ(beside.GetCurrentNode(), nullptr);
    EXPECT_TRUE(beside.Open("Other"));
}

TEST_F(ProcessTrees, OwnStoreForgetsItsKeyOnDeleteAndLoad)
{
    CTempFolder folder;
    CKORVPXMLSettings own;
    ASSERT_TRUE(own.CreateKey("A\\B"));
    ASSERT_TRUE(own.DeleteKey("A"));
    EXPECT_EQ(own.GetCurrentNode(), nullptr);
    ASSERT_TRUE(own.CreateKey("A\\B"));
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // it is loaded.
    std::ofstream(folder.File("p.xml")) << "<ColumnProfile>\r\n<A>\"1\"</A>\r\n</ColumnProfile>\r\n";
    ASSERT_TRUE(own.LoadFromFile(folder.File("p.xml")));
    EXPECT_EQ(own.GetCurrentNode(), nullptr);
}

TEST_F(ProcessTrees, OffThreadCallsAreRefused)
{
    CVRKPXMLSettings store;
    ASSERT_TRUE(store.CreateKey("K"));
    // The flags start as true, so the test fails if the thread never sets them to the refused
    // result.
    bool created = true, wrote = true, saved = true;
    std::thread other([&] {
        CVRKPXMLSettings offThread;
        created = offThread.CreateKey("Elsewhere");
        // This store was made on the bound thread, so the refusal depends on the calling thread
        // and not on where the store was created.
        wrote = store.Write("V", 1);
        saved = CVRKPXMLSettings::SaveToFile(false, "/tmp/korvu-never-written.xml");
    });
    // The results may be read only after the join, which also keeps the captured locals alive for
    // as long as the thread uses them.
    other.join();
    EXPECT_FALSE(created);
    EXPECT_FALSE(wrote);
    EXPECT_FALSE(saved);
    EXPECT_FALSE(VRK::Platform::FileExists("/tmp/korvu-never-written.xml"));
    CVRKPXMLSettings check;
    EXPECT_FALSE(check.Open("Elsewhere"));
}

TEST_F(ProcessTrees, FilesOfBothTreesAndAMissingFile)
{
    CTempFolder folder;
    {
        CVRKPXMLSettings machine(true, false);
        ASSERT_TRUE(machine.CreateKey("EnvCommon"));
        ASSERT_TRUE(machine.Write("Terminal", 3));
    }
    ASSERT_TRUE(CVRKPXMLSettings::SaveToFile(true, folder.File("Settings.xml")));
    std::string bytes;
    VRK::Platform::ReadWholeFile(folder.File("Settings.xml"), bytes);
    EXPECT_EQ(bytes,
              "<LOCAL_MACHINE>\r\n<EnvCommon>\r\n<Terminal>\"3\"</Terminal>\r\n</EnvCommon>\r\n</LOCAL_MACHINE>\r\n");
    // Empties the trees so that the value read at the end can only come from the file.
    CVRKPXMLSettings::ResetTrees();
    EXPECT_FALSE(CVRKPXMLSettings::LoadFromFile(true, folder.File("nothing.xml")));
    ASSERT_TRUE(CVRKPXMLSettings::LoadFromFile(true, folder.File("Settings.xml")));
    CVRKPXMLSettings machine(true, true);
    ASSERT_TRUE(machine.Open("EnvCommon"));
    std::int32_t terminal = 0;
    EXPECT_TRUE(machine.Read("Terminal", terminal));
    EXPECT_EQ(terminal, 3);
}

// Keeps the "CWCI" entries of failed saves.
class CSaveFailureLog : public VRK::Util::CVRKLogBin {
public:
    // The argument types and their order must match what the caller passes with "CWCI": narrow
    // text, UTF-16 text, narrow text and a 32-bit number. Other formats are passed over before an
    // argument is touched.
    bool WriteFormat(const char* format, ...) override
    {
        if (std::strcmp(format, "CWCI") != 0)
            return true;
        va_list args;
        va_start(args, format);
        const std::string first = va_arg(args, const char*);
        const std::string path = VRK::Util::Utf16ToUtf8(va_arg(args, const char16_t*));
        const std::string second = va_arg(args, const char*);
        const std::uint32_t error = va_arg(args, std::uint32_t);
        va_end(args);
        entries.push_back(first + "|" + path + "|" + second + "|" + std::to_string(error));
        return true;
    }
    std::vector<std::string> entries;
};

TEST_F(ProcessTrees, AFileThatCannotBeWrittenIsLoggedWithItsError)
{
    CSaveFailureLog log;
    VRK::Util::CVRKLogBin::SetProcessLogBin(&log);
    const std::string path = "/nonexistent-korvu-folder/Settings.xml";
    EXPECT_FALSE(CVRKPXMLSettings::SaveToFile(true, path));
    CKORVPXMLSettings own;
    EXPECT_FALSE(own.SaveToFile(path));
    // The log is a local object, so the process must stop pointing to it before the test ends. The
    // checks above are EXPECTs, which don't return early and skip this.
    VRK::Util::CVRKLogBin::SetProcessLogBin(nullptr);
    EXPECT_EQ(log.entries, (std::vector<std::string>{"Error opening file:|" + path + "|Error No|2",
                                                     " Error opening file: |" + path + "|, Error No: |2"}));
}

// Names become XML element names, so angle brackets and the euro sign, given as its three UTF-8
// bytes, are refused at creation rather than at save time. A hyphen and a slash are accepted.
TEST_F(ProcessTrees, NamesTheFileCannotHoldAreRefused)
{
    CVRKPXMLSettings store;
    EXPECT_FALSE(store.CreateKey("A<B"));
    ASSERT_TRUE(store.CreateKey("K"));
    EXPECT_FALSE(store.Write("a>b", 1));
    EXPECT_FALSE(store.Write("\xE2\x82\xAC", 1));
    EXPECT_TRUE(store.Write("Common-Qty/Lot", 1));
}

TEST(OwnStore, FileHoldsTheCurrentUserTreeUnderItsRootName)
{
    CTempFolder folder;
    CKORVPXMLSettings own;
    own.SetRootName("ColumnProfile");
    ASSERT_TRUE(own.CreateKey("Grid"));
    ASSERT_TRUE(own.Write("Width", 80));
    // Switches the same store to its other tree. The key made next goes there and must not show up
    // in the file, which holds the user tree alone.
    own.SetAdmin(true);
    ASSERT_TRUE(own.CreateKey("NeverSaved"));
    ASSERT_TRUE(own.SaveToFile(folder.File("ColumnProfile.xml")));
    std::string bytes;
    VRK::Platform::ReadWholeFile(folder.File("ColumnProfile.xml"), bytes);
    EXPECT_EQ(bytes, "<ColumnProfile>\r\n<Grid>\r\n<Width>\"80\"</Width>\r\n</Grid>\r\n</ColumnProfile>\r\n");

    CKORVPXMLSettings again;
    ASSERT_TRUE(again.LoadFromFile(folder.File("ColumnProfile.xml")));
    // The root name was never set on this store; it was taken from the file.
    EXPECT_EQ(again.GetRootNode()->GetName(), "ColumnProfile");
    // An empty file leaves the tree alone.
    std::ofstream(folder.File("empty.xml")).close();
    EXPECT_FALSE(again.LoadFromFile(folder.File("empty.xml")));
    EXPECT_TRUE(again.Open("Grid"));
}

// ---- Objects --------------------------------------------------------------------------

struct Sample : ISettingsSerializable {
    std::int32_t number = 0;
    std::string text;
    const char* GetSettingsClassName() const override { return "Sample"; }
    // One method serves both directions: the archive either stores or fills the fields. The order
    // of the calls is the order of the stored data, so changing it makes existing values
    // unreadable.
    void Serialize(CSettingsArchive& archive) override
    {
        archive.Exchange(number);
        archive.Exchange(text);
    }
};

TEST_F(ProcessTrees, ObjectsByReferenceAndByPointer)
{
    // Reading by pointer has to create the object, so a maker must be registered under the name
    // that GetSettingsClassName returns.
    RegisterSerializableClass("Sample", [] { return std::unique_ptr<ISettingsSerializable>(new Sample); });
    CVRKPXMLSettings store;
    ASSERT_TRUE(store.CreateKey("Objects"));
    Sample sample;
    sample.number = 7;
    sample.text = "seven";
    // The casts pick the overload. By reference, the reader supplies the object; by pointer, the
    // class must be known from the stored data so that the read can make one.
    ASSERT_TRUE(store.Write("ByRef", static_cast<const ISettingsSerializable&>(sample)));
    ASSERT_TRUE(store.Write("ByPtr", static_cast<const ISettingsSerializable*>(&sample)));

    Sample back;
    EXPECT_TRUE(store.Read("ByRef", static_cast<ISettingsSerializable&>(back)));
    EXPECT_EQ(back.number, 7);
    EXPECT_EQ(back.text, "seven");
    std::unique_ptr<ISettingsSerializable> made;
    ASSERT_TRUE(store.Read("ByPtr", made));
    auto* typed = dynamic_cast<Sample*>(made.get());
    ASSERT_NE(typed, nullptr);
    EXPECT_EQ(typed->text, "seven");

    // Two bytes are too few for the 32-bit number that Serialize asks for first, so the read
    // reports failure.
    store.Write("Truncated", "0700");
    EXPECT_FALSE(store.Read("Truncated", static_cast<ISettingsSerializable&>(back)));
    store.Write("Unknown", "0300585858");
    // No maker is registered for what this text names, so no object can be made.
    EXPECT_FALSE(store.Read("Unknown", made));
}

}  // namespace
