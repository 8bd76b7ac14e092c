/*
 * Opens an SSH connection on a socket it connects itself, so the connect can keep a deadline and
 * be woken. Open runs its steps in order. ConnectSocket tries each resolved address within
 * ConnectTimeout, ExchangeKeys hands the socket to a libssh session for the key exchange,
 * CheckHostKey compares the server's key with the known-hosts file and may ask the caller, and
 * Login sends the password. Interrupt may come from another thread: it marks the connection, shuts
 * the socket down and writes to a pipe that the connect's poll watches, and each step then reports
 * its failure as ESshInterrupted.
 */
#include "ssh/SshConnection.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QFile>
#include <chrono>
#include <cstring>
#include <mutex>

#include "ssh/KnownHosts.h"

namespace {

using Clock = std::chrono::steady_clock;

QString SystemWords(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// Never negative, so a passed deadline polls with 0 and returns at once.
int RemainingMs(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return int(std::max<qint64>(left.count(), 0));
}

// OpenSSH's client picks chacha20-poly1305 against dropbear, and it is the
// fastest of libssh's where the processor has no AES instructions; older
// receivers' servers may offer no more than AES in CTR or CBC mode.
constexpr const char* Ciphers =
    "chacha20-poly1305@openssh.com,aes128-gcm@openssh.com,aes256-gcm@openssh.com,aes128-ctr,"
    "aes192-ctr,aes256-ctr,aes128-cbc,aes192-cbc,aes256-cbc";

void InitLibssh() {
  static std::once_flag once;
  std::call_once(once, [] { ssh_init(); });
}

// The error of a non-blocking connect once the socket is ready, ETIMEDOUT
// when it was not ready by the deadline, or ECONNABORTED when woken.
int ConnectWithin(int fd, const addrinfo& address, Clock::time_point deadline, int wakeFd) {
  if (::connect(fd, address.ai_addr, address.ai_addrlen) == 0) return 0;
  if (errno != EINPROGRESS) return errno;
  pollfd ready[2] = {{fd, POLLOUT, 0}, {wakeFd, POLLIN, 0}};
  int polled;
  do {
    // The remaining time is worked out again after each EINTR, so interrupted polls do not stretch
    // the deadline.
    polled = ::poll(ready, 2, RemainingMs(deadline));
  } while (polled < 0 && errno == EINTR);
  if (polled == 0) return ETIMEDOUT;
  // A byte in the wake pipe wins over a socket that became ready at the same moment.
  if (ready[1].revents) return ECONNABORTED;
  int error = 0;
  socklen_t size = sizeof error;
  ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size);
  return error;
}

}  // namespace

TSshConnection::TSshConnection(const TSshEndpoint& endpoint) : endpoint_(endpoint) {
  InitLibssh();
  // Without a pipe both ends stay -1: poll ignores a negative descriptor, and Interrupt skips the
  // write.
  if (::pipe2(interruptPipe_, O_CLOEXEC | O_NONBLOCK) != 0)
    interruptPipe_[0] = interruptPipe_[1] = -1;
}

TSshConnection::~TSshConnection() {
  Close();
  for (const int fd : interruptPipe_)
    if (fd >= 0) ::close(fd);
}

void TSshConnection::Open(const HostKeyAsker& ask) {
  ConnectSocket();
  ExchangeKeys();
  CheckHostKey(ask);
  Login();
}

bool TSshConnection::Alive() const {
  return session_ && !Interrupted() && ssh_is_connected(session_);
}

void TSshConnection::Interrupt() {
  const std::lock_guard lock(socketMutex_);
  interrupted_ = true;
  // Shutting the socket down ends any read or write libssh is blocked in; the lock keeps this from
  // racing Close over the descriptor.
  if (socket_ >= 0) ::shutdown(socket_, SHUT_RDWR);
  // The pipe is non-blocking, so a full pipe drops the byte instead of stalling the interrupting
  // thread.
  if (interruptPipe_[1] >= 0) (void)!::write(interruptPipe_[1], "i", 1);
}

bool TSshConnection::Interrupted() const {
  const std::lock_guard lock(socketMutex_);
  return interrupted_;
}

