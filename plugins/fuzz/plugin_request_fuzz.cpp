// Fuzz target of the plug-in request dispatcher: a run of messages as a plug-in hands them
// to the host (PluginDataSend), each finished in place, served when the host serves its code
// and offered to the plug-in handlers. The host has no frame, session or plug-ins (every
// service at its harmless default), so what runs is the decoding of each request's fields.
//
// Input: messages as VRK::Fuzz::ForEachMessage reads them, their codes chosen from the codes
// the dispatcher serves (its own code table); any other code comes by the raw choice.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/fuzz/fuzz_support.h"
#include "base/plugin_api/korvu_plugin_api.h"
#include "plugins/plugin_dispatch.h"
#include "plugins/plugin_host.h"

namespace {

// Every code the dispatcher serves itself, in code order.
std::vector<std::uint16_t> ServedCodes()
{
    std::vector<std::uint16_t> codes;
    for (std::uint32_t code = 0; code <= 0xFFFF; ++code)
        if (VRK::Plugins::ServedCodeOf(static_cast<std::uint16_t>(code)).Served)
            codes.push_back(static_cast<std::uint16_t>(code));
    return codes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    VRK::Fuzz::QuietLog();
    if (size > 200000)
        return 0;
    static const std::vector<std::uint16_t> codes = ServedCodes();
    // A host of its own per input: the staged request tables do not carry over.
    VRK::Plugins::CPluginHost host;
    VRK::Fuzz::ForEachMessage(data, size, codes, [&host](VRK::Base::CTagValueReader& reader) {
        // The plug-in's buffer: the host writes the body length into it.
        std::vector<std::uint8_t> bytes(reader.GetData(), reader.GetData() + reader.GetEnd());
        KorvuMessage message{bytes.data(), static_cast<std::uint32_t>(bytes.size()), 0};
        host.HandlePluginData(&message);
    });
    return 0;
}
