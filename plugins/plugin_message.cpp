/*
 * Accepts a plug-in's message only when its length, mark and mode pass, then writes the body
 * length into the header before the reader frames it.
 */
#include "plugins/plugin_message.h"

#include <cstring>

namespace VRK::Plugins {

bool FinishPluginMessage(KorvuMessage* message, VRK::Base::CTagValueReader& reader)
{
    using namespace VRK::Base;
    if (message == nullptr || message->bytes == nullptr || message->length < kTagValueHeaderLength ||
        message->length > kTagValueMaxReadSize || message->bytes[0] != kTagMark)
        return false;
    // Copied as bytes, since the plug-in's buffer need not be aligned for a 16-bit read.
    std::uint16_t mode = 0;
    std::memcpy(&mode, message->bytes + kTagValueModeOffset, sizeof mode);
    if (mode != kTagValueModePlain)
        return false;
    const auto body = static_cast<std::uint16_t>(message->length - kTagValueHeaderLength);
    std::memcpy(message->bytes + kTagValueLengthOffset, &body, sizeof body);
    reader.Init(message->bytes, message->length);
    return reader.Frame();
}

}  // namespace VRK::Plugins
