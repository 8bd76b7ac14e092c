#pragma once

#include <QIODevice>
#include <QList>
#include <QString>
#include <QStringList>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "ftp/FtpExceptions.h"
#include "ftp/FtpReply.h"
#include "ftp/FtpSocket.h"
#include "ftp/listing/DirectoryListing.h"

enum TFtpTransferType { ftASCII, ftBinary };

enum TWorkMode { wmRead = 0, wmWrite = 1 };

// The lines of the last listing and how they were fetched.
class TFtpSessionListResult : public QStringList {
 public:
  bool Detailed = false;
  bool FromMLSD = false;
};

struct TFtpClientInfo {
  QString ClientName;
  QString ClientVersion;
  QString PlatformDescription;
  // "name version platform" as far as set; empty without a name.
  QString ClientIdentifier() const;
};

struct TFtpTZInfo {
  std::chrono::minutes GMTOffset{0};
  bool GMTOffsetAvailable = false;
};

// An FTP client session: one control connection, its replies, the login and
// the commands built on them. Every operation is synchronous.
class TFtpSession {
 public:
  TFtpSession();
  ~TFtpSession();
  TFtpSession(const TFtpSession&) = delete;
  TFtpSession& operator=(const TFtpSession&) = delete;

  QString Host;
  quint16 Port = 21;
  QString Username;
  QString Password;
  QString Account;
  bool AutoLogin = true;
  bool Passive = false;
  // Waiting limits in ms: a positive value limits the wait, 0 and -1 do not.
  int ReadTimeout = 60000;
  int TransferTimeout = 0;
  // Positive: longest wait for the server's data connection; -1 no limit.
  int ListenTimeout = 10000;
  // 0: the system's own connect limit; positive: limit in ms.
  int ConnectTimeout = 0;
  bool UseMLIS = true;
  bool PassiveUseControlHost = false;
  quint16 DataPort = 0;
  quint16 DataPortMin = 0;
  quint16 DataPortMax = 0;
  QString ExternalIP;
  bool UseExtensionDataPort = false;
  bool TryNATFastTrack = false;
  TFtpClientInfo ClientInfo;

  TFtpTransferType TransferType() const { return transferType_; }
  // Sends TYPE at once when connected and no data channel is open.
  void SetTransferType(TFtpTransferType type);
  TIPVersion IPVersion() const { return ipVersion_; }
  // IPv6 needs the extended data port commands, so it turns them on.
  void SetIPVersion(TIPVersion version);

  std::function<void(TFtpSession* Sender)> OnConnected;
  std::function<void(TFtpSession* Sender)> OnDisconnected;
  std::function<void(TFtpSession* Sender, TNetStatus AStatus, const QString& AStatusText)> OnStatus;
  std::function<void(TFtpSession* Sender, const QString& AMsg)> OnBannerWarning;
  std::function<void(TFtpSession* Sender, const QString& AMsg)> OnBannerBeforeLogin;
  std::function<void(TFtpSession* Sender, const QString& AMsg)> OnBannerAfterLogin;
  std::function<void(TFtpSession* Sender)> OnAfterClientLogin;
  std::function<void(TFtpSession* Sender, QString& VAcct)> OnNeedAccount;
  // Work events of data transfers: begin with the size to move (0 when not
  // known), then the running total after each block, then the end.
  std::function<void(TFtpSession* Sender, TWorkMode AWorkMode, qint64 AWorkCountMax)> OnWorkBegin;
  std::function<void(TFtpSession* Sender, TWorkMode AWorkMode, qint64 AWorkCount)> OnWork;
  std::function<void(TFtpSession* Sender, TWorkMode AWorkMode)> OnWorkEnd;
  std::function<void(TFtpSession* Sender, QIODevice* AStream)> OnAfterGet;
  std::function<void(TFtpSession* Sender)> OnAfterPut;
  std::function<void(TFtpSession* Sender, TSocketHandler* ADataChannel)> OnDataChannelCreate;
  std::function<void(TFtpSession* Sender, TSocketHandler* ADataChannel)> OnDataChannelDestroy;
  std::function<void(TFtpSession* Sender)> OnRetrievedDir;
  // Called while the session waits for the server (connecting, replies,
  // data) and between blocks of a transfer, at least every
  // TSocketHandler::WaitTurnMs: a window's chance to repaint and take clicks.
  std::function<void(TFtpSession* Sender)> OnWait;

  // Opens the control connection, checks the greeting and, with AutoLogin,
  // logs in. Leaves the session disconnected when it raises.
  void Connect();
  // Sends QUIT when connected, then closes the connection.
  void Disconnect();
  bool Connected();

