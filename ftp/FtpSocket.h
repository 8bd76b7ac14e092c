#pragma once

#include <QByteArray>
#include <QString>
#include <chrono>
#include <functional>

#include "ftp/FtpReply.h"

enum TNetStatus {
  hsResolving,
  hsConnecting,
  hsConnected,
  hsDisconnecting,
  hsDisconnected,
  hsStatusText,
  ftpTransfer,
  ftpReady,
  ftpAborted
};

enum TIPVersion { Net_IPv4, Net_IPv6 };

// A blocking TCP socket with readiness waits, an input buffer and the
// numbered error model of the FTP client. Used for the control connection
// and for data channels.
class TSocketHandler {
 public:
  using StatusHandler = std::function<void(TNetStatus, const QString&)>;
  // Called while the socket waits, at least every WaitTurnMs; it may throw to
  // end the wait.
  using WaitHandler = std::function<void()>;
  using Clock = std::chrono::steady_clock;
  static constexpr int WaitTurnMs = 20;
  // The moment a whole wait must be over; Unlimited never comes.
  using Deadline = Clock::time_point;
  static constexpr Deadline Unlimited = Deadline::max();
  // A deadline timeoutMs from now; 0 and -1 mean no limit.
  static Deadline DeadlineAfter(int timeoutMs);

  TSocketHandler() = default;
  TSocketHandler(const TSocketHandler&) = delete;
  TSocketHandler& operator=(const TSocketHandler&) = delete;
  ~TSocketHandler();

  int MaxLineLength = TLineBuffer::DefaultMaxLineLength;
  int RecvBufferSize = 32768;
  int SendBufferSize = 32768;
  bool UseNagle = true;
  // Longest wait in ms for the next data; 0 and -1 wait without limit.
  int ReadTimeout = 0;
  StatusHandler OnStatus;
  WaitHandler OnWait;

  // Resolves and connects. connectTimeout 0 is a plain blocking connect; a
  // positive value limits it (ENetConnectTimeout "Connect timed out.").
  void Connect(const QString& host, quint16 port, int connectTimeout, TIPVersion ipVersion);
  // Takes over an already connected socket (an accepted data connection).
  void Adopt(int fd);
  void Close();

  bool Opened() const { return fd_ >= 0; }
  bool ClosedGracefully() const { return closedGracefully_; }
  // True while the socket is open and not closed by the peer, or while
  // unread received data remains. Looks for a pending closure first.
  bool Connected();

  // Writes all bytes, in as many sends as needed. onSent (if set) gets the
  // byte count of each send. A peer that takes nothing for ReadTimeout
  // raises ENetWriteTimeout.
  void Write(const QByteArray& bytes, const std::function<void(qsizetype)>& onSent = {});
  // The raw bytes of the next line (LF and one CR before it removed). The
  // line must be complete by the deadline, else ENetReadTimeout.
  QByteArray ReadLn(Deadline deadline);
  // Waits up to timeoutMs (negative: no limit) for data and reads one block
  // into the input buffer. Returns false when the wait ran out; the peer's
  // closure is recorded in ClosedGracefully().
  bool ReadFromSource(int timeoutMs);
  // Waits for more data until the deadline; raises ENetReadTimeout when it
  // passes and returns false once the peer has closed the connection.
  bool ReadMore(Deadline deadline);
  TLineBuffer& InputBuffer() { return input_; }
  // Reads what has arrived, up to size bytes (buffered ones first), waiting
  // with ReadTimeout only when nothing has. Returns 0 at the peer's end.
  qsizetype ReadSome(char* dest, qsizetype size);
  // Ends both directions without releasing the descriptor, so a read
  // waiting on another thread returns; safe to call from any thread.
  void Shutdown();
  // Runs OnWait when its last turn is WaitTurnMs ago: for loops that move
  // data without ever waiting.
  void GiveWaitTurnIfDue();

  QString PeerAddress() const;
  QString LocalAddress() const;
  int Descriptor() const { return fd_; }

 private:
  void Status(TNetStatus status, const QString& text);
  void ReceiveFailed(int code);
  int WaitFor(short events, int timeoutMs);
  // ReadTimeout as a wait limit: -1 when there is none.
  int WaitLimit() const;

  int fd_ = -1;
  bool closedGracefully_ = false;
  TLineBuffer input_;
  Clock::time_point lastWaitTurn_ = Clock::now();
};

// The one-shot listener of an active-mode data connection.
class TDataListener {
 public:
  TDataListener() = default;
  TDataListener(const TDataListener&) = delete;
  TDataListener& operator=(const TDataListener&) = delete;
  ~TDataListener();

  // Binds to the address on port (0: any free port) or, with both range
  // ends set, on the first free port of the range from the top down, and
  // listens with a backlog of 1.
  void Listen(const QString& address, quint16 port, quint16 rangeMin, quint16 rangeMax,
              TIPVersion ipVersion);
  quint16 Port() const { return port_; }
  // Waits for the server's connection: up to timeoutMs (-1: no limit,
  // 0: no wait), then closes the listener. Returns the accepted socket or
  // raises ENetAcceptTimeout "Accept timed out.". onWait gets its turns
  // meanwhile, as a socket's OnWait does.
  int Accept(int timeoutMs, const TSocketHandler::WaitHandler& onWait = {});
  void Close();

 private:
  bool TryBind(const QString& address, quint16 port, TIPVersion ipVersion);

  int fd_ = -1;
  quint16 port_ = 0;
};

// Resolves a host to a dotted IPv4 (or IPv6) address text; "localhost" in
// any case is 127.0.0.1. A failed lookup raises ENetSocketError 11001.
QString ResolveHost(const QString& host, TIPVersion ipVersion);
