/*
 * Implements a non-blocking IPv4 TCP client on POSIX sockets driven by Qt socket notifiers.
 * Connect resolves protocol, port and host, creates the descriptor and its notifiers, and starts a
 * connect whose outcome arrives later through the write notifier or a deferred timer. Sent bytes
 * are queued and written as the socket accepts them, and received data is announced through
 * OnDataAvailable in bounded rounds. After each callback that may close, reconnect or destroy the
 * socket, a token check against the shared m_life counter stops the caller. The close of each
 * connection is reported at most once.
 */
#include "telnet/AsyncSocket.h"

#include "telnet/SocketError.h"

#include <QSocketNotifier>
#include <QStringList>
#include <QTimer>
#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// True only for digits and dots with at least one dot, such as "1.2.3" or "1.2.3.4.5". ResolveHost
// refuses these instead of passing them to the resolver.
bool LooksDotted(const QString& host) {
  for (const QChar c : host)
    if (!c.isDigit() && c != u'.')
      return false;
  return host.contains(u'.');
}

// Accepts exactly four decimal parts of at most three digits each, each no more than 255. An empty
// part fails toUInt, so "1..2.3" is refused.
bool ParseDotted(const QString& host, quint32& address) {
  const QStringList parts = host.split(u'.');
  if (parts.size() != 4)
    return false;
  quint32 value = 0;
  for (const QString& part : parts) {
    bool ok = false;
    const uint number = part.toUInt(&ok);
    if (!ok || part.size() > 3 || number > 255)
      return false;
    value = (value << 8) | number;
  }
  address = htonl(value);
  return true;
}

// Errors of the attempt itself, which the peer or the network gave: they are
// the attempt's outcome, not a failure to start it.
bool IsAttemptOutcome(int code) {
  // StartConnect hands these codes, among them ConnectionReset and ConnectionRefused, to
  // OnSessionConnected later instead of raising from Connect.
  return code == 10051 || code == 10054 || code == 10060 || code == 10061 || code == 10064 ||
         code == 10065;
}

// Write errors that mean the connection is gone rather than that we misbehaved.
bool IsConnectionLost(int code) {
  // TryToSend closes the connection with these codes; any other send error raises.
  return code == SocketError::ConnectionReset || code == SocketError::NotSocket ||
         code == SocketError::NotConnected || code == SocketError::InvalidArgument ||
         code == SocketError::ConnectionAborted;
}

}

TAsyncSocket::TAsyncSocket(QObject* owner) : QObject(owner) {}

TAsyncSocket::~TAsyncSocket() {
  // Zero invalidates every token, including those held by handlers still on the stack, and
  // ReleaseHandle leaves it at zero. m_destroying keeps FinishClose from calling OnSessionClosed
  // during destruction.
  m_destroying = true;
  *m_life = 0;
  Close();
}

void TAsyncSocket::RefuseWhileOpen() const {
  // Any state but wsClosed, wsConnecting included, counts as open.
  if (m_state != wsClosed)
    throw ESocketException(QStringLiteral("Cannot change a socket setting if not closed"));
}

void TAsyncSocket::SetAddr(const QString& addr) {
  RefuseWhileOpen();
  m_addr = addr.trimmed();
}

void TAsyncSocket::SetPort(const QString& port) {
  RefuseWhileOpen();
  m_port = port.trimmed();
}

void TAsyncSocket::SetProto(const QString& proto) {
  RefuseWhileOpen();
  m_proto = proto.trimmed();
}

int TAsyncSocket::ResolveProto(const QString& proto) {
  // Names match regardless of case. A string starting with a digit is converted whole by toInt,
  // which gives 0 when anything follows the digits.
  const QString name = proto.toLower();
  if (name == u"tcp")
    return IPPROTO_TCP;
  if (name == u"udp")
    return IPPROTO_UDP;
  if (name == u"raw")
    return IPPROTO_RAW;
  if (!name.isEmpty() && name[0].isDigit())
    return name.toInt();
  throw ESocketException(QStringLiteral("Winsock Resolve Proto: Cannot convert protocol '%1' - %2")
                             .arg(proto, SocketError::TextWithCode(SocketError::NoData)));
}

