#pragma once
// CPluginDispatcher: routes every plug-in message and every notice of the host by its code.
// A code the host serves itself (plugins/plugin_dispatch.h says which, and whether it is
// offered afterwards) goes to its handler here: the stores it changes, the frame's windows
// through IPluginDispatchServices, the registry and subscriptions it fills. Then the message
// is offered to the handlers plug-ins registered for its code until one takes it. It also
// builds the host's own notices (property changed, host event, start-up) and keeps the
// expense tables plug-ins stage before committing them.
//
// Thread: the caller's; a served code that touches windows, arriving on another thread, is
// posted to the UI thread with a copy of the message. The staged tables have a lock of
// their own. Exceptions of handlers and served codes go to the caller.

#include <cstdint>
#include <mutex>
#include <string>

#include "base/plugin_api/korvu_plugin_api.h"
#include "plugins/handle_registry.h"
#include "plugins/plugin_dispatch.h"
#include "plugins/plugin_dispatch_services.h"
#include "plugins/plugin_host_services.h"
#include "plugins/plugin_registry.h"
#include "plugins/quote_subscriptions.h"

namespace VRK::Base {
class CTagValueMessage;
class CTagValueReader;
}  // namespace VRK::Base

namespace VRK::Plugins {

class CPluginFanout;
class CPluginLoader;

class CPluginDispatcher {
public:
    // The loader numbers the host-menu items (32078); the fan-out answers replies, releases
    // quote callbacks (32020) and calls the load-complete entries.
    CPluginDispatcher(CPluginRegistry& registry, CHandleRegistry& handles, CQuoteSubscriptions& subscriptions,
                      IPluginHostServices& hostServices, CPluginLoader& loader, CPluginFanout& fanout);
    CPluginDispatcher(const CPluginDispatcher&) = delete;
    CPluginDispatcher& operator=(const CPluginDispatcher&) = delete;

    // Where served codes reach the session and the frame; null: the defaults. Set before
    // plug-ins load.
    void SetServices(IPluginDispatchServices* services);
    IPluginDispatchServices& Services() { return *m_services; }

    // A plug-in's message (PluginDataSend): finished in place, served, then offered to the
    // handlers of its code until one returns 0. 0 when a handler took it, else 1.
    int Dispatch(KorvuMessage* message);
    // A message the host built: finished and dispatched the same way.
    int Dispatch(VRK::Base::CTagValueMessage& message);
    // A framed reader over a message that stays valid during the call.
    int Dispatch(VRK::Base::CTagValueReader& reader);
    // Offers the message to the callbacks registered for its code (30007) and returns 0 when
    // one took it: the dispatch's last step, and the binary log's forward of 32039.
    int Offer(VRK::Base::CTagValueReader& reader);

    // ---- the host's notices
    // 32074 for a changed setting, with its value by caption.
    void SendPropertyChanged(const std::u16string& caption);
    // 32087 once the post-login downloads are complete.
    void SendHostEvent();
    // 30025, the user-risk dialog when asked for, then the load-complete entries.
    void SendUserRiskRequest();

    // A copy of the staged request tables (tests, the status window).
    PluginRequestTables CopyRequestTables() const;

private:
    int ServeCode(std::uint16_t code, VRK::Base::CTagValueReader& reader);
    void ServeOnUiThread(std::uint16_t code, VRK::Base::CTagValueReader& reader);
    void ServeWindowCode(std::uint16_t code, VRK::Base::CTagValueReader& reader);
    void ServeRoutedWindow(VRK::Base::CTagValueReader& reader);
    void ServeReleaseSubscription(VRK::Base::CTagValueReader& reader);
    void ServeNewVirtualTrade(VRK::Base::CTagValueReader& reader);
    void ServeModifyVirtualTrade(VRK::Base::CTagValueReader& reader);
    void ServeHostMenuItems(VRK::Base::CTagValueReader& reader);
    void ServeExchangeList(VRK::Base::CTagValueReader& reader);
    // 32088: the staged expense tables committed to the client's rules, then emptied.
    void ServeExpenseCommit(VRK::Base::CTagValueReader& reader);
    void SendEmpty(std::uint16_t code);
    const void* ResolveAddress(HandleId id, HandleKind kind) const;

    CPluginRegistry& m_registry;
    CHandleRegistry& m_handles;
    CQuoteSubscriptions& m_subscriptions;
    IPluginHostServices& m_hostServices;
    CPluginLoader& m_loader;
    CPluginFanout& m_fanout;

    IPluginDispatchServices m_defaultServices;
    IPluginDispatchServices* m_services = &m_defaultServices;
    mutable std::mutex m_requestLock;  // guards m_requestTables
    PluginRequestTables m_requestTables;
};

}  // namespace VRK::Plugins
