/*
 * A scriptable FTP server double for tests: the server listens on an ephemeral loopback port and,
 * on its own thread, hands each accepted control connection to a script, one at a time. A
 * FakeFtpConnection wraps that control socket plus at most one passive data listener and one data
 * socket, and records every command line it reads into the server's mutex-guarded list. Dialog
 * builds the usual script: send a greeting, then answer each command through the first matching
 * rule. The server's stop flag is polled every 50 ms, so setting it unblocks a script that is
 * waiting in ReadCommand or ReceiveData.
 */
#include "tests/receiver/ftp/FakeFtpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

namespace {

// Port 0 in the zeroed address lets the kernel pick a free port; getsockname then reads the chosen
// port back into *port.
int ListenOnLoopback(quint16* port, const QByteArray& ip = "127.0.0.1") {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int yes = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  ::inet_pton(AF_INET, ip.constData(), &address.sin_addr);
  socklen_t length = sizeof address;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(fd, 8) != 0)
    throw std::runtime_error("fake FTP server cannot listen");
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  *port = ntohs(address.sin_port);
  return fd;
}

// Resets fd to -1, so a second close of the same member is a no-op; the destructor relies on this
// after Close or CloseData.
void CloseFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

}  // namespace

FakeFtpConnection::FakeFtpConnection(FakeFtpServer& server, int fd) : server_(server), fd_(fd) {}

// Order: the data socket, then any passive listener still open, then the control socket, so the
// client sees the transfer end before the control connection drops.
FakeFtpConnection::~FakeFtpConnection() {
  CloseData();
  CloseFd(dataListener_);
  Close();
}

// Waits in 50 ms slices so that a server stop is noticed; false only when stopping, never on
// timeout.
bool FakeFtpConnection::WaitReadable(int fd) {
  while (!server_.Stopping()) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 50) > 0) return true;
  }
  return false;
}

void FakeFtpConnection::Send(const QByteArray& bytes) {
  if (fd_ >= 0) ::send(fd_, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL);
}

// Input is buffered: one recv may bring several lines, and later calls return them one by one
// before reading again.
std::optional<QByteArray> FakeFtpConnection::ReadCommand() {
  for (;;) {
    const qsizetype lf = input_.indexOf('\n');
    if (lf >= 0) {
      QByteArray line = input_.left(lf);
      input_.remove(0, lf + 1);
      // Accepts both CRLF and bare LF line ends, e.g. "USER root\r\n" gives "USER root".
      if (line.endsWith('\r')) line.chop(1);
      server_.Record(line);
      return line;
    }
    // After Close (for example from the QUIT rule) fd_ is -1, which ends the script's read loop.
    if (fd_ < 0 || !WaitReadable(fd_)) return std::nullopt;
    char buffer[4096];
    const ssize_t got = ::recv(fd_, buffer, sizeof buffer, 0);
    if (got <= 0) return std::nullopt;
    input_.append(buffer, got);
  }
}

void FakeFtpConnection::Close() { CloseFd(fd_); }

// Uses a zero-timeout poll and a peeked byte: pending unread data makes recv return 1, so Closed
// stays false; only EOF (0) or an error counts.
bool FakeFtpConnection::Closed() {
  if (fd_ < 0 || server_.Stopping()) return true;
  pollfd p{fd_, POLLIN, 0};
  if (::poll(&p, 1, 0) <= 0) return false;
  char byte = 0;
  return ::recv(fd_, &byte, 1, MSG_PEEK | MSG_DONTWAIT) <= 0;
}

QByteArray FakeFtpConnection::OpenPassive(bool plain, const QByteArray& ip) {
  CloseFd(dataListener_);
  dataListener_ = ListenOnLoopback(&dataPort_, ip);
  // Port 50000 gives 50000 >> 8 = 195 and 50000 & 0xFF = 80, so the address part reads
  // "127,0,0,1,195,80".
  const QByteArray address = QByteArray(ip).replace('.', ',') + ',' +
                             QByteArray::number(dataPort_ >> 8) + ',' +
                             QByteArray::number(dataPort_ & 0xFF);
  return plain ? "227 Entering Passive Mode " + address + "\r\n"
               : "227 Entering Passive Mode (" + address + ").\r\n";
}

QByteArray FakeFtpConnection::OpenExtendedPassive() {
  CloseFd(dataListener_);
  dataListener_ = ListenOnLoopback(&dataPort_);
  return "229 Entering Extended Passive Mode (|||" + QByteArray::number(dataPort_) + "|)\r\n";
}