QString TSshConnection::LastError() const {
  return session_ ? QString::fromUtf8(ssh_get_error(session_)) : QString();
}

void TSshConnection::ConnectSocket() {
  // One deadline covers every address tried, so several slow addresses share ConnectTimeout
  // instead of each getting all of it.
  const auto deadline = Clock::now() + std::chrono::milliseconds(endpoint_.ConnectTimeout);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const int lookup = ::getaddrinfo(endpoint_.Host.toUtf8().constData(),
                                   QByteArray::number(endpoint_.Port).constData(), &hints, &found);
  if (lookup != 0)
    throw ENetConnectException(
        QStringLiteral("Cannot find the receiver %1: %2")
            .arg(endpoint_.Host, QString::fromLocal8Bit(gai_strerror(lookup))));
  int error = ECONNREFUSED;
  // The loop stops at the first address that connects, with error 0, or as soon as the connection
  // is interrupted.
  for (addrinfo* address = found; address && error != 0 && !Interrupted();
       address = address->ai_next) {
    const int fd = ::socket(address->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
      error = errno;
      continue;
    }
    {
      const std::lock_guard lock(socketMutex_);
      socket_ = fd;
    }
    error = ConnectWithin(fd, *address, deadline, interruptPipe_[0]);
    // Close also clears socket_, so the only socket left set is the one that connected.
    if (error != 0) Close();
  }
  ::freeaddrinfo(found);
  // Checked first, so a connect broken by Interrupt is never reported as a timeout or a refusal.
  if (Interrupted()) throw ESshInterrupted(SystemWords(ECONNABORTED));
  if (error == ETIMEDOUT) throw ENetConnectTimeout(QStringLiteral("Connect timed out."));
  if (error != 0) throw ENetConnectException(SystemWords(error));
  ::fcntl(socket_, F_SETFL, ::fcntl(socket_, F_GETFL) & ~O_NONBLOCK);
}

void TSshConnection::ExchangeKeys() {
  session_ = ssh_new();
  if (!session_) throw ENetConnectException(QStringLiteral("Cannot start an SSH session"));
  const QByteArray host = endpoint_.Host.toUtf8();
  const QByteArray user = endpoint_.Username.toUtf8();
  const QByteArray knownHosts = QFile::encodeName(endpoint_.KnownHostsFile);
  const unsigned int port = endpoint_.Port;
  // libssh takes microseconds: a ConnectTimeout of 10000 ms gives 10,000,000.
  const long timeoutUsec = long(endpoint_.ConnectTimeout) * 1000;
  const int no = 0;
  // The user's SSH configuration is not read, so only the options set here apply.
  ssh_options_set(session_, SSH_OPTIONS_PROCESS_CONFIG, &no);
  // libssh uses the socket already connected above instead of opening its own.
  ssh_options_set(session_, SSH_OPTIONS_FD, &socket_);
  ssh_options_set(session_, SSH_OPTIONS_HOST, host.constData());
  ssh_options_set(session_, SSH_OPTIONS_PORT, &port);
  ssh_options_set(session_, SSH_OPTIONS_USER, user.constData());
  ssh_options_set(session_, SSH_OPTIONS_KNOWNHOSTS, knownHosts.constData());
  // Only the program's own file decides which keys are known.
  ssh_options_set(session_, SSH_OPTIONS_GLOBAL_KNOWNHOSTS, knownHosts.constData());
  ssh_options_set(session_, SSH_OPTIONS_TIMEOUT_USEC, &timeoutUsec);
  ssh_options_set(session_, SSH_OPTIONS_CIPHERS_C_S, Ciphers);
  ssh_options_set(session_, SSH_OPTIONS_CIPHERS_S_C, Ciphers);
  const auto started = Clock::now();
  if (ssh_connect(session_) == SSH_OK) return;
  if (Interrupted()) throw ESshInterrupted(LastError());
  // A failure that took at least ConnectTimeout is reported as a timeout, and an earlier one as a
  // failed connection.
  if (Clock::now() - started >= std::chrono::milliseconds(endpoint_.ConnectTimeout))
    throw ENetConnectTimeout(QStringLiteral("Connect timed out."));
  throw ENetConnectException(
      QStringLiteral("The SSH connection to the receiver failed: %1").arg(LastError()));
}

