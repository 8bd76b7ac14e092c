#pragma once
#include <QString>
#include <chrono>

// What the receiver's web interface made of one request: done, or why not.
struct TWebResult {
  bool Done = false;
  QString Reason;  // empty when done
};

// The receiver's Enigma2 web interface at the IP address and WebControl port,
// logged in with HTTP basic authentication. Each call waits for its answer in
// a local event loop, so windows keep painting meanwhile.
class TReceiverWebInterface {
public:
  static constexpr std::chrono::milliseconds DefaultDeadline{10000};

  TReceiverWebInterface(QString host, int port, QString user, QString password,
                        std::chrono::milliseconds deadline = DefaultDeadline);

  // Asks the receiver to reload its lists in place: mode 0 reloads lamedb and
  // the bouquets, mode 3 the transponders of satellites.xml.
  TWebResult ReloadServiceList(int mode) const;

private:
  QString m_host;
  int m_port;
  QString m_user;
  QString m_password;
  std::chrono::milliseconds m_deadline;
};
