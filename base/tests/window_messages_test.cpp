#include "base/session_codes/window_messages.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>

namespace {

using VRK::Net::FindWindowMessageRule;
using VRK::Net::kWindowMessageRules;
using VRK::Net::PostOwned;
using VRK::Platform::LPARAM;
using VRK::Platform::LRESULT;
using VRK::Platform::WPARAM;

struct Counted {
    static inline std::atomic<int> Alive{0};
    Counted() { ++Alive; }
    Counted(const Counted&) { ++Alive; }
    ~Counted() { --Alive; }
};

// A target that refuses every post, as a closed window does.
class RefusingTarget final : public VRK::Platform::IMessageTarget {
public:
    bool PostMessage(std::uint32_t, WPARAM, LPARAM) override { return false; }
    LRESULT SendMessage(std::uint32_t, WPARAM, LPARAM) override { return 0; }
};

TEST(WindowMessageRules, EachNumberHasOneRule)
{
    std::set<std::uint32_t> numbers;
    for (const auto& rule : kWindowMessageRules) {
        EXPECT_TRUE(numbers.insert(rule.Number).second) << rule.Name;
        EXPECT_EQ(FindWindowMessageRule(rule.Number), &rule) << rule.Name;
    }
    EXPECT_EQ(FindWindowMessageRule(VRK::Net::WM_USER + 9999), nullptr);
}

// A sender keeps only what stays valid for the call: a sent message's payload is its own
// unless the rule says the handler frees it on both roads.
TEST(WindowMessageRules, HeapPayloadsAreThoseOfPostsOrOfMessagesFreedOnBothRoads)
{
    for (const auto& rule : kWindowMessageRules) {
        if (rule.How == VRK::Net::Delivery::Send) {
            EXPECT_EQ(rule.FreePayload, nullptr) << rule.Name;
        }
    }
    EXPECT_NE(VRK::Net::kRuleSessionNotification.FreePayload, nullptr);
    EXPECT_NE(VRK::Net::kRuleRestartPrompt.FreePayload, nullptr);
    EXPECT_NE(VRK::Net::kRuleErrorReportRecord.FreePayload, nullptr);
    EXPECT_NE(VRK::Net::kRuleOrderResponse.FreePayload, nullptr);
}

TEST(WindowMessageRules, APostThatFailsFreesItsPayloadByTheMessagesDeleter)
{
    Counted::Alive = 0;
    RefusingTarget refusing;
    for (VRK::Platform::IMessageTarget* target : {static_cast<VRK::Platform::IMessageTarget*>(&refusing),
                                                  static_cast<VRK::Platform::IMessageTarget*>(nullptr)}) {
        auto* payload = new std::any(Counted());
        EXPECT_EQ(Counted::Alive, 1);
        EXPECT_FALSE(PostOwned(target, VRK::Net::WM_ORDER_RESPONSE, 0, reinterpret_cast<LPARAM>(payload)));
        EXPECT_EQ(Counted::Alive, 0);
    }
}

TEST(WindowMessageRules, AMessageWithoutAHeapPayloadIsNeverFreed)
{
    // A sender-owned payload on the stack: freeing it would crash here.
    std::string text = "kept by the sender";
    VRK::Net::FreeUntakenPayload(VRK::Net::WM_FORGOT_PASSWORD_REPLY, reinterpret_cast<WPARAM>(&text), 0);
    VRK::Net::FreeUntakenPayload(VRK::Net::WM_USER + 9999, reinterpret_cast<WPARAM>(&text), 0);
    EXPECT_EQ(text, "kept by the sender");
}

}  // namespace
