#include "telnet/view/TelnetTerminal.h"

#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <exception>

namespace {
const QString CrLf = QStringLiteral("\r\n");
}

TTelnetTerminal::TTelnetTerminal(QWidget* Parent)
    : TTerminalView(Parent), connection_(std::make_unique<TTelnetConnection>()) {
  connection_->OnSessionConnected = [this](TTelnetConnection*, quint16 Code) { SessionConnected(Code); };
  connection_->OnSessionClosed = [this](TTelnetConnection*, quint16 Code) { SessionClosed(Code); };
  connection_->OnDataAvailable = [this](TTelnetConnection*, const char* Buffer, int Len) {
    DataAvailable(Buffer, Len);
  };
  connection_->OnSendLoc = [this](TTelnetConnection*) { Forward(OnSendLoc); };
  connection_->OnTermType = [this](TTelnetConnection*) { Forward(OnTermType); };
  connection_->OnLocalEcho = [this](TTelnetConnection*) { Forward(OnLocalEcho); };
  connection_->SetWindowSize(Cols(), Rows());
  Screen().OnReply = [this](TScreen&, std::string_view Reply) { SendReply(Reply); };
}

TTelnetTerminal::~TTelnetTerminal() {
  // Closing the socket must not call back into a control that is going away.
  connection_->OnSessionConnected = nullptr;
  connection_->OnSessionClosed = nullptr;
  connection_->OnDataAvailable = nullptr;
  connection_.reset();
  UseChannel(nullptr);
}

void TTelnetTerminal::UseChannel(std::unique_ptr<TTerminalChannel> Channel) {
  if (channel_) {
    channel_->OnOpened = nullptr;
    channel_->OnData = nullptr;
    channel_->OnClosed = nullptr;
    channel_->Close();
  }
  channel_ = std::move(Channel);
  if (!channel_) return;
  channel_->OnOpened = [this](const QString& Failure) { ChannelOpened(Failure); };
  channel_->OnData = [this](const QByteArray& Bytes) { DataAvailable(Bytes.constData(), int(Bytes.size())); };
  channel_->OnClosed = [this] { ChannelClosed(); };
}

void TTelnetTerminal::Connect() {
  if (HostName.isEmpty()) return;
  Clear();
  channelFailure_.clear();
  if (channel_) {
    channel_->Open(Cols(), Rows());
  } else {
    connection_->Port = Port;
    connection_->Host = HostName;
    connection_->Connect();
  }
  WriteOnScreen(QStringLiteral("Connecting to '") + HostName + QStringLiteral("'") + CrLf);
  setFocus(Qt::OtherFocusReason);
}

void TTelnetTerminal::Disconnect() {
  if (channel_)
    channel_->Close();
  else
    connection_->Disconnect();
}

int TTelnetTerminal::SendText(const QString& Text) {
  if (!channel_) return connection_->SendText(Text);
  Send(Text.constData(), int(Text.size()));
  return int(Text.size());
}

// The terminal is 8-bit: each character is the byte it stands for. Enter
// gives telnet's line end, CR LF; a shell on a pty takes each of the two as
// a line of its own, so a channel gets the CR a terminal sends.
void TTelnetTerminal::Send(const QChar* Data, int Len) {
  QByteArray Bytes(Len, Qt::Uninitialized);
  for (int i = 0; i < Len; ++i) Bytes[i] = char(Data[i].unicode() & 0xFF);
  channel_->Send(Bytes.replace("\r\n", "\r"));
}

QString TTelnetTerminal::FailureText() const {
  return channelFailure_.isEmpty() ? SocketError::Text(Error) : channelFailure_;
}

// The channel's news told as the socket's: the same lines on the screen and
// the same events for the panels.
void TTelnetTerminal::ChannelOpened(const QString& Failure) {
  channelFailure_ = Failure;
  if (Failure.isEmpty()) {
    WriteOnScreen(QStringLiteral("Connected") + CrLf);
    Error = 0;
  } else {
    WriteOnScreen(QStringLiteral("Connection failed: ") + Failure + CrLf);
    Beep();
    Error = 1;
  }
  Forward(OnSessionConnected);
}

void TTelnetTerminal::ChannelClosed() { SessionClosed(0); }

void TTelnetTerminal::WriteOnScreen(const QString& Text) {
  WriteText(Text);
  repaint();
}

void TTelnetTerminal::SessionConnected(quint16 Code) {
  if (Code == 0) {
    WriteOnScreen(QStringLiteral("Connected") + CrLf);
  } else {
    WriteOnScreen(QStringLiteral("Connection failed: ") + SocketError::Text(Code) + CrLf);
    Beep();
  }
  Error = Code;
  Forward(OnSessionConnected);
}

void TTelnetTerminal::SessionClosed(quint16 Code) {
  WriteOnScreen(CrLf + QStringLiteral("*** Server has closed ***") + CrLf);
  Beep();
  Error = Code;
  Forward(OnSessionClosed);
}

