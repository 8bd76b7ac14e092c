/*
 * A loopback proxy between an FTP client and a server listening on serverPort. It relays the
 * control connection and passive data connections, and records each command with its replies and
 * the data bytes in each direction. The constructor opens the client listener and starts a thread
 * in Run, which polls six descriptors with a 20 ms timeout and hands each ready one to its
 * handler. The destructor stops and joins that thread before closing everything. 227 and 229
 * replies are rewritten, so the client's data connection lands on a proxy listener while the proxy
 * connects to the server's data port. exchanges_, binary_ and clientDataEnded_ are shared with the
 * caller's thread under mutex_.
 */
#include "tests/fuzz/recorder/FtpRecordingProxy.h"

#include <poll.h>
#include <sys/socket.h>

#include <QRegularExpression>

#include "tests/fuzz/session/Loopback.h"

namespace {

bool IsEndLine(const QByteArray& line, const QByteArray& code) {
  // A reply ends on a line that starts with the first line's code, followed by a space or by
  // nothing. "230-Hello" continues the reply and "230 Done" ends it.
  return line.startsWith(code) && (line.size() == 3 || line[3] == ' ');
}

}  // namespace

FtpRecordingProxy::FtpRecordingProxy(quint16 serverPort, const QString& password)
    : serverPort_(serverPort), password_(password) {
  listener_ = Loopback::Listen(&port_);
  thread_ = std::thread([this] { Run(); });
}

FtpRecordingProxy::~FtpRecordingProxy() {
  // Run checks stop_ once per poll round, so the join waits at most about one 20 ms timeout plus
  // the handler in progress.
  stop_ = true;
  thread_.join();
  CloseAll();
  Loopback::Close(listener_);
}

// The walk back skips ABOR, so the aborted transfer is reported. ReceivedToEnd is the current
// flag, not one stored per exchange.
FtpPeerTransfer FtpRecordingProxy::LastTransfer() const {
  std::lock_guard lock(mutex_);
  FtpPeerTransfer transfer;
  for (qsizetype i = exchanges_.size() - 1; i >= 0; --i) {
    if (exchanges_[i].Command.startsWith("ABOR")) continue;
    transfer.Sent = exchanges_[i].ToClient;
    transfer.Received = exchanges_[i].FromClient;
    transfer.ReceivedToEnd = clientDataEnded_;
    break;
  }
  return transfer;
}

// mid(4) drops the three-digit code and its separator from the first reply line.
QString FtpRecordingProxy::LastNoopAnswer() const {
  std::lock_guard lock(mutex_);
  for (qsizetype i = exchanges_.size() - 1; i >= 0; --i)
    if (exchanges_[i].Command.startsWith("NOOP") && !exchanges_[i].Replies.isEmpty())
      return QString::fromLatin1(exchanges_[i].Replies.first().mid(4).trimmed());
  return {};
}

bool FtpRecordingProxy::InBinaryType() const {
  std::lock_guard lock(mutex_);
  return binary_;
}

QList<FtpRecordingProxy::Exchange> FtpRecordingProxy::Exchanges() const {
  std::lock_guard lock(mutex_);
  return exchanges_;
}

void FtpRecordingProxy::Run() {
  while (!stop_) {
    pollfd fds[6] = {{listener_, POLLIN, 0},   {client_, POLLIN, 0},     {server_, POLLIN, 0},
                     {dataListener_, POLLIN, 0}, {clientData_, POLLIN, 0}, {serverData_, POLLIN, 0}};
    // POSIX poll ignores negative descriptors, so closed entries in the array do no harm. A
    // timeout or error simply starts the next round.
    if (::poll(fds, 6, 20) <= 0) continue;
    if (fds[0].revents) Accept();
    if (fds[1].revents && client_ >= 0) FromClientControl();
    if (fds[2].revents && server_ >= 0) FromServerControl();
    if (fds[3].revents && dataListener_ >= 0) {
      // A passive reply allows one data connection. The listener is closed after it, and server
      // bytes buffered meanwhile are sent at once.
      clientData_ = Loopback::Accept(dataListener_, 0);
      Loopback::Close(dataListener_);
      FlushToClientData();
    }
    if (fds[4].revents && clientData_ >= 0) FromClientData();
    if (fds[5].revents && serverData_ >= 0) FromServerData();
  }
}

void FtpRecordingProxy::Accept() {
  // A new client ends any old pair. The empty exchange collects the server's greeting, because
  // replies always go to the last exchange. A new session starts in ASCII type.
  CloseAll();
  client_ = Loopback::Accept(listener_, 0);
  server_ = Loopback::Connect(serverPort_);
  std::lock_guard lock(mutex_);
  exchanges_.append(Exchange());
  binary_ = false;
}

void FtpRecordingProxy::FromClientControl() {
  bool ended = false;
  const QByteArray bytes = Loopback::ReadSome(client_, 0, &ended);
  if (ended) return CloseAll();
  // Bytes are sent to the server before being split into commands, so a partial command does not
  // delay the relay.
  Loopback::SendAll(server_, bytes, 5000);
  commandBytes_ += bytes;
  for (qsizetype lf; (lf = commandBytes_.indexOf('\n')) >= 0;) {
    Exchange exchange;
    exchange.Command = commandBytes_.left(lf).trimmed();
    commandBytes_.remove(0, lf + 1);
    std::lock_guard lock(mutex_);
    // Any command but ABOR starts a new transfer, so the end-of-data flag resets. ABOR keeps the
    // flag of the transfer it stops.
    if (!exchange.Command.startsWith("ABOR")) clientDataEnded_ = false;
    exchanges_.append(exchange);
  }
}

