#pragma once
// The main frame's "Insert Script" bar (538) with the contract selector's eight boxes: its
// rules bound to the host (the master, the plug-in host's send and reply path, the handle
// ids), the bar's registration with the plug-in host (32021) and the callback it registers.

#include <QPointer>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "base/master/master_query.h"
#include "base/plugin_api/korvu_plugin_api.h"
#include "ui/selector/selector_edit.h"
#include "ui/selector/selector_rules.h"

class QToolBar;
class QWidget;

namespace VRK::Base {
class CTagValueMessage;
}
namespace VRK::Net {
class IPluginReplyPath;
}
namespace VRK::UI {
class FocusHistory;
}
namespace VRK::Plugins {
class CHandleRegistry;
}

namespace VRK::KORV {

class CSessionRoot;

// The master question the selector's lists ask. Thread: UI.
class ISelectorMaster {
public:
    virtual ~ISelectorMaster() = default;
    // The host's GetMasterRequest: 0 when answered; limit (when given and above 0) bounds the list.
    virtual int AskMaster(VRK::KORV::MasterRequest& request, MasterTextList* list, const std::int32_t* limit) = 0;
};

// The focus history as the selector uses it. Thread: UI.
class ISelectorFocus {
public:
    virtual ~ISelectorFocus() = default;
    // The window focused before the given one (null when none).
    virtual QWidget* PrevFocus(QWidget* window) = 0;
    // The focus back to the latest window.
    virtual void FocusLatest() = 0;
};

// The open corporate-action dialog's pre-selection. Thread: UI.
class ICorporateActionSelection {
public:
    virtual ~ICorporateActionSelection() = default;
    // False when no dialog is open.
    virtual bool SelectRecord(const MasterRecord* record) = 0;
};

// What the program lends the selector. Each may be empty or null; the selector then does
// without it (no list, nothing sent, no reply).
struct SelectorServices {
    // The master question, bound to the session's masters.
    ISelectorMaster* master = nullptr;
    // Ids for the bar and its callback, and for the windows named in messages.
    VRK::Plugins::CHandleRegistry* handles = nullptr;
    // Calls a requester's callback id with a reply (the plug-in host).
    VRK::Net::IPluginReplyPath* replies = nullptr;
    // The host's send; empty: the export table's PluginDataSend.
    std::function<int(VRK::Base::CTagValueMessage& message)> pluginDataSend;
    ISelectorFocus* focus = nullptr;
    ICorporateActionSelection* corporateAction = nullptr;
};

// The session's masters: kind 2 lists the logged-in user's enabled exchanges; nothing is
// answered once the session has shut down. The session root outlives it. Thread: UI.
class CSessionSelectorMaster final : public ISelectorMaster {
public:
    explicit CSessionSelectorMaster(CSessionRoot& sessions) : m_sessions(sessions) {}
    int AskMaster(VRK::KORV::MasterRequest& request, MasterTextList* list, const std::int32_t* limit) override;

private:
    CSessionRoot& m_sessions;
};

// The program's focus history behind the selector: 32033 goes to the window used before the
// selector, and Esc gives the focus back to the latest window. The history outlives it.
class CSelectorFocusHistory final : public ISelectorFocus {
public:
    explicit CSelectorFocusHistory(VRK::UI::FocusHistory& focus) : m_focus(focus) {}
    QWidget* PrevFocus(QWidget* window) override;
    void FocusLatest() override;

private:
    VRK::UI::FocusHistory& m_focus;
};

// Thread: UI (the bar, its rules and the process-wide callback target below). It is its
// rules' host over the services the program lent.
class CInsertScriptBar final : private VRK::UI::ISelectorHost {
public:
    CInsertScriptBar(QToolBar& bar, SelectorServices services);
    ~CInsertScriptBar() override;
    CInsertScriptBar(const CInsertScriptBar&) = delete;
    CInsertScriptBar& operator=(const CInsertScriptBar&) = delete;

    // The eight boxes, with a separator after Expiry.
    void Populate();
    // 32021 to the plug-in host: the bar's window id and the callback's id. False when the
    // program lent no handle registry (nothing is sent then).
    bool Register();
    // Command 538 from its accelerator: the bar shown, the Symbol box focused (Exchange while
    // Symbol is empty).
    void ShowAndFocus();
    // The corporate-action command's question (32022) about the focused window's container,
    // answered through the bar's registered callback (32023). False when the bar is not
    // registered (nothing is sent).
    bool RequestSelectedScript(QWidget* focused);

    VRK::UI::CSelectorRules& Rules() { return *m_rules; }
    VRK::UI::CVRKToolBarEditCtrl* Box(int id) const { return m_boxes.Box(id); }
    QToolBar* Bar() const { return m_bar; }
    std::uint64_t WindowId() const { return m_windowId; }
    std::uint64_t CallbackId() const { return m_callbackId; }

    // The bar the registered callback serves (the latest made; null when none lives).
    static CInsertScriptBar* Active();

private:
    // ---- the rules' host
    int GetMasterRequest(VRK::KORV::MasterRequest& request, MasterTextList* list, const std::int32_t* limit) override;
    int PluginDataSend(VRK::Base::CTagValueMessage& message) override;
    std::uint64_t GetPrevFocus(int boxId) override;
    void FocusLatest() override;
    bool ContainerContract(std::uint64_t window, std::string& exchange, std::string& securityId) override;
    void CallReply(std::uint64_t callback, VRK::Base::CTagValueMessage& reply) override;
    bool SelectCorporateActionRecord(const MasterRecord* record) override;

    QPointer<QToolBar> m_bar;
    SelectorServices m_services;
    VRK::UI::CSelectorToolBarBoxes m_boxes;
    std::unique_ptr<VRK::UI::CSelectorRules> m_rules;
    // The buttons go (and their edits with them) before the rules the edits call.
    std::vector<QPointer<VRK::UI::CVRKToolBarButton>> m_buttons;
    std::uint64_t m_windowId = 0;
    std::uint64_t m_callbackId = 0;
};

// The program's binding over the session root (which must outlive the bar): the masters,
// the plug-in host's ids and its reply path, and the focus (all outlive the bar). The
// corporate-action dialog is not bound here.
SelectorServices SessionSelectorServices(CSessionRoot& sessions, ISelectorMaster& master, ISelectorFocus& focus);

// OnSelectorPluginMessage in the host's callback form: the bar's answer to 32022 and its
// take of 32023; 0 when the message was one of them.
int OnSelectorPluginMessage(KorvuMessageView* message);

}  // namespace VRK::KORV
