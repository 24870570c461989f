#pragma once
// What a watch grid asks of the plug-in's shared state and of its watch's file. The grid
// floor owns these; the data hub and the watch file implement them, so the grid never
// names the shell's classes and a test hands it a small fake.

#include "quotix/grid/grid_floor.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "quotix/model/market_records.h"
#include "quotix/model/script_key.h"
#include "quotix/model/watch_row.h"
#include "quotix/model/watch_settings.h"

namespace VRK::UI {
class CVRKPRegistry;
}

namespace VRK::Quotix {

// The plug-in's shared state as a grid reaches it. Thread: the UI thread, except
// GetBroadCastRecord (any thread; the hub guards its snapshots).
class IWatchGridHub {
public:
    virtual ~IWatchGridHub() = default;

    // The most records a master question may answer.
    static constexpr std::int32_t kMasterLimit = 30;
    // The rate a pair without one of its own is priced with.
    static constexpr double kDefaultInterestRate = 0.1;

    // The user type of the host's greeting (14: a TBT watch subscribes by the master's key).
    virtual std::int32_t UserKind() const = 0;
    // The host's master question with the limit above; the result and list as the host gives.
    virtual std::int32_t RequestMaster(MasterRequest& request, std::vector<std::u16string>* list) const = 0;
    // Keeps a copy of the record for the run and returns it (a row's pointer stays valid).
    virtual const MasterRecord* StoreMaster(const MasterRecord& record) = 0;
    // The last net quantity received for the key; 0 when none.
    virtual std::int32_t GetNetQty(const ScriptKey& key) const = 0;
    // The rate (a fraction) of the exchange and instrument, else kDefaultInterestRate.
    virtual double GetInterestRate(const std::string& exchange, const std::string& instrument) const = 0;
    // The key's quote snapshot (true); otherwise, with request set, asks the server once.
    virtual bool GetBroadCastRecord(const ScriptKey& key, BroadCastRecord& record, bool request) = 0;
    // A registry object over the host's settings trees.
    virtual std::unique_ptr<UI::CVRKPRegistry> OpenRegistry(bool readOnly) const = 0;
};

// The watch's file as its grid writes it: the column layouts and the settings record.
// Thread: the UI thread.
class IWatchGridFile {
public:
    virtual ~IWatchGridFile() = default;
    // The column layouts the file held, kept until the next save writes them.
    virtual std::map<std::string, ColumnLayout>& GridColumnLayouts() = 0;
    // The settings the file held; null when it held no settings record.
    virtual const WatchSettings* StoredSettings() const = 0;
    // A save is under way: records written now go to its new file.
    virtual bool IsSaving() const = 0;
    // One record into the save's new file; false outside a save or when it cannot be written.
    virtual bool WriteColumnRecord(const ColumnLayout& layout) = 0;
    // The settings record into the save's new file; the stored roll-over follows it.
    virtual bool WriteSettingsRecord(const WatchSettings& settings) = 0;
};

}  // namespace VRK::Quotix
