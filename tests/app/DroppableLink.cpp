/*
 * Forwards loopback TCP connections to a target port from a worker thread until it is switched
 * off. The constructor binds a listener on a port the system picks, opens a wake pipe and starts
 * Run. Run polls the pipe, the listener and both ends of every link; Accept pairs each new client
 * with its own connection to the target, and Forward copies one read's worth of bytes across.
 * SwitchOff writes to the pipe and joins the thread, by which time Run has closed every link and
 * the listener.
 */
#include "tests/app/DroppableLink.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace {

sockaddr_in Loopback(quint16 port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  // Port 0, as the constructor passes, lets the system pick a free port, which getsockname then
  // reads back.
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  return address;
}

bool SendAll(int fd, const char* data, ssize_t size) {
  while (size > 0) {
    // MSG_NOSIGNAL makes a send to a closed peer fail with an error instead of raising SIGPIPE in
    // the process.
    const ssize_t sent = ::send(fd, data, size_t(size), MSG_NOSIGNAL);
    if (sent <= 0) return false;
    data += sent;
    size -= sent;
  }
  return true;
}

}  // namespace

DroppableLink::DroppableLink(quint16 target) : target_(target) {
  listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address = Loopback(0);
  socklen_t length = sizeof address;
  if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener_, 16) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
      ::pipe(wake_) != 0)
    throw std::runtime_error("DroppableLink: no listener");
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this] { Run(); });
}

DroppableLink::~DroppableLink() {
  SwitchOff();
  ::close(wake_[0]);
  ::close(wake_[1]);
}

void DroppableLink::SwitchOff() {
  // Returns at once after the thread has been joined, so a SwitchOff before the destructor's own
  // call does no harm.
  if (!thread_.joinable()) return;
  const char stop = 1;
  (void)::write(wake_[1], &stop, 1);
  thread_.join();
}

void DroppableLink::Accept() {
  const int client = ::accept(listener_, nullptr, nullptr);
  if (client < 0) return;
  const int server = ::socket(AF_INET, SOCK_STREAM, 0);
  const sockaddr_in address = Loopback(target_);
  // Target unreachable: the accepted client is closed at once, so it sees its connection end.
  if (::connect(server, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::close(client);
    ::close(server);
    return;
  }
  links_.emplace_back(client, server);
}

void DroppableLink::Forward(std::size_t index, bool fromClient) {
  auto [client, server] = links_[index];
  const int from = fromClient ? client : server, to = fromClient ? server : client;
  char buffer[65536];
  const ssize_t got = ::recv(from, buffer, sizeof buffer, 0);
  // A read of 0 bytes means the peer closed; that case, a read error or a failed send closes both
  // ends.
  if (got > 0 && SendAll(to, buffer, got)) return;
  ::close(client);
  ::close(server);
  // Marked rather than erased, because Run is still walking poll entries whose indexes map onto
  // links_.
  links_[index] = {-1, -1};
}

void DroppableLink::Run() {
  for (;;) {
    // Rebuilt on every pass: entry 0 is the pipe, entry 1 the listener, then link k takes entry
    // 2k+2 for its client and 2k+3 for its server, so entry 5 is the server side of link 1.
    std::vector<pollfd> watched{{wake_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
    for (auto [client, server] : links_) {
      watched.push_back({client, POLLIN, 0});
      watched.push_back({server, POLLIN, 0});
    }
    // A failed poll, for instance one interrupted by a signal, is simply retried.
    if (::poll(watched.data(), watched.size(), -1) < 0) continue;
    // Checked first, so a stop wins over data still waiting on the links.
    if (watched[0].revents) break;
    if (watched[1].revents) Accept();
    for (std::size_t i = 2; i < watched.size(); ++i)
      if (watched[i].revents && links_[(i - 2) / 2].first >= 0) Forward((i - 2) / 2, i % 2 == 0);
    // Dropped only after the pass, once no index into links_ is in use.
    std::erase_if(links_, [](const auto& link) { return link.first < 0; });
  }
  // Closing every link at once is what a test sees as the receiver going away; the listener closed
  // after it refuses new connections.
  for (auto [client, server] : links_) {
    ::close(client);
    ::close(server);
  }
  links_.clear();
  ::close(listener_);
}
