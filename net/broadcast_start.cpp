#include "net/broadcast_client.h"
#include "net/login_reply.h"
#include "net/net_globals.h"

namespace VRK::Net {

void StartBroadcastClient(NetGlobals& net, const std::string& address)
{
    if (CaBroadcast* client = net.BroadcastClient.load()) {
        client->Reconnect();
        return;
    }
    auto* client = new CaBroadcast(net);
    net.BroadcastClient = client;
    client->InitializeBroadCast(address);
}

void StopBroadcastClient(NetGlobals& net)
{
    if (CaBroadcast* client = net.BroadcastClient.exchange(nullptr)) {
        client->Stop();
        delete client;
    }
}

}  // namespace VRK::Net
