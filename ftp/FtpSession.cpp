#include "ftp/FtpSession.h"

#include "ftp/FtpOtp.h"

namespace {

const QString kNotConnected = QStringLiteral("Not Connected");
// Far beyond any real server's reply; an endless reply must not grow memory
// without limit.
constexpr qsizetype kMaxReplyBytes = 256 * 1024;
// The QUIT reply is only a courtesy: the connection closes anyway.
constexpr int kQuitReplyWaitMs = 10;

}  // namespace

QString TFtpClientInfo::ClientIdentifier() const {
  if (ClientName.isEmpty()) return {};
  QString id = ClientName;
  if (!ClientVersion.isEmpty()) {
    id += u' ' + ClientVersion;
    if (!PlatformDescription.isEmpty()) id += u' ' + PlatformDescription;
  }
  return id;
}

TFtpSession::TFtpSession() = default;
TFtpSession::~TFtpSession() = default;

void TFtpSession::Status(TNetStatus status, const QString& text) {
  if (OnStatus) OnStatus(this, status, text);
}

void TFtpSession::SetTransferType(TFtpTransferType type) {
  const TFtpTransferType previous = transferType_;
  transferType_ = type;
  if (dataChannel_ || !Connected()) return;
  try {
    SendTransferType();
  } catch (const ENetException&) {
    // A refused TYPE leaves the server in the type it had.
    transferType_ = previous;
    throw;
  }
}

void TFtpSession::SetIPVersion(TIPVersion version) {
  ipVersion_ = version;
  if (version == Net_IPv6) UseExtensionDataPort = true;
}

TSocketHandler& TFtpSession::Handler() {
  if (!io_) throw ENetNotConnected(kNotConnected);
  return *io_;
}

bool TFtpSession::Connected() { return io_ && io_->Connected(); }

void TFtpSession::RefuseLineBreaks(const QString& text) {
  if (text.contains(u'\r') || text.contains(u'\n'))
    throw ENetCommandLineBreak(QStringLiteral("Command refused: it contains a line break."));
}

void TFtpSession::WriteLine(const QString& line) {
  // A cancel asked between commands stops the next one before it is sent,
  // so the session stays in step.
  ThrowIfCancelled();
  RefuseLineBreaks(line);
  Handler().Write(EncodeCommand(line) + "\r\n");
}

// A name taken from a listing must reach the server as the bytes it listed.
// Without announced UTF-8 a server's names are mostly UTF-8 (what the
// receiver writes), so names go out as UTF-8 unless the last listing showed
// them in Windows-1252.
QByteArray TFtpSession::EncodeCommand(const QString& line) const {
  if (defaultEncoding_ != TTextEncoding::Bit8) return EncodeText(line, defaultEncoding_);
  const qsizetype slash = line.lastIndexOf(u'/');
  const QString name = line.mid(slash >= 0 ? slash + 1 : line.indexOf(u' ') + 1);
  for (const QString& listed : legacyListedLines_)
    if (!name.isEmpty() && listed.contains(name)) return EncodeText(line, TTextEncoding::Bit8);
  return line.toUtf8();
}

qint16 TFtpSession::SendCommand(const QString& command, const QList<int>& allowed) {
  WriteLine(command);
  return ReadReply(allowed);
}

qint16 TFtpSession::SendCommand(const QString& command, int allowed) {
  return SendCommand(command, allowed == -1 ? QList<int>{} : QList<int>{allowed});
}

qint16 TFtpSession::ReadReply(const QList<int>& allowed) {
  ReadReplyLines(TSocketHandler::DeadlineAfter(Handler().ReadTimeout));
  return CheckReplyCode(qint16(lastReply_.CodeNumber()), allowed);
}

void TFtpSession::ReadReplyLines(TSocketHandler::Deadline deadline) {
  TSocketHandler& io = Handler();
  try {
    TReplyAssembler assembler;
    qsizetype received = 0;
    for (bool complete = false; !complete;) {
      const QByteArray line = io.ReadLn(deadline);
      received += line.size() + 1;
      if (received > kMaxReplyBytes)
        throw ENetReplyTooLong(
            QStringLiteral("Reply too long: more than %1 bytes.").arg(kMaxReplyBytes));
      complete = assembler.AddLine(DecodeServerText(line, defaultEncoding_));
    }
    lastReply_ = assembler.Build();
  } catch (const ENetException&) {
    // A late or unread rest of this reply would be taken as the answer to
    // the next command.
    Close(false);
    throw;
  }
}


