// A TTelnetConnection against a peer that plays the fuzzer's input: data,
// option requests, subnegotiations, floods, closes and resets at any point,
// window-size changes and typing on our side, disconnects and reconnects.
// After every operation it checks that the send queue stays within its cap,
// that no option request is answered more than once, that nothing is handed
// out between a close and the next connect, that a session reports its close
// once, and that a reconnect starts from a clean parser.
#include <QCoreApplication>
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <netinet/in.h>

#include "telnet/TelnetConnection.h"
#include "tests/fuzz/session/FuzzInput.h"
#include "tests/fuzz/session/Loopback.h"

namespace {

constexpr unsigned char IAC = 255, SB = 250, SE = 240, WILL = 251;
constexpr qsizetype kQueueCap = 256 * 1024;
constexpr int kMaxPumps = 200;
const QByteArray kGreeting = "\r\nreceiver login: ";

[[noreturn]] void Fail(const char* broken) {
  std::fprintf(stderr, "telnet invariant broken: %s\n", broken);
  std::abort();
}

void Require(bool holds, const char* broken) {
  if (!holds) Fail(broken);
}

QByteArray Bytes(std::initializer_list<uchar> bytes) {
  QByteArray result;
  for (const uchar b : bytes) result += char(b);
  return result;
}

quint16 Port(int fd, bool peer) {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  const int r = peer ? ::getpeername(fd, reinterpret_cast<sockaddr*>(&address), &length)
                     : ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  return r == 0 && address.sin_family == AF_INET ? ntohs(address.sin_port) : 0;
}

// The peer takes little into its socket, so a client typing to a peer that
// stopped reading reaches its queue cap after a few hundred KiB.
int Listener(quint16* port) {
  static quint16 listenerPort = 0;
  static const int listener = [] {
    const int fd = Loopback::Listen(&listenerPort);
    const int size = 4096;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    return fd;
  }();
  *port = listenerPort;
  return listener;
}

// Option requests the peer made, counted generously: every IAC verb option
// in what it sent, wherever it stood, so the count is never below what the
// client's parser saw.
class RequestCounter {
 public:
  void Add(const QByteArray& bytes) {
    tail_ += bytes;
    for (qsizetype i = 0; i + 2 < tail_.size(); ++i)
      if (uchar(tail_[i]) == IAC && uchar(tail_[i + 1]) >= WILL) ++count_[uchar(tail_[i + 2])];
    tail_ = tail_.right(2);
  }
  int Count(int option) const { return count_[option]; }

 private:
  QByteArray tail_;
  std::array<int, 256> count_{};
};

// The client's answers, read exactly: its output is well formed.
class AnswerCounter {
 public:
  void Add(const QByteArray& bytes) {
    for (const char c : bytes) Parse(uchar(c));
  }
  int Count(int option) const { return count_[option]; }

 private:
  void Parse(uchar b) {
    switch (state_) {
      case Data: state_ = b == IAC ? Command : Data; break;
      case Command:
        state_ = b == SB ? Sub : b >= WILL ? Option : Data;
        break;
      case Option: ++count_[b]; state_ = Data; break;
      case Sub: state_ = b == IAC ? SubCommand : Sub; break;
      case SubCommand: state_ = b == SE ? Data : Sub; break;
    }
  }
  enum { Data, Command, Option, Sub, SubCommand } state_ = Data;
  std::array<int, 256> count_{};
};

class TelnetScript {
 public:
  explicit TelnetScript(FuzzInput& input) : input_(input) {
    quint16 port;
    Listener(&port);
    connection_.Host = QStringLiteral("127.0.0.1");
    connection_.Port = QString::number(port);
    connection_.Socket().MaxQueuedBytes = kQueueCap;
    connection_.OnSessionConnected = [this](TTelnetConnection*, quint16 error) {
      connected_ = error == 0;
    };
    connection_.OnSessionClosed = [this](TTelnetConnection*, quint16) {
      Require(!closed_, "a session reported its close twice");
      closed_ = true;
    };
    connection_.OnDataAvailable = [this](TTelnetConnection*, const char* data, int length) {
      Require(!closed_, "data was handed out after the close");
      handedOut_.append(data, length);
    };
    connection_.OnDisplay = [this](TTelnetConnection*, const QString&) {
      Require(!closed_, "a message was shown after the close");
    };
  }

  ~TelnetScript() {
    Loopback::Close(peer_);
    quint16 port;
    Loopback::DrainBacklog(Listener(&port));
  }

  void Run() {
    Connect();
    while (!input_.Empty()) {
      Play(input_.Byte() % 11);
      Check();
    }
    connection_.Disconnect();
    Require(closed_ || !connected_, "a disconnect did not report the close");
  }

