#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <memory>

#include "ftp/FtpExceptions.h"
#include "ftp/FtpReply.h"
#include "ftp/FtpSocket.h"

enum TFtpTransferType { ftASCII, ftBinary };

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
  void WriteLine(const QString& line, TTextEncoding encoding);
  TSocketHandler& Handler();
  QString FeatureArguments(const QString& name) const;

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
  bool dataChannelOpen_ = false;
};
