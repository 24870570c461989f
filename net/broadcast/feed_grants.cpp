/*
 * Turns the scheduling class and receive queue the feed got into a one-line warning. RiskText
 * returns an empty text when FullyGranted holds; otherwise it names each shortfall and ends with
 * the rate from BurstRateHeld. Nothing is kept between calls, so the text depends on the given
 * grants alone.
 */
#include "net/broadcast/feed_grants.h"

namespace VRK::Net {

namespace {

// 1234567 -> "1,234,567"
std::string Grouped(std::int64_t value)
{
    const std::string digits = std::to_string(value);
    std::string text;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // The sign check keeps "-123456" from becoming "-,123,456".
        if (i != 0 && digits[i - 1] != '-' && (digits.size() - i) % 3 == 0)
            text += ',';
        text += digits[i];
    }
    return text;
}

// The queue as the user set it (half the kernel's figure), in whole megabytes where it is.
std::string QueueText(std::int64_t reportedBytes)
{
    const std::int64_t bytes = reportedBytes / 2;
    constexpr std::int64_t kMegabyte = 1 << 20;
    // Only whole megabytes are shown as MB, so no fraction is lost: 1.5 MB reads "1,536 KB".
    if (bytes >= kMegabyte && bytes % kMegabyte == 0)
        return std::to_string(bytes / kMegabyte) + " MB";
    return Grouped(bytes / 1024) + " KB";
}

}  // namespace

bool CFeedGrantsRules::FullyGranted(const FeedGrants& grants)
{
    return grants.Priority == UdpThreadPriority::RealTime && grants.ReceiveQueueBytes / 2 >= kUdpReceiveBufferBytes;
}

std::int64_t CFeedGrantsRules::BurstRateHeld(const FeedGrants& grants)
{
    // Not halved, since kQueuedDatagramBytes counts bookkeeping too: 8,388,608 bytes hold 6,553
    // datagrams, which over 24,000 microseconds gives 273,041, returned as 273,000.
    const std::int64_t datagrams = grants.ReceiveQueueBytes / kQueuedDatagramBytes;
    const std::int64_t wait = grants.Priority == UdpThreadPriority::RealTime ? kRealTimeWaitMicroseconds
                                                                              : kOrdinaryWaitMicroseconds;
    // Rounded down to thousands: the figure is an estimate, not a measurement.
    return datagrams * 1'000'000 / wait / 1000 * 1000;
}

std::string CFeedGrantsRules::RiskText(const FeedGrants& grants)
{
    if (FullyGranted(grants))
        return {};
    const bool realTime = grants.Priority == UdpThreadPriority::RealTime;
    const bool wholeQueue = grants.ReceiveQueueBytes / 2 >= kUdpReceiveBufferBytes;
    std::string text = "Running";
    if (!realTime)
        text += " without the real-time class";
    // " and" joins only when the class clause precedes it.
    if (!wholeQueue)
        text += std::string(realTime ? "" : " and") + " with a " + QueueText(grants.ReceiveQueueBytes) +
                " receive queue";
    return text + ": bursts above " + Grouped(BurstRateHeld(grants)) + " records/s may be lost";
}

}  // namespace VRK::Net
