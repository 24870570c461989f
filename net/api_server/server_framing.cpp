/*
 * Cuts the bytes a client has sent into whole messages and hands each one to a callback. The outer
 * walk peeks a header, waits until the body is complete, fetches the message and either delivers
 * it or passes a batch to an inner walk over its parts. No state is kept between calls: an
 * unfinished message simply stays in the source buffer. Faults inside one message are reported and
 * skipped, while faults in the framing end the walk with Close.
 */
#include "net/api_server/server_framing.h"

#include <algorithm>
#include <exception>
#include <memory>

#include "base/tags.h"
#include "net/access/access_globals.h"
#include "net/wire/message_codes.h"

namespace VRK::Net {

namespace {

using VRK::Base::CTagValueReader;
using VRK::Platform::FetchResult;

constexpr std::uint32_t kHeaderSize = VRK::Base::kTagValueHeaderLength;

// Puts the low byte first whatever the host's byte order: 0x34 0x12 reads as 0x1234.
std::uint16_t Read16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

// Checks the marks and tag numbers of the header's two fields, not their values. It reads as far
// as p[7], so callers make sure a full header is there first.
bool IsHeader(const std::uint8_t* p)
{
    return p[0] == VRK::Base::kTagMark && Read16(p + 1) == Tag::HeaderMode && p[5] == VRK::Base::kTagMark &&
           Read16(p + 6) == Tag::HeaderLength;
}

void Report(const ServerFaultReport& report, const std::string& text, int line)
{
    if (report)
        report(text);
    else
        AccessLog(text.c_str(), 0, "FrameServerMessages", line);
}

void DeliverGuarded(CTagValueReader& reader, const std::function<void(CTagValueReader&)>& deliver,
                    const ServerFaultReport& report)
{
    // The guard sits around a single delivery, so a throwing part does not stop the later parts of
    // its batch.
    try {
        deliver(reader);
    } catch (const std::exception& error) {
        Report(report, error.what(), __LINE__);
    } catch (...) {
        Report(report, "unknown exception while serving a message", __LINE__);
    }
}

// False when a part does not frame: the client sent a batch we cannot trust.
bool DeliverBatch(CTagValueReader& batch, const std::function<void(CTagValueReader&)>& deliver,
                  const ServerFaultReport& report)
{
    const std::uint8_t* data = batch.GetData();
    std::uint32_t offset = batch.GetPosition();
    const std::uint32_t end = batch.GetEnd();
    // The first test keeps the unsigned subtraction from wrapping. A tail of ten bytes or fewer
    // ends the walk without a fault.
    while (end > offset && end - offset > kHeaderSize) {
        if (!IsHeader(data + offset))
            return false;
        const std::uint32_t size =
            std::uint32_t{Read16(data + offset + VRK::Base::kTagValueLengthOffset)} + kHeaderSize;
        // The part must lie inside the batch: a length field of 30 makes 40 bytes, which fails
        // when 35 are left. Parts ahead of a bad one have already been delivered.
        if (size > end - offset)
            return false;
        CTagValueReader part(data + offset, size);
        std::uint16_t needed = 0, consumed = 0;
        if (!part.Frame(needed, consumed) || consumed == 0)
            return false;
        // Skipping a nested batch keeps the depth at one, so no input can drive recursion.
        if (part.GetCode() != MSG_BATCH)
            DeliverGuarded(part, deliver, report);
        offset += size;
    }
    return true;
}

}  // namespace

ServerFrameResult FrameServerMessages(IPullBuffer& source, const std::function<void(CTagValueReader&)>& deliver,
                                      std::string& fault, const ServerFaultReport& report)
{
    // The count is taken once and reduced by hand, so bytes arriving during the walk wait for a
    // later call.
    std::size_t buffered = source.BufferedLength();
    while (buffered >= kHeaderSize) {
        std::uint8_t header[kHeaderSize];
        if (source.Peek(header, kHeaderSize) != FetchResult::Ok)
            break;
        if (!IsHeader(header)) {
            fault = "bytes that do not start a message";
            return ServerFrameResult::Close;
        }
        const std::uint32_t body = Read16(header + VRK::Base::kTagValueLengthOffset);
        // Tested before waiting for the body, so an oversized message is refused on its header
        // alone.
        if (body > kServerMaxBody) {
            fault = "message body of " + std::to_string(body) + " bytes";
            return ServerFrameResult::Close;
        }
        const std::uint32_t size = body + kHeaderSize;
        // The header was only peeked, so nothing is lost: a body of 50 needs 60 bytes, and with 45
        // buffered the walk stops and starts again from the same header next time.
        if (buffered < size)
            break;
        auto buffer = std::make_unique<std::uint8_t[]>(size);
        if (source.Fetch(buffer.get(), static_cast<int>(size)) != FetchResult::Ok)
            break;
        buffered -= size;
        CTagValueReader reader(buffer.get(), size);
        std::uint16_t needed = 0, consumed = 0;
        // The message's bytes have already left the source, so dropping it leaves the walk at the
        // next header.
        if (!reader.Frame(needed, consumed)) {
            Report(report, "Dropped a client message that does not frame", __LINE__);
            continue;
        }
        if (reader.GetCode() != MSG_BATCH) {
            DeliverGuarded(reader, deliver, report);
            continue;
        }
        if (!DeliverBatch(reader, deliver, report)) {
            fault = "batch part that does not frame";
            return ServerFrameResult::Close;
        }
    }
    return ServerFrameResult::Wait;
}

}  // namespace VRK::Net
