#include "tests/fuzz/session/Loopback.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace Loopback {

namespace {

sockaddr_in LoopbackAddress(quint16 port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  return address;
}

// Small replies go out at once: Nagle's wait for the client's delayed
// acknowledgement would cost 40 ms per reply that follows another.
int WithoutDelay(int fd) {
  const int on = 1;
  // A -1 from a failed accept4 passes through untouched, so Accept can return it as is.
  if (fd >= 0) ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  return fd;
}

bool Ready(int fd, short events, int timeoutMs) {
  pollfd p{fd, events, 0};
  int r;
  // A signal restarts the wait with the full timeout again; a timeout (0) or an error counts as
  // not ready.
  do r = ::poll(&p, 1, timeoutMs);
  while (r < 0 && errno == EINTR);
  return r > 0;
}

}  // namespace

int Listen(quint16* port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // Port 0 lets the kernel pick a free port, which getsockname reads back below.
  sockaddr_in address = LoopbackAddress(0);
  socklen_t length = sizeof address;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      ::listen(fd, 16) != 0)
    throw std::runtime_error("fuzz peer cannot listen on the loopback");
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  *port = ntohs(address.sin_port);
  return fd;
}

int Connect(quint16 port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const sockaddr_in address = LoopbackAddress(port);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
    return WithoutDelay(fd);
  ::close(fd);
  return -1;
}

int Accept(int listener, int timeoutMs) {
  if (listener < 0 || !Ready(listener, POLLIN, timeoutMs)) return -1;
  return WithoutDelay(::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC));
}

void DrainBacklog(int listener) {
  for (int fd; (fd = Accept(listener, 0)) >= 0;) ::close(fd);
}

bool Readable(int fd, int timeoutMs) { return Ready(fd, POLLIN, timeoutMs); }

qsizetype SendAll(int fd, const QByteArray& bytes, int timeoutMs) {
  qsizetype done = 0;
  while (fd >= 0 && done < bytes.size()) {
    // MSG_NOSIGNAL turns a write to a closed peer into an error that ends the loop instead of
    // raising SIGPIPE. A full buffer waits up to timeoutMs each time it occurs, so the count
    // returned may fall short of bytes.size().
    const ssize_t sent = ::send(fd, bytes.constData() + done, size_t(bytes.size() - done),
                                MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent > 0) {
      done += sent;
    } else if (sent < 0 && errno == EINTR) {
      continue;
    } else if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!Ready(fd, POLLOUT, timeoutMs)) break;
    } else {
      break;
    }
  }
  return done;
}

QByteArray ReadSome(int fd, int timeoutMs, bool* ended, bool* reset) {
  *ended = false;
  if (reset) *reset = false;
  if (fd < 0 || !Ready(fd, POLLIN, timeoutMs)) return {};
  QByteArray block(65536, Qt::Uninitialized);
  ssize_t got;
  do got = ::recv(fd, block.data(), size_t(block.size()), MSG_DONTWAIT);
  while (got < 0 && errno == EINTR);
  // A result of 0 is an orderly close: ended, without reset. EAGAIN after a ready poll means
  // neither, and any other error counts as both ended and reset.
  if (got <= 0) {
    const bool failed = got < 0 && errno != EAGAIN && errno != EWOULDBLOCK;
    *ended = got == 0 || failed;
    if (reset) *reset = failed;
    return {};
  }
  block.truncate(got);
  return block;
}

void Reset(int& fd) {
  if (fd < 0) return;
  // Linger on with a zero time makes close send a reset and drop unsent data.
  const linger abortive{1, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
  Close(fd);
}

void Close(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

}  // namespace Loopback
