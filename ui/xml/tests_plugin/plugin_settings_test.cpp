// The free-standing store as the quote-watch plug-in makes it (StoreOwner::Plugin), beside
// the program's.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "platform/tests/temp_folder.h"
#include "ui/xml/xml_settings.h"

using namespace VRK::UI;

namespace {

TEST(PluginStore, KeepsDoublesAsFifteenDecimals)
{
    CKORVPXMLSettings store(StoreOwner::Plugin);
    ASSERT_TRUE(store.CreateKey("Watch"));
    ASSERT_TRUE(store.Write("Ratio", 0.25));
    EXPECT_EQ(*store.GetValue("Ratio"), "0.250000000000000");
    double value = 0;
    EXPECT_TRUE(store.Read("Ratio", value));
    EXPECT_EQ(value, 0.25);
}

TEST(PluginStore, EmptyFileEmptiesTheTree)
{
    char pattern[] = "/tmp/korvu_plugin_XXXXXX";
    const std::filesystem::path folder = ::mkdtemp(pattern);
    const std::string empty = (folder / "empty.xml").string();
    std::ofstream(empty).close();
    CKORVPXMLSettings store(StoreOwner::Plugin);
    ASSERT_TRUE(store.CreateKey("Watch\\Column"));
    EXPECT_FALSE(store.LoadFromFile(empty));
    EXPECT_EQ(store.GetCurrentNode(), nullptr);
    EXPECT_FALSE(store.Open("Watch"));
    // A missing file leaves it alone.
    ASSERT_TRUE(store.CreateKey("Watch"));
    EXPECT_FALSE(store.LoadFromFile((folder / "missing.xml").string()));
    EXPECT_TRUE(store.Open("Watch"));
    std::filesystem::remove_all(folder);
}

// The owner alone decides: the same calls on the program's store and on the plug-in's.
TEST(PluginStore, OwnerDecidesDoublesEmptyFilesAndSaving)
{
    struct Case {
        StoreOwner owner;
        bool keepsDoubles;
        bool emptyFileEmptiesTree;
        bool writesFile;
    };
    const Case cases[] = {
        {StoreOwner::Program, false, false, true},
        {StoreOwner::Plugin, true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.owner == StoreOwner::Plugin ? "plug-in" : "program");
        VRK::Test::CTempFolder folder;
        CKORVPXMLSettings store(c.owner);
        EXPECT_EQ(store.GetOwner(), c.owner);
        ASSERT_TRUE(store.CreateKey("Watch"));
        EXPECT_EQ(store.Write("Ratio", 0.5), c.keepsDoubles);
        double value = 0;
        EXPECT_EQ(store.Read("Ratio", value), c.keepsDoubles);
        ASSERT_TRUE(store.Write("Name", "Nifty"));

        const std::string saved = folder.File("saved.xml");
        EXPECT_EQ(store.SaveToFile(saved), c.writesFile);
        EXPECT_EQ(std::filesystem::exists(saved), c.writesFile);

        const std::string empty = folder.File("empty.xml");
        std::ofstream(empty).close();
        EXPECT_FALSE(store.LoadFromFile(empty));
        EXPECT_EQ(store.Open("Watch"), !c.emptyFileEmptiesTree);
    }
}

}  // namespace