quint16 TAsyncSocket::ResolvePort(const QString& port, const QString& proto) {
  const QString invalid = QStringLiteral("Winsock Resolve Port: Invalid Port.");
  if (port.isEmpty())
    throw ESocketException(invalid);
  // Only the leading digits count, so "8080/tcp" gives 8080.
  if (port[0].isDigit()) {
    qsizetype digits = 0;
    while (digits < port.size() && port[digits].isDigit())
      ++digits;
    // A number beyond the port range would otherwise wrap to another port.
    const uint number = port.left(digits).toUInt();
    // A run of more than five digits is refused by its length, since toUInt returns 0 when the
    // value overflows.
    if (digits > 5 || number > 65535)
      throw ESocketException(invalid);
    return static_cast<quint16>(number);
  }
  const servent* service = getservbyname(port.toLocal8Bit().constData(),
                                         proto.toLower().toLocal8Bit().constData());
  if (!service)
    throw ESocketException(QStringLiteral("Winsock Resolve Port: Cannot convert port '%1' - %2")
                               .arg(port, SocketError::TextWithCode(SocketError::NoData)));
  // The services database holds the port in network order.
  return ntohs(static_cast<quint16>(service->s_port));
}

quint32 TAsyncSocket::ResolveHost(const QString& host) {
  quint32 address = 0;
  if (ParseDotted(host, address))
    return address;
  if (LooksDotted(host))
    throw ESocketException(
        QStringLiteral("Winsock Resolve Host: '%1' Invalid IP address.").arg(host));
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  // Only IPv4 answers are requested and the first one is used; the address stays in network order.
  const int result = getaddrinfo(host.toLocal8Bit().constData(), nullptr, &hints, &found);
  if (result != 0)
    throw ESocketException(
        QStringLiteral("Winsock Resolve Host: Cannot convert host address '%1' - %2")
            .arg(host, SocketError::TextWithCode(SocketError::FromResolver(result))));
  address = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr.s_addr;
  freeaddrinfo(found);
  return address;
}

void TAsyncSocket::Connect() {
  if (m_fd >= 0 && m_state != wsClosed)
    throw ESocketException(QStringLiteral("Connect: Socket already in use"));
  if (m_port.isEmpty())
    throw ESocketException(QStringLiteral("Connect: No Port Specified"));
  if (m_addr.isEmpty())
    throw ESocketException(QStringLiteral("Connect: No IP Address Specified"));
  if (m_proto.isEmpty())
    throw ESocketException(QStringLiteral("Connect: No Protocol Specified"));
  int protocol = 0;
  quint16 port = 0;
  quint32 address = 0;
  try {
    protocol = ResolveProto(m_proto);
    port = ResolvePort(m_port, m_proto);
    address = ResolveHost(m_addr);
  } catch (const ESocketException& e) {
    throw ESocketException(QStringLiteral("connect: ") + e.Message());
  }
  // Per-connection state starts fresh. m_receivedTotal is not reset, as only differences of it are
  // used.
  m_queue.clear();
  m_queueSent = 0;
  m_closeReported = false;
  m_established = false;
  CreateHandle(protocol);
  StartConnect(address, port);
}