void TTelnetTerminal::DataAvailable(const char* Buffer, int Len) {
  if (OnDataAvailable) {
    int Ignored = Len;
    OnDataAvailable(this, Buffer, Ignored);
  }
  if (Len > 0) {
    try {
      WriteText(QString::fromLatin1(Buffer, Len));
    } catch (const std::exception&) {
      // A log that fails mid-block loses the rest of that block only.
    }
  }
  UpdateScreen();
}

// Answers go back the way the question came; one that cannot be sent is lost
// with the session it belonged to.
void TTelnetTerminal::SendReply(std::string_view Reply) {
  const QString Text = QString::fromLatin1(Reply.data(), qsizetype(Reply.size()));
  try {
    SendText(Text);
  } catch (const std::exception&) {
  }
}

// A size that cannot reach the server goes with its broken session.
void TTelnetTerminal::ScreenSizeChanged() {
  try {
    if (channel_)
      channel_->SetWindowSize(Cols(), Rows());
    else
      connection_->SetWindowSize(Cols(), Rows());
  } catch (const std::exception&) {
  }
}

void TTelnetTerminal::Forward(const TTelnetTerminalNotify& Event) {
  if (Event) Event(this);
}

void TTelnetTerminal::KeyPress(QChar& Key) {
  TTerminalView::KeyPress(Key);
  if (UpperLock && Key >= u'a' && Key <= u'z') Key = QChar(char16_t(Key.unicode() & 0xDF));
  if (Key.unicode() == 0) return;
  // Typing into a closed session is not an error worth a box.
  try {
    if (localEcho_) WriteChar(QChar(char16_t(Key.unicode() & 0xFF)));
    if (channel_)
      Send(&Key, 1);
    else
      connection_->SendChars(&Key, 1);
  } catch (const std::exception&) {
  }
}

void TTelnetTerminal::ProcessKeyBuffer(const QChar* Buffer, int Len) {
  try {
    if (localEcho_) WriteBuffer(Buffer, Len);
    if (channel_)
      Send(Buffer, Len);
    else
      connection_->SendChars(Buffer, Len);
  } catch (const std::exception&) {
  }
}

// Mouse selection

void TTelnetTerminal::mousePressEvent(QMouseEvent* Event) {
  TTerminalView::mousePressEvent(Event);
  mouseHeld_ = true;
  EraseDragRect();
  if (SelectRect.top() != -1) {
    SelectRect = dragRect_;
    SelectRect.setTop(-1);
    repaint();
  }
}

void TTelnetTerminal::mouseMoveEvent(QMouseEvent* Event) {
  TTerminalView::mouseMoveEvent(Event);
  if (!mouseHeld_) return;
  QPoint At = Confined(Event->position().toPoint());
  if (!dragging_) {
    if (isVisible()) grabMouse();
    dragging_ = true;
    anchorTop_ = SnapToRow(At.y());
    anchorLeft_ = SnapToCol(At.x());
    return;
  }
  if (At == QPoint(anchorLeft_, anchorTop_)) return;
  EraseDragRect();
  dragRect_.setCoords(anchorLeft_, anchorTop_, SnapToCol(At.x()) + CharWidth(),
                      SnapToRow(At.y()) + LineHeight() + 4);
  dragDrawn_ = true;
  RequestRepaint(dragRect_.normalized().adjusted(-1, -1, 1, 1));
}

void TTelnetTerminal::mouseReleaseEvent(QMouseEvent* Event) {
  TTerminalView::mouseReleaseEvent(Event);
  mouseHeld_ = false;
  if (dragging_) {
    if (mouseGrabber() == this) releaseMouse();
    dragging_ = false;
  }
  if (!dragDrawn_) return;
  EraseDragRect();
  SelectRect = dragRect_;
  bool TooSmall = dragRect_.right() - dragRect_.left() < CharWidth() ||
                  dragRect_.bottom() - dragRect_.top() < LineHeight();
  if (TooSmall) SelectRect.setTop(-1);
  repaint();
}

// The pointer stays over the cells while dragging: positions past the edges,
// or over the scroll bar, count as the edge.
QPoint TTelnetTerminal::Confined(QPoint At) const {
  return {std::clamp(At.x(), 0, std::max(0, width() - ScrollBarWidth - 1)), std::clamp(At.y(), 0, height() - 1)};
}

void TTelnetTerminal::EraseDragRect() {
  if (!dragDrawn_) return;
  dragDrawn_ = false;
  RequestRepaint(dragRect_.normalized().adjusted(-1, -1, 1, 1));
}

void TTelnetTerminal::PaintOverlay(QPainter& Painter) {
  if (!dragDrawn_) return;
  // Dotted and inverting, so it shows on every background colour.
  Painter.save();
  Painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
  Painter.setPen(QPen(Qt::white, 1, Qt::DotLine));
  QRect Edges = dragRect_.normalized();
  DrawOutline(Painter, Edges.left(), Edges.top(), Edges.right(), Edges.bottom());
  Painter.restore();
}
