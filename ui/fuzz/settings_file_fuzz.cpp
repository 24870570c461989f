// Any bytes as a settings file: the reader never crashes, a failed parse leaves the tree
// as it was, and a tree it accepts is written and read back to the same text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "ui/xml/xml_node.h"

using VRK::UI::CVRKPXMLNode;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    CVRKPXMLNode root("CURRENT_USER");
    root.AddChild(std::make_unique<CVRKPXMLNode>("Keep", "1"));
    std::string before;
    root.WriteText(before, 0);

    if (!VRK::UI::ParseDocument(root, bytes)) {
        std::string after;
        root.WriteText(after, 0);
        if (after != before)
            std::abort();
        return 0;
    }
    if (root.FindUnwritableName() != nullptr)
        return 0;
    std::string first;
    root.WriteText(first, 0);
    std::string fileBytes;
    if (!VRK::UI::DocumentToFileBytes(first, fileBytes))
        std::abort();
    CVRKPXMLNode again;
    if (!VRK::UI::ParseDocument(again, fileBytes))
        std::abort();
    std::string second;
    again.WriteText(second, 0);
    if (second != first)
        std::abort();
    return 0;
}
