// Quotix64R: the quote-watch plug-in. Its entry points land here as they are built.
namespace VRK::Quotix {}  // namespace VRK::Quotix
