#pragma once
// Ids for the addresses that plug-in messages name (callbacks, windows, the binary log),
// so that no address travels in a message: a plug-in asks for an id once and sends the id;
// the host turns it back into the address it registered. Ids count up from 1 in
// registration order, which is also the order in which the host calls callbacks.
//
// Thread: any; m_lock guards the tables.

#include <QObject>
#include <QPointer>
#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

namespace VRK::Plugins {

using HandleId = std::uint64_t;
// 0: the host's own (null) module; plug-ins count from 1 in load order.
using ModuleId = std::uint32_t;
inline constexpr ModuleId kHostModule = 0;

enum class HandleKind : std::uint8_t { Callback = 1, Window = 2, LogBin = 3 };

struct HandleEntry {
    HandleKind Kind = HandleKind::Callback;
    const void* Address = nullptr;
    ModuleId Module = kHostModule;  // where a callback's code lies, noted at registration
};

class CHandleRegistry {
public:
    // The id of the address as that kind; the same address gets the same id again.
    HandleId Register(HandleKind kind, const void* address, ModuleId module);
    // False for an unknown id or one of another kind, and for a watched window that is gone.
    bool Resolve(HandleId id, HandleKind kind, HandleEntry& entry) const;

    // ---- windows of this process, watched: once a window is destroyed its id resolves to
    // nothing, and a new window at the same address gets a new id (ids are never reused).
    HandleId RegisterWindow(QObject* window, ModuleId module = kHostModule);
    // The live window of the id; null when the id is unknown, not a watched window, or its
    // window is gone. The answer is for the window's own (UI) thread.
    QObject* ResolveWindow(HandleId id) const;

private:
    // Under m_lock: the entry's watched window is gone.
    bool IsGoneLocked(HandleId id) const;

    mutable std::mutex m_lock;
    std::vector<HandleEntry> m_entries;  // id - 1
    std::map<std::pair<HandleKind, const void*>, HandleId> m_byAddress;
    std::map<HandleId, QPointer<QObject>> m_watched;  // id -> its window
};

}  // namespace VRK::Plugins
