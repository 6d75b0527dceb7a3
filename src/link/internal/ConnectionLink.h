#pragma once
// A connection's LinkInfo from its socket's endpoints.

#include <optional>
#include <string>

#include "base/AsioTcp.h"
#include "link/LinkInfo.h"
#include "platform/NetworkInterfaces.h"

namespace orv::link::internal {

// Without endpoints (not connected, or already closed) every field keeps its default; an
// address no interface holds leaves kind, name and speed so.
LinkInfo linkInfoFor(const std::optional<asio::ip::tcp::endpoint>& local,
                     const std::optional<asio::ip::tcp::endpoint>& remote,
                     const platform::NetworkInterfaces& interfaces);

// The address in text form without its IPv6 zone; an IPv4 address that arrives mapped into
// IPv6 reads as plain IPv4.
std::string hostText(const asio::ip::address& address);

}  // namespace orv::link::internal
