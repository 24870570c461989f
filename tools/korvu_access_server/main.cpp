// The loopback access server as a program, for the demo and manual tests:
//   korvu_access_server [--port N] [--silent] [--cert FILE --key FILE]
//                       [--scenario connect|heartbeat|echo|login] [--broadcast HOST:PORT] [--user ID]
//                       [--packet-key TEXT] [--no-positions] [--refuse-password TEXT]
//                       [--restart-text TEXT] [--server-name NAME]
// "login" answers the terminal's log-in and downloads as user ID (default TRADER1), sending
// it to the broadcast server at --broadcast; after the trades come a server position and
// the end-of-day sequence with two carried positions, unless --no-positions. Its market
// holds the demo's index with its futures and options (tools/demo_market.h), its
// equities carry their series and its stock futures the current monthly expiry. A log-in with
// the --refuse-password password is refused with "Invalid password"; any other is accepted.
// The log-in's answer names the server --server-name (default LOOPBACK): the name the
// program's server list offers it under, so the list and the window title keep that name.
// It greets in plain TCP unless --silent; a silent server with a certificate accepts TLS.
// SIGUSR1 makes it ask every connected terminal to restart (6009), with --restart-text.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "base/wire/rc4_key.h"
#include "tools/access_server.h"
#include "tools/login_scenario.h"

namespace {

volatile std::sig_atomic_t g_stop = 0;
volatile std::sig_atomic_t g_restartAsked = 0;
void OnSignal(int) { g_stop = 1; }
void OnRestartSignal(int) { g_restartAsked = 1; }

std::shared_ptr<VRK::Loopback::IAccessScenario> MakeScenario(const std::string& name, const std::string& broadcast,
                                                             const std::string& user, bool positions,
                                                             const std::string& refusePassword, int userType,
                                                             const std::string& serverName)
{
    if (name == "login") {
        VRK::Loopback::LoginMarketOptions market;
        market.BroadcastAddress = broadcast;
        VRK::Loopback::UseDemoMarket(market);
        if (positions)
            VRK::Loopback::AddDemoPositions(market);
        if (!user.empty())
            market.LoginId = user;
        market.RefusePassword = refusePassword;
        if (userType > 0)
            market.UserType = static_cast<std::uint8_t>(userType);
        if (!serverName.empty())
            market.ServerName = serverName;
        return std::make_shared<VRK::Loopback::CLoginScenario>(market);
    }
    if (name == "connect")
        return std::make_shared<VRK::Loopback::CConnectScenario>();
    if (name == "heartbeat")
        return std::make_shared<VRK::Loopback::CHeartBeatScenario>();
    if (name == "echo")
        return std::make_shared<VRK::Loopback::CEchoScenario>();
    return nullptr;
}

}  // namespace

int main(int argc, char** argv)
{
    VRK::Loopback::AccessServerOptions options;
    options.speakFirst = true;
    std::string scenarioName = "heartbeat";
    unsigned long port = 0;
    std::string broadcast;
    std::string user;
    bool positions = true;
    std::string refusePassword;
    int userType = 0;  // 0: the scenario's own
    std::string serverName;  // empty: the scenario's own
    std::string restartText = "A new version of KORVU is ready. Restart now?";
    // The program encrypts its requests after the log-in with the packet key of its
    // config.ini, by default the built-in one; the server reads them with the same key.
    std::string packetKey = VRK::Base::BuildPacketKey();
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--port" && hasValue) {
            port = std::strtoul(argv[++i], nullptr, 10);
        } else if (arg == "--silent") {
            options.speakFirst = false;
        } else if (arg == "--cert" && hasValue) {
            options.certificateFile = argv[++i];
        } else if (arg == "--key" && hasValue) {
            options.keyFile = argv[++i];
        } else if (arg == "--broadcast" && hasValue) {
            broadcast = argv[++i];
        } else if (arg == "--packet-key" && hasValue) {
            packetKey = argv[++i];
        } else if (arg == "--user" && hasValue) {
            user = argv[++i];
        } else if (arg == "--scenario" && hasValue) {
            scenarioName = argv[++i];
        } else if (arg == "--no-positions") {
            positions = false;
        } else if (arg == "--refuse-password" && hasValue) {
            refusePassword = argv[++i];
        } else if (arg == "--user-type" && hasValue) {
            userType = std::atoi(argv[++i]);
        } else if (arg == "--restart-text" && hasValue) {
            restartText = argv[++i];
        } else if (arg == "--server-name" && hasValue) {
            serverName = argv[++i];
        } else {
            std::fprintf(stderr,
                         "usage: %s [--port N] [--silent] [--cert FILE --key FILE] "
                         "[--scenario connect|heartbeat|echo|login] [--broadcast HOST:PORT] [--user ID] "
                         "[--packet-key TEXT] [--no-positions] [--refuse-password TEXT] [--user-type 1-255] "
                         "[--restart-text TEXT] [--server-name NAME]\n",
                         argv[0]);
            return 2;
        }
    }
    auto scenario = MakeScenario(scenarioName, broadcast, user, positions, refusePassword, userType, serverName);
    if (!scenario || port > 65535 || userType < 0 || userType > 255) {
        std::fprintf(stderr, "unknown scenario or bad port\n");
        return 2;
    }
    // The key is in place before the first connection can be read: the server's threads
    // frame every packet with it.
    if (!VRK::Base::InstallKeys(packetKey, VRK::Base::DefaultSettingsKey())) {
        std::fprintf(stderr, "cannot install the packet key\n");
        return 1;
    }
    VRK::Loopback::CAccessServer server(scenario, options);
    if (!server.Start(static_cast<std::uint16_t>(port))) {
        std::fprintf(stderr, "cannot start: %s\n", server.LastError().c_str());
        return 1;
    }
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    std::signal(SIGUSR1, OnRestartSignal);
    std::printf("access server on %s (%s, %s)\n", server.Address().c_str(), scenarioName.c_str(),
                options.speakFirst ? "speaks first" : "silent");
    std::fflush(stdout);
    while (!g_stop) {
        if (g_restartAsked) {
            g_restartAsked = 0;
            server.SendToAll(VRK::Loopback::MakeRestartRequest(restartText));
            std::printf("restart request sent\n");
            std::fflush(stdout);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    server.Stop();
    std::printf("received %zu packets on %d connections\n", server.Received().size(), server.Connections());
    // The message codes in their order of arrival, for following a demo log-in afterwards.
    for (const auto& packet : server.Received()) {
        std::printf("%d:%u ", packet.connection, static_cast<unsigned>(packet.code));
        if (std::getenv("KORVU_TRACE_BYTES") != nullptr) {
            for (std::size_t i = 0; i < packet.bytes.size() && i < 64; ++i)
                std::printf("%02x", packet.bytes[i]);
            std::printf("\n");
        }
    }
    std::printf("\n");
    return 0;
}
