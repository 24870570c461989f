#pragma once
// CLocalTradeSwitch: the one owner of the run's "LocalTrade" switch (group "NetPosition" of
// the settings sheet). It reads the stored value once at start-up, before the session files a
// trade or the manual-trade store loads, and every copy others read follows each change: the
// settings object (the exports' IsLocalTrade, the settings sheet) and the session's flag (the
// server's trades filed into the store, the store's own load). Switched on during a run, the
// store opens and loads its file then.
// Thread: ReadStored and Switch on the UI thread; the store's switch-on at its load on the
// session's reply thread. The copies are atomics; the stored value is written on the UI thread.

#include <atomic>
#include <cstdint>
#include <optional>

#include "positions/manual_trades/manual_trade_profile.h"

namespace VRK::KORV {

class AppSettings;

// The program's part: the session's user and the stored value. Thread: as each says.
class ILocalTradeSwitchProgram {
public:
    virtual ~ILocalTradeSwitchProgram() = default;
    // The logged-in user's type, for the store's load.
    virtual std::int32_t LoggedInUserType() = 0;
    // The stored value ("NetPosition-LocalTrade" under "GlobalProperty"); none when nothing
    // is stored. UI thread.
    virtual std::optional<std::int32_t> ReadStoredValue() = 0;
    // Stores 1 after the store's load switched it on (called on any thread).
    virtual void StoreSwitchedOnValue() = 0;
};

class CLocalTradeSwitch final : public ILocalTradeSwitchOwner {
public:
    struct Parts {
        AppSettings* Settings = nullptr;
        std::atomic<bool>* SessionFlag = nullptr;  // SessionHub::LocalTradeFlag()
        CManualTradeProfile* Store = nullptr;
        ILocalTradeSwitchProgram* Program = nullptr;  // null: type 0, nothing stored (outlives it)
    };

    explicit CLocalTradeSwitch(Parts parts);

    // Start-up, before the session or the store look at the switch: the stored value into the
    // settings (whether one was stored, too) and the session's flag.
    void ReadStored();
    // The user's change on the settings sheet (which has stored it): every copy takes it, and
    // switched on the store opens and loads its file now when its load came while off.
    void Switch(bool on);
    bool On() const;
    // What the store reads of the switch at its load: the session's flag, the user's type,
    // whether a value was stored, and the switch-on it may make for the user's type.
    LocalTradeSwitch StoreSwitch();

    // ---- the store's load asks these
    std::int32_t UserType() override;
    bool StoredValueFound() override;
    // The store has set the session's flag; the settings follow, and the value is stored so
    // the next start reads it.
    void StoreSwitchedOn() override;

private:

    Parts m_parts;
};

}  // namespace VRK::KORV
