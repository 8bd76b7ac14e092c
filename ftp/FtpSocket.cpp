#include "ftp/FtpSocket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <limits>

#include "ftp/FtpExceptions.h"

namespace {

[[noreturn]] void RaiseErrno(int err) { NetErrors::RaiseSocketError(NetErrors::FromErrno(err)); }

// Milliseconds left until the deadline, for poll(): -1 without a limit.
int MillisecondsUntil(TSocketHandler::Deadline deadline) {
  if (deadline == TSocketHandler::Unlimited) return -1;
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(
      deadline - TSocketHandler::Clock::now());
  return int(std::clamp<qint64>(left.count(), 0, std::numeric_limits<int>::max()));
}

// The turns a waiting socket gives its caller: the handler and when it last ran.
struct WaitTurns {
  const TSocketHandler::WaitHandler* Handler = nullptr;
  TSocketHandler::Clock::time_point* Last = nullptr;

  void GiveIfDue() const {
    if (!Handler || !*Handler) return;
    const auto now = TSocketHandler::Clock::now();
    if (now - *Last < std::chrono::milliseconds(TSocketHandler::WaitTurnMs)) return;
    *Last = now;
    (*Handler)();
  }
  bool Active() const { return Handler && *Handler; }
};

// poll() that survives signals; returns the poll result. With wait turns the
// wait is cut into slices, so the caller's handler runs between them however
// long the whole wait is.
int PollFor(int fd, short events, int timeoutMs, const WaitTurns& turns = {}) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
  for (;;) {
    turns.GiveIfDue();
    pollfd p{fd, events, 0};
    int wait = timeoutMs;
    if (timeoutMs > 0) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
      wait = int(std::max<qint64>(0, left.count()));
    }
    const bool sliced = turns.Active() && (wait < 0 || wait > TSocketHandler::WaitTurnMs);
    if (sliced) wait = TSocketHandler::WaitTurnMs;
    const int r = ::poll(&p, 1, wait);
    if (r < 0 && errno == EINTR) continue;
    if (r != 0 || !sliced) return r;
  }
}

union SocketAddress {
  sockaddr any;
  sockaddr_in v4;
  sockaddr_in6 v6;
};

SocketAddress MakeAddress(const QString& ip, quint16 port, TIPVersion ipVersion, socklen_t* length) {
  SocketAddress address;
  std::memset(&address, 0, sizeof address);
  const QByteArray text = ip.toLatin1();
  if (ipVersion == Net_IPv6) {
    address.v6.sin6_family = AF_INET6;
    address.v6.sin6_port = htons(port);
    ::inet_pton(AF_INET6, text.constData(), &address.v6.sin6_addr);
    *length = sizeof address.v6;
  } else {
    address.v4.sin_family = AF_INET;
    address.v4.sin_port = htons(port);
    ::inet_pton(AF_INET, text.constData(), &address.v4.sin_addr);
    *length = sizeof address.v4;
  }
  return address;
}

QString AddressText(const sockaddr_storage& storage) {
  char buffer[INET6_ADDRSTRLEN] = {};
  if (storage.ss_family == AF_INET6)
    ::inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6&>(storage).sin6_addr, buffer,
                sizeof buffer);
  else
    ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(storage).sin_addr, buffer,
                sizeof buffer);
  return QString::fromLatin1(buffer);
}

// Connects a non-blocking socket and waits at most timeoutMs (negative: no
// limit) for it.
void ConnectWithin(int fd, const sockaddr* address, socklen_t length, int timeoutMs,
                   const WaitTurns& turns) {
  const int flags = ::fcntl(fd, F_GETFL);
  ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  if (::connect(fd, address, length) != 0) {
    if (errno != EINPROGRESS) RaiseErrno(errno);
    if (PollFor(fd, POLLOUT, timeoutMs, turns) == 0)
      throw ENetConnectTimeout(QStringLiteral("Connect timed out."));
    int error = 0;
    socklen_t size = sizeof error;
    ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size);
    if (error != 0) RaiseErrno(error);
  }
  ::fcntl(fd, F_SETFL, flags);
}

bool IsAddressLiteral(const QString& host, TIPVersion ipVersion) {
  unsigned char buffer[sizeof(in6_addr)];
  return ::inet_pton(ipVersion == Net_IPv6 ? AF_INET6 : AF_INET, host.toLatin1().constData(),
                     buffer) == 1;
}

}  // namespace

QString ResolveHost(const QString& host, TIPVersion ipVersion) {
  if (host.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) == 0 && ipVersion == Net_IPv4)
    return QStringLiteral("127.0.0.1");
  addrinfo hints{};
  hints.ai_family = ipVersion == Net_IPv6 ? AF_INET6 : AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host.toUtf8().constData(), nullptr, &hints, &found) != 0 || !found)
    NetErrors::RaiseSocketError(NetErrors::HostNotFound);
  sockaddr_storage storage{};
  std::memcpy(&storage, found->ai_addr, found->ai_addrlen);
  ::freeaddrinfo(found);
  return AddressText(storage);
}