void FtpRecordingProxy::FromServerControl() {
  bool ended = false;
  replyBytes_ += Loopback::ReadSome(server_, 0, &ended);
  // Replies are taken before closing, so the server's last replies still reach the client.
  TakeReplies();
  if (ended) CloseAll();
}

// Passes on each whole reply as it completes, the passive ones rewritten.
void FtpRecordingProxy::TakeReplies() {
  // Lines gather in replyLines_ until an end line. "211-Features", " MDTM", "211 End" form one
  // reply of three lines.
  for (qsizetype lf; (lf = replyBytes_.indexOf('\n')) >= 0;) {
    replyLines_ << replyBytes_.left(lf + 1);
    replyBytes_.remove(0, lf + 1);
    const QByteArray code = replyLines_.first().left(3);
    if (!IsEndLine(replyLines_.last(), code)) continue;
    const QByteArray reply = replyLines_.join();
    replyLines_.clear();
    {
      std::lock_guard lock(mutex_);
      exchanges_.last().Replies << reply;
      const QByteArray command = exchanges_.last().Command.toUpper();
      // Only a successful exact "TYPE I" (uppercased) sets binary. "TYPE A" or "TYPE L 8" clear
      // it.
      if (command.startsWith("TYPE ") && reply.startsWith("200")) binary_ = command == "TYPE I";
    }
    // The record keeps the server's original text; only the client sees the rewrite.
    Loopback::SendAll(client_, RelayedReply(reply), 5000);
  }
}

QByteArray FtpRecordingProxy::RelayedReply(const QByteArray& reply) {
  const bool passive = reply.startsWith("227 "), extended = reply.startsWith("229 ");
  if (!passive && !extended) return reply;
  static const QRegularExpression classic(QStringLiteral("(\\d+),(\\d+),(\\d+),(\\d+),(\\d+),(\\d+)"));
  static const QRegularExpression port(QStringLiteral("\\|\\|\\|(\\d+)\\|"));
  const QRegularExpressionMatch match = (passive ? classic : port).match(QString::fromLatin1(reply));
  if (!match.hasMatch()) return reply;
  // The host digits are ignored and the proxy connects to loopback. For "(10,0,0,1,19,137)" the
  // port is 19*256+137 = 5001.
  const int serverPort = passive ? match.captured(5).toInt() * 256 + match.captured(6).toInt()
                                 : match.captured(1).toInt();
  // The old data connections and any undelivered bytes are dropped, so one transfer's bytes never
  // reach the next.
  Loopback::Close(serverData_);
  Loopback::Close(clientData_);
  Loopback::Close(dataListener_);
  serverData_ = Loopback::Connect(quint16(serverPort));
  serverDataEnded_ = false;
  pendingToClient_.clear();
  dataListener_ = Loopback::Listen(&dataPort_);
  if (extended) return "229 Entering Extended Passive Mode (|||" + QByteArray::number(dataPort_) + "|)\r\n";
  // The proxy's own port goes back in the same form. For example, 40000 is written as 156,64,
  // since 156*256+64 = 40000.
  return "227 Entering Passive Mode (127,0,0,1," + QByteArray::number(dataPort_ >> 8) + ',' +
         QByteArray::number(dataPort_ & 0xFF) + ")\r\n";
}

// Upload bytes are recorded and passed on. When the client ends, only the sending side toward the
// server is shut down, so the server sees the end of the data.
void FtpRecordingProxy::FromClientData() {
  bool ended = false;
  const QByteArray bytes = Loopback::ReadSome(clientData_, 0, &ended);
  {
    std::lock_guard lock(mutex_);
    exchanges_.last().FromClient += bytes;
    clientDataEnded_ = ended;
  }
  Loopback::SendAll(serverData_, bytes, 5000);
  if (!ended) return;
  ::shutdown(serverData_, SHUT_WR);
  Loopback::Close(clientData_);
}

// Download bytes are recorded and queued. They reach the client now if it has connected; otherwise
// they wait until its connection is accepted in Run.
void FtpRecordingProxy::FromServerData() {
  bool ended = false;
  const QByteArray bytes = Loopback::ReadSome(serverData_, 0, &ended);
  {
    std::lock_guard lock(mutex_);
    exchanges_.last().ToClient += bytes;
  }
  pendingToClient_ += bytes;
  if (ended) {
    serverDataEnded_ = true;
    Loopback::Close(serverData_);
  }
  FlushToClientData();
}

void FtpRecordingProxy::FlushToClientData() {
  if (clientData_ < 0) return;
  Loopback::SendAll(clientData_, pendingToClient_, 5000);
  pendingToClient_.clear();
  // The client's data connection is closed only after the server has ended and everything queued
  // has been sent.
  if (serverDataEnded_) Loopback::Close(clientData_);
}

void FtpRecordingProxy::CloseAll() {
  for (int* fd : {&client_, &server_, &dataListener_, &clientData_, &serverData_})
    Loopback::Close(*fd);
  // Partial command and reply buffers are cleared, so a new session does not inherit half a line.
  // The recorded exchanges are kept.
  commandBytes_.clear();
  replyBytes_.clear();
  replyLines_.clear();
}