qint16 TFtpSession::ReadReply(int allowed) {
  return ReadReply(allowed == -1 ? QList<int>{} : QList<int>{allowed});
}

qint16 TFtpSession::CheckReplyCode(qint16 code, const QList<int>& allowed) {
  if (!allowed.isEmpty() && !allowed.contains(code)) RaiseLastReplyError();
  return code;
}

void TFtpSession::RaiseLastReplyError() {
  throw ENetReplyRFCError(lastReply_.CodeNumber(), lastReply_.TextWithLineEnds());
}

void TFtpSession::ResetConnectionState() {
  tzInfo_ = TFtpTZInfo();
  extendedDataPort_ = UseExtensionDataPort;
  natFastTrack_ = false;
  serverFeatures_.clear();
  languages_.clear();
  canUseMLS_ = false;
  defaultEncoding_ = TTextEncoding::Ascii7;
  legacyListedLines_.clear();
}

void TFtpSession::OpenControlConnection() {
  if (!io_) {
    io_ = std::make_unique<TSocketHandler>();
    io_->OnStatus = [this](TNetStatus status, const QString& text) { Status(status, text); };
    AttachWaitTurns(*io_);
  }
  io_->ReadTimeout = ReadTimeout;
  try {
    io_->Connect(Host, Port, ConnectTimeout, ipVersion_);
    if (OnConnected) OnConnected(this);
  } catch (...) {
    io_.reset();
    throw;
  }
}

void TFtpSession::Connect() {
  if (Connected()) throw ENetAlreadyConnected(QStringLiteral("Already connected."));
  if (Host.isEmpty()) throw ENetHostRequired();
  if (Port == 0) throw ENetPortRequired();
  ResetConnectionState();
  OpenControlConnection();
  bool greeted = false;
  try {
    defaultEncoding_ = TTextEncoding::Bit8;
    ReadGreeting();
    greeted = true;
    greetingReply_ = lastReply_;
    if (OnBannerBeforeLogin) OnBannerBeforeLogin(this, greetingReply_.RenderedReplyText());
    if (AutoLogin) {
      Login();
      AfterLogin();
    } else {
      SendSyst();
      RunFeatSteps();
    }
  } catch (...) {
    try {
      Close(greeted);
    } catch (const ENetException&) {
      // The failure that ended the login is the one the caller must see.
    }
    throw;
  }
}

void TFtpSession::ReadGreeting() {
  qint16 code = ReadReply();
  if (code >= 100 && code < 200) {
    if (OnBannerWarning) OnBannerWarning(this, lastReply_.RenderedReplyText());
    code = ReadReply();
  }
  CheckReplyCode(code, {220});
}

void TFtpSession::Login() {
  const qint16 code = SendCommand(QStringLiteral("USER ") + Username, {230, 232, 331});
  if (code == 331) {
    SendPassword();
    SendAccountIfNeeded();
  }
  loginReply_ = lastReply_;
  if (OnBannerAfterLogin) OnBannerAfterLogin(this, loginReply_.RenderedReplyText());
  RunFeatSteps();
  SendTransferType();
}

void TFtpSession::SendPassword() {
  QString password = Password;
  if (const auto challenge = FindOtpChallenge(lastReply_.TextWithLineEnds()))
    password = OtpResponse(*challenge, Password);
  SendCommand(QStringLiteral("PASS ") + password, {230, 332});
}

void TFtpSession::SendAccountIfNeeded() {
  const bool needed = lastReply_.CodeNumber() == 332 ||
                      (lastReply_.TextWithLineEnds().contains(QStringLiteral("ACCOUNT")) &&
                       !Account.isEmpty());
  if (!needed) return;
  QString account = Account;
  if (account.isEmpty() && OnNeedAccount) OnNeedAccount(this, account);
  if (account.isEmpty()) RaiseLastReplyError();
  SendCommand(QStringLiteral("ACCT ") + account, {202, 230, 500});
}

