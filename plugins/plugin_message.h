#pragma once
// A plug-in's message as the host reads it: the plain bytes the plug-in built, finished in
// place (the body length written into the header) and framed by a reader.

#include <cstdint>

#include "base/plugin_api/korvu_plugin_api.h"
#include "base/wire/tag_value.h"

namespace VRK::Plugins {

// Finishes the message in place and frames the reader over it. False (reader untouched)
// when there is no message, or its bytes are not a plain tag-value message.
bool FinishPluginMessage(KorvuMessage* message, VRK::Base::CTagValueReader& reader);

// A view of a framed reader for a callback: from the reader's position on.
inline KorvuMessageView ViewOf(const VRK::Base::CTagValueReader& reader)
{
    return KorvuMessageView{reader.GetData(), reader.GetEnd(), reader.GetPosition(), reader.GetCode(), {}};
}

}  // namespace VRK::Plugins
