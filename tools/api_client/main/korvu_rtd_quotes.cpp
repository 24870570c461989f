// Prints the quotes the running program pushes on its RTD port:
//   korvu_rtd_quotes [--port 14004] [--user QZX] [--password QZX] [--count N] EXCHANGE SECURITY ...
// It logs in, lists the user's exchanges, subscribes each contract and prints one line per
// record until the program closes the connection or N records have come.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "tools/api_client/api_client.h"

using namespace VRK::Loopback;

namespace {

constexpr std::uint16_t kRtdLoginReply = 211;
constexpr std::uint16_t kRtdDepthRecord = 5000;

int Usage()
{
    std::fprintf(stderr,
                 "usage: korvu_rtd_quotes [--port P] [--user U] [--password W] [--count N] "
                 "EXCHANGE SECURITY [EXCHANGE SECURITY ...]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    // The defaults stand for any option not given; a negative count means print without limit.
    int port = 14004;
    long count = -1;
    std::string user = "QZX", password = "QZX";
    std::vector<std::pair<std::string, std::string>> contracts;
    // Each pass takes an option with its value or an exchange with its security, so i moves by
    // two. "--port" as the last word, or an odd word left after the pairs, has no value and ends
    // in the usage text.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--port" && hasValue)
            port = std::atoi(argv[++i]);
        else if (arg == "--user" && hasValue)
            user = argv[++i];
        else if (arg == "--password" && hasValue)
            password = argv[++i];
        else if (arg == "--count" && hasValue)
            count = std::atol(argv[++i]);
        else if (hasValue && arg.rfind("--", 0) != 0)
            contracts.emplace_back(arg, argv[++i]);
        else
            return Usage();
    }
    // The range is tested on the int because the later cast to 16 bits would wrap: 70000 would
    // become port 4464. Text that is no number comes out of atoi as 0 and is refused here too.
    if (contracts.empty() || port <= 0 || port > 65535)
        return Usage();

    CServerClient client;
    if (!client.Connect(static_cast<std::uint16_t>(port))) {
        std::fprintf(stderr, "cannot connect to 127.0.0.1:%d\n", port);
        return 1;
    }
    client.Send(MakeRtdLogin(user, password));
    std::vector<ServerMessage> messages;
    ServerLoginReply login;
    // The order of the tests matters: messages.back() is the login reply only once ReceiveUntil
    // has returned true. When no reply came, the refusal printed below is empty.
    if (!client.ReceiveUntil(kRtdLoginReply, messages) || !ReadLoginReply(messages.back(), login) ||
        login.accepted != 1) {
        std::fprintf(stderr, "login refused: %s\n", login.refusal.c_str());
        return 1;
    }
    std::printf("logged in; exchanges:");
    for (const std::string& exchange : login.exchanges)
        std::printf(" %s", exchange.c_str());
    std::printf("\n");
    // Subscriptions go out only after the login was accepted.
    for (const auto& [exchange, security] : contracts)
        client.Send(MakeSubscribe(exchange, security));
    ServerMessage message;
    // Only printed records count towards the limit, so other messages don't use it up; a count of
    // 0 ends at once.
    for (long printed = 0; count < 0 || printed < count;) {
        // A false return has two causes, and IsOpen tells them apart: if the connection is still
        // open, the wait merely ran out and the loop waits again.
        if (!client.Receive(message, std::chrono::hours(24))) {
            if (!client.IsOpen())
                break;
            continue;
        }
        VRK::Net::BroadCastRecord record{};
        if (message.code != kRtdDepthRecord || !ReadDepthRecord(message, record))
            continue;
        std::printf("%s\n", FormatQuote(record).c_str());
        // Standard output into a pipe or file is buffered in blocks; the flush lets a reader there
        // see each quote as it comes.
        std::fflush(stdout);
        ++printed;
    }
    return 0;
}
