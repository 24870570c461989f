#pragma once
// How each frame command's item looks: enabled, checked, or taken out of a classic menu.
// Plain rules over the session's state, so every combination is tested without a display.

#include <cstdint>
#include <string>

#include "ui/menubar/command_visibility.h"

namespace VRK::KORV {

// What the rules read. Thread: UI; a copy taken when a menu is about to show.
struct CommandUpdateContext {
    bool loggedIn = false;
    std::int32_t userType = 0;  // 2 Manager/Dealer, 3 Client, 13 Member, 14 Branch
    std::string loginId;
    bool peerCertificate = false;  // the access session is connected over TLS with a peer certificate
    bool classicMenu = true;       // the update comes from one of our menus (not a tool bar)
    bool tabbedDocuments = true;   // the documents' area shows its pages as tabs
    VRK::UI::CommandVisibility visibility;
};

struct CommandUpdate {
    bool hasRule = false;  // false: the frame says nothing (an item with a handler stays enabled)
    bool enabled = true;
    bool checked = false;
    bool checkable = false;
    bool remove = false;  // taken out of a classic menu
};

// Thread: any; no state.
class CommandRules {
public:
    static CommandUpdate Update(int id, const CommandUpdateContext& context);
};

}  // namespace VRK::KORV
