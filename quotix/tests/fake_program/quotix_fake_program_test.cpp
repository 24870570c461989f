// The real library loaded by the host's loader into a program whose exported functions are
// the fake host's: the library binds them by name and its logs reach the fake.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <vector>

#include "base/log/vrk_log_bin.h"
#include "base/wire/tag_value.h"
#include "fake_host.h"
#include "plugins/plugin_host.h"

namespace VRK::Quotix {
namespace {

// The host outlives the test: its plug-in stays loaded and may still call it. Kept where
// the leak check at exit still reaches it.
void KeepForTheProgram(std::unique_ptr<Plugins::CPluginHost> host)
{
    static auto* kept = new std::vector<std::unique_ptr<Plugins::CPluginHost>>;
    kept->push_back(std::move(host));
}

TEST(QuotixAgainstTheFakeHost, LoadsAndItsLogsReachTheFakesFunctions)
{
    Testing::FakeHost fake;
    auto host = std::make_unique<Plugins::CPluginHost>();
    Plugins::SetActivePluginHost(host.get());
    const std::filesystem::path library = KORVU_QUOTIX_PLUGIN;

    ASSERT_TRUE(host->LoadPlugin(library.parent_path().string(), library.filename().string(), 1));
    EXPECT_TRUE(host->NotLoaded().empty());

    ASSERT_FALSE(fake.LogBinEntries.empty());
    const auto& [kind, bytes] = fake.LogBinEntries.front();
    EXPECT_EQ(kind, Util::CVRKLogBin::kKindTyped);
    Base::CTagValueReader reader(bytes.data(), bytes.size());
    ASSERT_TRUE(reader.Frame());
    EXPECT_EQ(reader.GetCode(), Util::CVRKLogBin::kCodeTyped);
    bool loaded = false;
    for (const std::string& line : fake.LogLines)
        loaded = loaded || line.find("Quotix: loaded") != std::string::npos;
    EXPECT_TRUE(loaded);

    Plugins::SetActivePluginHost(nullptr);
    KeepForTheProgram(std::move(host));  // its plug-in stays loaded and may still call the fake's functions
}

}  // namespace
}  // namespace VRK::Quotix
