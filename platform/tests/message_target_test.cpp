/*
 * Checks that the recording target keeps posted and sent messages in order with their kind, and
 * that a send returns the handler's result while a post just reports true.
 */
#include "platform/message_target.h"
#include "platform/tests/recording_target.h"

#include <gtest/gtest.h>

using VRK::Platform::CRecordingTarget;
using VRK::Platform::WM_USER;

TEST(RecordingTarget, RecordsPostedAndSentMessagesAndAnswersSends)
{
    CRecordingTarget target;
    target.SetHandler([](const CRecordingTarget::Entry& e) { return e.sent ? 42 : 0; });
    EXPECT_TRUE(target.PostMessage(WM_USER + 3, 1, 2));
    EXPECT_EQ(target.SendMessage(WM_USER + 197, 0, 0), 42);
    auto entries = target.Entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_FALSE(entries[0].sent);
    EXPECT_EQ(entries[0].wParam, 1u);
    EXPECT_TRUE(entries[1].sent);
    EXPECT_EQ(target.Count(WM_USER + 3), 1u);
}
