#pragma once
// Helpers of the loopback server tests: a connected client past the greeting, a
// sentinel request whose reply shows that everything sent before it was served, and a
// bounded wait for a state the server's I/O thread reaches.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "tools/api_client/api_client.h"

namespace VRK::Net::Testing {

using VRK::Loopback::ClientPacket;
using VRK::Loopback::CServerClient;
using VRK::Loopback::ServerMessage;

inline constexpr std::uint16_t kGreeting = 10;

// A client connected to the port whose greeting (code 10) has been read.
inline std::unique_ptr<CServerClient> ConnectGreeted(std::uint16_t port)
{
    auto client = std::make_unique<CServerClient>();
    if (!client->Connect(port))
        return nullptr;
    ServerMessage greeting;
    if (!client->Receive(greeting) || greeting.code != kGreeting)
        return nullptr;
    return client;
}

// Sends the sentinel and returns what arrived before its reply (the reply not included);
// fails the test when the reply never comes.
inline std::vector<ServerMessage> DrainUntilSentinel(CServerClient& client, const ClientPacket& sentinel,
                                                     std::uint16_t replyCode)
{
    std::vector<ServerMessage> messages;
    EXPECT_TRUE(client.Send(sentinel));
    EXPECT_TRUE(client.ReceiveUntil(replyCode, messages));
    if (!messages.empty() && messages.back().code == replyCode)
        messages.pop_back();
    return messages;
}

// Polls a state that another thread reaches; false when it is not reached in the bound.
inline bool Eventually(const std::function<bool()>& done)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::yield();
    }
    return true;
}

}  // namespace VRK::Net::Testing
