/*
 * Relays one loopback connection at a time to a server port and records each direction. A
 * background thread polls the listener, the client and the server socket, and for each accepted
 * client opens a fresh connection to the server. Bytes read from either side are appended to that
 * side's record under the mutex and then passed on. When either side closes or a send falls short,
 * both sockets close. The records are never cleared, so they span all connections.
 */
#include "tests/receiver/telnet/TelnetTap.h"

#include "tests/receiver/telnet/FakeTelnetServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

TelnetTap::TelnetTap(quint16 serverPort) : m_serverPort(serverPort) {
  m_listener = ListenOnLoopback(m_port);
  m_thread = std::thread([this] { Run(); });
}

TelnetTap::~TelnetTap() {
  m_stop = true;
  m_thread.join();
  CloseBoth();
  ::close(m_listener);
}

std::string TelnetTap::FromClient() const {
  std::lock_guard lock(m_mutex);
  return m_fromClient;
}

std::string TelnetTap::FromServer() const {
  std::lock_guard lock(m_mutex);
  return m_fromServer;
}

void TelnetTap::Run() {
  while (!m_stop) {
    // While there is no pair, the fds are -1, which poll ignores.
    pollfd watched[3] = {{m_listener, POLLIN, 0}, {m_client, POLLIN, 0}, {m_server, POLLIN, 0}};
    if (::poll(watched, 3, 20) <= 0)
      continue;
    // A new client replaces the old pair; what poll said of the old pair's
    // sockets does not hold for the new ones.
    if (watched[0].revents & POLLIN) {
      Accept();
      continue;
    }
    // If the client side fails, the server side is not read in this round.
    const bool open = (!watched[1].revents || Relay(m_client, m_server, m_fromClient)) &&
                      (!watched[2].revents || Relay(m_server, m_client, m_fromServer));
    if (!open)
      CloseBoth();
  }
}

void TelnetTap::Accept() {
  CloseBoth();
  m_client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
  m_server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(m_serverPort);
  // This is a blocking connect; if no server listens, the new client is closed at once.
  const bool connected =
      ::connect(m_server, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  if (m_client < 0 || !connected)
    CloseBoth();
}

bool TelnetTap::Relay(int from, int to, std::string& record) {
  char buffer[4096];
  const ssize_t got = ::recv(from, buffer, sizeof buffer, 0);
  if (got <= 0)
    return false;
  {
    std::lock_guard lock(m_mutex);
    record.append(buffer, static_cast<std::size_t>(got));
  }
  // A blocking send; any short send counts as a closed side.
  return ::send(to, buffer, static_cast<std::size_t>(got), MSG_NOSIGNAL) == got;
}

void TelnetTap::CloseBoth() {
  for (int* fd : {&m_client, &m_server}) {
    if (*fd >= 0)
      ::close(*fd);
    *fd = -1;
  }
}
