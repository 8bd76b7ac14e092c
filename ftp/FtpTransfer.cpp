// Data transfers of the FTP session: downloads, uploads and listings over a
// separate data connection, with the work events that drive progress bars.
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstring>

#include "ftp/FtpSession.h"
#include "ftp/ListingLines.h"

namespace {

// Both directions move data in blocks of this size.
constexpr qsizetype kBlockSize = 32768;
// Data is read from sockets and sources in gulps of several blocks, since
// each system call costs far more than the bytes it moves.
constexpr qsizetype kGulpSize = 8 * kBlockSize;

// A cancelled transfer's abort must leave the window free at once; a server
// that does not answer by then loses the session instead.
constexpr int kCancelAbortMs = 750;

int ToInt(const QString& field) {
  bool ok = false;
  const int value = TrimControl(field).toInt(&ok);
  if (!ok) throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(field));
  return value;
}

QString SystemReason(const QFile& file) { return file.errorString(); }

// Stops a listing's transfer once it goes past the bounds.
class ListingBoundCrossed : public ENetException {};

// The path of a PWD reply: 257 "/media/hdd" is the current directory, with
// quotes inside the path doubled.
QString QuotedPath(const QString& text) {
  QString path;
  qsizetype i = text.indexOf(u'"');
  if (i < 0) return TrimControl(text);
  for (++i; i < text.size(); ++i) {
    if (text[i] == u'"') {
      if (i + 1 >= text.size() || text[i + 1] != u'"') break;
      ++i;
    }
    path += text[i];
  }
  return path;
}

}  // namespace

void TFtpSession::BeginWork(TWorkMode mode, qint64 max) {
  WorkCounter& work = work_[mode];
  if (work.Level++ > 0) return;
  work.Count = 0;
  work.Max = max;
  if (OnWorkBegin) OnWorkBegin(this, mode, max);
}

void TFtpSession::DoWork(TWorkMode mode, qint64 count) {
  WorkCounter& work = work_[mode];
  if (work.Level == 0) return;
  work.Count += count;
  if (!OnWork) return;
  const ScopedDepth turn(turnsGiven_);
  OnWork(this, mode, work.Count);
}

void TFtpSession::EndWork(TWorkMode mode) {
  WorkCounter& work = work_[mode];
  if (work.Level == 0) return;
  if (work.Level == 1 && OnWorkEnd) OnWorkEnd(this, mode);
  --work.Level;
}

bool TFtpSession::CanResume() {
  if (!canResume_) {
    canResume_ = SendCommand(QStringLiteral("REST 1")) == 350;
    SendCommand(QStringLiteral("REST 0"));
  }
  return *canResume_;
}

void TFtpSession::StartTransfer(const QString& command) {
  abortRequested_ = false;
  Status(ftpTransfer, QStringLiteral("Starting FTP transfer"));
  if (IsFeatureListed(QStringLiteral("PRET"))) SendCommand(QStringLiteral("PRET ") + command);
}

std::pair<QString, quint16> TFtpSession::RequestDataAddress() {
  // After "EPSV ALL" the server refuses PASV, so fast-track sessions use EPSV.
  return extendedDataPort_ || natFastTrack_ ? RequestExtendedPassive() : RequestPassive();
}

std::pair<QString, quint16> TFtpSession::RequestPassive() {
  SendCommand(QStringLiteral("PASV"), 227);
  QString text = TrimControl(lastReply_.Text.value(0));
  const qsizetype open = text.indexOf(u'('), close = text.indexOf(u')');
  if (open >= 0 && close >= 0)
    text = text.mid(open + 1, close - open - 1);
  else
    text = text.mid(text.lastIndexOf(u' ') + 1);
  const QStringList fields = text.split(u',');
  int numbers[6];
  for (int i = 0; i < 6; ++i) {
    numbers[i] = ToInt(fields.value(i));
    if (numbers[i] < 0 || numbers[i] > 255) RaiseLastReplyError();
  }
  const QString host = QStringLiteral("%1.%2.%3.%4")
                           .arg(numbers[0]).arg(numbers[1]).arg(numbers[2]).arg(numbers[3]);
  return {host, quint16(numbers[4] * 256 + numbers[5])};
}

