// The loopback servers' library; the access and broadcast servers land here.
namespace VRK::Loopback {
}  // namespace VRK::Loopback
