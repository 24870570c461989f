// Fuzz target of the plug-in's message readers: any bytes as a quote answer (5158) on the
// broadcast thread's entry and as a chain master record (7010) on the plug-in messages'
// entry. Nothing may read past the bytes given, and no exception may leave an entry.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "quotix/shell/plugin_messages.h"
#include "quotix/shell/watch_data_hub.h"
#include "quotix/tests/fake/standin_watch_commands.h"
#include "quotix/shell/watch_worker.h"
#include "ui/host_api_table.h"

namespace {

// No UI thread: posted work runs at once; no module is loaded beside the plug-in.
struct PlainEnvironment : VRK::Quotix::IPluginEnvironment {
    void PostToUiThread(std::function<void()> work) override { work(); }
    bool ModuleLoaded(const char*) override { return false; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // A host with no functions and watches that keep nothing.
    static VRK::UI::CHostApiTable host;
    static VRK::Quotix::CWatchDataHub hub(host);
    static VRK::Quotix::CStandInWatchCommands watches;
    static std::recursive_mutex watchLock;
    static VRK::Quotix::CWatchWorker worker({});
    static PlainEnvironment environment;
    static VRK::Quotix::CPluginMessages messages(host, hub, watches, watchLock, worker, {}, environment);
    // The bytes as they came, and again under each code's header so the readers past the
    // frame are reached too.
    const std::vector<std::uint8_t> copy(data, data + size);
    KorvuMessageView raw{copy.data(), static_cast<std::uint32_t>(copy.size()), 0, 0, {}};
    messages.OnMessage(&raw);
    messages.OnPluginMessage(&raw);
    for (const std::uint16_t code : {VRK::Quotix::kCodeQuoteAnswer, VRK::Quotix::kCodeMasterRecord}) {
        std::vector<std::uint8_t> framed = {'#', 1, 0, 0, 0, '#', 0x11, 0x27, 0, 0, '#', 0x12, 0x27};
        framed.push_back(static_cast<std::uint8_t>(code & 0xFF));
        framed.push_back(static_cast<std::uint8_t>(code >> 8));
        framed.insert(
            framed.end(), copy.begin(),
            copy.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(copy.size(), 65535 - framed.size())));
        const auto body = static_cast<std::uint16_t>(framed.size() - 10);
        framed[8] = static_cast<std::uint8_t>(body & 0xFF);
        framed[9] = static_cast<std::uint8_t>(body >> 8);
        KorvuMessageView view{framed.data(), static_cast<std::uint32_t>(framed.size()), 0, code, {}};
        if (code == VRK::Quotix::kCodeQuoteAnswer)
            messages.OnMessage(&view);
        else
            messages.OnPluginMessage(&view);
    }
    return 0;
}
