#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

class FakeFtpServer;

// One accepted control connection of the fake server, driven by a script on
// the server's thread.
class FakeFtpConnection {
 public:
  FakeFtpConnection(FakeFtpServer& server, int fd);
  ~FakeFtpConnection();

  // Sends bytes exactly as given.
  void Send(const QByteArray& bytes);
  // The next command line without its line end, recorded by the server;
  // nothing once the client has closed or the server stops.
  std::optional<QByteArray> ReadCommand();
  void Close();
  // True once the client has closed the control connection (or the server
  // stops); commands it sent and that are not read yet do not count.
  bool Closed();

  // Opens a data listener on a loopback address and returns the 227 reply
  // naming it (with parentheses, or after the last blank when plain is true).
  QByteArray OpenPassive(bool plain = false, const QByteArray& address = "127.0.0.1");
  // Opens a data listener and returns the 229 reply naming its port.
  QByteArray OpenExtendedPassive();
  // Connects to the client's data listener (active mode).
  bool ConnectData(const QByteArray& address, quint16 port);
  quint16 DataPort() const { return dataPort_; }
  // Accepts the client's data connection; false if none came within 5 s.
  bool AcceptData();
  void SendData(const QByteArray& bytes);
  // True once the client has closed the data connection.
  bool DataClosed();
  // Reads the data connection until the client closes it.
  QByteArray ReceiveData();
  void CloseData();
  // Stops listening, so the port a 227 reply named is closed.
  void CloseDataListener();

 private:
  bool WaitReadable(int fd);

  FakeFtpServer& server_;
  int fd_;
  int dataListener_ = -1;
  int data_ = -1;
  quint16 dataPort_ = 0;
  QByteArray input_;
};

// A scriptable FTP server on 127.0.0.1 at a free port, on a thread of its
// own: each accepted connection is handed to the script, one after another.
// It records every command line received.
class FakeFtpServer {
 public:
  using Script = std::function<void(FakeFtpConnection&)>;

  explicit FakeFtpServer(Script script);
  ~FakeFtpServer();
  FakeFtpServer(const FakeFtpServer&) = delete;
  FakeFtpServer& operator=(const FakeFtpServer&) = delete;

  quint16 Port() const { return port_; }
  QStringList Commands() const;
  // The commands once the last one recorded is the given line (the client
  // may return before the server has read it), or after 5 s as they are.
  QStringList CommandsEndingWith(const QString& line) const;
  bool Stopping() const { return stop_; }

 private:
  friend class FakeFtpConnection;
  void Serve();
  void Record(const QByteArray& line);

  Script script_;
  int listener_ = -1;
  quint16 port_ = 0;
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  QStringList commands_;
  std::thread thread_;
};

// A dialog script: the greeting, then each command answered by the first
// rule whose prefix it starts with (ignoring case); "502" for the rest.
struct FakeFtpRule {
  QByteArray Prefix;
  std::function<void(FakeFtpConnection&, const QByteArray& command)> Action;
};
using FakeFtpRules = std::vector<FakeFtpRule>;

FakeFtpRule Answer(const QByteArray& prefix, const QByteArray& reply);
// USER 331, PASS 230, FEAT 211 without features, SYST, TYPE 200, NOOP,
// CWD 250, QUIT 221 (and close).
FakeFtpRules LoginRules();
FakeFtpServer::Script Dialog(const QByteArray& greeting, FakeFtpRules rules);
// PASV answered with a fresh data listener.
FakeFtpRule ServePassive();
// The command answered with 150, the bytes sent over the data connection,
// the data connection closed and then the closing reply.
FakeFtpRule ServeData(const QByteArray& prefix, const QByteArray& data,
                      const QByteArray& closing = "226 Transfer complete.\r\n");
// The command answered with 150, the data connection read to its end into
// stored, then the closing reply.
FakeFtpRule StoreData(const QByteArray& prefix, std::shared_ptr<QByteArray> stored,
                      const QByteArray& closing = "226 Transfer complete.\r\n");
// rules followed by LoginRules().
FakeFtpRules WithLogin(FakeFtpRules rules);
