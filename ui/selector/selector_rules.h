#pragma once
// The contract selector's decisions, free of widgets: which master question each box asks,
// how a chosen contract fills the boxes, where Tab, Enter, Esc, Up and Down lead, and the
// plug-in messages it sends (32033) and answers (32022, 32023). The bar's edits only show
// and forward; they reach these rules through ISelectorBoxes, and the host through
// ISelectorHost.

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "base/master/master_chain_index.h"
#include "base/master/master_query.h"
#include "base/master/master_record.h"

namespace VRK::Base {
class CTagValueMessage;
class CTagValueReader;
}  // namespace VRK::Base

namespace VRK::UI {

// ---- the boxes (command ids of tool bar 538)
inline constexpr int kBoxExchange = 34142;
inline constexpr int kBoxSecurityType = 34148;
inline constexpr int kBoxSymbol = 34143;
inline constexpr int kBoxExpiry = 34145;
inline constexpr int kBoxOptionType = 34149;
inline constexpr int kBoxStrikePrice = 34147;
inline constexpr int kBoxSecurityID = 34146;
inline constexpr int kBoxScriptName = 34150;
inline constexpr int kSelectorBoxCount = 8;
// The six boxes of the master's levels, in level order (exchange first).
inline constexpr std::array<int, 6> kSelectorLevelBoxes = {kBoxExchange, kBoxSecurityType, kBoxSymbol,
                                                           kBoxExpiry,   kBoxOptionType,   kBoxStrikePrice};

// ---- what the selector asks of the master and sends
inline constexpr std::int32_t kSelectorListLimit = 30;  // the most entries a list receives
inline constexpr std::size_t kSelectorTextLimit = 48;   // exchange and security id in messages
inline constexpr std::uint16_t kPlgRegisterWindow = 32021;
inline constexpr std::uint16_t kPlgSelectedScriptRequest = 32022;
inline constexpr std::uint16_t kPlgSelectedScriptReply = 32023;
inline constexpr std::uint16_t kPlgAddScripts = 32033;

// One box as the bar shows it. kind 0: the box asks no list; level: its level digit, "" for none.
struct SelectorBox {
    int id;
    const char* prompt;   // shown while the box is empty
    const char* caption;  // the command's caption
    int width;
    bool scaled;  // width scaled by the screen's DPI
    std::int32_t kind;
    const char* level;
    bool separatorAfter;
};
extern const std::array<SelectorBox, kSelectorBoxCount> kSelectorBoxes;
// Null for an id that is not a box of the selector.
const SelectorBox* FindSelectorBox(int id);
// The box's place among the six levels, or -1.
int SelectorLevelIndex(int id);

// The text cut to at most kSelectorTextLimit bytes, never inside a UTF-8 sequence.
std::string SelectorMessageText(std::string_view text);

// What the rules do to the bar's boxes. The bar implements it over its edits; tests record.
// Thread: UI.
class ISelectorBoxes {
public:
    virtual ~ISelectorBoxes() = default;
    virtual std::string GetBoxText(int id) const = 0;
    virtual void SetBoxText(int id, const std::string& text) = 0;
    virtual void EnableBox(int id, bool enable) = 0;
    // The whole text selected (from its end back to the start), the caret scrolled into view.
    virtual void SelectWholeText(int id) = 0;
    virtual void FocusBox(int id) = 0;
    // The bar stands undocked and visible (Esc hides it then).
    virtual bool BarFloatingAndVisible() const = 0;
    virtual void HideBar() = 0;
};

// The host calls the selector makes. The bar implements them over what the program lent it;
// where it was lent nothing, a call answers as a missing export would (no answer, nothing
// sent, no window). Thread: UI.
class ISelectorHost {
public:
    virtual ~ISelectorHost() = default;
    // The master question: list (or null) gets at most *limit texts; 0 when answered (an
    // unanswered request keeps its null result and its list).
    virtual int GetMasterRequest(VRK::KORV::MasterRequest& request, VRK::KORV::MasterTextList* list,
                                 const std::int32_t* limit) = 0;
    // Hands a plain message to the plug-in host.
    virtual int PluginDataSend(VRK::Base::CTagValueMessage& message) = 0;
    // The id of the window that had the focus before the box (0: none known).
    virtual std::uint64_t GetPrevFocus(int boxId) = 0;
    // The focus back to the most recent window of the focus history.
    virtual void FocusLatest() = 0;
    // 32022: the Exchange and SecurityID boxes of the host container of the window with that
    // id; false when the id is unknown or gone, or the window stands in no container.
    virtual bool ContainerContract(std::uint64_t window, std::string& exchange, std::string& securityId) = 0;
    // 32022: the requester's callback called once with the finished reply (unknown ids do nothing).
    virtual void CallReply(std::uint64_t callback, VRK::Base::CTagValueMessage& reply) = 0;
    // 32023: the contract the reply named, null when the master does not know it. The open
    // corporate-action dialog pre-selects it and one opened later starts on it; false when
    // none is open.
    virtual bool SelectCorporateActionRecord(const VRK::KORV::MasterRecord* record) = 0;
};

enum class SelectorKey { Tab, Enter, Escape, Up, Down };

struct SelectorKeyPress {
    SelectorKey key = SelectorKey::Tab;
    bool shift = false;
    bool ctrl = false;
    bool alt = false;
};

// The completion list as the edit sees it when the key comes.
struct SelectorDropDown {
    bool open = false;
    int items = 0;
    std::string entry;  // the selected item, else the first
};

// What the edit does with the key: eat it (closing an open list), give it its own handling
// (the list's navigation, the line edit's keys), or let it go on unhandled (Ctrl+Tab).
enum class SelectorKeyResult { Handled, Component, PassOn };

// Focus as the key handler sees it: a box id, another control of the program, or no window.
inline constexpr int kSelectorOtherControl = 0;
inline constexpr int kSelectorNoFocus = -1;

// Thread: UI (every member). No lock.
class CSelectorRules {
public:
    // Both outlive the rules.
    CSelectorRules(ISelectorBoxes& boxes, ISelectorHost& host);

