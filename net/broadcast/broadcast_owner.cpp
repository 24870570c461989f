/*
 * Runs the life of one market-data client and passes calls to it. Start and Connect create the
 * client or reuse the running one, Stop takes it away and deletes it, and the request methods
 * reach it through Use, which reports false when there is none. Where both locks are needed,
 * m_lifeLock is taken before m_clientLock, and the slow work of connecting and stopping is done
 * with m_clientLock free so that requests are not held up.
 */
#include "net/broadcast/broadcast_owner.h"

#include <utility>

#include "net/broadcast/broadcast_client.h"

namespace VRK::Net {

CBroadcastOwner::CBroadcastOwner(SessionHub& globals) : m_globals(globals) {}

CBroadcastOwner::~CBroadcastOwner()
{
    // Comes first because the client's threads may still use this owner's members, which must
    // outlive them.
    Stop();
    // The dialog belongs to the UI thread, which has closed it by now.
    std::lock_guard guard(m_dialogLock);
    m_statusDialog.reset();
}

void CBroadcastOwner::SetClientSetup(ClientSetup setup)
{
    std::lock_guard life(m_lifeLock);
    m_setup = std::move(setup);
}

void CBroadcastOwner::Create(const std::string& address)
{
    auto client = std::make_unique<CaBroadcast>(m_globals);
    // The setup sees the client before m_client is set, so no other caller can reach a
    // half-configured one.
    if (m_setup)
        m_setup(*client);
    // m_lifeLock keeps Stop from deleting the client, so this pointer stays good after
    // m_clientLock is released.
    CaBroadcast* started = client.get();
    {
        std::unique_lock guard(m_clientLock);
        m_client = std::move(client);
        m_address = address;
    }
    // Callers may already use the client while it connects, as they could before.
    started->InitializeBroadCast(address);
}

void CBroadcastOwner::Start(const std::string& address)
{
    std::lock_guard life(m_lifeLock);
    // Read without m_clientLock: m_client is replaced only with m_lifeLock held as well.
    if (m_client) {
        m_client->Reconnect();
        return;
    }
    Create(address);
}

void CBroadcastOwner::Connect(const std::string& address)
{
    std::lock_guard life(m_lifeLock);
    if (!m_client) {
        Create(address);
        return;
    }
    if (address == m_address) {
        m_client->Reconnect();
        return;
    }
    {
        std::unique_lock guard(m_clientLock);
        m_address = address;
    }
    m_client->InitializeBroadCast(address);
}

bool CBroadcastOwner::Reconnect()
{
    std::lock_guard life(m_lifeLock);
    if (!m_client)
        return false;
    m_client->Reconnect();
    return true;
}

bool CBroadcastOwner::Stop()
{
    std::lock_guard life(m_lifeLock);
    std::unique_ptr<CaBroadcast> client;
    {
        // Waits for calls in progress; later calls find no client.
        std::unique_lock guard(m_clientLock);
        client = std::move(m_client);
        m_address.clear();
    }
    if (!client)
        return false;
    // Its threads may still call into the plug-ins and this owner; no lock they need is held.
    client->Stop();
    client.reset();
    return true;
}

bool CBroadcastOwner::Running() const
{
    std::shared_lock guard(m_clientLock);
    return m_client != nullptr;
}

std::string CBroadcastOwner::Address() const
{
    std::shared_lock guard(m_clientLock);
    return m_address;
}

bool CBroadcastOwner::Use(const std::function<void(CaBroadcast&)>& use) const
{
    // The shared lock lasts through the callback, so a Stop from inside it would wait for its own
    // caller to finish.
    std::shared_lock guard(m_clientLock);
    if (!m_client)
        return false;
    use(*m_client);
    return true;
}

bool CBroadcastOwner::AddBroadCastRequest(const ContractKey& contract, std::uint32_t type, std::uint8_t value)
{
    return Use([&](CaBroadcast& client) { client.AddBroadCastRequest(contract, type, value); });
}

bool CBroadcastOwner::RemoveBroadCastRequest(const ContractKey& contract, std::uint32_t type)
{
    return Use([&](CaBroadcast& client) { client.RemoveBroadCastRequest(contract, type); });
}

bool CBroadcastOwner::AddFilterRequest(const ContractKey& contract)
{
    return Use([&](CaBroadcast& client) { client.AddFilterRequest(contract); });
}

bool CBroadcastOwner::RemoveFilterRequest(const ContractKey& contract)
{
    return Use([&](CaBroadcast& client) { client.RemoveFilterRequest(contract); });
}

bool CBroadcastOwner::SingleBroadCastRequest(BroadCastRecord& record)
{
    bool found = false;
    // Without a client the callback does not run and found stays false, so the result of Use adds
    // nothing.
    Use([&](CaBroadcast& client) { found = client.SingleBroadCastRequest(record); });
    return found;
}

void CBroadcastOwner::SetStatusDialog(std::unique_ptr<IBroadcastStatusDialog> dialog)
{
    // Declared outside the locked block so the old dialog is destroyed after m_dialogLock is
    // released; its destructor may then call StatusDialog without a deadlock.
    std::unique_ptr<IBroadcastStatusDialog> previous;
    {
        std::lock_guard guard(m_dialogLock);
        previous = std::exchange(m_statusDialog, std::move(dialog));
    }
}

IBroadcastStatusDialog* CBroadcastOwner::StatusDialog() const
{
    std::lock_guard guard(m_dialogLock);
    return m_statusDialog.get();
}

void CBroadcastOwner::UpdateStatusDialog()
{
    // UI thread: the only thread that replaces the dialog, so it outlives this call.
    if (IBroadcastStatusDialog* dialog = StatusDialog())
        dialog->UpdateButtonStates();
}

}  // namespace VRK::Net
