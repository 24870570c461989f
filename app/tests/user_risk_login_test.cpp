// The log-in's risk dialog reads the frame's limits and writes what was submitted back.
#include <gtest/gtest.h>

#include <string>

#include "app/frame/position_frame_hooks.h"
#include "positions/net_position_manager.h"

namespace VRK::KORV {
namespace {

UserRiskState ArmedExpiryState()
{
    UserRiskState state;
    state.m_strRiskBasis = u"Expiry";
    state.m_bRiskEdited = 1;
    state.m_dM2MLimit = 5000;
    state.m_bM2MRiskArmed = true;
    state.m_nQtyLimit = 40;
    state.m_bQtyRiskArmed = false;
    state.m_dNetValueLimit = 125000.5;
    state.m_bNetValueRiskArmed = true;
    return state;
}

TEST(UserRiskLogin, TheFrameLimitsSurviveTheTripThroughTheDialogLimits)
{
    const UserRiskState before = ArmedExpiryState();
    const UserRiskLimits limits = UserRiskLimitsOf(before);
    EXPECT_EQ(limits.RiskPosition, kRiskPositionExpiry);
    EXPECT_TRUE(limits.RiskExpiryBasis);
    UserRiskState after;
    StoreUserRiskLimits(limits, after);
    EXPECT_EQ(after.m_strRiskBasis, before.m_strRiskBasis);
    EXPECT_EQ(after.m_bRiskEdited, before.m_bRiskEdited);
    EXPECT_EQ(after.m_dM2MLimit, before.m_dM2MLimit);
    EXPECT_EQ(after.m_bM2MRiskArmed, before.m_bM2MRiskArmed);
    EXPECT_EQ(after.m_nQtyLimit, before.m_nQtyLimit);
    EXPECT_EQ(after.m_bQtyRiskArmed, before.m_bQtyRiskArmed);
    EXPECT_EQ(after.m_dNetValueLimit, before.m_dNetValueLimit);
    EXPECT_EQ(after.m_bNetValueRiskArmed, before.m_bNetValueRiskArmed);
}

struct RiskCase {
    const char* name;
    std::int32_t userType;
    bool defaultWatchShow;
    bool asked;
};

class UserRiskLoginCases : public testing::TestWithParam<RiskCase> {};

// The runner stands in for the modal dialog: it submits a Day M2M limit of 750 when asked
// the way RunUserRiskDialog would ask.
TEST_P(UserRiskLoginCases, OnlyAnAskedDialogChangesTheFrameLimits)
{
    const RiskCase& c = GetParam();
    CNetPositionManager engine;
    CPositionFrameHooks hooks(engine);
    int runs = 0;
    hooks.SetRiskDialogRunner(
        [&](std::int32_t type, bool show, const PositionTotals&, UserRiskLimits& limits, QWidget*) {
            ++runs;
            EXPECT_EQ(type, c.userType);
            EXPECT_EQ(show, c.defaultWatchShow);
            EXPECT_EQ(limits.M2MLimit, 5000);  // the dialog starts from the frame's limits
            if (!show || (type != 2 && type != 3))
                return false;
            limits.RiskPosition = kRiskPositionDay;
            limits.RiskExpiryBasis = false;
            limits.M2MLimit = 750;
            limits.M2MLimitOn = true;
            return true;
        });
    UserRiskState state = ArmedExpiryState();
    EXPECT_EQ(hooks.RunUserRisk(c.userType, c.defaultWatchShow, state, nullptr), c.asked);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(state.m_strRiskBasis, c.asked ? u"Day" : u"Expiry");
    EXPECT_EQ(state.m_bRiskEdited, c.asked ? 0 : 1);
    EXPECT_EQ(state.m_dM2MLimit, c.asked ? 750 : 5000);
    EXPECT_TRUE(state.m_bM2MRiskArmed);
    EXPECT_EQ(state.m_dNetValueLimit, 125000.5);  // untouched by this submit
}

INSTANTIATE_TEST_SUITE_P(Users, UserRiskLoginCases,
                         testing::Values(RiskCase{"Manager", 2, true, true}, RiskCase{"Client", 3, true, true},
                                         RiskCase{"ClientWithoutWatch", 3, false, false},
                                         RiskCase{"Branch", 14, true, false}, RiskCase{"Dealer", 1, true, false}),
                         [](const testing::TestParamInfo<RiskCase>& info) { return std::string(info.param.name); });

// Without a runner the real dialog decides; a Branch user is never asked, so nothing is modal.
TEST(UserRiskLogin, ABranchUserIsNotAskedByTheRealDialog)
{
    CNetPositionManager engine;
    CPositionFrameHooks hooks(engine);
    UserRiskState state = ArmedExpiryState();
    EXPECT_FALSE(hooks.RunUserRisk(14, true, state, nullptr));
    EXPECT_EQ(state.m_dM2MLimit, 5000);
    EXPECT_EQ(state.m_strRiskBasis, u"Expiry");
}

}  // namespace
}  // namespace VRK::KORV
