#pragma once
// The program's message box: what a caller asks for (caption, text, button kind, icon
// kind, extra style, two custom captions), which buttons that gives and what each returns,
// and the interface that shows it. The decisions are plain C++ (MessageBoxLayout); the Qt
// box (CVRKPMessageBoxXML) only shows them, and tests script a fake.

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace VRK::UI {

// Pressed-button ids.
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDABORT = 3;
inline constexpr int IDRETRY = 4;
inline constexpr int IDIGNORE = 5;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;
inline constexpr int IDTRYAGAIN = 10;
inline constexpr int IDCONTINUE = 11;
inline constexpr int kCustomFirstId = 1000;
inline constexpr int kCustomSecondId = 1001;

// Button kinds 0..7 and icon kinds 0..6.
enum MessageBoxButtons : int {
    MB_KIND_OK = 0,
    MB_KIND_YESNO = 1,
    MB_KIND_OKCANCEL = 2,
    MB_KIND_RETRYCANCEL = 3,
    MB_KIND_ABORTRETRYIGNORE = 4,
    MB_KIND_CANCELTRYCONTINUE = 5,
    MB_KIND_YESNOCANCEL = 6,
    MB_KIND_CUSTOM = 7,
};
enum MessageBoxIcon : int {
    MB_ICON_KIND_STOP = 0,
    MB_ICON_KIND_EXCLAMATION = 1,
    MB_ICON_KIND_QUESTION = 2,
    MB_ICON_KIND_INFORMATION = 3,
    MB_ICON_KIND_USER = 4,
    MB_ICON_KIND_NONE = 5,
    MB_ICON_KIND_OWN = 6,
};

// Style bits of the extra style that the box reads.
inline constexpr std::uint32_t MB_DEFBUTTON2 = 0x100;
inline constexpr std::uint32_t MB_DEFBUTTON3 = 0x200;

struct MessageBoxRequest {
    std::string caption;
    std::string text;
    int buttonKind = MB_KIND_OK;
    int iconKind = MB_ICON_KIND_NONE;
    std::uint32_t extraStyle = 0;
    std::string customFirst;  // kind 7's captions
    std::string customSecond;
    // The kind's first two buttons show the custom captions and give 1000 and 1001
    // (a three-button question whose last button is the kind's own Cancel).
    bool userButtons = false;
    // A check box under the text (" Don't Ask Again"), shown when checkBoxText is not
    // empty; its state when the box closes is written to checkBoxState (when given).
    std::string checkBoxText;
    bool* checkBoxState = nullptr;
    // What Esc answers when the box has that button (a question whose No is the safe way
    // out); 0: the kind's own rule.
    int escapeId = 0;
};

// What a request shows: its buttons in order with their ids, the default one, the icon,
// and what Esc gives. Plain data; any thread.
struct MessageBoxLayout {
    enum class Icon { None, Stop, Exclamation, Question, Information, Program };
    struct Button {
        std::string caption;
        int id = IDOK;
    };
    std::vector<Button> buttons;
    int defaultIndex = 0;
    Icon icon = Icon::None;
    // The request's own Esc answer when the box has that button; else Cancel when the box
    // has Cancel, OK when OK is its only button, else 0 (Esc does nothing).
    int escapeId = 0;

    static MessageBoxLayout For(const MessageBoxRequest& request);
};

// Shows a message box modally and gives the pressed id (0 when none could be shown).
// Thread: the UI thread.
class IMessageBox {
public:
    virtual ~IMessageBox() = default;
    virtual int Show(void* owner, const MessageBoxRequest& request) = 0;
};

// A scripted box for tests: records each request and answers the scripted ids in turn
// (the layout's escape id, or its default button's id, once the script is used up).
// Thread: the test's; no lock.
class CScriptedMessageBox final : public IMessageBox {
public:
    void Script(int id) { m_answers.push_back(id); }
    // The state the user leaves a request's check box in (unticked until scripted).
    void ScriptCheckBox(bool checked) { m_checked = checked; }
    int Show(void* owner, const MessageBoxRequest& request) override;
    const std::vector<MessageBoxRequest>& Shown() const { return m_shown; }

private:
    std::deque<int> m_answers;
    std::vector<MessageBoxRequest> m_shown;
    bool m_checked = false;
};

}  // namespace VRK::UI
