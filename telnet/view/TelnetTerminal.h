#pragma once
#include "telnet/TelnetConnection.h"
#include "telnet/TerminalChannel.h"
#include "telnet/view/TerminalView.h"

#include <QString>
#include <functional>
#include <memory>
#include <string_view>

class TTelnetTerminal;

using TTelnetTerminalNotify = std::function<void(TTelnetTerminal* Sender)>;
using TTelnetTerminalDataAvailable = std::function<void(TTelnetTerminal* Sender, const char* Buffer, int& Len)>;

// A terminal view joined to a telnet connection: it shows what the host sends,
// writes its own status lines, sends what is typed and lets the user drag a
// selection rectangle.
class TTelnetTerminal : public TTerminalView {
 public:
  explicit TTelnetTerminal(QWidget* Parent = nullptr);
  ~TTelnetTerminal() override;

  void Connect();
  void Disconnect();
  int SendText(const QString& Text);
  // Reaches the host through the channel instead of telnet from the next
  // Connect on; nullptr goes back to telnet.
  void UseChannel(std::unique_ptr<TTerminalChannel> Channel);
  // Why the last Connect failed, in words.
  QString FailureText() const;

  void KeyPress(QChar& Key) override;
  void ProcessKeyBuffer(const QChar* Buffer, int Len) override;

  TTelnetConnection& Connection() { return *connection_; }
  QString Location() const { return connection_->Location; }
  void SetLocation(const QString& Value) { connection_->Location = Value; }
  TTelnetNotify& OnEndOfRecord() { return connection_->OnEndOfRecord; }
  // This control's echo flag; the view's flag of the same name is not used.
  bool LocalEcho() const { return localEcho_; }
  void SetLocalEcho(bool Value) { localEcho_ = Value; }

  QString HostName;
  QString Port = QStringLiteral("telnet");
  bool UpperLock = false;
  quint16 Error = 0;
  QString IniFilename = QStringLiteral("TERMINAL.INI");
  QString SectionName = QStringLiteral("Windows");
  QString KeyName = QStringLiteral("TelnetTerminal");

  TTelnetTerminalNotify OnSessionConnected;
  TTelnetTerminalNotify OnSessionClosed;
  TTelnetTerminalDataAvailable OnDataAvailable;
  TTelnetTerminalNotify OnSendLoc;
  TTelnetTerminalNotify OnTermType;
  TTelnetTerminalNotify OnLocalEcho;
  TTelnetTerminalNotify OnNamesClick;

  // The rectangle shown dotted while the mouse is dragged; empty when none.
  QRect DragRect() const { return dragDrawn_ ? dragRect_ : QRect(); }

 protected:
  void mousePressEvent(QMouseEvent* Event) override;
  void mouseMoveEvent(QMouseEvent* Event) override;
  void mouseReleaseEvent(QMouseEvent* Event) override;
  void PaintOverlay(QPainter& Painter) override;
  void ScreenSizeChanged() override;

 private:
  void WriteOnScreen(const QString& Text);
  void SessionConnected(quint16 Code);
  void ChannelOpened(const QString& Failure);
  void ChannelClosed();
  void Send(const QChar* Data, int Len);
  void SessionClosed(quint16 Code);
  void DataAvailable(const char* Buffer, int Len);
  void SendReply(std::string_view Reply);
  void Forward(const TTelnetTerminalNotify& Event);
  void EraseDragRect();
  QPoint Confined(QPoint At) const;

  std::unique_ptr<TTelnetConnection> connection_;
  std::unique_ptr<TTerminalChannel> channel_;
  QString channelFailure_;
  bool localEcho_ = false;
  bool mouseHeld_ = false;
  bool dragging_ = false;
  int anchorTop_ = 0, anchorLeft_ = 0;
  // Edges as (left, top, right, bottom), which may be reversed after a drag
  // up or to the left.
  QRect dragRect_;
  bool dragDrawn_ = false;
};
