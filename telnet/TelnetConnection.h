#pragma once

#include "telnet/AsyncSocket.h"
#include "telnet/SocketError.h"
#include "telnet/TelnetProtocol.h"

#include <QString>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class TTelnetConnection;

using TTelnetSessionConnected = std::function<void(TTelnetConnection* Sender, quint16 Error)>;
using TTelnetSessionClosed = std::function<void(TTelnetConnection* Sender, quint16 Error)>;
// Buffer[Len] is 0; the buffer lives only while the handler runs.
using TTelnetDataAvailable =
    std::function<void(TTelnetConnection* Sender, const char* Buffer, int Len)>;
using TTelnetDisplay = std::function<void(TTelnetConnection* Sender, const QString& Str)>;
using TTelnetNotify = std::function<void(TTelnetConnection* Sender)>;

// One telnet client session over one TCP connection. It answers the server's
// option negotiation by a fixed policy, hands received data out through
// OnDataAvailable and sends what its owner gives it, byte for byte.
class TTelnetConnection : private TTelnetProtocolSink {
public:
  TTelnetConnection();
  ~TTelnetConnection() override;
  TTelnetConnection(const TTelnetConnection&) = delete;
  TTelnetConnection& operator=(const TTelnetConnection&) = delete;

  // Returns at once; the outcome arrives through OnSessionConnected. Raises
  // ESocketException for errors found before the attempt starts.
  void Connect();
  // When a session was open, OnSessionClosed fires (Error 0) before it returns.
  void Disconnect();
  // Sends each character as its low 8 bits, in chunks of 1460 bytes, with no
  // IAC doubling or line-end translation. Returns Count.
  int SendChars(const QChar* Data, int Count);
  int SendText(const QString& Text);

  // The screen size offered to the server (window-size option); sent again
  // when it changes during a session that agreed to it.
  void SetWindowSize(int Cols, int Rows) { m_protocol.SetWindowSize(Cols, Rows); }

  // True when the server has refused to echo.
  bool LocalEcho() const { return m_protocol.LocalEcho(); }
  bool Binary() const { return m_protocol.Binary(); }
  TAsyncSocket& Socket() const { return *m_socket; }

  // The bytes SendChars puts on the send queue, one string per chunk.
  static std::vector<std::string> EncodeChunks(const QChar* Data, int Count);

  static constexpr int SendChunk = 1460;
  static constexpr int ReceiveSize = 2048;

  QString Port = QStringLiteral("23");
  QString Host;
  QString Location = QStringLiteral("TELNET");
  QString TermType = QStringLiteral("VT100");

  TTelnetSessionConnected OnSessionConnected;
  TTelnetSessionClosed OnSessionClosed;
  TTelnetDataAvailable OnDataAvailable;
  TTelnetDisplay OnDisplay;
  TTelnetNotify OnEndOfRecord;
  TTelnetNotify OnSendLoc;
  TTelnetNotify OnTermType;
  TTelnetNotify OnLocalEcho;

private:
  void SocketSessionClosed(quint16 Error);
  void SocketDataAvailable();
  void Display(const QString& text);
  void Notify(const TTelnetNotify& event);

  void DataReceived(const char* Data, int Len) override;
  void SendBytes(const std::string& Bytes) override;
  void EndOfRecord() override;
  void LocalEchoNegotiated() override;
  std::string LocationRequested() override;
  std::string TermTypeRequested() override;

  TTelnetProtocol m_protocol{*this};
  std::unique_ptr<TAsyncSocket> m_socket;
};
