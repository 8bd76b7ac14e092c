#pragma once

#include <QtGlobal>
#include <atomic>
#include <mutex>
#include <string>
#include <thread>

// A relay between a client and a server on 127.0.0.1 that records both
// directions, so that a test can read a real server's negotiation and our
// answers byte for byte. It relays one connection at a time.
class TelnetTap {
public:
  explicit TelnetTap(quint16 serverPort);
  ~TelnetTap();
  TelnetTap(const TelnetTap&) = delete;
  TelnetTap& operator=(const TelnetTap&) = delete;

  quint16 Port() const { return m_port; }
  std::string FromClient() const;
  std::string FromServer() const;

private:
  void Run();
  void Accept();
  // Moves what one side has sent to the other; false when that side closed.
  bool Relay(int from, int to, std::string& record);
  void CloseBoth();

  quint16 m_serverPort;
  quint16 m_port = 0;
  int m_listener = -1;
  int m_client = -1;
  int m_server = -1;
  mutable std::mutex m_mutex;
  std::string m_fromClient;
  std::string m_fromServer;
  std::atomic<bool> m_stop{false};
  std::thread m_thread;
};
