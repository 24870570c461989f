// The demo home's interest rates: a fresh home's derivative segment takes the demo market's
// rate for each derivative type, in the store the "InterestRate" dialog and the plug-ins'
// lookup read; a second run, or a home whose user saved rates of the segment, keeps what
// is there; a home that cannot hold the store is told.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "platform/tests/temp_folder.h"
#include "positions/reference/interest_rate_profile.h"
#include "tools/demo_market.h"
#include "tools/demo_rates/demo_rates.h"

namespace VRK::Loopback {
namespace {

using namespace VRK::KORV;

// The rate of a pair in the store under the home, as the program loads it (0: none).
double StoredRate(const std::string& home, const char* exchange, const char* type)
{
    InterestRateTable table;
    CInterestRateProfile store(table);
    EXPECT_TRUE(store.Load(kInterestRateStoreName, home));
    return table.GetExchangeInterestRate(exchange, type, 0.0);
}

std::uintmax_t StoreSize(const std::string& home)
{
    std::error_code error;
    const auto size = std::filesystem::file_size(home + "/" + kInterestRateFolder + "/InterestRate.qrf", error);
    return error ? 0 : size;
}

TEST(DemoRates, TheDerivativeSegmentTakesTheDemoRateOnceAndAUsersRatesStay)
{
    struct Case {
        const char* name;
        std::function<void(const std::string& home)> before;
        DemoRatesResult expected;
        double optionRate;  // NSEFO OPTIDX afterwards
        double futureRate;  // NSEFO FUTSTK afterwards (0: none stored)
    };
    const Case cases[] = {
        {"a fresh home", [](const std::string&) {}, DemoRatesResult::Written, kDemoInterestRate, kDemoInterestRate},
        {"a second run",
         [](const std::string& home) { ASSERT_EQ(GiveDemoInterestRates(home), DemoRatesResult::Written); },
         DemoRatesResult::Kept, kDemoInterestRate, kDemoInterestRate},
        {"the user's saved rate",
         [](const std::string& home) {
             InterestRateTable table;
             CInterestRateProfile store(table);
             ASSERT_TRUE(store.Load(kInterestRateStoreName, home));
             InterestRateMap saved;
             saved["NSEFO"]["OPTIDX"].Rate = 6.25;
             ASSERT_TRUE(EncodeInterestRates(store, saved));
         },
         DemoRatesResult::Kept, 6.25, 0},
        {"another segment's rate only",
         [](const std::string& home) {
             InterestRateTable table;
             CInterestRateProfile store(table);
             ASSERT_TRUE(store.Load(kInterestRateStoreName, home));
             InterestRateMap saved;
             saved["MCX"]["FUTCOM"].Rate = 8;
             ASSERT_TRUE(EncodeInterestRates(store, saved));
         },
         DemoRatesResult::Written, kDemoInterestRate, kDemoInterestRate},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VRK::Test::CTempFolder home;
        ASSERT_NO_FATAL_FAILURE(c.before(home.Path()));
        const std::uintmax_t sizeBefore = StoreSize(home.Path());
        EXPECT_EQ(GiveDemoInterestRates(home.Path()), c.expected);
        if (c.expected == DemoRatesResult::Kept) {
            EXPECT_EQ(StoreSize(home.Path()), sizeBefore);
        }
        EXPECT_EQ(StoredRate(home.Path(), "NSEFO", "OPTIDX"), c.optionRate);
        EXPECT_EQ(StoredRate(home.Path(), "NSEFO", "FUTSTK"), c.futureRate);
        EXPECT_EQ(StoredRate(home.Path(), "NSEFO", "FUTIDX"), c.futureRate);
    }
}

TEST(DemoRates, AHomeThatCannotHoldTheStoreIsTold)
{
    VRK::Test::CTempFolder folder;
    // A file where the home's "Data" folder would be made.
    const std::string home = folder.File("home");
    std::filesystem::create_directories(home);
    std::ofstream(home + "/Data") << "not a folder";
    EXPECT_EQ(GiveDemoInterestRates(home), DemoRatesResult::Failed);
    EXPECT_EQ(GiveDemoInterestRates(""), DemoRatesResult::Failed);
}

}  // namespace
}  // namespace VRK::Loopback