  // Writes a command line and reads its reply into LastReply. An empty list
  // (or -1) accepts every code; another code raises ENetReplyRFCError.
  qint16 SendCommand(const QString& command, const QList<int>& allowed);
  qint16 SendCommand(const QString& command, int allowed = -1);
  qint16 ReadReply(const QList<int>& allowed);
  qint16 ReadReply(int allowed = -1);
  qint16 CheckReplyCode(qint16 code, const QList<int>& allowed);
  [[noreturn]] void RaiseLastReplyError();

  void ChangeDir(const QString& path);
  qint16 Noop();
  void MakeDir(const QString& path);
  void Delete(const QString& path);
  // The server's size of the file, or -1 for any reply but 213 with a number.
  qint64 Size(const QString& path);

  // Downloads source into destFile. The local file is created (emptied)
  // before anything is received, so a failed download leaves it empty or
  // partial. Resuming appends from the local file's end when the server
  // supports REST. With the file's size known (expectedSize >= 0), a
  // download that ends short of it, or in type I differs from it, raises
  // ENetTransferIncomplete: a data connection closed early is no success.
  void Get(const QString& source, const QString& destFile, bool canOverwrite = false,
           bool resume = false, qint64 expectedSize = -1);
  // Downloads into a caller's device, written from its current position.
  void Get(const QString& source, QIODevice* dest, bool resume = false, qint64 expectedSize = -1);
  // Uploads localFile as dest (empty: the local file's name) with STOR, or
  // with APPE when append is true.
  void Put(const QString& localFile, const QString& dest = {}, bool append = false);
  // Uploads a device: all of it with STOR, from its position with APPE.
  void Put(QIODevice* source, const QString& dest, bool append = false);
  // Fetches a listing (MLSD when the server offers it, else LIST or NLST in
  // type A) into ListResult and, when given, into dest.
  void List(QStringList* dest = nullptr, const QString& specifier = {}, bool details = true);
  const TFtpSessionListResult& ListResult() const { return listResult_; }
  // The entries of ListResult, parsed on first use after each List.
  TDirectoryListing& DirectoryListing();
  // Asks a running transfer to stop; may be called from another thread.
  void AbortTransfer();
  // Asks whatever the session is waiting for to stop, now or at its next
  // wait (from OnWait, or from another thread): the operation raises
  // ENetOperationCancelled. A transfer is aborted (ABOR) so the session stays
  // usable; a reply or connect cut short leaves the session closed. The
  // request is used up when it raises.
  void Cancel();
  // Forgets a request that nothing has acted on.
  void ClearCancel();
  // True while the session has handed its caller a turn (OnWait, or a work
  // event) from inside an operation: a command sent now would take that
  // operation's reply.
  bool InOperation() const { return turnsGiven_ > 0; }
  // Renames a file on the server (RNFR, then RNTO).
  void Rename(const QString& from, const QString& to);
  // Whether the server takes REST: asked once per session object.
  bool CanResume();

  const TReplyFTP& GreetingReply() const { return greetingReply_; }
  const TReplyFTP& LastReply() const { return lastReply_; }
  const TReplyFTP& LoginReply() const { return loginReply_; }
  const QStringList& ServerFeatures() const { return serverFeatures_; }
  QString SystemDesc() const { return systemDesc_; }
  bool CanUseMLS() const { return canUseMLS_; }
  const QStringList& Languages() const { return languages_; }
  const TFtpTZInfo& TZInfo() const { return tzInfo_; }
  TTextEncoding DefaultEncoding() const { return defaultEncoding_; }
  // A FEAT capability line whose first word is the name, ignoring case.
  bool IsFeatureListed(const QString& name) const;

 private:
  void Status(TNetStatus status, const QString& text);
  void ResetConnectionState();
  void OpenControlConnection();
  void ReadGreeting();
  void Login();
  void AfterLogin();
  void SendPassword();
  void SendAccountIfNeeded();
  void RunFeatSteps();
  void SendSyst();
  void ProbeSiteZone();
  bool ServerAnswersSiteZone() const;
  void SendTransferType();
  void Close(bool sendQuit);
  void SendQuit();
  // Reads one reply into LastReply, complete by the deadline and within the
  // size bound. A failure leaves the reply stream out of step, so the
  // connection is closed before the error is raised.
  void ReadReplyLines(TSocketHandler::Deadline deadline);
  // Reads replies until one that is not preliminary (1xx), all of them by
  // one reply deadline however many come.
  qint16 ReadFinalReply(const QList<int>& allowed);
  // Reads replies until one that is not preliminary (1xx).
  // A line break would let a name smuggle a second command to the server.
  static void RefuseLineBreaks(const QString& text);
  void WriteLine(const QString& line);
  QByteArray EncodeCommand(const QString& line) const;
  TSocketHandler& Handler();
  QString FeatureArguments(const QString& name) const;

