#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QtGlobal>
#include <functional>
#include <memory>

class QSocketNotifier;

enum TSocketState {
  wsInvalidState = 0,
  wsOpened = 1,
  wsBound = 2,
  wsConnecting = 3,
  wsSocksConnected = 4,
  wsConnected = 5,
  wsAccepting = 6,
  wsListening = 7,
  wsClosed = 8
};

// A non-blocking TCP client socket whose notifications (connected, data
// available, closed) arrive as events on the thread that made it, driven by
// that thread's event loop.
class TAsyncSocket : public QObject {
public:
  using TSessionEvent = std::function<void(TAsyncSocket* Sender, quint16 Error)>;

  explicit TAsyncSocket(QObject* owner = nullptr);
  ~TAsyncSocket() override;

  // Trimmed when set; changing them is refused while the socket is open.
  QString Addr() const { return m_addr; }
  void SetAddr(const QString& addr);
  QString Port() const { return m_port; }
  void SetPort(const QString& port);
  QString Proto() const { return m_proto; }
  void SetProto(const QString& proto);

  TSocketState State() const { return m_state; }
  int LastError() const { return m_lastError; }
  qsizetype BufferedByteCount() const { return m_queue.size() - m_queueSent; }

  // Starts a non-blocking connect; the outcome arrives through
  // OnSessionConnected. Raises ESocketException for errors found before the
  // attempt starts.
  void Connect();
  // Closes the connection and reports the session closed once (Error 0).
  void Close();
  // Appends to the send queue and writes what the network accepts now. A
  // queue that grows past MaxQueuedBytes (a peer that stops reading) closes
  // the connection with 10055 and raises; a close always empties the queue.
  int Send(const char* Data, int Len);
  // Appends to the send queue whatever the state; a later Send writes it.
  void PutDataInSendBuffer(const char* Data, int Len);
  // Bytes read, 0 when the peer has closed, -1 with LastError set.
  int Receive(char* Buffer, int Size);

  // Resolution as Connect does it; public so that it can be checked alone.
  static int ResolveProto(const QString& proto);
  static quint16 ResolvePort(const QString& port, const QString& proto);
  static quint32 ResolveHost(const QString& host);

  // The most the send queue may hold: far beyond any typing or paste, well
  // below what a flood of negotiation requests to a peer that never reads
  // would pile up.
  qsizetype MaxQueuedBytes = 16 * 1024 * 1024;
  // Received bytes handed out per read notification at most; the rest waits
  // for the next one, so a flood cannot hold the event loop.
  static constexpr quint64 MaxReceivedPerNotification = 64 * 1024;

  TSessionEvent OnSessionConnected;
  TSessionEvent OnDataAvailable;
  TSessionEvent OnSessionClosed;

private:
  // Identifies one connection; a notification that finds its connection gone
  // (closed, reconnected or the socket destroyed by a handler) stops.
  struct TToken {
    std::shared_ptr<quint64> life;
    quint64 generation;
  };
  TToken Watch() const { return {m_life, *m_life}; }
  static bool Valid(const TToken& token) { return *token.life == token.generation; }

  void CreateHandle(int protocol);
  void StartConnect(quint32 address, quint16 port);
  void DeferConnectComplete(int code);
  void ReleaseHandle();
  void FinishClose(int code);
  void ReportConnected(int code);
  void ReportClosed(int code);
  void OnReadReady();
  void OnWriteReady();
  void ConnectComplete(int code);
  void HandleClose(int code);
  bool DrainReceived(const TToken& token);
  int BytesWaiting() const;
  int PeerCloseCode() const;
  void TryToSend();
  int SendErrorCode(int error) const;
  void CloseWithError(int code);
  void UpdateWriteNotifier();
  void Guarded(const std::function<void()>& notification);
  void RefuseWhileOpen() const;

  QString m_addr;
  QString m_port;
  QString m_proto;
  TSocketState m_state = wsClosed;
  int m_lastError = 0;
  int m_fd = -1;
  QByteArray m_queue;
  qsizetype m_queueSent = 0;
  quint64 m_receivedTotal = 0;
  bool m_closeReported = false;
  bool m_established = false;
  bool m_destroying = false;
  QSocketNotifier* m_readNotifier = nullptr;
  QSocketNotifier* m_writeNotifier = nullptr;
  std::shared_ptr<quint64> m_life = std::make_shared<quint64>(1);
};
