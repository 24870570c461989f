#pragma once
// How both local servers cut a client's byte stream into messages: a 10-byte header, the
// whole message waited for, a code-22 batch split into its parts, each part handed on
// under an exception guard. A client that breaks the framing is closed, never resynced:
// what it sends is either ours to read whole or not worth guessing at.

#include <cstdint>
#include <functional>
#include <string>

#include "base/wire/tag_value.h"
#include "net/transport/high_p_socket.h"

namespace VRK::Net {

// Largest body a client may send.
inline constexpr std::uint32_t kServerMaxBody = VRK::Base::kTagValueMaxMessageSize;

enum class ServerFrameResult {
    Wait,   // every whole message was handed on; the rest waits for more bytes
    Close,  // the stream broke the framing: the connection must close (fault says why)
};

// Where a message's own fault goes (one dropped, an exception of deliver): the caller's
// log of that client's faults. Empty: the text log.
using ServerFaultReport = std::function<void(const std::string& text)>;

// Hands every whole message buffered in source to deliver: a batch's parts one by one, each
// framed on its own, any other message itself. A message that does not frame is dropped; a
// batch inside a batch is dropped, not unpacked. An exception from deliver is caught and
// reported: the walk goes on with the next message.
ServerFrameResult FrameServerMessages(IPullBuffer& source,
                                      const std::function<void(VRK::Base::CTagValueReader&)>& deliver,
                                      std::string& fault, const ServerFaultReport& report = {});

}  // namespace VRK::Net