    // An edit made for the box: no record resolved through it yet, the busy flag down.
    void OnEditCreated(int boxId);
    // The box's completion list; true when it holds an entry.
    bool OnGetAutoCompleteList(int boxId, VRK::KORV::MasterTextList& list);
    // The contract of the boxes' path (kind 18, level "") or its neighbour at a level (20
    // next, 21 previous, with the level digit); fills the boxes when the record is new.
    void ResolveContract(int boxId, std::int32_t kind, const std::string& level);
    // The contract of the Exchange and SecurityID boxes; an unknown id puts back the last one.
    void ResolveSecurityID(int boxId);
    // Every box from the record last resolved through the box.
    void FillFromRecord(int boxId);
    // 32033 with the Exchange and SecurityID boxes to the window focused before the selector.
    void SendAddScript(int boxId);
    // A key-down in the box, with the box that has the focus and the state of its list.
    SelectorKeyResult PreTranslateKey(int boxId, int focusedBox, const SelectorKeyPress& key,
                                      const SelectorDropDown& dropDown);
    // The box received the focus: its whole text selected.
    void OnSetFocus(int boxId);
    // Command 538 from its accelerator: the Symbol box, or Exchange while Symbol is empty.
    int BoxToFocusOnShow() const;
    // The callback of the bar's registration: 32022 answered, 32023 taken; 0 when the
    // message was one of the two.
    int OnSelectorPluginMessage(VRK::Base::CTagValueReader& reader);

    const VRK::KORV::MasterRecord* CurrentRecord(int boxId) const;
    ISelectorHost& Host() const { return m_host; }
    // True while the selector itself changes a box's text or selection: no completion then.
    bool Busy() const { return m_busy; }
    // The SecurityID box's text right after the last fill from a master record.
    const std::string& LastSecurityID() const { return m_lastSecurityID; }

    // Raises the rules' busy flag for a scope and always lowers it again.
    class CBusy {
    public:
        explicit CBusy(CSelectorRules& rules) : m_rules(rules) { m_rules.m_busy = true; }
        ~CBusy() { m_rules.m_busy = false; }
        CBusy(const CBusy&) = delete;
        CBusy& operator=(const CBusy&) = delete;

    private:
        CSelectorRules& m_rules;
    };

private:
    // The box's move in the Tab table: the box to focus, 0 to stay, -1 for none of ours.
    int NextBox(int focusedBox, bool forward) const;
    SelectorKeyResult MoveFocus(int focusedBox, bool forward);
    bool SecurityTypeIsOption() const;
    void SelectBusy(int boxId);
    void SetTextBusy(int boxId, const std::string& text);
    const VRK::KORV::MasterRecord* Ask(VRK::KORV::MasterRequest& request);
    void OnSelectedScriptRequest(VRK::Base::CTagValueReader& reader);
    void OnSelectedScriptReply(VRK::Base::CTagValueReader& reader);

    ISelectorBoxes& m_boxes;
    ISelectorHost& m_host;
    std::map<int, const VRK::KORV::MasterRecord*> m_currentRecord;  // per box; never dereferenced later
    bool m_busy = false;
    std::string m_lastSecurityID;
};

}  // namespace VRK::UI
