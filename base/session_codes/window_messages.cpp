/*
 * Settles who frees the heap payloads that window messages carry as integers. PostOwned leaves a
 * payload to the handler when the post succeeds; otherwise FreeUntakenPayload finds the message's
 * rule and runs its deleter, if it has one.
 */
#include "base/session_codes/window_messages.h"

#include <algorithm>
#include <iterator>

#include "base/session_codes/exchange_tables.h"

namespace VRK::Net {

void DeleteTextPair(WPARAM wParam, LPARAM lParam)
{
    delete reinterpret_cast<std::string*>(wParam);
    delete reinterpret_cast<std::string*>(lParam);
}

// Needs the full ErrorReportRecord from exchange_tables.h, as window_messages.h only
// forward-declares it.
void DeleteErrorReportRecord(WPARAM, LPARAM lParam) { delete reinterpret_cast<ErrorReportRecord*>(lParam); }

void DeleteOrderEntry(WPARAM, LPARAM lParam) { delete reinterpret_cast<std::any*>(lParam); }

std::unique_ptr<std::any> TakeOrderEntry(LPARAM lParam)
{
    // Call once per message: a second call on the same lParam would free the entry twice.
    return std::unique_ptr<std::any>(reinterpret_cast<std::any*>(lParam));
}

const WindowMessageRule* FindWindowMessageRule(std::uint32_t message)
{
    const auto* it = std::find_if(std::begin(kWindowMessageRules), std::end(kWindowMessageRules),
                                  [message](const WindowMessageRule& rule) { return rule.Number == message; });
    return it == std::end(kWindowMessageRules) ? nullptr : it;
}

void FreeUntakenPayload(std::uint32_t message, WPARAM wParam, LPARAM lParam)
{
    if (const WindowMessageRule* rule = FindWindowMessageRule(message); rule != nullptr && rule->FreePayload != nullptr)
        rule->FreePayload(wParam, lParam);
}

bool PostOwned(VRK::Platform::IMessageTarget* target, std::uint32_t message, WPARAM wParam, LPARAM lParam)
{
    // After a successful post the handler may already have freed the payload, so the sender must
    // not touch it again.
    if (target != nullptr && target->PostMessage(message, wParam, lParam))
        return true;
    FreeUntakenPayload(message, wParam, lParam);
    return false;
}

}  // namespace VRK::Net