void TAsyncSocket::CreateHandle(int protocol) {
  m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, protocol);
  if (m_fd < 0) {
    m_lastError = SocketError::FromErrno(errno);
    throw ESocketException(SocketError::Message(m_lastError, QStringLiteral("Connect (socket)")));
  }
  // A new generation, so tokens from the previous connection no longer match.
  ++*m_life;
  m_state = wsOpened;
  const int on = 1;
  setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  // Closing resets the connection instead of waiting for unsent data.
  const linger abortive{1, 0};
  setsockopt(m_fd, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
  m_readNotifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
  // Both notifiers start off. StartConnect turns on the write notifier to learn the connect's
  // outcome, and ConnectComplete turns on reading only after success.
  m_readNotifier->setEnabled(false);
  m_writeNotifier = new QSocketNotifier(m_fd, QSocketNotifier::Write, this);
  m_writeNotifier->setEnabled(false);
  connect(m_readNotifier, &QSocketNotifier::activated, this,
          [this] { Guarded([this] { OnReadReady(); }); });
  connect(m_writeNotifier, &QSocketNotifier::activated, this,
          [this] { Guarded([this] { OnWriteReady(); }); });
  // Made non-blocking before connect, so connect returns at once with EINPROGRESS instead of
  // waiting.
  fcntl(m_fd, F_SETFL, fcntl(m_fd, F_GETFL) | O_NONBLOCK);
}

void TAsyncSocket::StartConnect(quint32 address, quint16 port) {
  sockaddr_in target{};
  target.sin_family = AF_INET;
  target.sin_port = htons(port);
  target.sin_addr.s_addr = address;
  // Even an immediate success is reported through the write notifier, so OnSessionConnected never
  // fires inside Connect.
  if (::connect(m_fd, reinterpret_cast<const sockaddr*>(&target), sizeof target) == 0 ||
      errno == EINPROGRESS) {
    m_state = wsConnecting;
    UpdateWriteNotifier();
    return;
  }
  const int code = SocketError::FromErrno(errno);
  if (IsAttemptOutcome(code)) {
    m_state = wsConnecting;
    DeferConnectComplete(code);
    return;
  }
  // Any other error releases the descriptor and raises from Connect, with LastError set to the
  // code.
  m_lastError = code;
  ReleaseHandle();
  throw ESocketException(SocketError::Message(code, QStringLiteral("Connect")));
}

// The loopback can refuse within connect() itself; the outcome still arrives
// as a notification, as it does for a remote peer.
void TAsyncSocket::DeferConnectComplete(int code) {
  const TToken token = Watch();
  // Zero delay still waits for the event loop, so Connect returns before the outcome is reported.
  // The token drops the report if the socket was closed or reconnected meanwhile.
  QTimer::singleShot(0, this, [this, token, code] {
    if (Valid(token))
      Guarded([this, code] { ConnectComplete(code); });
  });
}

void TAsyncSocket::Close() {
  // Already closed with no descriptor, so no second close report.
  if (m_state == wsClosed && m_fd < 0)
    return;
  ReleaseHandle();
  FinishClose(0);
}

void TAsyncSocket::ReleaseHandle() {
  if (m_fd >= 0) {
    ::shutdown(m_fd, SHUT_WR);
    for (QSocketNotifier* notifier : {m_readNotifier, m_writeNotifier}) {
      notifier->setEnabled(false);
      // deleteLater, because the notifier being released may be the one whose activation is
      // running now.
      notifier->deleteLater();
    }
    m_readNotifier = m_writeNotifier = nullptr;
    ::close(m_fd);
    m_fd = -1;
  }
  m_queue.clear();
  m_queueSent = 0;
  m_state = wsClosed;
  // Skipped while destroying, so the counter stays at the zero the destructor set.
  if (*m_life != 0)
    ++*m_life;
}

void TAsyncSocket::FinishClose(int code) {
  if (!m_destroying)
    ReportClosed(code);
  // Cleared after the report so the next connection can report its own close. Within one close, a
  // second ReportClosed is a no-op.
  m_closeReported = false;
}

void TAsyncSocket::ReportConnected(int code) {
  if (OnSessionConnected)
    OnSessionConnected(this, static_cast<quint16>(code));
}

void TAsyncSocket::ReportClosed(int code) {
  if (m_closeReported)
    return;
  m_closeReported = true;
  if (OnSessionClosed)
    OnSessionClosed(this, static_cast<quint16>(code));
}

