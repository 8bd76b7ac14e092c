#pragma once
#include <QtGlobal>
#include <atomic>
#include <thread>
#include <utility>
#include <vector>

// Forwards loopback connections to a server until it is switched off, as a
// receiver that is rebooted: every forwarded connection is then closed at
// once and new ones are refused.
class DroppableLink {
 public:
  explicit DroppableLink(quint16 target);
  ~DroppableLink();
  DroppableLink(const DroppableLink&) = delete;
  DroppableLink& operator=(const DroppableLink&) = delete;

  quint16 Port() const { return port_; }
  void SwitchOff();

 private:
  void Run();
  void Forward(std::size_t index, bool fromClient);
  void Accept();

  quint16 target_;
  quint16 port_ = 0;
  int listener_ = -1;
  int wake_[2] = {-1, -1};
  std::vector<std::pair<int, int>> links_;  // client side, server side
  std::thread thread_;
};
