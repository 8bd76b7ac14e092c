/*
 * Runs a telnet session over TAsyncSocket. Socket events pass to this object's callbacks and
 * received bytes go to m_protocol. The protocol calls back here to send bytes, report negotiation
 * events and ask for location and terminal type. Outgoing text is cut to the low byte of each
 * character, queued in chunks and flushed by a single Send.
 */
#include "telnet/TelnetConnection.h"

#include <algorithm>

namespace {
// Every byte on the wire is the low 8 bits of a character.
std::string LowBytes(const QChar* data, int count) {
  // Characters above 0xFF keep only their low byte, so U+20AC becomes 0xAC.
  std::string bytes(static_cast<std::size_t>(count), '\0');
  for (int i = 0; i < count; ++i)
    bytes[static_cast<std::size_t>(i)] = static_cast<char>(data[i].unicode() & 0xFF);
  return bytes;
}

std::string LowBytes(const QString& text) {
  return LowBytes(text.constData(), static_cast<int>(text.size()));
}
}

TTelnetConnection::TTelnetConnection() : m_socket(std::make_unique<TAsyncSocket>()) {
  m_socket->OnSessionConnected = [this](TAsyncSocket*, quint16 error) {
    if (OnSessionConnected)
      OnSessionConnected(this, error);
  };
  m_socket->OnSessionClosed = [this](TAsyncSocket*, quint16 error) { SocketSessionClosed(error); };
  m_socket->OnDataAvailable = [this](TAsyncSocket*, quint16) { SocketDataAvailable(); };
}

TTelnetConnection::~TTelnetConnection() = default;

void TTelnetConnection::Connect() {
  // Closed first because the socket refuses new settings while it is not closed.
  if (m_socket->State() != wsClosed)
    m_socket->Close();
  m_protocol.ForgetWindowSizeAgreement();
  // A server that died mid-sequence must not garble the next session.
  m_protocol.ResetParser();
  m_socket->SetProto(QStringLiteral("tcp"));
  m_socket->SetPort(Port);
  m_socket->SetAddr(Host);
  m_socket->Connect();
}

void TTelnetConnection::Disconnect() {
  m_socket->Close();
}

std::vector<std::string> TTelnetConnection::EncodeChunks(const QChar* Data, int Count) {
  std::vector<std::string> chunks;
  // Each chunk holds SendChunk characters except the last, which holds the remainder. A Count of 0
  // or less gives no chunks.
  for (int taken = 0; taken < Count; taken += SendChunk)
    chunks.push_back(LowBytes(Data + taken, std::min(SendChunk, Count - taken)));
  return chunks;
}

int TTelnetConnection::SendChars(const QChar* Data, int Count) {
  int taken = 0;
  for (const std::string& chunk : EncodeChunks(Data, Count)) {
    m_socket->PutDataInSendBuffer(chunk.data(), static_cast<int>(chunk.size()));
    taken += static_cast<int>(chunk.size());
  }
  // Everything is queued before one Send flushes it, so the state check and the queue limit apply
  // once per call. Empty text sends nothing.
  if (taken > 0)
    m_socket->Send(nullptr, 0);
  return taken;
}

int TTelnetConnection::SendText(const QString& Text) {
  return SendChars(Text.constData(), static_cast<int>(Text.size()));
}

void TTelnetConnection::SocketSessionClosed(quint16 Error) {
  m_protocol.ForgetWindowSizeAgreement();
  // Closed before OnSessionClosed runs, so its handler finds the socket closed and may call
  // Connect.
  if (m_socket->State() != wsClosed)
    m_socket->Close();
  if (OnSessionClosed)
    OnSessionClosed(this, Error);
}

void TTelnetConnection::SocketDataAvailable() {
  char buffer[ReceiveSize];
  // One read of at most ReceiveSize bytes per call. DrainReceived calls again while more waits and
  // this call took something.
  const int received = m_socket->Receive(buffer, ReceiveSize);
  if (received == 0)
    Display(QStringLiteral("\r\n**** Remote has closed ****\r\n"));
  else if (received < 0 && m_socket->LastError() != SocketError::WouldBlock)
    Display(QStringLiteral("\r\n**** ERROR: %1 ****\r\n").arg(m_socket->LastError()));
  else if (received > 0)
    m_protocol.Receive(buffer, static_cast<std::size_t>(received));
}

void TTelnetConnection::Display(const QString& text) {
  if (OnDisplay)
    OnDisplay(this, text);
}

void TTelnetConnection::Notify(const TTelnetNotify& event) {
  if (event)
    event(this);
}

void TTelnetConnection::DataReceived(const char* Data, int Len) {
  if (OnDataAvailable)
    OnDataAvailable(this, Data, Len);
}

void TTelnetConnection::SendBytes(const std::string& Bytes) {
  m_socket->Send(Bytes.data(), static_cast<int>(Bytes.size()));
}

void TTelnetConnection::EndOfRecord() {
  Notify(OnEndOfRecord);
}

void TTelnetConnection::LocalEchoNegotiated() {
  Notify(OnLocalEcho);
}

std::string TTelnetConnection::LocationRequested() {
  // The handler runs first, so it may set Location before it is encoded.
  Notify(OnSendLoc);
  return LowBytes(Location);
}

std::string TTelnetConnection::TermTypeRequested() {
  // Likewise, OnTermType may set TermType before it is encoded.
  Notify(OnTermType);
  return LowBytes(TermType);
}