 private:
  void Play(uint8_t operation) {
    switch (operation) {
      case 0:
        PeerSends(input_.Bytes(input_.Byte()));
        break;
      case 1:
        PeerSends(Bytes({IAC, uchar(WILL + input_.Byte() % 4), input_.Byte()}));
        break;
      case 2: {
        const uchar option = input_.Byte();
        PeerSends(Bytes({IAC, SB, option}) + input_.Bytes(input_.Byte()) + Bytes({IAC, SE}));
        break;
      }
      case 3: {
        const int cols = input_.Word() % 400, rows = input_.Word() % 400;
        connection_.SetWindowSize(cols, rows);
        Settle();
        break;
      }
      case 4:
        Type(qsizetype(input_.Word()) * 8);
        break;
      case 5:
        PeerCloses(false);
        break;
      case 6:
        PeerCloses(true);
        break;
      case 7:
        connection_.Disconnect();
        Require(closed_ || !connected_, "a disconnect did not report the close");
        Forget();
        break;
      case 8:
        Connect();
        break;
      case 9:
        peerReads_ = !peerReads_;
        break;
      default: {
        const QByteArray chunk = input_.Bytes(input_.Byte());
        PeerSends(chunk.repeated(input_.Word() % 512));
        break;
      }
    }
  }

  void Check() {
    Require(connection_.Socket().BufferedByteCount() <= kQueueCap,
            "the send queue grew past its cap");
    for (int option = 0; option < 256; ++option)
      Require(answers_.Count(option) <= requests_.Count(option),
              "an option request was answered more than once");
  }

  // A fresh connection whose first bytes, plain text, must come out whole
  // whatever the last session left half parsed.
  void Connect() {
    connection_.Connect();
    Forget();
    closed_ = false;
    connected_ = false;
    quint16 port;
    peer_ = Loopback::Accept(Listener(&port), 1000);
    Require(peer_ >= 0, "the client did not connect");
    client_ = FindClient();
    Pump([this] { return connected_ || closed_; });
    if (!connected_) return;
    PeerSends(kGreeting);
    Require(closed_ || handedOut_ == kGreeting, "a reconnect did not start from a clean parser");
  }

  // The connection's own descriptor, so the script can see when it has
  // taken everything the peer sent.
  int FindClient() const {
    const quint16 port = Port(peer_, true);
    for (int fd = 3; fd < 4096; ++fd)
      if (fd != peer_ && Port(fd, false) == port && Port(fd, true) == Port(peer_, false)) return fd;
    Fail("the client's socket is not to be found");
  }

  void Forget() {
    answers_ = AnswerCounter();
    requests_ = RequestCounter();
    handedOut_.clear();
    Loopback::Close(peer_);
    client_ = -1;
  }

  void PeerSends(const QByteArray& bytes) {
    if (peer_ < 0) return;
    requests_.Add(bytes.left(Loopback::SendAll(peer_, bytes, 0)));
    Settle();
  }

  void PeerCloses(bool reset) {
    if (peer_ < 0) return;
    if (reset)
      Loopback::Reset(peer_);
    else
      Loopback::Close(peer_);
    Pump([this] { return closed_; });
  }

  void Type(qsizetype size) {
    const QString text(size, u'a');
    try {
      connection_.SendText(text);
    } catch (const ESocketException&) {
      // Refused when closed, or the queue overflowed: the session ends.
    }
    Settle();
  }

  bool ClientHasUnread() const {
    int waiting = 0;
    return client_ >= 0 && connection_.Socket().State() == wsConnected &&
           ::ioctl(client_, FIONREAD, &waiting) == 0 && waiting > 0;
  }

  void Settle() {
    Pump([this] { return !ClientHasUnread(); });
    ReadPeer();
  }

  template <typename Done>
  void Pump(Done done) {
    for (int i = 0; i < kMaxPumps; ++i) {
      QCoreApplication::processEvents();
      if (done()) return;
      if (client_ >= 0) {
        pollfd p{client_, POLLIN | POLLOUT, 0};
        ::poll(&p, 1, 1);
      }
    }
  }

  void ReadPeer() {
    if (!peerReads_) return;
    for (bool ended = false; peer_ >= 0 && !ended;) {
      const QByteArray bytes = Loopback::ReadSome(peer_, 0, &ended);
      if (bytes.isEmpty()) return;
      answers_.Add(bytes);
    }
  }

  FuzzInput& input_;
  TTelnetConnection connection_;
  int peer_ = -1;
  int client_ = -1;
  bool peerReads_ = true;
  bool connected_ = false;
  bool closed_ = false;
  QByteArray handedOut_;
  RequestCounter requests_;
  AnswerCounter answers_;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  static QCoreApplication application(*argc, *argv);
  return 0;
}

// Input: the peer's operations, one byte each and their fields.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput input(data, size);
  TelnetScript(input).Run();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  return 0;
}