void TFtpSession::AfterLogin() {
  if (OnAfterClientLogin) OnAfterClientLogin(this);
  if (TryNATFastTrack && IsFeatureListed(QStringLiteral("EPSV"))) {
    if (SendCommand(QStringLiteral("EPSV ALL")) == 229) {
      SendCommand(QStringLiteral("ABOR"));
      natFastTrack_ = true;
    }
  }
  SendSyst();
  if (!canUseMLS_ && ServerAnswersSiteZone()) ProbeSiteZone();
  SendTransferType();
  Status(ftpReady, QStringLiteral("Connection established"));
}

void TFtpSession::SendSyst() {
  const qint16 code = SendCommand(QStringLiteral("SYST"));
  systemDesc_ = code == 500 ? QStringLiteral("Unknown") : lastReply_.Text.value(0);
}

bool TFtpSession::ServerAnswersSiteZone() const {
  const QString first = greetingReply_.Text.value(0);
  for (const char* prefix : {"Serv-U ", "BPFTP Server ", "TitanFTP server ", "Titan FTP Server "})
    if (first.startsWith(QLatin1String(prefix), Qt::CaseInsensitive)) return true;
  const QStringList arguments = FeatureArguments(QStringLiteral("SITE")).split(u';');
  for (const QString& argument : arguments)
    if (TrimControl(argument).compare(QStringLiteral("ZONE"), Qt::CaseInsensitive) == 0) return true;
  return false;
}

void TFtpSession::ProbeSiteZone() {
  if (SendCommand(QStringLiteral("SITE ZONE")) != 210 || lastReply_.Text.isEmpty()) return;
  bool ok = false;
  const int minutes = TrimControl(lastReply_.Text.first().mid(3)).toInt(&ok);
  if (!ok) return;
  tzInfo_.GMTOffset = std::chrono::minutes(-minutes);
  tzInfo_.GMTOffsetAvailable = true;
}

void TFtpSession::SendTransferType() {
  SendCommand(transferType_ == ftBinary ? QStringLiteral("TYPE I") : QStringLiteral("TYPE A"), 200);
}

bool TFtpSession::IsFeatureListed(const QString& name) const {
  for (const QString& line : serverFeatures_) {
    const QString trimmed = TrimControl(line);
    if (trimmed.section(u' ', 0, 0).compare(name, Qt::CaseInsensitive) == 0) return true;
  }
  return false;
}

QString TFtpSession::FeatureArguments(const QString& name) const {
  for (const QString& line : serverFeatures_) {
    const QString trimmed = TrimControl(line);
    if (trimmed.section(u' ', 0, 0).compare(name, Qt::CaseInsensitive) == 0)
      return trimmed.section(u' ', 1);
  }
  return {};
}

void TFtpSession::RunFeatSteps() {
  const qint16 code = SendCommand(QStringLiteral("FEAT"));
  serverFeatures_.clear();
  if ((code == 211 || code == 221) && lastReply_.Text.size() > 2)
    serverFeatures_ = lastReply_.Text.mid(1, lastReply_.Text.size() - 2);
  if (extendedDataPort_)
    extendedDataPort_ =
        IsFeatureListed(QStringLiteral("EPRT")) && IsFeatureListed(QStringLiteral("EPSV"));
  canUseMLS_ = UseMLIS &&
               (IsFeatureListed(QStringLiteral("MLSD")) || IsFeatureListed(QStringLiteral("MLST")));
  languages_.clear();
  for (const QString& language : FeatureArguments(QStringLiteral("LANG")).split(u';')) {
    const QString trimmed = TrimControl(language);
    if (!trimmed.isEmpty()) languages_ << trimmed;
  }
  const QString client = ClientInfo.ClientIdentifier();
  if (!client.isEmpty() && IsFeatureListed(QStringLiteral("CLNT")))
    SendCommand(QStringLiteral("CLNT ") + client);
  if (IsFeatureListed(QStringLiteral("UTF8"))) {
    bool accepted = SendCommand(QStringLiteral("OPTS UTF8 ON")) == 200;
    if (!accepted) accepted = SendCommand(QStringLiteral("OPTS UTF-8 NLST")) == 200;
    if (accepted) defaultEncoding_ = TTextEncoding::Utf8;
  }
}

