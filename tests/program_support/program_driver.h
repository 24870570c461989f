#pragma once
// Drives the program's root, run inside a test's own process against the loopback servers,
// as a user drives it: the test gives its steps, and the driver calls the next one every
// 20 ms on the UI thread (inside whatever dialog runs) until it says it is done; after the
// last step (or the bound) it tells the program to end as SIGTERM does. Between steps it
// answers every message box with its accepting button, unless the test named another
// answer for that box. The program binds process-wide pieces once, so a process runs it
// once: ctest gives each test a process of its own.

#include <chrono>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace VRK::Testing {

// What the user does next; true when done.
using ProgramStep = std::function<bool()>;

class CProgramDriver {
public:
    // False when this process already ran the program once: the test then skips.
    static bool FirstRunInProcess();

    // Runs the program with the steps; the program's exit code. A step still unfinished at
    // the bound is a test failure, told with what Describe (when set) says of the screen.
    int Run(std::vector<ProgramStep> steps, std::chrono::seconds bound = std::chrono::seconds(90));

    // Also presses the visible "Accept" and "Skip" buttons of any window: the terms and the
    // user-risk dialog after the log-in.
    bool PressAcceptAndSkip = false;
    // A box whose text holds the first is answered with the button of that caption ("No").
    std::vector<std::pair<std::string, std::string>> Answers;
    std::function<std::string()> Describe;

    // The texts of the boxes answered so far, in order.
    const std::vector<std::string>& Boxes() const { return m_boxes; }
    std::string BoxTexts() const;
    bool BoxShown(const std::string& text) const;

    // Types the id and the password into the open log-in dialog and presses Submit; with a
    // new password, asks to change it first. False while the dialog is not ready.
    static bool TypeLogIn(const std::string& loginId, const std::string& password, const std::string& newPassword = {});

private:
    void AnswerBoxes();

    std::vector<std::string> m_boxes;
};

}  // namespace VRK::Testing