void TAsyncSocket::OnReadReady() {
  const TToken token = Watch();
  // A read notification before the connect was reported marks the socket connected and reports it
  // first. The handler may close or destroy the socket, hence the token check.
  if (m_state != wsConnected) {
    m_state = wsConnected;
    ReportConnected(0);
    if (!Valid(token))
      return;
  }
  if (BytesWaiting() > 0) {
    DrainReceived(token);
    return;
  }
  // Readable with nothing to read: the peer has closed or reset.
  const int closeCode = PeerCloseCode();
  // A peek that finds data after all, or is interrupted, gives -1 and is ignored.
  if (closeCode >= 0)
    HandleClose(closeCode);
}

void TAsyncSocket::OnWriteReady() {
  if (m_state == wsConnecting) {
    int error = 0;
    socklen_t length = sizeof error;
    // SO_ERROR holds the result of the non-blocking connect, 0 on success.
    getsockopt(m_fd, SOL_SOCKET, SO_ERROR, &error, &length);
    ConnectComplete(error == 0 ? 0 : SocketError::FromErrno(error));
    return;
  }
  TryToSend();
}

void TAsyncSocket::ConnectComplete(int code) {
  const TToken token = Watch();
  // Kept for SendErrorCode, which must know whether the connection ever came about.
  m_established = code == 0;
  if (m_state != wsConnected) {
    // The state becomes wsConnected even on failure, so the connect is reported once. A failure
    // then goes to Close, so the caller sees OnSessionConnected with the code followed by
    // OnSessionClosed with 0.
    m_state = wsConnected;
    ReportConnected(code);
    if (!Valid(token))
      return;
  }
  if (code != 0) {
    Close();
    return;
  }
  m_readNotifier->setEnabled(true);
  // Bytes queued by PutDataInSendBuffer during the connect turn the write notifier on here and go
  // out once the socket is writable.
  UpdateWriteNotifier();
}

void TAsyncSocket::HandleClose(int code) {
  if (m_state == wsConnecting || m_fd < 0)
    return;
  const TToken token = Watch();
  // Data still waiting is handed out before the close is reported; false means a handler already
  // ended the connection.
  if (!DrainReceived(token))
    return;
  ReportClosed(code);
  // If a handler closed the socket after the report, nothing more is done. Otherwise Close's own
  // report is skipped because m_closeReported is set.
  if (Valid(token) && m_state != wsClosed)
    Close();
}

// Reports data available until the system holds no more, or until a share
// has been handed out (the read notification comes again for the rest);
// returns false when a handler ended the connection meanwhile. A handler that
// reads nothing ends the loop so that an unread socket cannot spin here.
bool TAsyncSocket::DrainReceived(const TToken& token) {
  const quint64 start = m_receivedTotal;
  // Example: a handler reading 4096 bytes per call with 100000 waiting is called 16 times,
  // reaching 65536, and the rest waits for the next notification.
  do {
    const quint64 before = m_receivedTotal;
    if (OnDataAvailable)
      OnDataAvailable(this, 0);
    if (!Valid(token))
      return false;
    if (m_receivedTotal == before)
      break;
  } while (m_receivedTotal - start < MaxReceivedPerNotification && BytesWaiting() > 0);
  return true;
}

int TAsyncSocket::BytesWaiting() const {
  int waiting = 0;
  // 0 when there is no descriptor or the query fails.
  return m_fd >= 0 && ioctl(m_fd, FIONREAD, &waiting) == 0 ? waiting : 0;
}

