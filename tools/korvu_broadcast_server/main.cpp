// korvu_broadcast_server: a loopback broadcast server for the demo and for manual runs.
// It answers the client's TCP session on 127.0.0.1 and streams quotes as "KO" datagrams to
// 127.0.0.1:<udp-port> at the chosen rate, or with --tcp as quote messages on the TCP
// session (the records the terminal's RTD server forwards).
// With --demo it quotes the demo market once a second on the TCP session instead: the
// first --contracts NSECM contracts and the index with its futures and options
// (tools/demo_market.h), each quote also the answer to a request for that contract.
// SIGUSR1 drops every connection (the client's reconnect can be watched).
//
//   korvu_broadcast_server [--port N] [--udp-port N] [--contracts N] [--rate N]
//                          [--count N] [--compress] [--tcp] [--demo] [--seconds N]

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "tools/broadcast_server.h"
#include "tools/demo_market.h"

namespace {

volatile std::sig_atomic_t g_drop = 0;
void OnDropSignal(int) { g_drop = 1; }

constexpr std::size_t kQuotesPerMessage = 20;

// One round of the demo's quotes at the tick: stored as the answers to requests, then sent.
void SendDemoRound(VRK::Loopback::CBroadcastServer& server, unsigned contracts, std::uint32_t tick)
{
    const auto now = static_cast<std::int64_t>(std::time(nullptr));
    std::vector<VRK::Net::BroadCastRecord> quotes;
    for (unsigned c = 0; c < contracts; ++c) {
        quotes.push_back(VRK::Loopback::MakeLoopbackQuote(c, tick));
        quotes.back().UpdateTime = quotes.back().TradedTime = static_cast<std::uint32_t>(now);
    }
    for (const auto& contract : VRK::Loopback::DemoIndexContracts(now))
        quotes.push_back(VRK::Loopback::DemoIndexQuote(contract, now, tick));
    for (const auto& quote : quotes)
        server.SetSnapshot(quote);
    for (std::size_t from = 0; from < quotes.size(); from += kQuotesPerMessage)
        server.SendQuotes(quotes.data() + from, std::min(kQuotesPerMessage, quotes.size() - from));
}

}  // namespace

int main(int argc, char** argv)
{
    unsigned port = 0, udpPort = 0, contracts = 100, seconds = 60;
    double rate = 1000;
    std::size_t count = 0;
    bool compress = false;
    bool tcp = false;
    bool demo = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        auto number = [&](auto& out) {
            if (value == nullptr) {
                std::fprintf(stderr, "%s needs a value\n", arg.c_str());
                std::exit(2);
            }
            out = static_cast<std::remove_reference_t<decltype(out)>>(std::strtod(value, nullptr));
            ++i;
        };
        if (arg == "--port")
            number(port);
        else if (arg == "--udp-port")
            number(udpPort);
        else if (arg == "--contracts")
            number(contracts);
        else if (arg == "--rate")
            number(rate);
        else if (arg == "--count")
            number(count);
        else if (arg == "--seconds")
            number(seconds);
        else if (arg == "--compress")
            compress = true;
        else if (arg == "--tcp")
            tcp = true;
        else if (arg == "--demo")
            demo = true;
        else {
            std::fprintf(stderr,
                         "usage: %s [--port N] [--udp-port N] [--contracts N] [--rate N] [--count N] [--compress] "
                         "[--tcp] [--demo] [--seconds N]\n",
                         argv[0]);
            return 2;
        }
    }
    VRK::Loopback::CBroadcastServer server;
    if (!server.Start(static_cast<std::uint16_t>(port))) {
        std::fprintf(stderr, "cannot listen on 127.0.0.1:%u\n", port);
        return 1;
    }
    if (udpPort != 0) {
        server.SetMulticastGroup("127.0.0.1:" + std::to_string(udpPort));
    }
    std::signal(SIGUSR1, OnDropSignal);
    std::printf("broadcast server on 127.0.0.1:%u\n", server.Port());
    std::fflush(stdout);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    std::size_t sent = 0;
    for (std::uint32_t tick = 0; demo && std::chrono::steady_clock::now() < end; ++tick) {
        const auto roundEnd = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        if (g_drop != 0) {
            g_drop = 0;
            server.DropConnections();
            std::printf("dropped the connections\n");
            std::fflush(stdout);
        }
        SendDemoRound(server, contracts, tick);
        std::this_thread::sleep_until(roundEnd);
    }
    if (demo) {
        server.Stop();
        return 0;
    }
    while (tcp && contracts != 0 && std::chrono::steady_clock::now() < end && (count == 0 || sent < count)) {
        // One tenth of a second's worth per round, one quote message each.
        const auto roundEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
        const std::size_t round = static_cast<std::size_t>(rate / 10) + 1;
        for (std::size_t i = 0; i < round && (count == 0 || sent < count); ++i, ++sent) {
            const auto quote = VRK::Loopback::MakeLoopbackQuote(static_cast<std::uint32_t>(sent % contracts),
                                                                static_cast<std::uint32_t>(sent));
            server.SendQuotes(&quote, 1);
        }
        std::this_thread::sleep_until(roundEnd);
    }
    while (!tcp && std::chrono::steady_clock::now() < end && (count == 0 || sent < count)) {
        if (udpPort == 0 || contracts == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            continue;
        }
        // One tenth of a second's worth per round, so the time limit is kept.
        std::size_t round = static_cast<std::size_t>(rate / 10) + 1;
        if (count != 0)
            round = std::min(round, count - sent);
        // Each round at the next prices, so the quotes move.
        sent += server.StreamUdpQuotes(static_cast<std::uint16_t>(udpPort), contracts, round, rate, compress,
                                       static_cast<std::uint32_t>(sent));
    }
    if (tcp)
        std::printf("sent %zu quotes on the TCP session\n", sent);
    else
        std::printf("sent %zu quotes to 127.0.0.1:%u\n", sent, udpPort);
    server.Stop();
    return 0;
}
