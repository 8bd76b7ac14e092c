/*
 * Runs SFTP over one SSH connection on a worker thread, turning every libssh failure into an
 * exception. Open must come first: it connects, opens a side channel for the posix-rename request,
 * and then starts libssh's SFTP session. Each blocking call is followed by thread_.Progress().
 * Downloads pass blocks to thread_.Deliver, while uploads pull theirs from thread_.TakeBlock. List
 * records names that are not UTF-8 in legacyNames_, so that later calls on those names send the
 * server's original bytes.
 */
#include "ssh/SftpChannel.h"

#include <fcntl.h>

#include <QStringDecoder>
#include <deque>

namespace {

// Reads kept in flight at once, as OpenSSH's sftp client does, so that the
// link never waits for a round trip; tuned against it on loopback. The size
// is the most OpenSSH's sftp-server answers (256 KiB less 1 KiB); a server
// that answers less has its size taken from its first short answer, which
// SFTP lets it give, but never below the 32 KiB every server must serve.
constexpr uint32_t ReadRequestSize = 255 * 1024;
constexpr uint32_t MinReadRequestSize = 32 * 1024;
constexpr std::size_t ReadsInFlight = 16;
// OpenSSH's sftp-server takes messages up to 256 KiB.
constexpr qsizetype WriteRequestSize = 128 * 1024;

// A status code indexes this table directly; codes past its end are shown as "Unknown error".
QString StatusWords(int status) {
  static const char* const words[] = {"OK",
                                      "End of file",
                                      "No such file",
                                      "Permission denied",
                                      "Failure",
                                      "Bad message",
                                      "No connection",
                                      "Connection lost",
                                      "Operation unsupported",
                                      "Invalid handle",
                                      "No such path",
                                      "File already exists",
                                      "Write protected",
                                      "No medium"};
  if (status >= 0 && status < int(std::size(words))) return QString::fromLatin1(words[status]);
  return QStringLiteral("Unknown error");
}

bool IsUtf8(const QByteArray& bytes) {
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  // The decoder works only when its result is taken as a string.
  const QString decoded = utf8.decode(bytes);
  // Stateless means a half sequence at the end also counts as an error rather than being held
  // back.
  return !utf8.hasError();
}

// SFTP version 3 tells the type only in the permission bits.
TSftpEntry::Type TypeOf(sftp_attributes attributes) {
  // Without the permissions flag the type cannot be known.
  if (!(attributes->flags & SSH_FILEXFER_ATTR_PERMISSIONS)) return TSftpEntry::Other;
  switch (attributes->permissions & SSH_S_IFMT) {
    case SSH_S_IFREG:
      return TSftpEntry::File;
    case SSH_S_IFDIR:
      return TSftpEntry::Folder;
    case SSH_S_IFLNK:
      return TSftpEntry::Link;
    default:
      return TSftpEntry::Other;
  }
}

QString ChildPath(const QString& folder, const QString& name) {
  // "/" and "x" give "/x"; "/a" and "x" give "/a/x".
  return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

bool IsMissing(int status) {
  return status == SSH_FX_NO_SUCH_FILE || status == SSH_FX_NO_SUCH_PATH;
}

}  // namespace

// One outstanding read: libssh's request id, the file offset it was issued at, and the bytes asked
// for.
struct TSftpChannel::TReadRequest {
  uint32_t Id;
  quint64 Offset;
  uint32_t Length;
};

TSftpChannel::TSftpChannel(const TSshEndpoint& endpoint, TTurnThread& thread)
    : connection_(endpoint), thread_(thread) {}

TSftpChannel::~TSftpChannel() { Close(); }

void TSftpChannel::Close() {
  // Both channels live on the connection's session, so they are released before the connection
  // closes it.
  sideChannel_.reset();
  if (sftp_) sftp_free(sftp_);
  sftp_ = nullptr;
  connection_.Close();
}

void TSftpChannel::Open(const TSshConnection::HostKeyAsker& ask) {
  connection_.Open(ask);
  thread_.Progress();
  // The side channel is opened before libssh's SFTP session; a failure in either goes through
  // FailOpening.
  sideChannel_ = std::make_unique<TSftpSideChannel>(connection_.Session());
  try {
    sideChannel_->Open();
  } catch (const ENetException&) {
    FailOpening();
  }
  thread_.Progress();
  sftp_ = sftp_new(connection_.Session());
  if (!sftp_ || sftp_init(sftp_) != SSH_OK) FailOpening();
}

void TSftpChannel::FailOpening() {
  // Tells the three causes apart in order: an interrupt by the user, a lost connection, and
  // otherwise a server that offers no SFTP.
  if (connection_.Interrupted()) throw ESshInterrupted(connection_.LastError());
  if (!connection_.Alive())
    throw ENetConnectException(QStringLiteral("The SSH connection to the receiver was lost: %1")
                                   .arg(connection_.LastError()));
  throw ESshNoFileTransfer(QStringLiteral(
      "the receiver's SSH server offers no file transfer: install openssh-sftp-server on it"));
}

bool TSftpChannel::Alive() const {
  // Requires the SFTP session to exist and its channel to be neither closed nor at end of file.
  return connection_.Alive() && sftp_ && !ssh_channel_is_closed(sftp_->channel) &&
         !ssh_channel_is_eof(sftp_->channel);
}

QByteArray TSftpChannel::EncodePath(const QString& path) const {
  const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
  const auto legacy = legacyNames_.constFind(path.mid(slash + 1));
  if (legacy == legacyNames_.cend()) return path.toUtf8();
  // Only the last path component is swapped. If List saw the raw byte 0xE9, it shows it as the
  // Latin-1 "é", and here "/d/é" goes back out as "/d/" followed by that single byte.
  return path.left(slash + 1).toUtf8() + *legacy;
}

void TSftpChannel::CheckAlive() {
  // A zero-timeout poll lets libssh take in a close or end of file that is already waiting before
  // Alive is asked again.
  if (Alive()) ssh_channel_poll_timeout(sftp_->channel, 0, 0);
  if (!Alive()) Fail(QStringLiteral("reach"), QStringLiteral("the receiver"));
}

void TSftpChannel::Fail(const QString& action, const QString& path) {
  // Never returns. With a live connection, status OK means libssh itself failed, so the
  // connection's last error text is reported instead of a status.
  if (connection_.Interrupted()) throw ESshInterrupted(connection_.LastError());
  if (!Alive())
    throw ENetException(QStringLiteral("The SSH connection to the receiver was lost: %1")
                            .arg(connection_.LastError()));
  const int status = sftp_get_error(sftp_);
  if (status == SSH_FX_OK)
    throw ENetException(
        QStringLiteral("Cannot %1 \"%2\": %3").arg(action, path, connection_.LastError()));
  Refuse(action, path, status);
}

void TSftpChannel::Refuse(const QString& action, const QString& path, int status) {
  // The status is kept in the exception so that callers can act on it.
  throw ESftpRefused(QStringLiteral("Cannot %1 \"%2\": %3 (SFTP status %4)")
                         .arg(action, path, StatusWords(status))
                         .arg(status),
                     status);
}

TSftpEntry TSftpChannel::Describe(sftp_attributes attributes) const {
  TSftpEntry entry;
  const QByteArray name(attributes->name ? attributes->name : "");
  // Bytes that are not UTF-8 are read as Latin-1, which accepts any byte, so every name gets some
  // spelling.
  entry.Name = IsUtf8(name) ? QString::fromUtf8(name) : QString::fromLatin1(name);
  entry.EntryType = TypeOf(attributes);
  // Size and time are filled only when the server sent them; otherwise the entry keeps its
  // defaults.
  if (attributes->flags & SSH_FILEXFER_ATTR_SIZE) entry.Size = qint64(attributes->size);
  if (attributes->flags & SSH_FILEXFER_ATTR_ACMODTIME)
    entry.Modified = QDateTime::fromSecsSinceEpoch(attributes->mtime, Qt::UTC);
  return entry;
}

void TSftpChannel::FillLinkTarget(TSftpEntry& entry, const QString& path) {
  // stat follows the link, so the result describes what it points to.
  sftp_attributes target = sftp_stat(sftp_, EncodePath(path).constData());
  thread_.Progress();
  if (!target) {
    // A failed stat on a live connection means a dangling link, which leaves TargetType unset
    // rather than failing the listing.
    if (!Alive()) Fail(QStringLiteral("follow the link"), path);
    return;
  }
  const TSftpEntry followed = Describe(target);
  sftp_attributes_free(target);
  entry.TargetType =
      followed.EntryType == TSftpEntry::Link ? TSftpEntry::Other : followed.EntryType;
  if (entry.TargetType == TSftpEntry::File) entry.Size = followed.Size;
}

std::vector<TSftpEntry> TSftpChannel::List(const QString& folder) {
  sftp_dir dir = sftp_opendir(sftp_, EncodePath(folder).constData());
  thread_.Progress();
  if (!dir) Fail(QStringLiteral("list"), folder);
  std::vector<TSftpEntry> entries;
  // The recorded raw names are kept only from the latest listing.
  legacyNames_.clear();
  while (sftp_attributes attributes = sftp_readdir(sftp_, dir)) {
    thread_.Progress();
    TSftpEntry entry = Describe(attributes);
    const QByteArray name(attributes->name ? attributes->name : "");
    // Recorded before "." and ".." are skipped, keyed by the decoded name that the caller will
    // pass back.
    if (!IsUtf8(name)) legacyNames_.insert(entry.Name, name);
    sftp_attributes_free(attributes);
    if (entry.Name == QLatin1String(".") || entry.Name == QLatin1String("..")) continue;
    // The folder handle is closed before throwing, since the exception leaves the loop.
    if (entries.size() >= std::size_t(MaxListedEntries)) {
      sftp_closedir(dir);
      throw ENetListingTooLarge(QStringLiteral("Listing of %1 too large: more than %2 entries")
                                    .arg(folder)
                                    .arg(MaxListedEntries));
    }
    entries.push_back(std::move(entry));
  }
  // sftp_readdir returned nothing without reaching end of file, so the listing failed; the handle
  // is closed only while the connection can still carry the request.
  if (!sftp_dir_eof(dir)) {
    if (Alive()) sftp_closedir(dir);
    Fail(QStringLiteral("list"), folder);
  }
  sftp_closedir(dir);
  // Links are resolved after the folder is closed, one stat each.
  for (TSftpEntry& entry : entries)
    if (entry.EntryType == TSftpEntry::Link) FillLinkTarget(entry, ChildPath(folder, entry.Name));
  return entries;
}

TSftpEntry TSftpChannel::Stat(const QString& path) {
  sftp_attributes attributes = sftp_stat(sftp_, EncodePath(path).constData());
  thread_.Progress();
  if (!attributes) {
    // A missing path gives an empty TSftpEntry instead of an error.
    if (Alive() && IsMissing(sftp_get_error(sftp_))) return {};
    Fail(QStringLiteral("look at"), path);
  }
  TSftpEntry entry = Describe(attributes);
  sftp_attributes_free(attributes);
  // stat sends no name, so the last path component is used.
  entry.Name = path.section(QLatin1Char('/'), -1);
  return entry;
}

qint64 TSftpChannel::Download(const QString& source) {
  sftp_file file = sftp_open(sftp_, EncodePath(source).constData(), O_RDONLY, 0);
  thread_.Progress();
  if (!file) Fail(QStringLiteral("open"), source);
  qint64 delivered = 0;
  try {
    ReadFileBlocks(file, source, delivered);
  } catch (...) {
    // The handle is closed only while the connection can carry the request, and the original error
    // is kept.
    if (Alive()) sftp_close(file);
    throw;
  }
  if (sftp_close(file) != SSH_OK) Fail(QStringLiteral("close"), source);
  return delivered;
}

// Keeps up to ReadsInFlight reads outstanding and takes their answers in the order they were sent.
// A stop request or end of file halts new requests, but the loop still reads every answer already
// owed, and it returns once none is left.
void TSftpChannel::ReadFileBlocks(sftp_file file, const QString& source, qint64& delivered) {
  std::deque<TReadRequest> inFlight;
  quint64 next = 0;
  uint32_t requestSize = ReadRequestSize;
  bool ended = false;
  // Drains before throwing so that libssh is not left holding unread answers.
  const auto fail = [&] {
    DrainRequests(file, inFlight);
    Fail(QStringLiteral("read"), source);
  };
  for (;;) {
    while (!ended && !thread_.StopRequested() && inFlight.size() < ReadsInFlight) {
      const int id = sftp_async_read_begin(file, requestSize);
      if (id < 0) fail();
      inFlight.push_back({uint32_t(id), next, requestSize});
      next += requestSize;
    }
    if (inFlight.empty()) return;
    const TReadRequest request = inFlight.front();
    inFlight.pop_front();
    QByteArray block(request.Length, Qt::Uninitialized);
    const int got = sftp_async_read(file, block.data(), request.Length, request.Id);
    thread_.Progress();
    if (got < 0) fail();
    // A zero-length answer marks end of file; later requests also get zero and are read off by
    // this loop.
    if (got == 0) {
      ended = true;
      continue;
    }
    block.truncate(got);
    delivered += got;
    thread_.Deliver(std::move(block));
    if (uint32_t(got) < request.Length && !inFlight.empty()) {
      // A short read before the end (or at it): the requests behind it
      // asked for the wrong offsets, so they are dropped and asked again
      // from here, no larger than the server answers.
      DrainRequests(file, inFlight);
      next = request.Offset + got;
      sftp_seek64(file, next);
      // A request of 261120 bytes answered with 65536 restarts at offset 65536 with requests of
      // 65536; an answer of 16384 would give 32768, the floor.
      requestSize = std::max(uint32_t(got), MinReadRequestSize);
    }
  }
}

// Every request sent is answered and its answer read, or libssh would keep it.
void TSftpChannel::DrainRequests(sftp_file file, std::deque<TReadRequest>& requests) {
  // Sized to the largest request ever issued, since requestSize never exceeds ReadRequestSize.
  QByteArray discard(ReadRequestSize, Qt::Uninitialized);
  for (const TReadRequest& request : requests) {
    // Stops early only when the connection is dead and no more answers can come.
    if (sftp_async_read(file, discard.data(), request.Length, request.Id) < 0 && !Alive()) break;
    thread_.Progress();
  }
  requests.clear();
}

void TSftpChannel::Upload(const QString& dest) {
  sftp_file file =
      sftp_open(sftp_, EncodePath(dest).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  thread_.Progress();
  if (!file) Fail(QStringLiteral("create"), dest);
  try {
    WriteFileBlocks(file, dest);
  } catch (...) {
    if (Alive()) sftp_close(file);
    throw;
  }
  if (sftp_close(file) != SSH_OK) Fail(QStringLiteral("close"), dest);
}

void TSftpChannel::WriteFileBlocks(sftp_file file, const QString& dest) {
  qint64 written = 0;
  QByteArray block;
  while (thread_.TakeBlock(block)) {
    for (qsizetype at = 0; at < block.size(); at += WriteRequestSize) {
      // A 300 KiB block is written as 128, 128 and 44 KiB.
      const qsizetype size = std::min(WriteRequestSize, block.size() - at);
      if (sftp_write(file, block.constData() + at, size_t(size)) != ssize_t(size))
        Fail(QStringLiteral("write"), dest);
      thread_.Progress();
      written += size;
      // Reports the running total of bytes written across all blocks.
      thread_.CountWork(written);
    }
  }
}

void TSftpChannel::Delete(const QString& path) {
  const int result = sftp_unlink(sftp_, EncodePath(path).constData());
  thread_.Progress();
  if (result != SSH_OK) Fail(QStringLiteral("delete"), path);
}

void TSftpChannel::MakeDir(const QString& path) {
  const int result = sftp_mkdir(sftp_, EncodePath(path).constData(), 0755);
  thread_.Progress();
  if (result != SSH_OK) Fail(QStringLiteral("make the folder"), path);
}

void TSftpChannel::Rename(const QString& from, const QString& to) {
  const QByteArray source = EncodePath(from), target = EncodePath(to);
  // Only the side channel can replace an existing target in a single step.
  if (sftp_extension_supported(sftp_, "posix-rename@openssh.com", "1")) {
    RenameReplacing(from, source, target);
    return;
  }
  // Without the extension a server that will not replace gets the target
  // removed first: not atomic, but the only way there is.
  const auto renamed = [&] {
    return sftp_rename(sftp_, source.constData(), target.constData()) == SSH_OK;
  };
  if (renamed()) return;
  thread_.Progress();
  // With the connection gone, status OK skips the retry and goes straight to Fail.
  const int status = Alive() ? sftp_get_error(sftp_) : SSH_FX_OK;
  // Only after a refusal that may mean "target exists" is the target removed and the rename tried
  // once more.
  if ((status == SSH_FX_FAILURE || status == SSH_FX_FILE_ALREADY_EXISTS) &&
      sftp_unlink(sftp_, target.constData()) == SSH_OK && renamed())
    return;
  Fail(QStringLiteral("rename"), from);
}

void TSftpChannel::RenameReplacing(const QString& from, const QByteArray& source,
                                   const QByteArray& target) {
  int status;
  try {
    status = sideChannel_->PosixRename(source, target);
  } catch (const ENetException&) {
    // A dead or interrupted connection is reported as such; otherwise the side channel's own error
    // goes up unchanged.
    if (connection_.Interrupted() || !Alive()) Fail(QStringLiteral("rename"), from);
    throw;
  }
  thread_.Progress();
  // The server's refusal is raised with its SFTP status.
  if (status != SSH_FX_OK) Refuse(QStringLiteral("rename"), from, status);
}

void TSftpChannel::Ping() {
  // Resolving "." is a cheap round trip that proves the server still answers.
  char* resolved = sftp_canonicalize_path(sftp_, ".");
  thread_.Progress();
  if (!resolved) Fail(QStringLiteral("reach"), QStringLiteral("."));
  ssh_string_free_char(resolved);
}