std::pair<QString, quint16> TFtpSession::RequestExtendedPassive() {
  if (SendCommand(QStringLiteral("EPSV")) != 229) {
    extendedDataPort_ = false;
    return RequestPassive();
  }
  try {
    const QString text = lastReply_.Text.value(0);
    const qsizetype open = text.indexOf(u'('), close = text.indexOf(u')', open + 1);
    const QString inner = open >= 0 && close > open ? text.mid(open + 1, close - open - 1) : QString();
    const QStringList fields = inner.isEmpty() ? QStringList() : inner.split(inner[0]);
    const QString portText = fields.value(3);
    bool ok = false;
    const int port = portText.toInt(&ok);
    if (!ok || port < 1 || port > 65535)
      throw ENetFTPServerSentInvalidPort(
          QStringLiteral("Server sent invalid port number (%1)").arg(portText));
    const QString host = fields.value(2);
    return {host.isEmpty() ? Host : host, quint16(port)};
  } catch (const ENetException&) {
    SendCommand(QStringLiteral("ABOR"));
    throw;
  }
}

void TFtpSession::CreateDataChannel() {
  auto channel = std::make_unique<TSocketHandler>();
  channel->RecvBufferSize = io_->RecvBufferSize;
  // Uploads hand the socket whole gulps of the source.
  channel->SendBufferSize = kGulpSize;
  channel->ReadTimeout = TransferTimeout;
  AttachWaitTurns(*channel);
  {
    std::lock_guard lock(dataChannelMutex_);
    dataChannel_ = std::move(channel);
  }
}

void TFtpSession::ConnectDataChannel(const std::pair<QString, quint16>& address) {
  const QString host = PassiveUseControlHost ? io_->PeerAddress() : address.first;
  if (OnDataChannelCreate) OnDataChannelCreate(this, dataChannel_.get());
  dataChannel_->Connect(host, address.second, ConnectTimeout, ipVersion_);
}

void TFtpSession::OpenActiveListener(TDataListener& listener) {
  if (OnDataChannelCreate) OnDataChannelCreate(this, dataChannel_.get());
  const QString local = io_->LocalAddress();
  listener.Listen(local, DataPort, DataPortMin, DataPortMax, ipVersion_);
  const QString announced = ExternalIP.isEmpty() ? local : ExternalIP;
  if (extendedDataPort_) {
    const QString protocol = ipVersion_ == Net_IPv6 ? QStringLiteral("2") : QStringLiteral("1");
    if (SendCommand(QStringLiteral("EPRT |%1|%2|%3|").arg(protocol, announced).arg(listener.Port())) ==
        200)
      return;
    extendedDataPort_ = false;
  }
  SendCommand(QStringLiteral("PORT %1,%2,%3")
                  .arg(QString(announced).replace(u'.', u','))
                  .arg(listener.Port() >> 8)
                  .arg(listener.Port() & 0xFF),
              200);
}

void TFtpSession::AcceptDataChannel(TDataListener& listener) {
  dataChannel_->Adopt(listener.Accept(ListenTimeout, [this] { TakeWaitTurn(); }));
}

void TFtpSession::SendRestart(qint64 restartAt) {
  if (restartAt >= 0) SendCommand(QStringLiteral("REST %1").arg(restartAt), 350);
}

qint16 TFtpSession::ReadTransferReply(TransferState& state, const QList<int>& allowed) {
  const qint16 code = ReadReply();
  state.ReplyRead = true;
  state.ReplyCode = code;
  return CheckReplyCode(code, allowed);
}

// Runs the part of a transfer that uses the data channel; the channel is
// closed and the transfer finalized however it ends. When both fail, the
// caller sees the first failure, unless the server had not yet answered the
// transfer command: then its rejection (425 for an upload whose data
// connection failed) says what went wrong.
void TFtpSession::RunTransfer(TransferState& state, const std::function<void()>& body) {
  std::exception_ptr failure;
  try {
    body();
  } catch (const ENetReadTimeout&) {
    failure = std::current_exception();
    state.TimedOut = true;
  } catch (const ENetWriteTimeout&) {
    failure = std::current_exception();
    state.TimedOut = true;
  } catch (const ENetOperationCancelled&) {
    failure = std::current_exception();
    state.Cancelled = true;
  } catch (...) {
    failure = std::current_exception();
  }
  dataChannel_->Close();
  try {
    FinalizeTransfer(state);
  } catch (const ENetException&) {
    if (!failure || !state.ReplyRead) throw;
  }
  if (failure) std::rethrow_exception(failure);
}

