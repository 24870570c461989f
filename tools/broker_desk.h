#pragma once
// The loopback access server's broker desk: the broker information it serves (398 answered
// with 399, one 407 per segment, the links as 408s and 400), the changes it takes (399, 407
// and 408 from a session logged in as "ADMIN" only), and each user's notification
// preferences (one 25021 per segment in the preferences step; a 25021 taken only with the
// session's own user id). What a client saves is served at the next request.

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "tools/access_server.h"

namespace VRK::Loopback {

// Thread: any connection thread; m_lock guards everything.
class CBrokerDesk {
public:
    // The segments every user trades (the preferences' rows and the broker's segment rows).
    explicit CBrokerDesk(std::vector<std::string> segments);

    // Whether the code is the desk's to answer.
    static bool Handles(std::uint16_t code);
    // The answers to one packet of a session logged in as `loginId`.
    std::vector<Packet> Answer(std::uint16_t code, const Packet& bytes, const std::string& loginId);

    // What the desk holds now (for tests).
    std::string BrokerField(std::uint16_t tag) const;
    std::map<std::string, std::pair<std::string, std::string>> Segments() const;
    std::map<std::string, std::string> Links() const;
    std::map<std::string, std::int32_t> Preference(const std::string& loginId, const std::string& exchange) const;
    // Changes refused because the session was not allowed to make them.
    int Refused() const;

private:
    struct Masks {
        std::int32_t Number = 0;
        std::int32_t Traded = 0, Cancelled = 0, Rejected = 0, Completed = 0;
    };
    std::vector<Packet> Serve() const;
    std::vector<Packet> Preferences(const std::string& loginId);
    void TakeBroker(const Packet& bytes);
    void TakeSegment(const Packet& bytes);
    void TakeLink(const Packet& bytes);
    bool TakePreference(const Packet& bytes, const std::string& loginId);

    mutable std::mutex m_lock;
    std::vector<std::string> m_segmentNames;
    std::map<std::uint16_t, std::string> m_broker;                        // 399's fields by tag
    std::map<std::string, std::pair<std::string, std::string>> m_segments;  // member code, registration
    std::map<std::string, std::string> m_links;                             // name -> site
    std::map<std::pair<std::string, std::string>, Masks> m_preferences;     // (user, exchange)
    int m_refused = 0;
};

}  // namespace VRK::Loopback
