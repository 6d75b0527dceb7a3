#pragma once
// The TCP options of every peer connection, dialled or accepted.

#include <optional>
#include <string>

#include "base/AsioTcp.h"

#include "base/Result.h"
#include "platform/NetworkInterfaces.h"

namespace orv::link::internal {

// Seconds of silence before keep-alive probing starts, seconds between probes, probes
// before the connection counts as lost: a vanished peer is noticed within about 6 s.
inline constexpr int kKeepAliveIdle = 2;
inline constexpr int kKeepAliveInterval = 1;
inline constexpr int kKeepAliveCount = 4;
// DSCP AF41, the class for interactive video, in the upper six bits of the TOS byte.
inline constexpr int kTrafficClass = 34 << 2;
// The most bytes the kernel holds unsent for us: a write completes only once the frame
// is in the socket with at most this much queued behind it, so that completions pace the
// sender instead of filling buffers.
inline constexpr int kNotSentLowWater = 128 * 1024;

// No-delay, keep-alive, the traffic class and the unsent-bytes limit, on an open socket.
base::Status applyTcpOptions(asio::ip::tcp::socket& socket);

// Before connecting: only over the named interface. SO_BINDTODEVICE where the process may
// use it, else a bind to the interface's own address of the target's family.
base::Status bindToInterface(asio::ip::tcp::socket& socket, const std::string& name,
                             const asio::ip::tcp::endpoint& target,
                             const platform::NetworkInterfaces& interfaces);

}  // namespace orv::link::internal
