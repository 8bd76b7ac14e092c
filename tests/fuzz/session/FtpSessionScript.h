#pragma once

#include <QByteArray>
#include <QString>
#include <functional>

#include "ftp/FtpSession.h"

// What the server's last data connection carried.
struct FtpPeerTransfer {
  QByteArray Sent;
  QByteArray Received;
  bool ReceivedToEnd = false;
};

// The server end as the script sees it: where it listens, and what it says
// it did, to hold the session's account against.
class FtpScriptPeer {
 public:
  virtual ~FtpScriptPeer() = default;
  virtual quint16 Port() const = 0;
  // What the session logs in with as root.
  virtual QString Password() const = 0;
  virtual FtpPeerTransfer LastTransfer() const = 0;
  // The text of the last NOOP answer the server sent.
  virtual QString LastNoopAnswer() const = 0;
  // Whether the server took "TYPE I" last (a connection starts in type A).
  virtual bool InBinaryType() const = 0;
};

// The session's knobs, one bit each.
enum FtpScriptKnob : uint16_t {
  KnobActive = 1, KnobExtendedPorts = 2, KnobFastTrack = 4, KnobNoMlsd = 8, KnobClientName = 16,
  KnobAccount = 32, KnobResume = 64, KnobAsciiType = 128,
  // The server named "localhost" and reached with the system's own connect.
  KnobByName = 0x8000
};

// The fixed script of the session fuzz target: login, CWD, PWD, SIZE, LIST,
// RETR of the file "rec.ts" (its content known), STOR, DELE, MKD, NOOP, a
// download aborted midway, one cancelled midway, QUIT. After every step it checks that the step
// ended in time, with success or a library exception; that a session still
// connected after a failure gets the answer meant for its next command; that
// a download which succeeded delivered exactly what the server sent and the
// whole file; that an upload which succeeded sent exactly the source; and
// that memory stays bounded. A broken promise aborts the process.
class FtpSessionScript {
 public:
  // Every wait of the session is limited to readTimeoutMs.
  FtpSessionScript(FtpScriptPeer& peer, const QByteArray& file, uint16_t knobs, int readTimeoutMs);
  void Run();

 private:
  void Step(const std::function<void()>& operation);
  void CheckInStep();
  // How a download is stopped once its first block has arrived.
  enum class Interruption { None, Abort, Cancel };
  void Download(Interruption interruption);
  void Upload();

  FtpScriptPeer& peer_;
  const QByteArray& file_;
  const uint16_t knobs_;
  TFtpSession session_;
  int connects_ = 0;
};
