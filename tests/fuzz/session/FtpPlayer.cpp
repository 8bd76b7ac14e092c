/*
 * Runs the fuzzed FTP server. A thread accepts one control connection at a time on a listener
 * shared by every player in the process, reads command lines and, for each, plays operations from
 * the fuzz input until a final reply goes out, falling back to a well-behaved answer once the
 * input is spent. Command state is noted before each answer: the verb, restart offset, requested
 * type, and data listener or active port. IsFinal then decides when that answer is over. Transfer
 * contents, the binary flag and the NOOP marker are shared with the script's thread under mutex_.
 * Serve and ReadCommand also poll a stop pipe, which the destructor writes to.
 */
#include "tests/fuzz/session/FtpPlayer.h"

#include <poll.h>
#include <unistd.h>

#include <QList>
#include <algorithm>
#include <cctype>
#include <chrono>

#include "tests/fuzz/session/Loopback.h"

namespace {

// Long enough for a loaded machine to answer, short enough that a client
// which never comes costs little.
constexpr int kPeerWaitMs = 20;
// Cap on one stall operation; kMaxStalledPerRunMs caps the sum over this player's life.
constexpr int kMaxStallMs = 15;
constexpr int kMaxStalledPerRunMs = 60;
// ReadCommand gives up on a line once more than this many bytes are buffered without a line feed.
constexpr int kMaxCommandLength = 4096;

// One listener for the whole run: a fresh port per execution would pile up
// sockets in TIME_WAIT.
int ControlListener(quint16* port) {
  // Static locals are set up once per process: Listen fills listenerPort while listener is
  // initialized, and each later call returns the same pair.
  static quint16 listenerPort = 0;
  static const int listener = Loopback::Listen(&listenerPort);
  *port = listenerPort;
  return listener;
}

// Lines of a reply must not end it early or split it: no line feeds, and a
// middle line never looks like an end line ("123 ...").
QByteArray ReplyText(QByteArray text) {
  // Only line feeds are replaced; carriage returns pass through.
  text.replace('\n', ' ');
  return text;
}

// As the client reads a line: blanks and control characters trimmed, then
// three digits and a blank, or one to three digits alone, end a reply.
bool LooksLikeEndLine(const QByteArray& line) {
  // Bytes up to and including the blank are trimmed from both ends before testing.
  qsizetype begin = 0, end = line.size();
  while (begin < end && uchar(line[begin]) <= ' ') ++begin;
  while (end > begin && uchar(line[end - 1]) <= ' ') --end;
  const QByteArray trimmed = line.mid(begin, end - begin);
  const auto digits = [&](qsizetype count) {
    for (qsizetype i = 0; i < count; ++i)
      if (!std::isdigit(uchar(trimmed[i]))) return false;
    return count > 0;
  };
  // For example "123", "12" and "123 x" end a reply, while "123-x" and an empty line do not, since
  // digits(0) is false.
  return trimmed.size() <= 3 ? digits(trimmed.size()) : digits(3) && trimmed[3] == ' ';
}

QByteArray MiddleLine(const QByteArray& text) {
  const QByteArray line = ReplyText(text);
  // A leading "x" stops the line from starting with digits, so "226 done" goes out as "x226 done".
  return LooksLikeEndLine(line) ? "x" + line : line;
}

// Pads to three digits; 99 would become "099".
QByteArray Code(int code) { return QByteArray::number(code).rightJustified(3, '0'); }

// The text before the first blank, or after it.
QByteArray Word(const QByteArray& line) { return line.left(line.indexOf(' ') < 0 ? line.size() : line.indexOf(' ')); }
// Empty when the line has no blank; "REST 100" gives "100".
QByteArray Rest(const QByteArray& line) { return line.indexOf(' ') < 0 ? QByteArray() : line.mid(line.indexOf(' ') + 1); }

// Maps any word to 100..999; for example 127 and 1027 both give 227.
int FuzzedCode(uint16_t word) { return 100 + word % 900; }

bool IsTransfer(const QByteArray& verb) {
  static const QList<QByteArray> verbs = {"RETR", "STOR", "APPE", "LIST", "NLST", "MLSD"};
  return verbs.contains(verb);
}

// After ABOR a session sends NOOP and reads up to its 200 to find the end of
// the abort replies. A transfer's or ABOR's own reply of 200, which RFC 959
// never gives them, would pass for that answer and no client could tell, so
// this server sends 226 there instead.
int CodeFor(const QByteArray& verb, int code) {
  return code == 200 && (IsTransfer(verb) || verb == "ABOR") ? 226 : code;
}

}  // namespace

