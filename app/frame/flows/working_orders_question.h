#pragma once
// The working-orders question that the close and the log-out both ask before the session
// goes: whether it is due, what it says, and what each answer leads to on either road. The
// frame's close and its log-in host ask it through one CWorkingOrdersQuestion and carry
// the outcome out (the cancel-all, with its own question, is the order commands').

#include <cstddef>
#include <cstdint>
#include <string>

#include "ui/message_box.h"

namespace VRK::KORV {

class AppSettings;
class CCloseFlow;

inline constexpr const char* kWorkingOrdersCaption = "KORVU";

// "There are Working Orders!" with its two answers, lines ended by CR LF.
std::string WorkingOrdersCloseText();

struct WorkingOrdersState {
    bool loggedIn = false;
    bool pendingConfirmation = false;  // "Pending Confirmation"
    std::size_t workingOrders = 0;
};
// True when the question must be asked.
bool AsksWorkingOrdersQuestion(const WorkingOrdersState& state);

// Which road asks.
enum class WorkingOrdersRoad : std::uint8_t { Close, LogOut };

enum class WorkingOrdersOutcome : std::uint8_t {
    NotAsked,           // not due: the road goes on as if there were no orders
    GoOn,               // the orders stay working
    CancelAllThenGoOn,  // the cancel-all runs first (it asks its own question)
    Stay,               // the log-out stops: the session stays as it is
};

// What the question reads when it is due. Thread: the UI thread.
class IWorkingOrdersInputs {
public:
    virtual ~IWorkingOrdersInputs() = default;
    virtual bool LoggedIn() = 0;
    // The "Pending Confirmation" setting.
    virtual bool PendingConfirmation() = 0;
    virtual std::size_t WorkingOrders() = 0;
};

// The frame's inputs: the close flow's session and the settings' flag (null settings: off),
// read through the frame's own members, which outlive it. Thread: the UI thread.
class CFrameWorkingOrdersInputs final : public IWorkingOrdersInputs {
public:
    CFrameWorkingOrdersInputs(const CCloseFlow& close, AppSettings* const& settings)
        : m_close(close), m_settings(settings)
    {}
    bool LoggedIn() override;
    bool PendingConfirmation() override;
    std::size_t WorkingOrders() override;

private:
    const CCloseFlow& m_close;
    AppSettings* const& m_settings;
};

// Thread: the UI thread (the box is modal). Holds nothing of its own between questions;
// every input is read when the question is due.
class CWorkingOrdersQuestion {
public:
    struct Parts {
        VRK::UI::IMessageBox* box = nullptr;  // null: the question cannot be shown
        void* owner = nullptr;                // the box's owner window
        IWorkingOrdersInputs* inputs = nullptr;  // null: never due; outlives the question
    };

    explicit CWorkingOrdersQuestion(Parts parts) : m_parts(std::move(parts)) {}

    // The box as it is shown: Yes and No, No the default.
    static VRK::UI::MessageBoxRequest Request();
    // What an answer leads to. Yes and No mean the same on both roads; a box closed without
    // either goes on with the close (it never stops there) but keeps the session on a log-out.
    static WorkingOrdersOutcome OutcomeFor(WorkingOrdersRoad road, int answer);

    WorkingOrdersState State() const;
    // Asks when due and answers what the road does next.
    WorkingOrdersOutcome Ask(WorkingOrdersRoad road) const;

private:
    Parts m_parts;
};

}  // namespace VRK::KORV