// 0 or an error code when the peer has ended the connection, -1 otherwise.
int TAsyncSocket::PeerCloseCode() const {
  char byte = 0;
  // MSG_PEEK leaves any byte in place for the next Receive. A result of 0 is an orderly close by
  // the peer.
  const ssize_t result = ::recv(m_fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
  if (result == 0)
    return 0;
  if (result > 0 || errno == EAGAIN || errno == EINTR)
    return -1;
  return SocketError::FromErrno(errno);
}

int TAsyncSocket::Send(const char* Data, int Len) {
  if (m_state != wsConnected && m_state != wsSocksConnected) {
    m_lastError = SocketError::NotConnected;
    // Sending while connecting ends the attempt, with NotConnected as the close code.
    if (m_state != wsClosed)
      CloseWithError(m_lastError);
    // Bytes put on the queue for a session that is not there would never be
    // sent, only pile up with every refused send.
    m_queue.clear();
    m_queueSent = 0;
    throw ESocketException(SocketError::Message(SocketError::NotConnected, QStringLiteral("Send")));
  }
  PutDataInSendBuffer(Data, Len);
  TryToSend();
  // The queue is measured after the write attempt, so only bytes the network would not take count
  // against the limit.
  if (BufferedByteCount() > MaxQueuedBytes) {
    m_lastError = SocketError::NoBufferSpace;
    CloseWithError(m_lastError);
    throw ESocketException(SocketError::Message(m_lastError, QStringLiteral("Send")));
  }
  // Returns Len even when part of it is still queued.
  return Len;
}

void TAsyncSocket::PutDataInSendBuffer(const char* Data, int Len) {
  // A Len of 0 or less adds nothing, so Send(nullptr, 0) only writes what is already queued.
  if (Len > 0)
    m_queue.append(Data, Len);
}

int TAsyncSocket::Receive(char* Buffer, int Size) {
  if (m_fd < 0) {
    m_lastError = SocketError::NotSocket;
    return -1;
  }
  const ssize_t result = ::recv(m_fd, Buffer, static_cast<size_t>(Size), MSG_DONTWAIT);
  if (result < 0) {
    m_lastError = SocketError::FromErrno(errno);
    return -1;
  }
  // Counted for DrainReceived, which uses this total to tell whether a handler read anything.
  m_receivedTotal += static_cast<quint64>(result);
  return static_cast<int>(result);
}

void TAsyncSocket::TryToSend() {
  while (m_fd >= 0 && m_queueSent < m_queue.size()) {
    const ssize_t written = ::send(m_fd, m_queue.constData() + m_queueSent,
                                   static_cast<size_t>(m_queue.size() - m_queueSent),
                                   MSG_NOSIGNAL | MSG_DONTWAIT);
    if (written >= 0) {
      // A partial write advances m_queueSent instead of removing bytes from the front of the
      // queue.
      m_queueSent += written;
      continue;
    }
    const int code = SendErrorCode(errno);
    if (code == SocketError::WouldBlock)
      break;
    m_lastError = code;
    if (IsConnectionLost(code)) {
      // Returns without touching the notifier, which ReleaseHandle has already removed.
      CloseWithError(code);
      return;
    }
    throw ESocketException(SocketError::Message(code, QStringLiteral("TryToSend failed")));
  }
  if (m_queueSent == m_queue.size()) {
    // Only a fully written queue is cleared; a partial one keeps its offset for the next write
    // notification.
    m_queue.clear();
    m_queueSent = 0;
  }
  UpdateWriteNotifier();
}

// Linux says "broken pipe" both for a connection the peer has reset and for
// one that never came about; the latter is a socket that is not connected.
int TAsyncSocket::SendErrorCode(int error) const {
  if (error == EPIPE && !m_established)
    return SocketError::NotConnected;
  return SocketError::FromErrno(error);
}

void TAsyncSocket::CloseWithError(int code) {
  ReleaseHandle();
  FinishClose(code);
}

void TAsyncSocket::UpdateWriteNotifier() {
  if (m_writeNotifier)
    m_writeNotifier->setEnabled(m_state == wsConnecting || BufferedByteCount() > 0);
}

// An exception escaping an event handler must not unwind into the event loop:
// it ends the connection there.
void TAsyncSocket::Guarded(const std::function<void()>& notification) {
  try {
    notification();
  } catch (...) {
    try {
      // Close may raise too, through an OnSessionClosed handler, and that is dropped as well.
      Close();
    } catch (...) {
    }
  }
}
