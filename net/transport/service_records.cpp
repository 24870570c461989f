/*
 * Looks up DNS service records through the system resolver and puts such records in the order in
 * which their servers should be tried. The query appends records in answer order and does no
 * sorting, so the priority and weight rules take effect only when the list goes through the
 * ordering function. That function draws its random numbers from the caller's pick. Nothing here
 * keeps state between calls: each query opens and closes its own resolver state.
 */
#include "net/transport/service_records.h"

#include <arpa/nameser.h>
#include <netdb.h>
#include <resolv.h>

#include <algorithm>
#include <iterator>

#include "base/text_util.h"

namespace VRK::Net {

namespace {

constexpr std::uint16_t kServiceRecordType = 33;  // SRV

}  // namespace

std::string DnsQueryErrorText(const std::string& reason)
{
    return reason.empty() ? "-ERR FormatMessage failed.?" : "-ERR: " + reason + " \r\n";
}

bool IsIPv4Literal(const std::string& text)
{
    if (text.size() < 7 || text.size() > 15)
        return false;
    const auto parts = VRK::Util::SplitFields(text, '.');
    if (parts.size() != 4)
        return false;
    for (const auto& part : parts) {
        // At most three characters, all digits, so std::stoi below can neither throw nor overflow.
        // Leading zeros pass.
        if (part.empty() || part.size() > 3 || !std::all_of(part.begin(), part.end(), ::isdigit))
            return false;
        if (std::stoi(part) > 255)
            return false;
    }
    return true;
}

std::vector<AccessServiceRecord> OrderAccessServiceRecords(std::vector<AccessServiceRecord> records,
                                                           const std::function<std::uint32_t(std::uint32_t)>& pick)
{
    std::stable_sort(records.begin(), records.end(), [](const AccessServiceRecord& a, const AccessServiceRecord& b) {
        return a.priority < b.priority;
    });
    std::vector<AccessServiceRecord> ordered;
    ordered.reserve(records.size());
    auto group = records.begin();
    while (group != records.end()) {
        auto groupEnd = std::find_if(group, records.end(),
                                     [&](const AccessServiceRecord& r) { return r.priority != group->priority; });
        // Zero weights first, so they have a small chance of being picked early.
        std::vector<AccessServiceRecord> left(group, groupEnd);
        std::stable_partition(left.begin(), left.end(), [](const AccessServiceRecord& r) { return r.weight == 0; });
        while (!left.empty()) {
            std::uint32_t total = 0;
            for (const auto& r : left)
                total += r.weight;
            // pick should return a number from 0 to total, both included. With weights 0, 10 and
            // 30 the total is 40: 0 picks the first record, 1 to 10 the second, 11 to 40 the
            // third.
            const std::uint32_t chosen = pick(total);
            std::uint32_t running = 0;
            auto it = left.begin();
            for (; it != left.end(); ++it) {
                running += it->weight;
                if (running >= chosen)
                    break;
            }
            // Reached only when pick returned more than total; the last record is then taken, so
            // each round still removes one.
            if (it == left.end())
                it = std::prev(left.end());
            ordered.push_back(*it);
            left.erase(it);
        }
        group = groupEnd;
    }
    return ordered;
}

bool CSystemServiceResolver::QueryServiceRecords(const std::string& name, std::vector<AccessServiceRecord>& records,
                                                 std::string& error)
{
    struct __res_state state {};
    if (res_ninit(&state) != 0) {
        error = "res_ninit failed";
        return false;
    }
    // The largest length a DNS message can have, as its TCP length prefix is 16 bits.
    std::vector<unsigned char> answer(65535);
    const int length =
        res_nquery(&state, name.c_str(), ns_c_in, kServiceRecordType, answer.data(), static_cast<int>(answer.size()));
    // Also taken when the name does not exist or has no such records, not only when the query
    // fails.
    if (length < 0) {
        error = hstrerror(state.res_h_errno);
        res_nclose(&state);
        return false;
    }
    ns_msg message;
    if (ns_initparse(answer.data(), length, &message) != 0) {
        error = "malformed DNS answer";
        res_nclose(&state);
        return false;
    }
    for (int i = 0; i < ns_msg_count(message, ns_s_an); ++i) {
        ns_rr record;
        // An answer can also carry other types, such as CNAME. Seven bytes are three 16-bit fields
        // plus the shortest target name, a single root byte.
        if (ns_parserr(&message, ns_s_an, i, &record) != 0 || ns_rr_type(record) != kServiceRecordType ||
            ns_rr_rdlen(record) < 7)
            continue;
        const unsigned char* data = ns_rr_rdata(record);
        AccessServiceRecord srv;
        srv.owner = ns_rr_name(record);
        srv.priority = ns_get16(data);
        srv.weight = ns_get16(data + 2);
        srv.port = ns_get16(data + 4);
        char target[NS_MAXDNAME];
        // The target may be compressed, pointing back into earlier parts of the message, hence the
        // bounds of the whole message.
        if (dn_expand(ns_msg_base(message), ns_msg_end(message), data + 6, target, sizeof target) < 0)
            continue;
        srv.target = target;
        records.push_back(std::move(srv));
    }
    res_nclose(&state);
    return true;
}

}  // namespace VRK::Net