FtpPlayer::FtpPlayer(FuzzInput& input, Settings settings)
    : input_(input), settings_(std::move(settings)) {
  // The pipe must exist before the thread starts, since Serve polls its read end.
  if (::pipe(stopPipe_) != 0) throw std::runtime_error("fuzz peer has no pipe");
  thread_ = std::thread([this] { Serve(); });
}

FtpPlayer::~FtpPlayer() {
  // Setting stop_ and then writing a byte wakes a poll blocked in Serve or ReadCommand, so join
  // does not hang on an idle client.
  stop_ = true;
  ::write(stopPipe_[1], "x", 1);
  thread_.join();
  quint16 port;
  // The listener outlives this player, so its backlog is handed to DrainBacklog only after the
  // thread has ended.
  Loopback::DrainBacklog(ControlListener(&port));
  ::close(stopPipe_[0]);
  ::close(stopPipe_[1]);
}

quint16 FtpPlayer::Port() const {
  quint16 port;
  ControlListener(&port);
  return port;
}

QByteArray FtpPlayer::FileOfSize(qsizetype size) {
  QByteArray file(size, Qt::Uninitialized);
  // Byte i is the low 8 bits of 7i + i/251, for example byte 251 is 1758 & 0xFF = 222, so equal
  // sizes give equal files.
  for (qsizetype i = 0; i < size; ++i) file[i] = char(i * 7 + i / 251);
  return file;
}

FtpPeerTransfer FtpPlayer::LastTransfer() const {
  std::lock_guard lock(mutex_);
  return transfer_;
}

bool FtpPlayer::InBinaryType() const {
  std::lock_guard lock(mutex_);
  return binary_;
}

QString FtpPlayer::LastNoopAnswer() const {
  std::lock_guard lock(mutex_);
  return QStringLiteral("Marker %1").arg(marker_);
}

