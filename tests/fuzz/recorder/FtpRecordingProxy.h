#pragma once

#include <QByteArray>
#include <QList>
#include <atomic>
#include <mutex>
#include <thread>

#include "tests/fuzz/session/FtpSessionScript.h"

// A relay between the session and a real FTP server on 127.0.0.1 that
// records, command by command, the server's replies and what the passive
// data connections carried, so the exchange can be replayed by the fuzzed
// server. Passive replies are rewritten to name the relay's own data port.
class FtpRecordingProxy : public FtpScriptPeer {
 public:
  struct Exchange {
    QByteArray Command;
    QList<QByteArray> Replies;
    QByteArray ToClient;
    QByteArray FromClient;
  };

  FtpRecordingProxy(quint16 serverPort, const QString& password);
  ~FtpRecordingProxy() override;

  quint16 Port() const override { return port_; }
  QString Password() const override { return password_; }
  FtpPeerTransfer LastTransfer() const override;
  QString LastNoopAnswer() const override;
  bool InBinaryType() const override;
  // Every exchange so far; each connection starts with its greeting (an
  // empty command).
  QList<Exchange> Exchanges() const;

 private:
  void Run();
  void Accept();
  void FromClientControl();
  void FromServerControl();
  void TakeReplies();
  QByteArray RelayedReply(const QByteArray& reply);
  void FromClientData();
  void FromServerData();
  void FlushToClientData();
  void CloseAll();

  quint16 serverPort_;
  QString password_;
  quint16 port_ = 0;
  int listener_ = -1;
  int client_ = -1;
  int server_ = -1;
  int dataListener_ = -1;
  quint16 dataPort_ = 0;
  int clientData_ = -1;
  int serverData_ = -1;
  bool serverDataEnded_ = false;
  QByteArray pendingToClient_;
  QByteArray commandBytes_;
  QByteArray replyBytes_;
  QList<QByteArray> replyLines_;
  QList<Exchange> exchanges_;
  bool clientDataEnded_ = false;
  bool binary_ = false;
  mutable std::mutex mutex_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};
