#pragma once
// Recording fakes of a trade book grid's seams (the frame, the commands, the delete-data
// dialog's side, the prompts) and of the bridge's store and session. Each answers from its
// public fields and records what it was asked; tests set the fields they care about.

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "trades/manual_trade_grid.h"
#include "trades/trade_book_bridge.h"

namespace VRK::KORV::Testing {

// The frame: the quantity mode, and what the grid asked it to open.
class CFakeTradeBookFrame : public ITradeBookFrame {
public:
    std::u16string lotQty = u"Qty";  // "Lot" puts the grid in lot mode
    int clientIdLoads = 0;
    int netPositionImports = 0;
    int propertiesShown = 0;
    int deleteDialogs = 0;

    std::u16string OrderLotQty() override { return lotQty; }
    void LoadClientIds() override { ++clientIdLoads; }
    void NetPositionImport(QWidget*) override { ++netPositionImports; }
    void ShowTradeProperties() override { ++propertiesShown; }
    void DeleteDataDialog(QWidget*) override { ++deleteDialogs; }
};

// The delete-data dialog's side: its mode, and what the grid told it.
class CFakeDeleteDialogSide : public IDeleteDialogSide {
public:
    TradeBookMode mode;
    std::vector<TradeRecord> removed;
    int unsavedEdits = 0;
    int focusRequests = 0;

    TradeBookMode DialogMode() override { return mode; }
    void ViewTradeRemoved(const TradeRecord& trade) override { removed.push_back(trade); }
    void UnsavedEdit() override { ++unsavedEdits; }
    void FocusDialog() override { ++focusRequests; }
};

// The commands: the master answers through `master` (none: no answer); everything else
// is recorded. Conversion values reach `store` too when one is given.
class CFakeTradeBookCommands : public ITradeBookCommands {
public:
    CManualTradeProfile* store = nullptr;
    TradeBookMasterQuery master;
    std::vector<std::string> clientIds;
    bool canSend = true;

    CManualTradeGrid* imported = nullptr;
    std::vector<CManualTradeProfile::ConversionValues> conversions;
    std::vector<std::string> addedIds;
    int positionsChanged = 0;

    void ImportCsv(CManualTradeGrid& grid) override { imported = &grid; }
    void SetConversionValues(const CManualTradeProfile::ConversionValues& values) override
    {
        conversions.push_back(values);
        if (store != nullptr)
            store->SetConversionValues(values);
    }
    std::optional<int> AskMaster(MasterRequest& request, MasterTextList* list) override
    {
        return master ? master(request, list) : std::nullopt;
    }
    std::vector<std::string> ClientIds() override { return clientIds; }
    void AddClientId(const std::string& id) override { addedIds.push_back(id); }
    bool CanSendPluginData() override { return canSend; }
    bool PluginDataSend(VRK::Base::CTagValueMessage& message) override
    {
        OnSend(message);
        return canSend;
    }
    void PositionsChanged() override { ++positionsChanged; }

protected:
    // What a test reads of a message while it is sent.
    virtual void OnSend(VRK::Base::CTagValueMessage&) {}
};

// The prompts: the save dialog answers `exportPath` and keeps the proposed name.
class CFakeTradeBookPrompts : public ITradeBookPrompts {
public:
    std::string exportPath;
    std::string proposedName;
    bool confirmConversion = false;
    std::vector<ConversionDialogState> conversionsAsked;

    std::string ChooseExportFile(QWidget*, const std::string& proposed) override
    {
        proposedName = proposed;
        return exportPath;
    }
    bool AskConversion(QWidget*, ConversionDialogState& request) override
    {
        conversionsAsked.push_back(request);
        return confirmConversion;
    }
};

// The bridge's session: the Server column's text, window ids from `windows`, fixed
// registration ids, and the registrations sent counted.
class CFakeTradeBookSession : public ITradeBookSession {
public:
    std::string server = "DEMO";
    std::uint64_t windowId = 1;
    std::uint64_t callbackId = 9;
    int registrations = 0;

    void SetWindow(std::uint64_t id, const void* address)
    {
        std::lock_guard lock(m_lock);
        m_windows[id] = address;
    }

    std::string Server() override { return server; }
    const void* ResolveWindow(std::uint64_t id) override
    {
        std::lock_guard lock(m_lock);
        const auto found = m_windows.find(id);
        return found != m_windows.end() ? found->second : nullptr;
    }
    std::uint64_t RegisterWindow(QObject*) override { return windowId; }
    std::uint64_t RegisterCallback() override { return callbackId; }
    void PluginDataSend(VRK::Base::CTagValueMessage&) override { ++registrations; }

private:
    std::mutex m_lock;  // the plug-ins' answers resolve windows from any thread
    std::map<std::uint64_t, const void*> m_windows;
};

// The bridge's store: the manual-trade store itself.
class CProfileTradeBookStore : public ITradeBookStore {
public:
    explicit CProfileTradeBookStore(CManualTradeProfile& store) : m_store(store) {}
    void ForEachLiveTrade(const std::function<void(const TradeRecord&)>& each) override
    {
        m_store.ForEachLiveTrade(each);
    }
    std::size_t TradeCount() override { return m_store.TradeCount(); }
    bool Loaded() override { return m_store.IsLoadStarted(); }

private:
    CManualTradeProfile& m_store;
};

}  // namespace VRK::KORV::Testing
