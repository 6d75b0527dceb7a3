/*
 * Prepares the socket of a peer connection through its native descriptor and reports failures as a
 * base::Status. applyTcpOptions sets the common options first and then marks the traffic class by
 * address family. bindToInterface ties the socket to one interface, by device name or, lacking the
 * permission, by a local address.
 */
#include "link/internal/TcpOptions.h"

#include <netinet/in.h>
#include <netinet/ip.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

namespace orv::link::internal {
namespace {

base::Status setInt(int fd, int level, int option, int value, const char* name) {
  if (::setsockopt(fd, level, option, &value, sizeof value) != 0) {
    return base::makeError(base::Errc::io, std::string(name) + ": " + std::strerror(errno));
  }
  return base::Status::success();
}

}  // namespace

base::Status applyTcpOptions(asio::ip::tcp::socket& socket) {
  int fd = socket.native_handle();
  // The braced list runs all six calls before the loop looks at a result, so one failed option
  // does not keep the later ones from being set; the caller gets the first failure.
  for (auto status : {setInt(fd, IPPROTO_TCP, TCP_NODELAY, 1, "TCP_NODELAY"),
                      setInt(fd, SOL_SOCKET, SO_KEEPALIVE, 1, "SO_KEEPALIVE"),
                      setInt(fd, IPPROTO_TCP, TCP_KEEPIDLE, kKeepAliveIdle, "TCP_KEEPIDLE"),
                      setInt(fd, IPPROTO_TCP, TCP_KEEPINTVL, kKeepAliveInterval, "TCP_KEEPINTVL"),
                      setInt(fd, IPPROTO_TCP, TCP_KEEPCNT, kKeepAliveCount, "TCP_KEEPCNT"),
                      setInt(fd, IPPROTO_TCP, TCP_NOTSENT_LOWAT, kNotSentLowWater, "TCP_NOTSENT_LOWAT")}) {
    if (!status) return status;
  }
  // The family is read from the socket's own local address. If that fails, the socket is treated
  // as IPv4.
  asio::error_code ec;
  auto local = socket.local_endpoint(ec);
  if (!ec && local.address().is_v6()) {
    // An IPv6 socket may carry IPv4 through a mapped address: mark both headers.
    (void)setInt(fd, IPPROTO_IP, IP_TOS, kTrafficClass, "IP_TOS");
    return setInt(fd, IPPROTO_IPV6, IPV6_TCLASS, kTrafficClass, "IPV6_TCLASS");
  }
  return setInt(fd, IPPROTO_IP, IP_TOS, kTrafficClass, "IP_TOS");
}

base::Status bindToInterface(asio::ip::tcp::socket& socket, const std::string& name,
                             const asio::ip::tcp::endpoint& target,
                             const platform::NetworkInterfaces& interfaces) {
  int fd = socket.native_handle();
  if (::setsockopt(fd, SOL_SOCKET, SO_BINDTODEVICE, name.c_str(), static_cast<socklen_t>(name.size())) == 0) {
    return base::Status::success();
  }
  // Only a missing permission leads on to the address bind; another error, such as an unknown
  // device, ends here.
  if (errno != EPERM)
    return base::makeError(base::Errc::io, "SO_BINDTODEVICE " + name + ": " + std::strerror(errno));
  auto interface = interfaces.find(name);
  if (!interface) return base::makeError(base::Errc::notFound, "no interface " + name);
  for (const std::string& text : interface->addresses) {
    asio::error_code ec;
    auto address = asio::ip::make_address(text, ec);
    // Texts that do not parse and addresses of the other family are passed over, since both ends
    // of a connection must share one family.
    if (ec || address.is_v4() != target.address().is_v4()) continue;
    if (address.is_v6() && address.to_v6().is_link_local()) {
      auto v6 = address.to_v6();
      // The same link-local range exists on every interface, so the bind needs the interface index
      // as scope.
      v6.scope_id(interface->index);
      address = v6;
    }
    // Port 0 lets the kernel choose a free port.
    socket.bind(asio::ip::tcp::endpoint(address, 0), ec);
    if (ec) return base::makeError(base::Errc::io, "bind to " + name + ": " + ec.message());
    return base::Status::success();
  }
  return base::makeError(base::Errc::notFound,
                         "no address of " + name + " for " + target.address().to_string());
}

}  // namespace orv::link::internal