void TFtpSession::FinalizeTransfer(const TransferState& state) {
  std::unique_ptr<TSocketHandler> channel;
  {
    std::lock_guard lock(dataChannelMutex_);
    channel = std::move(dataChannel_);
  }
  if (OnDataChannelDestroy) OnDataChannelDestroy(this, channel.get());
  channel.reset();
  if (state.TimedOut) {
    // The closing reply would come late or never; unread, it would answer
    // the next command, so the control connection goes too.
    Close(false);
  } else if (state.Cancelled) {
    AbortAfterCancel(state);
  } else if (state.CommandSent && (!state.ReplyRead || state.ReplyCode < 300)) {
    Status(ftpReady, QStringLiteral("Transfer complete"));
    if (!abortRequested_) {
      // A second preliminary reply is not the final one.
      ReadFinalReply({226, 225, 250});
      return;
    }
    ReadAbortReplies(TSocketHandler::DeadlineAfter(Handler().ReadTimeout));
  }
  Status(ftpAborted, QStringLiteral("Transfer aborted"));
}

qint16 TFtpSession::ReadFinalReply(const QList<int>& allowed) {
  const TSocketHandler::Deadline deadline = TSocketHandler::DeadlineAfter(Handler().ReadTimeout);
  do ReadReplyLines(deadline);
  while (lastReply_.CodeNumber() >= 100 && lastReply_.CodeNumber() < 200);
  return CheckReplyCode(qint16(lastReply_.CodeNumber()), allowed);
}

// Servers answer ABOR with one reply or two, some with a 150 first
// (pure-ftpd): counting them cannot work. The NOOP's 200 marks the end.
void TFtpSession::ReadAbortReplies(TSocketHandler::Deadline deadline) {
  WriteLine(QStringLiteral("NOOP"));
  do ReadReplyLines(deadline);
  while (lastReply_.CodeNumber() != 200);
}

void TFtpSession::AbortAfterCancel(const TransferState& state) {
  if (!state.CommandSent || !io_ || !io_->Opened()) return;
  const ScopedDepth hold(cancelHeld_);
  try {
    WriteLine(QStringLiteral("ABOR"));
    ReadAbortReplies(TSocketHandler::DeadlineAfter(kCancelAbortMs));
  } catch (const ENetException&) {
    Close(false);
  }
}

// Reads in large gulps, which costs the system far less per byte, and hands
// the data on in exact blocks, each announced by OnWork before it is written.
void TFtpSession::ReceiveBlocks(const BlockSink& sink) {
  BeginWork(wmRead, 0);
  try {
    QByteArray buffer(kGulpSize, Qt::Uninitialized);
    qsizetype filled = 0;
    for (bool end = false; !end && !abortRequested_;) {
      TakeTurnBetweenBlocks();
      const qsizetype got = dataChannel_->ReadSome(buffer.data() + filled, kGulpSize - filled);
      end = got == 0;
      filled += got;
      qsizetype taken = 0;
      while (filled - taken >= kBlockSize || (end && filled > taken)) {
        const qsizetype size = std::min(kBlockSize, filled - taken);
        DoWork(wmRead, size);
        sink(buffer.constData() + taken, size);
        taken += size;
      }
      std::memmove(buffer.data(), buffer.constData() + taken, size_t(filled - taken));
      filled -= taken;
    }
  } catch (...) {
    EndWork(wmRead);
    throw;
  }
  EndWork(wmRead);
}

// Reads the source in large gulps and sends each whole, which costs the
// system far less per byte; the progress of every socket send is reported
// in steps of one block at most.
void TFtpSession::SendBlocks(QIODevice* source, qint64 size) {
  BeginWork(wmWrite, size);
  try {
    QByteArray buffer(kGulpSize, Qt::Uninitialized);
    const auto onSent = [this](qsizetype sent) {
      for (; sent > 0; sent -= kBlockSize) DoWork(wmWrite, std::min(sent, kBlockSize));
    };
    for (qint64 remaining = size; remaining > 0 && !abortRequested_;) {
      TakeTurnBetweenBlocks();
      const qint64 got = source->read(buffer.data(), std::min<qint64>(remaining, kGulpSize));
      if (got <= 0) throw ENetNoDataToRead(QStringLiteral("No data to read."));
      dataChannel_->Write(QByteArray::fromRawData(buffer.constData(), qsizetype(got)), onSent);
      remaining -= got;
    }
  } catch (const ENetNotASocket&) {
    // The socket went away under the send: what the server stored is told
    // by its closing reply.
  } catch (...) {
    EndWork(wmWrite);
    throw;
  }
  EndWork(wmWrite);
}

