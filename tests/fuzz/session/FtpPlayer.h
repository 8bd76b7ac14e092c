#pragma once

#include <QByteArray>
#include <atomic>
#include <mutex>
#include <thread>

#include "tests/fuzz/session/FtpSessionScript.h"
#include "tests/fuzz/session/FuzzInput.h"

// The fuzzed FTP server: answers each command the client sends with what
// the fuzzer's input says, on a thread of its own. For every command it
// reads operations until one ends the command's answer:
//   0 the answer a well-behaved server gives (also when the input is spent)
//   1 a reply: code (word; never 200 for a transfer or ABOR, see CodeFor),
//     text (length byte, bytes)
//   2 a multi-line reply: code (word), line count less 2, lines as in 1
//   3 data bytes (length word, bytes) on the data connection
//   4 the command's own data (the file, the listing) on the data connection
//   5 the data connection closed (it also closes before a transfer's final
//     reply)
//   6 the data connection read to its end
//   7 a stall of a few milliseconds
//   8 the control connection closed or reset
//   9 a reply too large for any client: a long line, thousands of lines or
//     bytes without a line end
//  10 a passive-mode reply naming the data listener, in one of several forms
// A reply ends the answer unless it is preliminary (1xx) to a command that
// may have one. Each command gets exactly one final reply, so a client that
// reads a reply meant for another command is out of step by its own fault.
// NOOP is always answered at once with a numbered marker, which tells
// whether the client is in step.
class FtpPlayer : public FtpScriptPeer {
 public:
  struct Settings {
    // Bits choosing the FEAT lines of the well-behaved answer.
    uint8_t Features = 0;
    QByteArray File;
  };
  // The content of a file of the given size, the same every time.
  static QByteArray FileOfSize(qsizetype size);

  FtpPlayer(FuzzInput& input, Settings settings);
  ~FtpPlayer() override;
  FtpPlayer(const FtpPlayer&) = delete;
  FtpPlayer& operator=(const FtpPlayer&) = delete;

  quint16 Port() const override;
  QString Password() const override { return QStringLiteral("secret"); }
  FtpPeerTransfer LastTransfer() const override;
  QString LastNoopAnswer() const override;
  bool InBinaryType() const override;

  enum Operation : uint8_t {
    OpWellBehaved, OpReply, OpMultiLineReply, OpData, OpCommandData, OpCloseData, OpReceiveData,
    OpStall, OpCloseControl, OpHugeReply, OpPassiveReply, OperationCount
  };
  enum Feature : uint8_t {
    FeatMlsd = 1, FeatUtf8 = 2, FeatPret = 4, FeatClnt = 8, FeatSiteZone = 16, FeatLang = 32,
    FeatNoExtendedPorts = 64
  };

 private:
  void Serve();
  void Converse();
  bool ReadCommand(QByteArray* line);
  // Plays the answer to one command; false once the connection is gone.
  bool Answer(const QByteArray& line);
  void NoteCommand(const QByteArray& argument);
  bool PlayOperation(uint8_t operation);
  void AnswerWellBehaved();
  void Reply(int code, const QByteArray& text);
  void MultiLineReply(int code, const QList<QByteArray>& lines);
  bool IsFinal(int code) const;
  void EndTransferBeforeFinal(int code);
  void NoteType(int code);
  void HugeReply(uint8_t kind);
  void AddressReply(uint8_t form);
  void ForgetTransfer();
  QByteArray OpenPassive();
  int DataConnection();
  bool SendData(const QByteArray& bytes);
  bool ReceiveData();
  // The data of the command itself; false when not all of it moved.
  bool CommandData();
  QByteArray FeatureLines() const;
  QByteArray Listing() const;
  void Stall(int ms);
  void Send(const QByteArray& bytes);
  void CloseConnection(bool reset);

  FuzzInput& input_;
  Settings settings_;
  int stopPipe_[2] = {-1, -1};
  int control_ = -1;
  QByteArray received_;
  int dataListener_ = -1;
  quint16 dataPort_ = 0;
  quint16 activePort_ = 0;
  int data_ = -1;
  qint64 restart_ = 0;
  QByteArray typeAsked_;
  bool binary_ = false;
  QByteArray verb_;
  bool answered_ = false;
  bool preliminarySent_ = false;
  int stalledMs_ = 0;
  int marker_ = 0;
  FtpPeerTransfer transfer_;
  mutable std::mutex mutex_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};
