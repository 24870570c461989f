// Any bytes as an INI file: reading never fails, and a value written can be read back
// while every other key keeps its value.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/ini_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    VRK::Util::CIniDocument document(text);
    const auto hostBefore = document.Get("COMMON", "HostAddress");
    const auto widthBefore = document.Get("M2M TOOLBAR SIZE", "Width");

    if (document.Set("COMMON", "AutoLogin", "1")) {
        if (document.Get("common", "autologin") != "1")
            std::abort();
        if (document.Get("COMMON", "HostAddress") != hostBefore ||
            document.Get("M2M TOOLBAR SIZE", "Width") != widthBefore)
            std::abort();
    }
    return 0;
}
