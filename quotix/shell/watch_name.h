#pragma once
// The name check of the watch name dialog: letters, digits, '.' and '-' only, a name that
// can be a file name, and not the name of a watch already open. Plain; UI thread.

#include "quotix/shell/shell_floor.h"

#include <functional>
#include <string>

namespace VRK::Quotix {

inline constexpr const char16_t* kWatchNameCaption = u"Watch Name";
inline constexpr const char16_t* kWatchNamePrompt = u"Select Name";
inline constexpr const char16_t* kWatchNameEmptyText = u"Please Select Name.";
inline constexpr const char16_t* kWatchNameCharactersText = u"Allow Spacial character only \".-\"";
inline constexpr const char16_t* kWatchNameOpenText = u"A watch of this name is already open.";

struct WatchNameDecision {
    bool Accepted = false;
    std::u16string Message;  // the label's text; empty: the label is hidden
    bool ClearEdit = false;  // the edit is emptied
};

// Thread: the UI thread.
class CWatchNameCheck {
public:
    // isOpen: a watch of this name is open now (null: none is).
    explicit CWatchNameCheck(std::function<bool(const std::u16string&)> isOpen = {});
    // chosen (the plug-in's ChosenWatchName) takes the name, or is emptied when it is refused.
    WatchNameDecision Check(const std::u16string& text, std::u16string& chosen) const;

private:
    std::function<bool(const std::u16string&)> m_isOpen;
};

}  // namespace VRK::Quotix
