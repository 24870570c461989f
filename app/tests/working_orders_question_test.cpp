// The working-orders question without a display: when it is due, the box it shows, and
// what each answer leads to on the close's road and the log-out's.
#include "app/frame/flows/working_orders_question.h"

#include <gtest/gtest.h>


#include "ui/message_box.h"

namespace VRK::KORV {
namespace {

using VRK::UI::IDCANCEL;
using VRK::UI::IDNO;
using VRK::UI::IDYES;
using Road = WorkingOrdersRoad;
using Outcome = WorkingOrdersOutcome;

struct Inputs {
    bool loggedIn = true;
    bool pending = true;
    std::size_t orders = 3;
};

// The question over fixed inputs.
class FixedQuestion final : private IWorkingOrdersInputs {
public:
    FixedQuestion(VRK::UI::IMessageBox* box, const Inputs& in) : m_in(in), m_question({box, nullptr, this}) {}
    FixedQuestion(const FixedQuestion&) = delete;
    FixedQuestion& operator=(const FixedQuestion&) = delete;
    Outcome Ask(Road road) const { return m_question.Ask(road); }

private:
    bool LoggedIn() override { return m_in.loggedIn; }
    bool PendingConfirmation() override { return m_in.pending; }
    std::size_t WorkingOrders() override { return m_in.orders; }

    Inputs m_in;
    CWorkingOrdersQuestion m_question;
};

FixedQuestion Question(VRK::UI::IMessageBox* box, const Inputs& in) { return FixedQuestion(box, in); }

TEST(WorkingOrdersQuestion, EachAnswerOnEachRoad)
{
    struct Case {
        Road road;
        int answer;
        Outcome outcome;
    };
    const Case cases[] = {
        {Road::Close, IDYES, Outcome::CancelAllThenGoOn},  {Road::Close, IDNO, Outcome::GoOn},
        {Road::Close, IDCANCEL, Outcome::GoOn},            {Road::Close, 0, Outcome::GoOn},
        {Road::LogOut, IDYES, Outcome::CancelAllThenGoOn}, {Road::LogOut, IDNO, Outcome::GoOn},
        {Road::LogOut, IDCANCEL, Outcome::Stay},           {Road::LogOut, 0, Outcome::Stay},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(static_cast<int>(c.road)) + " answer " + std::to_string(c.answer));
        EXPECT_EQ(CWorkingOrdersQuestion::OutcomeFor(c.road, c.answer), c.outcome);
        // The same through a shown box.
        VRK::UI::CScriptedMessageBox box;
        box.Script(c.answer);
        EXPECT_EQ(Question(&box, {}).Ask(c.road), c.outcome);
        EXPECT_EQ(box.Shown().size(), 1u);
    }
}

TEST(WorkingOrdersQuestion, AskedOnlyLoggedInWithTheSettingOnAndOrdersWorking)
{
    struct Case {
        const char* name;
        Inputs in;
        bool withBox;
        bool shown;
    };
    const Case cases[] = {
        {"all three", {true, true, 1}, true, true},
        {"not logged in", {false, true, 1}, true, false},
        {"Pending Confirmation off", {true, false, 5}, true, false},
        {"no working orders", {true, true, 0}, true, false},
        {"no box to ask with", {true, true, 2}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VRK::UI::CScriptedMessageBox box;
        box.Script(IDYES);
        for (Road road : {Road::Close, Road::LogOut}) {
            const Outcome outcome = Question(c.withBox ? &box : nullptr, c.in).Ask(road);
            EXPECT_EQ(outcome, c.shown ? Outcome::CancelAllThenGoOn : Outcome::NotAsked);
            box.Script(IDYES);
        }
        EXPECT_EQ(box.Shown().size(), c.shown ? 2u : 0u);
    }
}

TEST(WorkingOrdersQuestion, TheBoxIsYesNoWithNoTheDefault)
{
    VRK::UI::CScriptedMessageBox box;  // unscripted: the box's own default answers
    EXPECT_EQ(Question(&box, {}).Ask(Road::LogOut), Outcome::GoOn);
    ASSERT_EQ(box.Shown().size(), 1u);
    const VRK::UI::MessageBoxRequest& shown = box.Shown()[0];
    EXPECT_EQ(shown.caption, "KORVU");
    EXPECT_EQ(shown.text, "There are Working Orders!\r\nYES - cancel all pending order and close. \r\n"
                          "NO  - exit without cancel pending order.");
    EXPECT_EQ(shown.buttonKind, VRK::UI::MB_KIND_YESNO);
    EXPECT_EQ(shown.iconKind, VRK::UI::MB_ICON_KIND_QUESTION);
    EXPECT_EQ(shown.extraStyle, VRK::UI::MB_DEFBUTTON2);
}

}  // namespace
}  // namespace VRK::KORV
