// Records seeds for the session fuzz targets from real servers: the session
// script runs against vsftpd and pyftpdlib through a recording relay, and a
// telnet login against busybox telnetd through a tap; each exchange is
// written in the input format of the target that replays it.
//   fuzz_seed_recorder <seed folder>   (writes <folder>/ftp_session_fuzz/...)
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <cstdio>

#include "telnet/TelnetConnection.h"
#include "tests/fuzz/recorder/FtpRecordingProxy.h"
#include "tests/fuzz/session/FtpPlayer.h"
#include "tests/receiver/ftp/ReceiverFtp.h"
#include "tests/receiver/telnet/FakeTelnetServer.h"
#include "tests/receiver/telnet/ReceiverTelnet.h"
#include "tests/receiver/telnet/TelnetTap.h"

namespace {

// Large enough that the aborted download stops midway.
constexpr uint8_t kFileUnits = 100;
// Both constants must equal the replaying target's: the seed's third header byte is kFileUnits,
// and the fuzz target builds the same file as that byte times its own kFileUnit.
constexpr qsizetype kFileUnit = 1031;
constexpr int kReadTimeoutMs = 5000;
// A field's length travels in one byte, so no field can carry more than 255 bytes.
constexpr qsizetype kMaxField = 255;
// FtpPlayer reads 2 + byte % 32 lines for a multi-line reply, so it can replay at most 33 lines.
constexpr int kMaxReplyLines = 33;
// Operation bytes of the telnet target's input: one before each chunk of server output, one at the
// end.
constexpr uint8_t kTelnetPeerSends = 0, kTelnetPeerCloses = 5;

// Writes the low 16 bits of the value as two bytes, high byte first; for example 1031 gives 0x04,
// 0x07.
void AppendWord(QByteArray& out, int value) {
  out += char(value >> 8);
  out += char(value & 0xFF);
}

// A length byte, then the text cut to 255 bytes; longer text loses its tail.
void AppendField(QByteArray& out, const QByteArray& text) {
  const QByteArray field = text.left(kMaxField);
  out += char(field.size());
  out += field;
}

// Splits on line feeds, drops blank lines and strips one trailing carriage return from each line
// kept.
QList<QByteArray> ReplyLines(const QByteArray& reply) {
  QList<QByteArray> lines;
  for (const QByteArray& line : reply.split('\n'))
    if (!line.trimmed().isEmpty()) lines << (line.endsWith('\r') ? line.chopped(1) : line);
  return lines;
}

int ReplyCode(const QByteArray& reply) { return reply.left(3).toInt(); }

// The code is stored less 100 because the player turns a word w into 100 + w % 900; 227 is stored
// as 127, which the player reads back as 227.
QByteArray EncodeReply(const QByteArray& reply) {
  QList<QByteArray> lines = ReplyLines(reply);
  // Keeps the first 32 lines and the last, so the line that ends the reply survives the cut.
  if (lines.size() > kMaxReplyLines) lines = lines.mid(0, kMaxReplyLines - 1) << lines.last();
  QByteArray out;
  out += char(lines.size() == 1 ? FtpPlayer::OpReply : FtpPlayer::OpMultiLineReply);
  AppendWord(out, ReplyCode(reply) - 100);
  if (lines.size() == 1) {
    // The code and its separator are dropped because the player writes the code itself.
    AppendField(out, lines.first().mid(4));
    return out;
  }
  // The player reads this byte as the line count less 2.
  out += char(lines.size() - 2);
  for (qsizetype i = 0; i < lines.size(); ++i)
    AppendField(out, i == 0 || i + 1 == lines.size() ? lines[i].mid(4) : lines[i]);
  return out;
}

// The operations that make the fuzzed server answer one command as the real
// one did: for a transfer its preliminary replies, the data, then the rest.
QByteArray EncodeExchange(const FtpRecordingProxy::Exchange& exchange) {
  // Four characters uppercased and trimmed, so "CWD /x" gives "CWD" and "RETR a" gives "RETR".
  const QByteArray verb = exchange.Command.left(4).toUpper().trimmed();
  // The player answers NOOP at once without reading input, so NOOP must take no operations.
  if (verb == "NOOP") return {};
  // The recorded port named the relay's listener, so only the reply's form is kept: 0 is the
  // player's "(127,0,0,1,p1,p2)." form and 5 its "(|||port|)" form, both naming the player's own
  // listener.
  if ((verb == "PASV" || verb == "EPSV") && exchange.Replies.size() == 1 &&
      (ReplyCode(exchange.Replies.first()) == 227 || ReplyCode(exchange.Replies.first()) == 229))
    return QByteArray(1, char(FtpPlayer::OpPassiveReply)) + char(verb == "PASV" ? 0 : 5);
  const bool transfer = QList<QByteArray>{"RETR", "STOR", "APPE", "LIST", "NLST", "MLSD"}.contains(verb);
  QByteArray out, finals;
  for (const QByteArray& reply : exchange.Replies)
    (transfer && ReplyCode(reply) < 200 ? out : finals) += EncodeReply(reply);
  // RETR and uploads replay through the player's own file handling. Listings replay the recorded
  // bytes in chunks of at most 65535 bytes, the largest length word.
  if (verb == "RETR") {
    out += char(FtpPlayer::OpCommandData);
  } else if (verb == "STOR" || verb == "APPE") {
    out += char(FtpPlayer::OpReceiveData);
  } else if (transfer) {
    for (qsizetype at = 0; at < exchange.ToClient.size(); at += 65535) {
      const QByteArray chunk = exchange.ToClient.mid(at, 65535);
      out += char(FtpPlayer::OpData);
      AppendWord(out, int(chunk.size()));
      out += chunk;
    }
  }
  return out + finals;
}

// Throws on a failed open or short write; main does not catch, so the run ends there.
void WriteSeed(const QString& folder, const QString& name, const QByteArray& seed) {
  QDir().mkpath(folder);
  QFile file(folder + u'/' + name);
  if (!file.open(QIODevice::WriteOnly) || file.write(seed) != seed.size())
    throw std::runtime_error("cannot write a seed");
  std::printf("%s/%s: %lld bytes\n", qPrintable(folder), qPrintable(name), qint64(seed.size()));
}

template <typename Server>
void RecordFtp(const QString& folder, const QString& name, uint8_t knobs) {
  Server server;
  const QByteArray file = FtpPlayer::FileOfSize(kFileUnits * kFileUnit);
  server.AddFile(QStringLiteral("/media/hdd/movie/rec.ts"), file);
  FtpRecordingProxy proxy(server.Port(), server.Password());
  FtpSessionScript script(proxy, file, knobs, kReadTimeoutMs);
  script.Run();
  QByteArray seed;
  // The header is knobs, a FEAT choice of zero and the file size in units, in the order the fuzz
  // target reads them.
  for (const uint8_t header : {knobs, uint8_t(0), kFileUnits}) seed += char(header);
  // The first exchange of a connection has an empty command. It encodes as plain replies, which
  // the player plays for its greeting.
  for (const FtpRecordingProxy::Exchange& exchange : proxy.Exchanges()) seed += EncodeExchange(exchange);
  WriteSeed(folder + QStringLiteral("/ftp_session_fuzz"), name, seed);
}

// A login, one command and the logout, as the console does them.
void RecordTelnet(const QString& folder) {
  ReceiverTelnet receiver;
  TelnetTap tap(receiver.Port());
  TTelnetConnection connection;
  std::string screen;
  connection.Host = QStringLiteral("127.0.0.1");
  connection.Port = QString::number(tap.Port());
  connection.SetWindowSize(80, 25);
  connection.OnDataAvailable = [&](TTelnetConnection*, const char* data, int length) {
    screen.append(data, std::size_t(length));
  };
  const auto shows = [&](const char* text) {
    if (!WaitUntil([&] { return screen.find(text) != std::string::npos; }))
      throw std::runtime_error(std::string("telnetd never showed ") + text);
  };
  connection.Connect();
  shows("login: ");
  connection.SendText(receiver.User() + u'\r');
  shows("assword: ");
  connection.SendText(receiver.Password() + u'\r');
  shows("# ");
  // Cleared so the next wait for "# " sees the prompt after ls rather than the one already on
  // screen.
  screen.clear();
  connection.SendText(QStringLiteral("ls /etc\r"));
  shows("# ");
  connection.SendText(QStringLiteral("exit\r"));
  // Waiting for the close lets the tap hold all of the server's output before it is read.
  WaitUntil([&] { return connection.Socket().State() == wsClosed; });
  const QByteArray received = QByteArray::fromStdString(tap.FromServer());
  QByteArray seed;
  // Server output is cut into 255-byte pieces, each played as one send operation.
  for (qsizetype at = 0; at < received.size(); at += kMaxField) {
    seed += char(kTelnetPeerSends);
    AppendField(seed, received.mid(at, kMaxField));
  }
  seed += char(kTelnetPeerCloses);
  WriteSeed(folder + QStringLiteral("/telnet_session_fuzz"), QStringLiteral("busybox-login"), seed);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  // Exits with 2 when the folder argument is missing or extra arguments are given.
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <seed folder>\n", argv[0]);
    return 2;
  }
  const QString folder = QString::fromLocal8Bit(argv[1]);
  RecordFtp<ReceiverFtp>(folder, QStringLiteral("vsftpd"), 0);
  RecordFtp<ReceiverFtp>(folder, QStringLiteral("vsftpd-resume-ascii"), KnobResume | KnobAsciiType);
  RecordFtp<PyFtpPeer>(folder, QStringLiteral("pyftpdlib"), 0);
  RecordFtp<PyFtpPeer>(folder, QStringLiteral("pyftpdlib-list-epsv"),
                       KnobNoMlsd | KnobExtendedPorts | KnobClientName);
  RecordTelnet(folder);
  return 0;
}