void FtpPlayer::Serve() {
  quint16 port;
  const int listener = ControlListener(&port);
  while (!stop_) {
    pollfd fds[2] = {{listener, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
    // Waits without a timeout; a poll error or any event on the stop pipe ends the thread.
    if (::poll(fds, 2, -1) <= 0 || fds[1].revents) break;
    // A failed accept goes back to waiting rather than ending the loop.
    control_ = Loopback::Accept(listener, 0);
    if (control_ < 0) continue;
    Converse();
    CloseConnection(false);
  }
}

void FtpPlayer::Converse() {
  // Each connection starts with a greeting (empty verb) and in ASCII type.
  verb_.clear();
  {
    std::lock_guard lock(mutex_);
    binary_ = false;
  }
  if (!Answer({})) return;
  for (QByteArray line; ReadCommand(&line);)
    if (!Answer(line)) return;
}

bool FtpPlayer::ReadCommand(QByteArray* line) {
  for (;;) {
    // Commands may arrive split across reads or several to a read, so bytes are buffered until a
    // line feed.
    const qsizetype lf = received_.indexOf('\n');
    if (lf >= 0) {
      *line = received_.left(lf);
      received_.remove(0, lf + 1);
      if (line->endsWith('\r')) line->chop(1);
      return true;
    }
    if (received_.size() > kMaxCommandLength) return false;
    pollfd fds[2] = {{control_, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) <= 0 || fds[1].revents) return false;
    bool ended = false;
    received_ += Loopback::ReadSome(control_, 0, &ended);
    if (ended) return false;
  }
}

bool FtpPlayer::Answer(const QByteArray& line) {
  verb_ = Word(line).toUpper();
  // NOOP skips NoteCommand and the input, so its answer never consumes operations and never
  // changes the transfer state.
  if (verb_ == "NOOP") {
    std::lock_guard lock(mutex_);
    Send("200 Marker " + QByteArray::number(++marker_) + "\r\n");
    return true;
  }
  NoteCommand(Rest(line));
  answered_ = false;
  preliminarySent_ = false;
  // With the input spent, the well-behaved answer always sends a final reply or closes, so the
  // loop ends. Any input byte maps to one of the 11 operations.
  while (!answered_ && control_ >= 0) {
    if (input_.Empty())
      AnswerWellBehaved();
    else if (!PlayOperation(input_.Byte() % OperationCount))
      return false;
  }
  // A restart offset applies only to the next transfer.
  if (IsTransfer(verb_)) restart_ = 0;
  return control_ >= 0;
}

// What a command tells the server whatever the answer: a restart offset,
// the client's own data listener.
void FtpPlayer::NoteCommand(const QByteArray& argument) {
  if (verb_ == "REST") restart_ = argument.toLongLong();
  if (verb_ == "TYPE") typeAsked_ = argument.trimmed().toUpper();
  // Renamed so the well-behaved answer gives 200 instead of opening a passive listener.
  if (verb_ == "EPSV" && argument.toUpper() == "ALL") verb_ = "EPSV ALL";
  if (verb_ != "PORT" && verb_ != "EPRT") return;
  Loopback::Close(dataListener_);
  Loopback::Close(data_);
  ForgetTransfer();
  const QList<QByteArray> fields =
      verb_ == "PORT" || argument.isEmpty() ? argument.split(',') : argument.split(argument[0]);
  activePort_ = verb_ == "PORT" ? quint16(fields.value(4).toInt() << 8 | fields.value(5).toInt())
                                : quint16(fields.value(3).toInt());
}

bool FtpPlayer::PlayOperation(uint8_t operation) {
  switch (operation) {
    case OpWellBehaved:
      AnswerWellBehaved();
      break;
    case OpReply: {
      const int code = CodeFor(verb_, FuzzedCode(input_.Word()));
      Reply(code, input_.Bytes(input_.Byte()));
      break;
    }
    case OpMultiLineReply: {
      const int code = CodeFor(verb_, FuzzedCode(input_.Word()));
      QList<QByteArray> lines;
      // Between 2 and 33 lines, each a length byte then that many bytes.
      for (int count = 2 + input_.Byte() % 32; count > 0; --count)
        lines << input_.Bytes(input_.Byte());
      MultiLineReply(code, lines);
      break;
    }
    case OpData:
      SendData(input_.Bytes(input_.Word()));
      break;
    case OpCommandData:
      CommandData();
      break;
    case OpCloseData:
      Loopback::Close(data_);
      break;
    case OpReceiveData:
      ReceiveData();
      break;
    case OpStall:
      // Stalls of 0 to 15 milliseconds, subject to the per-run cap in Stall.
      Stall(input_.Byte() % (kMaxStallMs + 1));
      break;
    case OpCloseControl:
      // The low bit of the next byte chooses a reset over an orderly close. Returning false ends
      // the conversation.
      CloseConnection(input_.Byte() & 1);
      return false;
    case OpHugeReply:
      HugeReply(input_.Byte());
      break;
    // Only OpPassiveReply reaches here, since the operation is already reduced modulo
    // OperationCount.
    default:
      AddressReply(input_.Byte());
      break;
  }
  return true;
}

bool FtpPlayer::IsFinal(int code) const {
  // A 1xx reply is preliminary only to the greeting, ABOR or a transfer. To any other command, any
  // code ends the answer; for example 150 ends a CWD but not a RETR.
  return code >= 200 || !(verb_.isEmpty() || verb_ == "ABOR" || IsTransfer(verb_));
}

// The type changes only when the server says 200 to TYPE.
void FtpPlayer::NoteType(int code) {
  if (verb_ != "TYPE" || code != 200) return;
  std::lock_guard lock(mutex_);
  binary_ = typeAsked_ == "I";
}

void FtpPlayer::Reply(int code, const QByteArray& text) {
  // The data connection must close before the final reply is sent, not after.
  EndTransferBeforeFinal(code);
  NoteType(code);
  Send(Code(code) + ' ' + ReplyText(text) + "\r\n");
  answered_ = IsFinal(code);
  // Recorded so the well-behaved answer does not send a second 150 after the input sent one.
  preliminarySent_ |= !answered_;
}

void FtpPlayer::MultiLineReply(int code, const QList<QByteArray>& lines) {
  EndTransferBeforeFinal(code);
  NoteType(code);
  // Callers pass at least two lines: the first goes out as "ddd-", the last as "ddd ".
  QByteArray reply = Code(code) + '-' + ReplyText(lines.first()) + "\r\n";
  for (qsizetype i = 1; i + 1 < lines.size(); ++i) reply += MiddleLine(lines[i]) + "\r\n";
  reply += Code(code) + ' ' + ReplyText(lines.last()) + "\r\n";
  Send(reply);
  answered_ = IsFinal(code);
  preliminarySent_ |= !answered_;
}

// As real servers do, the data connection of a transfer ends before its
// final reply; a client would otherwise wait out its data limit on nearly
// every input.
void FtpPlayer::EndTransferBeforeFinal(int code) {
  if (IsFinal(code) && IsTransfer(verb_)) Loopback::Close(data_);
}

void FtpPlayer::HugeReply(uint8_t kind) {
  switch (kind % 3) {
    case 0:
      Send("200 " + QByteArray(20000, 'x') + "\r\n");
      break;
    case 1: {
      QByteArray reply = "211-Status\r\n";
      for (int i = 0; i < 5000; ++i) reply += ' ' + QByteArray(62, 'y') + "\r\n";
      Send(reply + "211 End\r\n");
      break;
    }
    default:
      // This kind sends no line end at all.
      Send("200 " + QByteArray(300 * 1024, 'z'));
      break;
  }
  // Every kind ends the command's answer, even the 211 reply.
  answered_ = true;
}

// What a data connection carries counts from the moment the client asks for
// one: a server may send before the command that uses it arrives.
void FtpPlayer::ForgetTransfer() {
  std::lock_guard lock(mutex_);
  transfer_ = FtpPeerTransfer();
}

QByteArray FtpPlayer::OpenPassive() {
  // Only PASV and EPSV clear the recorded transfer, so a passive reply played for another command
  // keeps what was sent. Zeroing activePort_ makes DataConnection use the new listener.
  Loopback::Close(data_);
  Loopback::Close(dataListener_);
  if (verb_ == "PASV" || verb_ == "EPSV") ForgetTransfer();
  activePort_ = 0;
  dataListener_ = Loopback::Listen(&dataPort_);
  // For example port 5000 gives "19,136".
  return QByteArray::number(dataPort_ >> 8) + ',' + QByteArray::number(dataPort_ & 0xFF);
}

// The host part of a passive reply is never followed (the session connects
// to the control connection's host), but the port always names our own
// listener, so no form can send the client to another program's port.
void FtpPlayer::AddressReply(uint8_t form) {
  const QByteArray ports = OpenPassive();
  const QByteArray port = QByteArray::number(dataPort_);
  switch (form % 8) {
    case 0:
      Reply(227, "Entering Passive Mode (127,0,0,1," + ports + ").");
      break;
    case 1:
      Reply(227, "Entering Passive Mode 127,0,0,1," + ports);
      break;
    case 2:
      // Host octet 300.
      Reply(227, "Entering Passive Mode (10,300,0,1," + ports + ")");
      break;
    case 3:
      // An "x" stands where the high port byte belongs.
      Reply(227, "Entering Passive Mode (127,0,0,1,x," + ports.mid(ports.indexOf(',') + 1) + ")");
      break;
    case 4:
      // No port fields at all.
      Reply(227, "Entering Passive Mode (127,0,0,1)");
      break;
    case 5:
      Reply(229, "Entering Extended Passive Mode (|||" + port + "|)");
      break;
    case 6:
      Reply(229, "Entering Extended Passive Mode (!!127.0.0.1!" + port + "!)");
      break;
    default:
      // A port above 65535.
      Reply(229, "Entering Extended Passive Mode (|||70000|)");
      break;
  }
}

int FtpPlayer::DataConnection() {
  // A passive listener is tried first, with a 20 ms accept wait; otherwise the player connects to
  // the port the client gave with PORT or EPRT.
  if (data_ < 0 && dataListener_ >= 0) data_ = Loopback::Accept(dataListener_, kPeerWaitMs);
  if (data_ < 0 && activePort_ != 0) data_ = Loopback::Connect(activePort_);
  return data_;
}

bool FtpPlayer::SendData(const QByteArray& bytes) {
  if (DataConnection() < 0) return false;
  const qsizetype sent = Loopback::SendAll(data_, bytes, kPeerWaitMs);
  std::lock_guard lock(mutex_);
  // Only the bytes actually sent are recorded, so a client's count can be checked against them.
  transfer_.Sent += bytes.left(sent);
  return sent == bytes.size();
}

bool FtpPlayer::ReceiveData() {
  if (DataConnection() < 0) return false;
  // Only an orderly close ends an upload: a reset may have dropped data.
  bool ended = false, reset = false;
  while (!ended) {
    const QByteArray block = Loopback::ReadSome(data_, kPeerWaitMs, &ended, &reset);
    // An empty block without an end means the wait ran out, so the upload is not complete.
    if (block.isEmpty() && !ended) return false;
    std::lock_guard lock(mutex_);
    transfer_.Received += block;
    transfer_.ReceivedToEnd = ended && !reset;
  }
  return !reset;
}

bool FtpPlayer::CommandData() {
  if (verb_ == "STOR" || verb_ == "APPE") return ReceiveData();
  if (verb_ == "RETR")
    return SendData(settings_.File.mid(qsizetype(std::clamp<qint64>(restart_, 0, settings_.File.size()))));
  // Commands without data succeed at once; listings send the text from Listing.
  return !IsTransfer(verb_) || SendData(Listing());
}

QByteArray FtpPlayer::Listing() const {
  const QByteArray size = QByteArray::number(settings_.File.size());
  if (verb_ == "MLSD")
    return "type=cdir;modify=20240101000000; .\r\n"
           "type=file;size=" + size + ";modify=20240101000000; rec.ts\r\n"
           "type=dir;modify=20240101000000; movie\r\n";
  if (verb_ == "NLST") return "rec.ts\r\nmovie\r\n";
  // The size is right-justified to 8 columns, as in a Unix ls line.
  return "drwxr-xr-x    2 0        0            40 Jan  1 00:00 movie\r\n"
         "-rw-r--r--    1 0        0      " + size.rightJustified(8, ' ') +
         " Jan  1 00:00 rec.ts\r\n";
}

QByteArray FtpPlayer::FeatureLines() const {
  const uint8_t f = settings_.Features;
  QByteArray lines;
  if (!(f & FeatNoExtendedPorts)) lines += " EPRT\r\n EPSV\r\n";
  lines += " MDTM\r\n PASV\r\n REST STREAM\r\n SIZE\r\n TVFS\r\n";
  if (f & FeatMlsd) lines += " MLST type*;size*;modify*;\r\n";
  if (f & FeatUtf8) lines += " UTF8\r\n";
  if (f & FeatPret) lines += " PRET\r\n";
  if (f & FeatClnt) lines += " CLNT\r\n";
  if (f & FeatSiteZone) lines += " SITE ZONE;CHMOD\r\n";
  if (f & FeatLang) lines += " LANG EN*;FR\r\n";
  return lines;
}

void FtpPlayer::AnswerWellBehaved() {
  const QByteArray& v = verb_;
  if (v.isEmpty()) {
    Reply(220, "Ready.");
  } else if (v == "USER") {
    Reply(331, "Please specify the password.");
  } else if (v == "PASS" || v == "ACCT") {
    Reply(230, "Login successful.");
  } else if (v == "FEAT") {
    // Sent without Reply, so answered_ is set by hand.
    Send("211-Features:\r\n" + FeatureLines() + "211 End\r\n");
    answered_ = true;
  } else if (v == "SYST") {
    Reply(215, "UNIX Type: L8");
  } else if (v == "PWD") {
    Reply(257, "\"/media/hdd/movie\" is the current directory");
  } else if (v == "SIZE") {
    Reply(213, QByteArray::number(settings_.File.size()));
  } else if (v == "MKD") {
    Reply(257, "\"/media/hdd/movie/new\" created");
  } else if (v == "REST" || v == "RNFR") {
    Reply(350, "Ready for the next command.");
  } else if (v == "SITE") {
    Reply(210, "UTC-120");
  } else if (v == "PASV") {
    Reply(227, "Entering Passive Mode (127,0,0,1," + OpenPassive() + ").");
  } else if (v == "EPSV") {
    OpenPassive();
    Reply(229, "Entering Extended Passive Mode (|||" + QByteArray::number(dataPort_) + "|)");
  } else if (v == "PORT" || v == "EPRT") {
    Reply(200, v + " command successful.");
  } else if (IsTransfer(v)) {
    // The 150 is skipped when the input already sent a preliminary reply.
    if (!preliminarySent_) Reply(150, "Opening BINARY mode data connection.");
    // Reply closes the data connection before either final reply, through EndTransferBeforeFinal.
    if (CommandData())
      Reply(226, "Transfer complete.");
    else
      Reply(426, "Failure writing network stream.");
  } else if (v == "ABOR") {
    Reply(226, "ABOR successful.");
  } else if (v == "QUIT") {
    Reply(221, "Goodbye.");
    // With control_ closed, Answer's loop stops and Converse returns.
    CloseConnection(false);
  } else if (v == "CWD" || v == "DELE" || v == "RMD" || v == "RNTO") {
    Reply(250, "Okay.");
  } else if (v == "TYPE" || v == "OPTS" || v == "CLNT" || v == "PRET" || v == "EPSV ALL") {
    Reply(200, "Okay.");
  } else {
    Reply(502, "Command not implemented.");
  }
}

void FtpPlayer::Stall(int ms) {
  // A stall that would pass the cap is skipped whole, not shortened.
  if (stalledMs_ + ms > kMaxStalledPerRunMs) return;
  stalledMs_ += ms;
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Whether all bytes went out is not checked.
void FtpPlayer::Send(const QByteArray& bytes) { Loopback::SendAll(control_, bytes, kPeerWaitMs); }

void FtpPlayer::CloseConnection(bool reset) {
  Loopback::Close(data_);
  Loopback::Close(dataListener_);
  activePort_ = 0;
  received_.clear();
  // A reset drops the connection abruptly instead of closing it in order; both paths first clear
  // the buffered command bytes and the data state.
  if (reset)
    Loopback::Reset(control_);
  else
    Loopback::Close(control_);
}