TSocketHandler::Deadline TSocketHandler::DeadlineAfter(int timeoutMs) {
  return timeoutMs > 0 ? Clock::now() + std::chrono::milliseconds(timeoutMs) : Unlimited;
}

TSocketHandler::~TSocketHandler() {
  if (fd_ >= 0) ::close(fd_);
}

void TSocketHandler::Status(TNetStatus status, const QString& text) {
  if (OnStatus) OnStatus(status, text);
}

void TSocketHandler::Connect(const QString& host, quint16 port, int connectTimeout,
                             TIPVersion ipVersion) {
  Close();
  closedGracefully_ = false;
  input_ = TLineBuffer();
  fd_ = ::socket(ipVersion == Net_IPv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) RaiseErrno(errno);
  const int noDelay = UseNagle ? 0 : 1;
  ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
  QString ip = host;
  if (!IsAddressLiteral(host, ipVersion)) {
    if (host.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) != 0)
      Status(hsResolving, QStringLiteral("Resolving hostname %1.").arg(host));
    ip = ResolveHost(host, ipVersion);
  }
  Status(hsConnecting, QStringLiteral("Connecting to %1.").arg(ip));
  socklen_t length;
  const SocketAddress address = MakeAddress(ip, port, ipVersion, &length);
  if (connectTimeout > 0 || OnWait) {
    ConnectWithin(fd_, &address.any, length, connectTimeout > 0 ? connectTimeout : -1,
                  {&OnWait, &lastWaitTurn_});
  } else {
    int r;
    do r = ::connect(fd_, &address.any, length);
    while (r != 0 && errno == EINTR);
    if (r != 0) RaiseErrno(errno);
  }
  Status(hsConnected, QStringLiteral("Connected."));
}

void TSocketHandler::Adopt(int fd) {
  Close();
  closedGracefully_ = false;
  input_ = TLineBuffer();
  fd_ = fd;
}

void TSocketHandler::Close() {
  if (fd_ < 0) return;
  ::close(fd_);
  fd_ = -1;
}

bool TSocketHandler::Connected() {
  if (fd_ >= 0 && !closedGracefully_ && PollFor(fd_, POLLIN, 0) > 0) {
    try {
      ReadFromSource(0);
    } catch (const ENetSocketError&) {
      // A reset peer simply counts as gone here; the next operation reports it.
      Close();
    }
  }
  return (fd_ >= 0 && !closedGracefully_) || !input_.IsEmpty();
}

void TSocketHandler::Write(const QByteArray& bytes, const std::function<void(qsizetype)>& onSent) {
  if (closedGracefully_ || fd_ < 0)
    throw ENetConnClosedGracefully(QStringLiteral("Connection Closed Gracefully."));
  // With a time limit or wait turns to give, the socket is asked without
  // blocking, and waited for only when it takes nothing.
  const int flags = MSG_NOSIGNAL | (ReadTimeout > 0 || OnWait ? MSG_DONTWAIT : 0);
  qsizetype done = 0;
  while (done < bytes.size()) {
    const size_t chunk = size_t(std::min<qsizetype>(bytes.size() - done, SendBufferSize));
    const ssize_t sent = ::send(fd_, bytes.constData() + done, chunk, flags);
    if (sent < 0) {
      if (errno == EINTR) continue;
      // A peer that stops reading must not hold the caller for ever.
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        if (WaitFor(POLLOUT, WaitLimit()) == 0)
          throw ENetWriteTimeout(QStringLiteral("Write timed out."));
        continue;
      }
      const int err = errno;
      Close();
      RaiseErrno(err);
    }
    done += sent;
    if (onSent) onSent(sent);
  }
}

void TSocketHandler::ReceiveFailed(int code) {
  if (code == 10058 || code == 10053) {
    closedGracefully_ = true;
    Close();
    if (!input_.IsEmpty()) return;
  }
  NetErrors::RaiseSocketError(code);
}

bool TSocketHandler::ReadFromSource(int timeoutMs) {
  if (fd_ < 0 || closedGracefully_) return true;
  const int ready = WaitFor(POLLIN, timeoutMs);
  if (ready < 0) RaiseErrno(errno);
  if (ready == 0) return false;
  QByteArray block(RecvBufferSize, Qt::Uninitialized);
  ssize_t got;
  do got = ::recv(fd_, block.data(), size_t(block.size()), 0);
  while (got < 0 && errno == EINTR);
  if (got < 0) {
    ReceiveFailed(NetErrors::FromErrno(errno));
    return true;
  }
  if (got == 0) {
    closedGracefully_ = true;
    return true;
  }
  block.truncate(got);
  input_.Append(block);
  return true;
}

