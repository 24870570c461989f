// The server-session library; its Parts land here file by file.
namespace VRK::Net {
}  // namespace VRK::Net