void TSshConnection::CheckHostKey(const HostKeyAsker& ask) {
  THostKeyQuestion::Kind kind;
  // NOT_FOUND, meaning no known-hosts file yet, is treated as an unknown key, and OTHER, meaning a
  // kept key of another type, as a changed one. An error reading the file ends the connection.
  switch (ssh_session_is_known_server(session_)) {
    case SSH_KNOWN_HOSTS_OK:
      return;
    case SSH_KNOWN_HOSTS_UNKNOWN:
    case SSH_KNOWN_HOSTS_NOT_FOUND:
      kind = THostKeyQuestion::Unknown;
      break;
    case SSH_KNOWN_HOSTS_CHANGED:
    case SSH_KNOWN_HOSTS_OTHER:
      kind = THostKeyQuestion::Changed;
      break;
    default:
      throw ENetConnectException(QStringLiteral("Cannot read the known host keys in \"%1\": %2")
                                     .arg(endpoint_.KnownHostsFile, LastError()));
  }
  ssh_key key = nullptr;
  if (ssh_get_server_publickey(session_, &key) != SSH_OK)
    throw ENetConnectException(QStringLiteral("The receiver showed no SSH host key"));
  const THostKeyQuestion question = DescribeHostKey(key, kind, endpoint_.Host, endpoint_.Port);
  ssh_key_free(key);
  // With no asker the key is refused, as with a false answer.
  if (!ask || !ask(question)) {
    if (kind == THostKeyQuestion::Unknown)
      throw ESshHostKeyUnknown(
          QStringLiteral("The receiver's SSH host key is not known (%1): not connected")
              .arg(question.Fingerprint));
    throw ESshHostKeyChanged(
        QStringLiteral("Warning: the receiver's SSH host key (%1) differs from the one kept for "
                       "it. Someone may be in between, or the receiver was reinstalled: not "
                       "connected")
            .arg(question.Fingerprint));
  }
  // The old keys for this host and port are removed first, so the accepted key replaces them
  // instead of sitting beside them.
  if (kind == THostKeyQuestion::Changed)
    ForgetHostKeys(endpoint_.KnownHostsFile, endpoint_.Host, endpoint_.Port);
  CreateKnownHostsFile(endpoint_.KnownHostsFile);
  // This writes the session's current server key into the file set with SSH_OPTIONS_KNOWNHOSTS.
  if (ssh_session_update_known_hosts(session_) != SSH_OK)
    throw EFCreateError(QStringLiteral("Cannot keep the host key in \"%1\": %2")
                            .arg(endpoint_.KnownHostsFile, LastError()));
}

void TSshConnection::Login() {
  const int result =
      ssh_userauth_password(session_, nullptr, endpoint_.Password.toUtf8().constData());
  if (result == SSH_AUTH_SUCCESS) return;
  // Checked first, so an interrupted login is not reported as refused.
  if (Interrupted()) throw ESshInterrupted(LastError());
  // PARTIAL means the server wants further methods that are never offered here, so it counts as a
  // refusal.
  if (result == SSH_AUTH_DENIED || result == SSH_AUTH_PARTIAL)
    throw ESshAuthenticationFailed(
        QStringLiteral("The receiver refused the user name or password"));
  throw ENetConnectException(QStringLiteral("The SSH login failed: %1").arg(LastError()));
}

void TSshConnection::Close() {
  int fd;
  {
    // socket_ is taken and cleared under the lock, so a concurrent Interrupt shuts down either the
    // live socket or nothing.
    const std::lock_guard lock(socketMutex_);
    fd = socket_;
    socket_ = -1;
  }
  if (session_) {
    // The goodbye is sent only while the socket is still open and libssh counts the session as
    // connected.
    if (fd >= 0 && ssh_is_connected(session_)) ssh_disconnect(session_);
    ssh_free(session_);
    session_ = nullptr;
  }
  // libssh leaves a socket it was given open.
  if (fd >= 0) ::close(fd);
}