bool TSocketHandler::ReadMore(Deadline deadline) {
  if (fd_ < 0 || closedGracefully_) return false;
  if (!ReadFromSource(MillisecondsUntil(deadline)))
    throw ENetReadTimeout(QStringLiteral("Read timed out."));
  return !closedGracefully_ && fd_ >= 0;
}

QByteArray TSocketHandler::ReadLn(Deadline deadline) {
  for (;;) {
    if (auto line = input_.TakeLine(MaxLineLength)) return *line;
    if (!ReadMore(deadline)) {
      if (auto line = input_.TakeLine(MaxLineLength)) return *line;
      throw ENetConnClosedGracefully(QStringLiteral("Connection Closed Gracefully."));
    }
  }
}

qsizetype TSocketHandler::ReadSome(char* dest, qsizetype size) {
  if (!input_.IsEmpty()) {
    const QByteArray buffered = input_.Take(size);
    std::memcpy(dest, buffered.constData(), size_t(buffered.size()));
    return buffered.size();
  }
  // With a time limit or wait turns to give, the socket is asked without
  // blocking first, and waited for only when it has nothing.
  const int flags = ReadTimeout > 0 || OnWait ? MSG_DONTWAIT : 0;
  while (fd_ >= 0 && !closedGracefully_) {
    const ssize_t got = ::recv(fd_, dest, size_t(size), flags);
    if (got > 0) return got;
    if (got == 0) {
      closedGracefully_ = true;
      break;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) {
      ReceiveFailed(NetErrors::FromErrno(errno));
      break;
    }
    if (WaitFor(POLLIN, WaitLimit()) == 0)
      throw ENetReadTimeout(QStringLiteral("Read timed out."));
  }
  return 0;
}

int TSocketHandler::WaitLimit() const { return ReadTimeout > 0 ? ReadTimeout : -1; }

int TSocketHandler::WaitFor(short events, int timeoutMs) {
  return PollFor(fd_, events, timeoutMs, {&OnWait, &lastWaitTurn_});
}

void TSocketHandler::GiveWaitTurnIfDue() { WaitTurns{&OnWait, &lastWaitTurn_}.GiveIfDue(); }

void TSocketHandler::Shutdown() {
  const int fd = fd_;
  if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
}

QString TSocketHandler::PeerAddress() const {
  sockaddr_storage storage{};
  socklen_t length = sizeof storage;
  if (fd_ < 0 || ::getpeername(fd_, reinterpret_cast<sockaddr*>(&storage), &length) != 0) return {};
  return AddressText(storage);
}

QString TSocketHandler::LocalAddress() const {
  sockaddr_storage storage{};
  socklen_t length = sizeof storage;
  if (fd_ < 0 || ::getsockname(fd_, reinterpret_cast<sockaddr*>(&storage), &length) != 0) return {};
  return AddressText(storage);
}

TDataListener::~TDataListener() { Close(); }

void TDataListener::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool TDataListener::TryBind(const QString& address, quint16 port, TIPVersion ipVersion) {
  Close();
  fd_ = ::socket(ipVersion == Net_IPv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) RaiseErrno(errno);
  socklen_t length;
  SocketAddress local = MakeAddress(address, port, ipVersion, &length);
  if (::bind(fd_, &local.any, length) != 0) {
    const int err = errno;
    Close();
    if (err == EADDRINUSE || err == EACCES) return false;
    RaiseErrno(err);
  }
  if (::listen(fd_, 1) != 0) RaiseErrno(errno);
  ::getsockname(fd_, &local.any, &length);
  port_ = ntohs(ipVersion == Net_IPv6 ? local.v6.sin6_port : local.v4.sin_port);
  return true;
}

void TDataListener::Listen(const QString& address, quint16 port, quint16 rangeMin,
                           quint16 rangeMax, TIPVersion ipVersion) {
  if (rangeMin == 0 || rangeMax == 0) {
    if (!TryBind(address, port, ipVersion))
      throw ENetCouldNotBindSocket(
          QStringLiteral("Could not bind socket. Address and port are already in use."));
    return;
  }
  if (rangeMin > rangeMax)
    throw ENetInvalidPortRange(
        QStringLiteral("Invalid Port Range (%1 - %2)").arg(rangeMin).arg(rangeMax));
  for (int candidate = rangeMax; candidate >= rangeMin; --candidate)
    if (TryBind(address, quint16(candidate), ipVersion)) return;
  throw ENetCanNotBindPortInRange(
      QStringLiteral("Can not bind in port range (%1 - %2)").arg(rangeMin).arg(rangeMax));
}

int TDataListener::Accept(int timeoutMs, const TSocketHandler::WaitHandler& onWait) {
  auto lastTurn = TSocketHandler::Clock::now();
  const bool ready = PollFor(fd_, POLLIN, timeoutMs, {&onWait, &lastTurn}) > 0;
  const int accepted = ready ? ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC) : -1;
  Close();
  if (accepted < 0) throw ENetAcceptTimeout(QStringLiteral("Accept timed out."));
  return accepted;
}
