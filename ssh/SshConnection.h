#pragma once

#include <libssh/libssh.h>

#include <functional>
#include <mutex>

#include "ssh/Ssh.h"

// One logged-in SSH connection. libssh is not to be shared between threads,
// so every call but Interrupt comes from the thread that opened it.
class TSshConnection {
 public:
  // Answers a host key question; false refuses the key.
  using HostKeyAsker = std::function<bool(const THostKeyQuestion&)>;

  explicit TSshConnection(const TSshEndpoint& endpoint);
  ~TSshConnection();
  TSshConnection(const TSshConnection&) = delete;
  TSshConnection& operator=(const TSshConnection&) = delete;

  // Connects, exchanges keys, checks the host key (asking when it is unknown
  // or changed) and logs in with the password. Raises in the program's words;
  // the connection is then unusable.
  void Open(const HostKeyAsker& ask);
  ssh_session Session() const { return session_; }
  // Whether libssh still holds a working connection.
  bool Alive() const;
  // Any thread: ends the socket under libssh, so that a call blocked on the
  // server returns with an error at once.
  void Interrupt();
  bool Interrupted() const;
  // The server's words for the last libssh failure.
  QString LastError() const;
  // Says goodbye and frees libssh's session, on the connection's thread.
  void Close();

 private:
  void ConnectSocket();
  void ExchangeKeys();
  void CheckHostKey(const HostKeyAsker& ask);
  void Login();

  TSshEndpoint endpoint_;
  ssh_session session_ = nullptr;
  mutable std::mutex socketMutex_;
  int socket_ = -1;
  bool interrupted_ = false;
  // Wakes a connect in progress, which shutdown() does not end.
  int interruptPipe_[2] = {-1, -1};
};

// A libssh failure after Interrupt, which the waiting side turns into its own
// reason (a timeout or a cancel).
class ESshInterrupted : public ENetException {
 public:
  using ENetException::ENetException;
};