void TFtpSession::Disconnect() { Close(true); }

void TFtpSession::SendQuit() {
  WriteLine(QStringLiteral("QUIT"));
  if (!io_->Connected()) return;
  try {
    ReadReplyLines(TSocketHandler::DeadlineAfter(kQuitReplyWaitMs));
  } catch (const ENetReadTimeout&) {
    // No whole reply in time: the connection closes all the same.
  } catch (const ENetSilentException&) {
    // The server closed first, which is what QUIT asks for.
  }
}

void TFtpSession::Close(bool sendQuit) {
  const ScopedDepth hold(cancelHeld_);
  std::exception_ptr quitError;
  if (sendQuit && Connected()) {
    try {
      SendQuit();
    } catch (const ENetException&) {
      quitError = std::current_exception();
    }
  }
  if (io_ && io_->Opened()) {
    Status(hsDisconnecting, QStringLiteral("Disconnecting."));
    io_->Close();
    if (OnDisconnected) OnDisconnected(this);
    Status(hsDisconnected, QStringLiteral("Disconnected."));
  }
  // Unread bytes of a connection we closed ourselves must not make the
  // session look connected.
  if (io_) io_->InputBuffer() = TLineBuffer();
  if (quitError) std::rethrow_exception(quitError);
}

void TFtpSession::AttachWaitTurns(TSocketHandler& socket) {
  socket.OnWait = [this] { TakeWaitTurn(); };
}

void TFtpSession::TakeWaitTurn() {
  if (OnWait) {
    const ScopedDepth turn(turnsGiven_);
    OnWait(this);
  }
  ThrowIfCancelled();
}

// Data that never makes the socket wait still gives turns, and a cancel is
// looked for at every block, however fast the link.
void TFtpSession::TakeTurnBetweenBlocks() {
  dataChannel_->GiveWaitTurnIfDue();
  ThrowIfCancelled();
}

void TFtpSession::ThrowIfCancelled() {
  if (cancelHeld_ > 0 || !cancelRequested_.exchange(false)) return;
  throw ENetOperationCancelled(QStringLiteral("Cancelled"));
}

void TFtpSession::Cancel() { cancelRequested_ = true; }

void TFtpSession::ClearCancel() { cancelRequested_ = false; }

void TFtpSession::Rename(const QString& from, const QString& to) {
  SendCommand(QStringLiteral("RNFR ") + from, 350);
  SendCommand(QStringLiteral("RNTO ") + to, 250);
}

void TFtpSession::ChangeDir(const QString& path) {
  SendCommand(QStringLiteral("CWD ") + path, {200, 250});
}

qint16 TFtpSession::Noop() { return SendCommand(QStringLiteral("NOOP"), 200); }

void TFtpSession::MakeDir(const QString& path) { SendCommand(QStringLiteral("MKD ") + path, 257); }

void TFtpSession::Delete(const QString& path) { SendCommand(QStringLiteral("DELE ") + path, 250); }

qint64 TFtpSession::Size(const QString& path) {
  SendCommand(QStringLiteral("SIZE ") + path);
  const bool refusedInAscii = transferType_ == ftASCII && lastReply_.CodeNumber() != 213 &&
                              lastReply_.TextWithLineEnds().contains(QStringLiteral("ASCII"),
                                                                     Qt::CaseInsensitive);
  return refusedInAscii ? SizeInBinaryType(path) : ParseSizeReply(lastReply_);
}

// proftpd and pyftpdlib answer SIZE only in type I; the session goes back to
// type A afterwards, and LastReply is the SIZE reply as for any other Size.
qint64 TFtpSession::SizeInBinaryType(const QString& path) {
  if (SendCommand(QStringLiteral("TYPE I")) != 200) return -1;
  SendCommand(QStringLiteral("SIZE ") + path);
  const TReplyFTP sizeReply = lastReply_;
  SendTransferType();
  lastReply_ = sizeReply;
  return ParseSizeReply(sizeReply);
}
