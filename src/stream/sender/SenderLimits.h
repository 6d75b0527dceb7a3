#pragma once
// Limits of the sending side that several components share.

namespace orv::stream {

// The most receivers this computer streams to at once, and so the most virtual displays
// kept parked. The application state's maxDisplays is this number.
inline constexpr int kMaxDisplays = 3;

}  // namespace orv::stream
