/*
 * Gives a held socket descriptor back to the system.
 */
#include "link/TcpSocket.h"

#include <unistd.h>

namespace orv::link {

void TcpSocket::close() {
  // Storing -1 makes a repeated call do nothing.
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
}

}  // namespace orv::link
