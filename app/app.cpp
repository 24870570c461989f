// The application shell's library; its Parts land here file by file.
namespace VRK::KORV {
}  // namespace VRK::KORV
