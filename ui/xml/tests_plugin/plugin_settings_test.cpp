// The quote-watch plug-in's build of the free-standing store.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "ui/xml/xml_settings.h"

using namespace VRK::UI;

namespace {

TEST(PluginStore, KeepsDoublesAsFifteenDecimals)
{
    CKORVPXMLSettings store;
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
    CKORVPXMLSettings store;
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

}  // namespace
