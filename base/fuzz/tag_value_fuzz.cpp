// Fuzz target of the tag-value framer and reader: feeds arbitrary bytes as a receive
// stream, frames packet after packet and walks every field with the getter its range asks.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "base/wire/rc4_key.h"
#include "base/wire/tag_value.h"

using namespace VRK::Base;

namespace {

template <typename T>
void Read(CTagValueReader& reader)
{
    T value;
    reader.Get(value);
}

void WalkFields(CTagValueReader& reader)
{
    int fields = 0;
    while (reader.NextTag() && ++fields < 70000) {
        const uint16_t tag = reader.GetTag();
        switch (TagValueWidth(tag)) {
        case 1:
            Read<uint8_t>(reader);
            break;
        case 2:
            Read<uint16_t>(reader);
            break;
        case 4:
            Read<uint32_t>(reader);
            break;
        case 8:
            Read<double>(reader);
            break;
        case 16:
            Read<std::array<uint8_t, 16>>(reader);
            break;
        case kTagValueLengthPrefixed:
            // Vary the getters so partial reads, full reads and skips all run.
            if (tag % 4 == 0) {
                char text[8];
                reader.GetString(text, sizeof text);
            } else if (tag % 4 == 1) {
                std::string text;
                reader.GetStdString(text);
            } else if (tag % 4 == 2) {
                std::unique_ptr<uint8_t[]> buffer;
                uint16_t length = 0;
                reader.GetAlloc(buffer, length);
            } else {
                reader.SkipValue();
            }
            break;
        default:
            reader.SkipValue();
            break;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool keys = InstallKeys("", "");
    (void)keys;

    size_t at = 0;
    while (at < size) {
        CTagValueReader reader(data + at, size - at);
        uint16_t needed = 0;
        uint16_t consumed = 0;
        const bool framed = reader.Frame(needed, consumed);
        if (consumed > size - at)
            std::abort();  // the framer consumed bytes it was never given
        if (framed)
            WalkFields(reader);
        if (consumed == 0)
            break;  // incomplete: a stream would wait for `needed` bytes
        at += consumed;
    }
    return 0;
}