void TFtpSession::ReceiveData(const QString& command, const BlockSink& sink, qint64 restartAt) {
  StartTransfer(command);
  TransferState state;
  if (Passive) {
    const auto address = RequestDataAddress();
    CreateDataChannel();
    RunTransfer(state, [&] {
      ConnectDataChannel(address);
      SendRestart(restartAt);
      WriteLine(command);
      state.CommandSent = true;
      if (ReadTransferReply(state, {125, 150, 154, 450}) != 450) ReceiveBlocks(sink);
    });
    return;
  }
  TDataListener listener;
  CreateDataChannel();
  RunTransfer(state, [&] {
    OpenActiveListener(listener);
    SendRestart(restartAt);
    WriteLine(command);
    state.CommandSent = true;
    ReadTransferReply(state, {125, 150, 154});
    AcceptDataChannel(listener);
    ReceiveBlocks(sink);
  });
}

void TFtpSession::SendData(const QString& command, QIODevice* source, qint64 size) {
  bool allSent = false;
  try {
    StartTransfer(command);
    TransferState state;
    if (Passive) {
      const auto address = RequestDataAddress();
      WriteLine(command);
      state.CommandSent = true;
      CreateDataChannel();
      RunTransfer(state, [&] {
        ConnectDataChannel(address);
        ReadTransferReply(state, {110, 125, 150});
        SendBlocks(source, size);
        allSent = true;
      });
    } else {
      TDataListener listener;
      CreateDataChannel();
      RunTransfer(state, [&] {
        OpenActiveListener(listener);
        WriteLine(command);
        state.CommandSent = true;
        ReadTransferReply(state, {125, 150});
        AcceptDataChannel(listener);
        SendBlocks(source, size);
        allSent = true;
      });
    }
  } catch (const ENetConnClosedGracefully&) {
    // Some servers drop the control connection once an upload is stored;
    // the data is complete then. Before that, the upload really failed.
    if (!allSent) throw;
  }
}

void TFtpSession::Get(const QString& source, const QString& destFile, bool canOverwrite,
                      bool resume, qint64 expectedSize) {
  RefuseLineBreaks(source);
  const bool resuming = resume && CanResume();
  QFile file(destFile);
  const auto create = [&] {
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
      throw EFCreateError(QStringLiteral("Cannot create file \"%1\". %2")
                              .arg(QDir::toNativeSeparators(destFile), SystemReason(file)));
  };
  if (canOverwrite && !resuming) {
    QFile::remove(destFile);
    create();
  } else if (resuming && !canOverwrite) {
    if (!file.open(QIODevice::ReadWrite) || !file.seek(file.size()))
      throw EFOpenError(QStringLiteral("Cannot open file \"%1\". %2")
                            .arg(QDir::toNativeSeparators(destFile), SystemReason(file)));
  } else if (file.exists()) {
    throw ENetFTPFileAlreadyExists(QStringLiteral("Destination file already exists."));
  } else {
    create();
  }
  Get(source, &file, resuming, expectedSize);
}

void TFtpSession::Get(const QString& source, QIODevice* dest, bool resume, qint64 expectedSize) {
  RefuseLineBreaks(source);
  const qint64 restartAt = resume && CanResume() ? dest->pos() : -1;
  qint64 delivered = std::max<qint64>(restartAt, 0);
  ReceiveData(
      QStringLiteral("RETR ") + source,
      [dest, &delivered](const char* data, qsizetype size) {
        // A short write (a full disk) must not pass for a complete download.
        if (dest->write(data, size) != size)
          throw EStreamError(QStringLiteral("Stream write error: %1").arg(dest->errorString()));
        delivered += size;
      },
      restartAt);
  CheckDeliveredSize(source, delivered, expectedSize);
  if (OnAfterGet) OnAfterGet(this, dest);
}

// Type A may turn LF into CR LF on the way, so only type I must match
// exactly; fewer bytes than the file holds is a failure in both.
void TFtpSession::CheckDeliveredSize(const QString& source, qint64 delivered,
                                     qint64 expected) const {
  if (expected < 0) return;
  if (delivered < expected || (transferType_ == ftBinary && delivered != expected))
    throw ENetTransferIncomplete(QStringLiteral("Transfer of %1 incomplete: %2 of %3 bytes received.")
                                     .arg(source)
                                     .arg(delivered)
                                     .arg(expected));
}

