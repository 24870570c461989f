#pragma once
// What the fuzz targets share: a private scratch folder, a quiet log, and the run of
// framed server messages most session targets read their input as.

#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "base/log/vrk_log.h"
#include "base/wire/tag_value.h"

namespace VRK::Fuzz {

// A folder of this process's own under /dev/shm (or the temporary folder), so the stores'
// files cost no disk writes and two fuzzers never share one.
inline std::filesystem::path ScratchFolder(const std::string& name)
{
    const std::filesystem::path shm("/dev/shm");
    const std::filesystem::path base =
        std::filesystem::is_directory(shm) ? shm : std::filesystem::temp_directory_path();
    return base / ("korvu_" + name + "_" + std::to_string(::getpid()));
}

// The scratch folder emptied, then the input alone as the file at `relative` under it.
inline std::filesystem::path WriteFreshFile(const std::filesystem::path& root, const std::filesystem::path& relative,
                                            const std::uint8_t* data, std::size_t size)
{
    const std::filesystem::path file = root / relative;
    std::error_code error;
    std::filesystem::remove_all(root, error);
    std::filesystem::create_directories(file.parent_path(), error);
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    return file;
}

// Log lines stay in memory (bounded) instead of flooding the fuzzer's output.
inline void QuietLog()
{
    static const bool quiet = [] {
        VRK::Util::CVRKLog::Instance().SetConsoleEcho(false);
        return true;
    }();
    (void)quiet;
}

// A plain packet: header, the message code, then the body as given.
inline std::vector<std::uint8_t> PlainPacket(std::uint16_t code, const std::uint8_t* body, std::size_t length)
{
    const std::size_t bodyLength = 5 + length;
    std::vector<std::uint8_t> packet = {'#',
                                        1,
                                        0,
                                        0,
                                        0,
                                        '#',
                                        0x11,
                                        0x27,
                                        static_cast<std::uint8_t>(bodyLength),
                                        static_cast<std::uint8_t>(bodyLength >> 8),
                                        '#',
                                        0x12,
                                        0x27,
                                        static_cast<std::uint8_t>(code),
                                        static_cast<std::uint8_t>(code >> 8)};
    packet.insert(packet.end(), body, body + length);
    return packet;
}

inline constexpr std::uint8_t kRawCode = 0xFF;
inline constexpr std::size_t kMaxMessages = 64;

// Reads input as messages, each
//   [code choice: 1 byte][raw code: 2 bytes, only when the choice is 0xFF][body length: 2 bytes][body]
// and hands every one that frames to deliver. A choice below 0xFF picks codes[choice % n],
// so the fuzzer reaches the handled codes without guessing them; 0xFF sends any code.
// A body shorter than its length ends with the input.
inline void ForEachMessage(const std::uint8_t* data, std::size_t size, const std::vector<std::uint16_t>& codes,
                           const std::function<void(VRK::Base::CTagValueReader&)>& deliver,
                           std::size_t maxMessages = kMaxMessages)
{
    std::size_t at = 0;
    for (std::size_t n = 0; n < maxMessages && at < size && !codes.empty(); ++n) {
        std::uint16_t code = 0;
        const std::uint8_t choice = data[at++];
        if (choice == kRawCode) {
            if (size - at < 2)
                return;
            code = static_cast<std::uint16_t>(data[at] | data[at + 1] << 8);
            at += 2;
        } else {
            code = codes[choice % codes.size()];
        }
        if (size - at < 2)
            return;
        std::size_t length = static_cast<std::size_t>(data[at] | data[at + 1] << 8);
        at += 2;
        // The packet's length field is 16 bits wide and counts the code field too.
        length = std::min({length, size - at, std::size_t{VRK::Base::kTagValueMaxBodyLength - 5}});
        const std::vector<std::uint8_t> packet = PlainPacket(code, data + at, length);
        at += length;
        VRK::Base::CTagValueReader reader(packet.data(), packet.size());
        if (reader.Frame())
            deliver(reader);
    }
}

}  // namespace VRK::Fuzz