  // What the finalization of a transfer needs to know.
  struct TransferState {
    bool CommandSent = false;
    bool ReplyRead = false;
    int ReplyCode = 0;
    // The data channel went silent past its limit: the closing reply is not
    // waited for a second period.
    bool TimedOut = false;
    bool Cancelled = false;
  };
  using BlockSink = std::function<void(const char* data, qsizetype size)>;
  void ReceiveData(const QString& command, const BlockSink& sink, qint64 restartAt);
  void CheckDeliveredSize(const QString& source, qint64 delivered, qint64 expected) const;
  qint64 SizeInBinaryType(const QString& path);
  void SendData(const QString& command, QIODevice* source, qint64 size);
  void StartTransfer(const QString& command);
  std::pair<QString, quint16> RequestDataAddress();
  std::pair<QString, quint16> RequestPassive();
  std::pair<QString, quint16> RequestExtendedPassive();
  void OpenActiveListener(TDataListener& listener);
  void CreateDataChannel();
  void ConnectDataChannel(const std::pair<QString, quint16>& address);
  void AcceptDataChannel(TDataListener& listener);
  void SendRestart(qint64 restartAt);
  qint16 ReadTransferReply(TransferState& state, const QList<int>& allowed);
  void RunTransfer(TransferState& state, const std::function<void()>& body);
  void FinalizeTransfer(const TransferState& state);
  // After ABOR: replies are read up to the answer of a NOOP sent behind it,
  // however many the abort brought, by the deadline; a stream that does not
  // come back in step closes the session.
  void ReadAbortReplies(TSocketHandler::Deadline deadline);
  void AbortAfterCancel(const TransferState& state);
  // The socket's turn: OnWait, then a pending cancel request is acted on.
  void TakeWaitTurn();
  void TakeTurnBetweenBlocks();
  void ThrowIfCancelled();
  void AttachWaitTurns(TSocketHandler& socket);
  void ReceiveBlocks(const BlockSink& sink);
  void SendBlocks(QIODevice* source, qint64 size);
  void FetchListing(const QString& command, bool detailed, bool fromMLSD, QStringList* dest);
  QString ListedFolder(const QString& command);
  void BeginWork(TWorkMode mode, qint64 max);
  void DoWork(TWorkMode mode, qint64 count);
  void EndWork(TWorkMode mode);

  std::unique_ptr<TSocketHandler> io_;
  TFtpTransferType transferType_ = ftASCII;
  TIPVersion ipVersion_ = Net_IPv4;
  TTextEncoding defaultEncoding_ = TTextEncoding::Ascii7;
  TReplyFTP greetingReply_;
  TReplyFTP lastReply_;
  TReplyFTP loginReply_;
  QStringList serverFeatures_;
  QString systemDesc_;
  bool canUseMLS_ = false;
  QStringList languages_;
  TFtpTZInfo tzInfo_;
  bool extendedDataPort_ = false;
  bool natFastTrack_ = false;
  std::unique_ptr<TSocketHandler> dataChannel_;
  std::mutex dataChannelMutex_;
  std::atomic<bool> abortRequested_{false};
  std::atomic<bool> cancelRequested_{false};
  // Above zero while the session cleans up after a cancel or closes:
  // those waits are not to be cut short again.
  int cancelHeld_ = 0;
  int turnsGiven_ = 0;
  // Counts a scope into one of the depths above.
  class ScopedDepth {
   public:
    explicit ScopedDepth(int& depth) : depth_(depth) { ++depth_; }
    ~ScopedDepth() { --depth_; }
    ScopedDepth(const ScopedDepth&) = delete;
    ScopedDepth& operator=(const ScopedDepth&) = delete;

   private:
    int& depth_;
  };
  std::optional<bool> canResume_;
  TFtpSessionListResult listResult_;
  // Lines of the last listing that were not UTF-8, as decoded.
  QStringList legacyListedLines_;
  std::unique_ptr<TDirectoryListing> directoryListing_;
  struct WorkCounter {
    qint64 Count = 0;
    qint64 Max = 0;
    int Level = 0;
  };
  WorkCounter work_[2];
};