bool FakeFtpConnection::ConnectData(const QByteArray& ip, quint16 port) {
  CloseData();
  data_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  ::inet_pton(AF_INET, ip.constData(), &address.sin_addr);
  return ::connect(data_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
}

// Accepts one connection only and then closes the listener, so each transfer needs a new PASV or
// EPSV.
bool FakeFtpConnection::AcceptData() {
  pollfd p{dataListener_, POLLIN, 0};
  if (dataListener_ < 0 || ::poll(&p, 1, 5000) <= 0) return false;
  data_ = ::accept4(dataListener_, nullptr, nullptr, SOCK_CLOEXEC);
  CloseFd(dataListener_);
  return data_ >= 0;
}

// Loops because send may write part of the buffer; it stops silently once the peer is gone.
void FakeFtpConnection::SendData(const QByteArray& bytes) {
  qsizetype done = 0;
  while (data_ >= 0 && done < bytes.size()) {
    const ssize_t sent =
        ::send(data_, bytes.constData() + done, size_t(bytes.size() - done), MSG_NOSIGNAL);
    if (sent <= 0) return;
    done += sent;
  }
}

bool FakeFtpConnection::DataClosed() {
  if (data_ < 0) return true;
  pollfd p{data_, POLLIN, 0};
  if (::poll(&p, 1, 0) <= 0) return false;
  char byte = 0;
  return ::recv(data_, &byte, 1, MSG_PEEK | MSG_DONTWAIT) <= 0;
}

QByteArray FakeFtpConnection::ReceiveData() {
  QByteArray received;
  char buffer[65536];
  while (data_ >= 0 && WaitReadable(data_)) {
    const ssize_t got = ::recv(data_, buffer, sizeof buffer, 0);
    if (got <= 0) break;
    received.append(buffer, got);
  }
  return received;
}

void FakeFtpConnection::CloseData() { CloseFd(data_); }

void FakeFtpConnection::CloseDataListener() { CloseFd(dataListener_); }

// The listener exists before the thread starts, so Port() is valid as soon as the constructor
// returns.
FakeFtpServer::FakeFtpServer(Script script) : script_(std::move(script)) {
  listener_ = ListenOnLoopback(&port_);
  thread_ = std::thread([this] { Serve(); });
}

// The join waits until the current script returns; a script blocked in ReadCommand or ReceiveData
// ends within about 50 ms of stop_.
FakeFtpServer::~FakeFtpServer() {
  stop_ = true;
  thread_.join();
  CloseFd(listener_);
}

void FakeFtpServer::Serve() {
  while (!stop_) {
    pollfd p{listener_, POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0) continue;
    const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    // The connection lives for one script run, and its destructor closes its sockets before the
    // next accept.
    FakeFtpConnection connection(*this, fd);
    script_(connection);
  }
}

void FakeFtpServer::Record(const QByteArray& line) {
  std::lock_guard lock(mutex_);
  commands_ << QString::fromLatin1(line);
}

QStringList FakeFtpServer::Commands() const {
  std::lock_guard lock(mutex_);
  return commands_;
}

// Rereads the recorded commands every 10 ms, because the client may return before this thread has
// read its last line.
QStringList FakeFtpServer::CommandsEndingWith(const QString& line) const {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  QStringList commands = Commands();
  while ((commands.isEmpty() || commands.last() != line) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    commands = Commands();
  }
  return commands;
}

FakeFtpRule Answer(const QByteArray& prefix, const QByteArray& reply) {
  return {prefix, [reply](FakeFtpConnection& connection, const QByteArray&) {
            connection.Send(reply);
          }};
}

FakeFtpRule ServePassive() {
  return {"PASV", [](FakeFtpConnection& connection, const QByteArray&) {
            connection.Send(connection.OpenPassive());
          }};
}

FakeFtpRule ServeData(const QByteArray& prefix, const QByteArray& data, const QByteArray& closing) {
  return {prefix, [data, closing](FakeFtpConnection& connection, const QByteArray&) {
            connection.Send("150 Opening data connection.\r\n");
            if (connection.AcceptData()) connection.SendData(data);
            // The data socket is closed before the closing reply, so the client sees the end of
            // data before "226".
            connection.CloseData();
            connection.Send(closing);
          }};
}

FakeFtpRule StoreData(const QByteArray& prefix, std::shared_ptr<QByteArray> stored,
                      const QByteArray& closing) {
  return {prefix, [stored, closing](FakeFtpConnection& connection, const QByteArray&) {
            connection.Send("150 Ok to send data.\r\n");
            if (connection.AcceptData()) *stored = connection.ReceiveData();
            connection.CloseData();
            connection.Send(closing);
          }};
}

FakeFtpRules LoginRules() {
  return {Answer("USER", "331 Password required.\r\n"),
          Answer("PASS", "230 Logged in.\r\n"),
          Answer("FEAT", "211-Features:\r\n211 End\r\n"),
          Answer("SYST", "215 UNIX Type: L8\r\n"),
          Answer("TYPE", "200 Type set.\r\n"),
          Answer("NOOP", "200 NOOP ok.\r\n"),
          Answer("CWD", "250 Directory changed.\r\n"),
          {"QUIT", [](FakeFtpConnection& connection, const QByteArray&) {
             // Close ends the script's loop, and the server goes back to accepting connections.
             connection.Send("221 Goodbye.\r\n");
             connection.Close();
           }}};
}

FakeFtpRules WithLogin(FakeFtpRules rules) {
  // Login rules go last, so a rule given by the caller with the same prefix wins:
  // WithLogin({Answer("CWD", "550 No.\r\n")}) answers CWD with 550.
  for (FakeFtpRule& rule : LoginRules()) rules.push_back(std::move(rule));
  return rules;
}

FakeFtpServer::Script Dialog(const QByteArray& greeting, FakeFtpRules rules) {
  return [greeting, rules](FakeFtpConnection& connection) {
    connection.Send(greeting);
    while (auto command = connection.ReadCommand()) {
      const FakeFtpRule* match = nullptr;
      for (const FakeFtpRule& rule : rules)
        if (command->toUpper().startsWith(rule.Prefix.toUpper())) {
          match = &rule;
          break;
        }
      if (match)
        match->Action(connection, *command);
      else
        connection.Send("502 Command not implemented.\r\n");
    }
  };
}
