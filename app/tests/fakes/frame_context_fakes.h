#pragma once
// The frame's session view and the program's state over plain fields, for frames made
// without a program around them. Thread: the test's UI thread.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "app/app_object.h"
#include "app/frame/main_frame_context.h"
#include "base/session_codes/exchange_tables.h"

namespace VRK::KORV::Fakes {

class FakeSessionView final : public IFrameSessionView {
public:
    std::int32_t UserType() override { return userType; }
    std::string AccountText() override { return account; }
    std::string ConnectionText() override { return connection; }
    bool SessionState(std::int32_t& state) override
    {
        state = sessionState;
        return sessionFound;
    }
    bool ErrorReportsEnabled() override { return errorReports; }
    bool AccessGateways(std::vector<std::string>& gateways, std::map<std::string, std::int32_t>& states) override
    {
        gateways = accessGateways;
        states = accessStates;
        return accessInUse;
    }
    bool BroadcastGateways(std::vector<std::string>& gateways, std::map<std::string, std::int32_t>& states) override
    {
        gateways = broadcastGateways;
        states = broadcastStates;
        // No list (not in use) unless the test names gateways.
        return !broadcastGateways.empty();
    }

    std::int32_t userType = 0;
    std::string account;
    std::string connection;
    std::int32_t sessionState = 0;
    bool sessionFound = false;
    bool errorReports = false;
    std::vector<std::string> accessGateways;
    std::map<std::string, std::int32_t> accessStates;
    bool accessInUse = false;
    std::vector<std::string> broadcastGateways;
    std::map<std::string, std::int32_t> broadcastStates;
};

class FakeProgramState final : public IFrameProgramState {
public:
    int PumpDepth() override { return app != nullptr ? app->PumpDepth() : 1; }
    bool ChatEnabled() override { return chat; }
    // Counts the failed reports as the store does.
    int ErrorReportRecord(const VRK::Net::ErrorReportRecord* record) override
    {
        if (record != nullptr && std::string(record->Status) == "Failed")
            ++unread;
        return unread;
    }
    std::string WorkspacePath() override { return workspacePath; }
    std::string BrokerName() override { return brokerName; }
    void SwitchLocalTrade(bool on) override { localTrade.push_back(on); }

    const CKORVUApp* app = nullptr;  // the test program's application: its nested loops
    bool chat = false;
    int unread = 0;
    std::string workspacePath;
    std::string brokerName;
    std::vector<bool> localTrade;
};

}  // namespace VRK::KORV::Fakes
