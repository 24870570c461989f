#pragma once
// The DNS service records (SRV) through which both the access client and the broadcast
// client find a server given by a bare name, the order in which their targets are tried,
// and the small address checks that decide whether a name needs the look-up at all.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace VRK::Net {

// One DNS service record (SRV).
struct AccessServiceRecord {
    std::string owner;
    std::string target;
    std::uint16_t port = 0;
    std::uint16_t priority = 0;
    std::uint16_t weight = 0;
};

// The system resolver's SRV look-up; tests plug in a fake.
// Thread: the thread that connects the session (the log-in's or a reconnect's); no state.
class IServiceResolver {
public:
    virtual ~IServiceResolver() = default;
    // False with a reason when the query failed.
    virtual bool QueryServiceRecords(const std::string& name, std::vector<AccessServiceRecord>& records,
                                     std::string& error) = 0;
};

// Over glibc's res_nquery. Thread: any; each query keeps its resolver state on the stack.
class CSystemServiceResolver : public IServiceResolver {
public:
    bool QueryServiceRecords(const std::string& name, std::vector<AccessServiceRecord>& records,
                             std::string& error) override;
};

// The order in which targets are tried (RFC 2782): lowest priority first; within one
// priority a weighted random order, pick(n) giving a number in [0, n].
std::vector<AccessServiceRecord> OrderAccessServiceRecords(std::vector<AccessServiceRecord> records,
                                                           const std::function<std::uint32_t(std::uint32_t)>& pick);

// The logged form of a failed SRV query's reason: "-ERR: <reason> " and CR LF, or
// "-ERR FormatMessage failed.?" when the system gave no reason.
std::string DnsQueryErrorText(const std::string& reason);

// 7 to 15 characters of four decimal numbers up to 255 joined by dots, nothing else.
bool IsIPv4Literal(const std::string& text);

}  // namespace VRK::Net