void TFtpSession::Put(const QString& localFile, const QString& dest, bool append) {
  QFile file(localFile);
  if (!file.open(QIODevice::ReadOnly))
    throw EFOpenError(QStringLiteral("Cannot open file \"%1\". %2")
                          .arg(QDir::toNativeSeparators(localFile), SystemReason(file)));
  Put(&file, dest.isEmpty() ? QFileInfo(localFile).fileName() : dest, append);
}

void TFtpSession::Put(QIODevice* source, const QString& dest, bool append) {
  if (dest.isEmpty())
    throw ENetFTPUploadFileNameCanNotBeEmpty(
        QStringLiteral("The destination filename can not be empty"));
  RefuseLineBreaks(dest);
  if (!append) source->seek(0);
  const qint64 size = source->size() - source->pos();
  SendData((append ? QStringLiteral("APPE ") : QStringLiteral("STOR ")) + dest, source, size);
  if (OnAfterPut) OnAfterPut(this);
}

void TFtpSession::List(QStringList* dest, const QString& specifier, bool details) {
  RefuseLineBreaks(specifier);
  if (canUseMLS_) {
    FetchListing(TrimControl(QStringLiteral("MLSD ") + specifier), true, true, dest);
    return;
  }
  const TFtpTransferType saved = transferType_;
  if (saved != ftASCII) SetTransferType(ftASCII);
  const QString command = (details ? QStringLiteral("LIST ") : QStringLiteral("NLST ")) + specifier;
  try {
    FetchListing(TrimControl(command), details, false, dest);
  } catch (...) {
    if (saved != ftASCII) {
      try {
        SetTransferType(saved);
      } catch (const ENetException&) {
        // The listing's own failure is the one to report.
      }
    }
    throw;
  }
  if (saved != ftASCII) SetTransferType(saved);
}

void TFtpSession::FetchListing(const QString& command, bool detailed, bool fromMLSD,
                               QStringList* dest) {
  // The last listing goes first, so that a large folder listed again is
  // never held twice.
  directoryListing_.reset();
  listResult_.clear();
  TListingLines received(defaultEncoding_);
  bool withinBounds = true;
  try {
    ReceiveData(
        command,
        [&received](const char* bytes, qsizetype size) {
          if (!received.Add(bytes, size)) throw ListingBoundCrossed();
        },
        -1);
    withinBounds = received.Finish();
  } catch (const ListingBoundCrossed&) {
    withinBounds = false;
  }
  // The transfer is closed by now, so the server can be asked where it is.
  if (!withinBounds)
    throw ENetListingTooLarge(
        QStringLiteral("Listing of %1 too large: %2").arg(ListedFolder(command), received.Excess()));
  legacyListedLines_ = received.LegacyLines();
  static_cast<QStringList&>(listResult_) = received.Lines();
  listResult_.Detailed = detailed;
  listResult_.FromMLSD = fromMLSD;
  if (dest) *dest = listResult_;
  if (OnRetrievedDir) OnRetrievedDir(this);
}

// The folder named in a listing command, else the server's current one.
QString TFtpSession::ListedFolder(const QString& command) {
  const qsizetype blank = command.indexOf(u' ');
  if (blank >= 0) return command.mid(blank + 1);
  try {
    if (SendCommand(QStringLiteral("PWD")) == 257) return QuotedPath(lastReply_.Text.value(0));
  } catch (const ENetException&) {
    // The folder is only named in a message; its failure is not the one to report.
  }
  return QStringLiteral("the current folder");
}

TDirectoryListing& TFtpSession::DirectoryListing() {
  if (!directoryListing_)
    directoryListing_ = std::make_unique<TDirectoryListing>(TDirectoryListing::Source{
        listResult_, listResult_.Detailed, listResult_.FromMLSD, systemDesc_});
  return *directoryListing_;
}

void TFtpSession::AbortTransfer() {
  if (!io_ || !io_->Opened()) return;
  WriteLine(QStringLiteral("ABOR"));
  {
    std::lock_guard lock(dataChannelMutex_);
    if (dataChannel_) {
      abortRequested_ = true;
      dataChannel_->Shutdown();
      return;
    }
  }
  ReadReply();
}
