#pragma once

#include <QtGlobal>
#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

// Pumps the calling thread's event loop until the condition holds or the time
// is up; returns the condition's last value.
bool WaitUntil(const std::function<bool()>& condition, int timeoutMs = 5000);
// Pumps the event loop for the given time.
void PumpEvents(int ms);
// A loopback port nobody listens on at the moment of the call.
quint16 FreeLoopbackPort();
// A listening socket on 127.0.0.1 at a free port; throws when it cannot listen.
int ListenOnLoopback(quint16& port, int receiveBuffer = 0);

// A scriptable telnet server on 127.0.0.1 for the cases real servers never
// produce. It runs on a thread of its own so that the client under test can be
// driven by the test thread's event loop; it only records and sends what the
// test tells it to, and never interprets anything.
class FakeTelnetServer {
public:
  // A receiveBuffer above 0 fixes the kernel's receive buffer of accepted
  // connections, so that a test can make the client's sends back up.
  explicit FakeTelnetServer(int receiveBuffer = 0);
  ~FakeTelnetServer();
  FakeTelnetServer(const FakeTelnetServer&) = delete;
  FakeTelnetServer& operator=(const FakeTelnetServer&) = delete;

  quint16 Port() const { return m_port; }
  // Connections accepted so far; a new one replaces the previous one.
  int Connections() const { return m_connections; }
  bool ClientOpen() const { return m_clientOpen; }
  // Waits until a client has connected (it may have left again since).
  bool WaitForClient(int timeoutMs = 5000) const;
  // What the current client has sent so far.
  std::string Received() const;
  // Waits until the current client has sent at least count bytes.
  std::string WaitForBytes(std::size_t count, int timeoutMs = 5000) const;
  void Send(const std::string& bytes);
  // Ends the client's connection with FIN, or with RST when reset is true.
  void CloseClient(bool reset = false);
  // Stops reading from the client, so that its sends back up.
  void PauseReading(bool paused) { m_paused = paused; }

private:
  void Run();
  void Accept();
  void ReadClient();
  void DropClient(bool reset);

  int m_listener = -1;
  int m_client = -1;
  quint16 m_port = 0;
  mutable std::mutex m_mutex;
  std::string m_received;
  std::atomic<int> m_connections{0};
  std::atomic<bool> m_clientOpen{false};
  std::atomic<bool> m_paused{false};
  std::atomic<bool> m_stop{false};
  std::thread m_thread;
};
