#pragma once
#include <QByteArray>
#include <QString>
#include <functional>

// Another way for a terminal to reach its host than telnet (an SSH shell):
// it opens in the background and reports on the terminal's thread.
class TTerminalChannel {
 public:
  virtual ~TTerminalChannel() = default;
  virtual void Open(int cols, int rows) = 0;
  virtual void Close() = 0;
  // Bytes as typed; nothing is added or escaped on the way.
  virtual void Send(const QByteArray& bytes) = 0;
  virtual void SetWindowSize(int cols, int rows) = 0;

  // Empty error: open; else why not, in words.
  std::function<void(const QString& error)> OnOpened;
  std::function<void(const QByteArray& bytes)> OnData;
  std::function<void()> OnClosed;
};
