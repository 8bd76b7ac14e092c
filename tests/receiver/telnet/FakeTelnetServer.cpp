/*
 * Runs a scripted telnet peer for tests. A background thread polls the loopback listener and the
 * one current client: it accepts new connections and appends whatever the client sends to a
 * buffer. Meanwhile the test thread reads that buffer, sends bytes and closes the connection. The
 * mutex guards the client socket and the received bytes, which both threads touch; the counters
 * and flags are atomics read without it. The wait helpers keep the test thread's event loop
 * turning, so a client under test that lives on that thread keeps working while the test waits.
 */
#include "tests/receiver/telnet/FakeTelnetServer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

// Each round pumps events for up to 10 ms and then sleeps 2 ms; on timeout the condition is
// checked once more, so a change made during the last pump still counts.
bool WaitUntil(const std::function<bool()>& condition, int timeoutMs) {
  QElapsedTimer clock;
  clock.start();
  while (!condition()) {
    if (clock.elapsed() > timeoutMs)
      return condition();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(2);
  }
  return true;
}

void PumpEvents(int ms) {
  WaitUntil([] { return false; }, ms);
}

// Binding port 0 lets the kernel pick a free port, which is read back before the socket is closed.
quint16 FreeLoopbackPort() {
  quint16 port = 0;
  ::close(ListenOnLoopback(port));
  return port;
}

int ListenOnLoopback(quint16& port, int receiveBuffer) {
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The buffer is set on the listener before listen, so that the connections it accepts take the
  // same receive buffer.
  if (receiveBuffer > 0)
    setsockopt(listener, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      ::listen(listener, 4) != 0 ||
      getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    throw std::runtime_error("cannot listen on the loopback");
  // getsockname filled in the port the kernel chose, in network byte order.
  port = ntohs(address.sin_port);
  return listener;
}

FakeTelnetServer::FakeTelnetServer(int receiveBuffer) {
  m_listener = ListenOnLoopback(m_port, receiveBuffer);
  // The thread starts only after the listener exists, because Run polls it from the first round.
  m_thread = std::thread([this] { Run(); });
}

FakeTelnetServer::~FakeTelnetServer() {
  m_stop = true;
  // The thread is joined before the sockets are closed, so Run no longer polls them; DropClient
  // then needs no lock.
  m_thread.join();
  DropClient(false);
  ::close(m_listener);
}

bool FakeTelnetServer::WaitForClient(int timeoutMs) const {
  // This counts every connection ever accepted, so it stays true after the client has left.
  return WaitUntil([this] { return m_connections > 0; }, timeoutMs);
}

std::string FakeTelnetServer::Received() const {
  std::lock_guard lock(m_mutex);
  return m_received;
}

std::string FakeTelnetServer::WaitForBytes(std::size_t count, int timeoutMs) const {
  // On timeout this returns whatever arrived, which may be fewer than count bytes.
  WaitUntil([&] { return Received().size() >= count; }, timeoutMs);
  return Received();
}

// Never blocks the test thread: the client it feeds runs on that thread.
void FakeTelnetServer::Send(const std::string& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    ssize_t written = -1;
    {
      std::lock_guard lock(m_mutex);
      if (m_client < 0)
        return;
      written = ::send(m_client, bytes.data() + sent, bytes.size() - sent,
                       MSG_NOSIGNAL | MSG_DONTWAIT);
    }
    // EAGAIN means the socket buffer is full; pumping for 5 ms lets the client read before the
    // next try. No client or a hard error ends the send silently.
    if (written > 0)
      sent += static_cast<std::size_t>(written);
    else if (written < 0 && errno != EAGAIN && errno != EINTR)
      return;
    else
      PumpEvents(5);
  }
}

void FakeTelnetServer::CloseClient(bool reset) {
  std::lock_guard lock(m_mutex);
  DropClient(reset);
}

// The caller holds the mutex, or the thread has already stopped.
void FakeTelnetServer::DropClient(bool reset) {
  if (m_client < 0)
    return;
  if (reset) {
    // A linger time of zero makes close send RST instead of FIN.
    const linger abortive{1, 0};
    setsockopt(m_client, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
  }
  ::close(m_client);
  m_client = -1;
  m_clientOpen = false;
}

void FakeTelnetServer::Run() {
  while (!m_stop) {
    // poll ignores the fd -1, so while the test has paused reading, the client's data stays in the
    // kernel buffer. The 20 ms timeout lets the loop see m_stop soon after it is set.
    pollfd watched[2] = {{m_listener, POLLIN, 0}, {-1, POLLIN, 0}};
    {
      std::lock_guard lock(m_mutex);
      if (!m_paused)
        watched[1].fd = m_client;
    }
    if (::poll(watched, 2, 20) <= 0)
      continue;
    if (watched[0].revents & POLLIN)
      Accept();
    // Any event, including a hangup or an error, leads to a recv that returns 0 or fails, and the
    // client is then dropped.
    if (watched[1].revents)
      ReadClient();
  }
}

void FakeTelnetServer::Accept() {
  const int client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
  if (client < 0)
    return;
  std::lock_guard lock(m_mutex);
  // A new connection closes the previous one with FIN and clears the buffer, so Received covers
  // only the current client.
  DropClient(false);
  m_client = client;
  m_received.clear();
  m_clientOpen = true;
  ++m_connections;
}

void FakeTelnetServer::ReadClient() {
  char buffer[4096];
  std::lock_guard lock(m_mutex);
  if (m_client < 0)
    return;
  const ssize_t got = ::recv(m_client, buffer, sizeof buffer, MSG_DONTWAIT);
  if (got > 0)
    m_received.append(buffer, static_cast<std::size_t>(got));
  else if (got == 0 || (errno != EAGAIN && errno != EINTR))
    DropClient(false);
}
