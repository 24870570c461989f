#pragma once
// The known manual client ids, kept in "ManualClientId.txt" beside the format sets: the
// imports read them, a new client accepted by the user or met by the auto import joins them,
// and every id loaded, added or saved is announced to the plug-ins (32053, id in 55102).
// Thread: any; m_mutex guards the set and the file; announcements go out after it is released.

#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace VRK::KORV {

class IPositionNoticeSink;

inline constexpr std::uint16_t PLG_MANUAL_CLIENT_ID = 32053;
inline constexpr const char* kManualClientIdFile = "ManualClientId.txt";

// The known manual client ids as the imports read and extend them; CManualClientIds
// implements it. Thread: any (the implementation locks).
class IKnownClients {
public:
    virtual ~IKnownClients() = default;
    virtual bool Contains(const std::string& id) const = 0;
    // True when the id was new.
    virtual bool Add(const std::string& id) = 0;
};

class CManualClientIds final : public IKnownClients {
public:
    // The folder of the file ("<application>/CSV/ManualTradeFormateSet").
    void SetFolder(const std::string& folder);
    void SetNoticeSink(IPositionNoticeSink* sink);

    // load: reads the file into the set (a missing file is created empty); otherwise writes
    // the set, one id a line from the last to the first, replacing the file whole. False
    // when the file could not be read or written (logged).
    bool LoadOrSaveManualClientIds(bool load);
    // A load has read the file (or made it) once.
    bool Loaded() const;

    bool Contains(const std::string& id) const override;
    // True when the id was new (and is announced).
    bool Add(const std::string& id) override;
    std::set<std::string> Ids() const;

private:
    void Announce(const std::vector<std::string>& ids);

    mutable std::mutex m_mutex;
    std::string m_folder;
    IPositionNoticeSink* m_sink = nullptr;
    std::set<std::string> m_ids;
    bool m_loaded = false;
};

}  // namespace VRK::KORV
