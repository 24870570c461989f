/*
 * Checks how the plug-in inventory turns the server's file list into an offer of updates, and how
 * it answers the sequence's questions about check sums and ignored files. The fixture builds a
 * small program folder and initializes the services on it, so the entries exist before a test
 * changes their version or Ignore flag through the profile. Questions that are not about plug-in
 * files go through to the inner services, whose fixed answers the last test recognises.
 */
#include "plugins/plugin_inventory_services.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>

namespace VRK::Plugins {
namespace {

namespace fs = std::filesystem;

// The program's own services: one request pair and a log-in count.
class InnerServices : public VRK::Net::ISequenceServices {
public:
    std::vector<std::pair<std::uint16_t, std::uint16_t>> PluginMessageCodes() override { return {{40001, 40002}}; }
    int LoginCount() override { return 3; }
};

class PluginInventoryServicesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the final name over the X characters, so the pattern must be a writable
        // array and not a literal.
        char pattern[] = "/tmp/korvu_inventory_XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_root = pattern;
        fs::create_directories(m_root / "Plugin");
        // Each temporary stream closes at the end of its statement, so the text is on disk before
        // Initialize runs.
        std::ofstream(m_root / "KORVU64R") << "program";
        std::ofstream(m_root / "Plugin" / "Quote.so") << "quote";
        std::ofstream(m_root / "Plugin" / "Chart.so") << "chart";
        m_services.Initialize(m_root.string(), (m_root / "KORVU64R").string());
        m_services.OnOffer = [this] { ++m_offers; };
    }
    void TearDown() override { fs::remove_all(m_root); }
    // Reads the whole entry, changes two fields and saves it, so the slot and check sum stay as
    // registered. A failed ASSERT here leaves only this helper, not the calling test.
    void SetInstalled(const std::string& name, const std::string& version, bool ignore)
    {
        PluginInventoryEntry entry;
        ASSERT_TRUE(m_services.Profile().FindPluginFileEntry(name, entry));
        entry.Version = version;
        entry.Ignore = ignore ? 1 : 0;
        m_services.Profile().SaveEntry(entry);
    }
    static VRK::Net::PluginServerFile Listed(const std::string& name, const std::string& version, std::uint8_t sum)
    {
        VRK::Net::PluginServerFile file;
        file.Name = name;
        file.Version = version;
        file.Checksum.fill(sum);
        file.HasChecksum = true;
        return file;
    }

    fs::path m_root;
    // Declared before m_services, which keeps its address, and so destroyed after it.
    InnerServices m_inner;
    CPluginInventoryServices m_services{&m_inner, nullptr};
    int m_offers = 0;
};

TEST_F(PluginInventoryServicesTest, TheServerListOffersNewerInstalledFilesThatAreNotIgnored)
{
    SetInstalled("Quote.so", "1.0.0.0", false);
    SetInstalled("Chart.so", "2.0", true);
    struct Case {
        std::vector<VRK::Net::PluginServerFile> list;
        std::vector<std::string> offer;
    };
    const Case cases[] = {
        {{Listed("Quote.so", "1.0.0.1", 7), Listed("Chart.so", "2.1", 7)}, {"Quote.so"}},  // Chart.so ignored
        {{Listed("Quote.so", "1.0.0.0", 7)}, {}},                                          // same version
        {{Listed("Quote.so", "1.0.0.x", 7)}, {}},                                          // not a number
        {{Listed("Absent.so", "9.0", 7)}, {}},                                             // not installed
        {{}, {}},
    };
    for (const Case& c : cases) {
        // Counted anew for each list: a non-empty offer calls OnOffer once, an empty one not at
        // all. The second case also shows that a new list replaces the offer of the one before.
        m_offers = 0;
        m_services.OnPluginServerList(c.list);
        EXPECT_EQ(m_services.Offer(), c.offer);
        EXPECT_EQ(m_offers, c.offer.empty() ? 0 : 1);
    }
    m_services.OnPluginServerList({Listed("Quote.so", "1.0.0.1", 7)});
    EXPECT_EQ(m_services.ListEntries().at("Quote.so").ServerVersion, "1.0.0.1");
    m_services.ClearPluginUpdateData();
    EXPECT_TRUE(m_services.Offer().empty());
}

TEST_F(PluginInventoryServicesTest, AnswersTheSequenceFromTheInventoryAndPassesTheRestOn)
{
    std::uint8_t sum[16] = {};
    EXPECT_TRUE(m_services.FindPluginChecksum("Quote.so", sum));
    EXPECT_FALSE(m_services.FindPluginChecksum("Absent.so", sum));
    SetInstalled("Chart.so", "", true);
    EXPECT_TRUE(m_services.IsPluginUpdateIgnored("Chart.so"));
    EXPECT_FALSE(m_services.IsPluginUpdateIgnored("Quote.so"));

    // A received file is registered with its new check sum.
    std::uint8_t before[16] = {};
    // The old sum is kept aside, because registering the file again replaces the one in the
    // inventory.
    ASSERT_TRUE(m_services.FindPluginChecksum("Quote.so", before));
    std::ofstream(m_root / "Plugin" / "Quote.so") << "a newer quote library";
    m_services.RegisterPluginFile("Quote.so", (m_root / "Plugin" / "Quote.so").string());
    ASSERT_TRUE(m_services.FindPluginChecksum("Quote.so", sum));
    EXPECT_NE(std::memcmp(before, sum, sizeof sum), 0);

    EXPECT_EQ(m_services.LoginCount(), 3);
    EXPECT_EQ(m_services.PluginMessageCodes(), (std::vector<std::pair<std::uint16_t, std::uint16_t>>{{40001, 40002}}));
    EXPECT_FALSE(ShowUpdateListFirst(""));
    EXPECT_FALSE(ShowUpdateListFirst("true"));
    // Only the upper-case spelling counts; the same word in lower case is refused above.
    EXPECT_TRUE(ShowUpdateListFirst("TRUE"));
}

}  // namespace
}  // namespace VRK::Plugins
