/*
 * Works with OpenSSH's known-hosts file and describes server keys for the host-key question. The
 * fingerprint is the unpadded base64 of the key's SHA-256 hash. The known-hosts name is the bare
 * host on port 22 and "[host]:port" otherwise. ForgetHostKeys drops every line that names the
 * host, in plain form or hashed form, and rewrites the file atomically only when a line was
 * actually removed.
 */
#include "ssh/KnownHosts.h"

#include <fcntl.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageAuthenticationCode>
#include <QSaveFile>

namespace {

QString KeyTypeName(ssh_key key) {
  const ssh_keytypes_e type = ssh_key_type(key);
  // ECDSA keys are named by their curve, as OpenSSH writes them; every other type is named by its
  // libssh type name.
  if (type == SSH_KEYTYPE_ECDSA_P256 || type == SSH_KEYTYPE_ECDSA_P384 ||
      type == SSH_KEYTYPE_ECDSA_P521)
    return QString::fromLatin1(ssh_pki_key_ecdsa_name(key));
  return QString::fromLatin1(ssh_key_type_to_char(type));
}

// OpenSSH's hashed form "|1|salt|hash": the HMAC-SHA1 of the name under the salt.
bool HashedPatternMatches(const QByteArray& pattern, const QByteArray& name) {
  const QList<QByteArray> parts = pattern.split('|');
  // The leading "|" makes the first part empty, so "|1|salt|hash" splits into exactly four parts
  // with "1" second.
  if (parts.size() != 4 || parts[1] != "1") return false;
  const QByteArray salt = QByteArray::fromBase64(parts[2]);
  // The HMAC is compared in base64 form, as the line stores it.
  return QMessageAuthenticationCode::hash(name, salt, QCryptographicHash::Sha1).toBase64() ==
         parts[3];
}

bool LineNamesHost(const QByteArray& line, const QByteArray& name) {
  const QByteArray trimmed = line.trimmed();
  if (trimmed.isEmpty() || trimmed.startsWith('#')) return false;
  QByteArray hosts = trimmed.left(trimmed.indexOf(' '));
  // A marker such as "@revoked" stands before the host patterns.
  if (hosts.startsWith('@')) {
    // simplified collapses runs of whitespace, so the field after the marker is the host list.
    const QList<QByteArray> fields = trimmed.simplified().split(' ');
    hosts = fields.size() > 1 ? fields[1] : QByteArray();
  }
  for (const QByteArray& pattern : hosts.split(','))
    if (pattern == name || HashedPatternMatches(pattern, name)) return true;
  return false;
}

}  // namespace

QString Sha256Fingerprint(ssh_key key) {
  unsigned char* hash = nullptr;
  size_t length = 0;
  // Gives an empty string when libssh cannot hash the key.
  if (ssh_get_publickey_hash(key, SSH_PUBLICKEY_HASH_SHA256, &hash, &length) != 0) return {};
  const QByteArray digest(reinterpret_cast<const char*>(hash), qsizetype(length));
  // The libssh buffer is freed only after the digest has been copied out of it.
  ssh_clean_pubkey_hash(&hash);
  return QStringLiteral("SHA256:") +
         QString::fromLatin1(digest.toBase64(QByteArray::OmitTrailingEquals));
}

THostKeyQuestion DescribeHostKey(ssh_key key, THostKeyQuestion::Kind kind, const QString& host,
                                 quint16 port) {
  THostKeyQuestion question;
  question.Case = kind;
  question.Host = host;
  question.Port = port;
  question.KeyType = KeyTypeName(key);
  question.Fingerprint = Sha256Fingerprint(key);
  return question;
}

void CreateKnownHostsFile(const QString& path) {
  // The parent folder is created first, or open would fail on a fresh home.
  QDir().mkpath(QFileInfo(path).absolutePath());
  // O_CREAT without O_TRUNC leaves an existing file untouched; 0600 applies only when the file is
  // created.
  const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0)
    throw EFCreateError(QStringLiteral("Cannot create the known hosts file \"%1\". %2")
                            .arg(path, QString::fromLocal8Bit(strerror(errno))));
  ::close(fd);
}

QString KnownHostsName(const QString& host, quint16 port) {
  // Port 2222 on "box" gives "[box]:2222"; port 22 gives "box".
  return port == 22 ? host : QStringLiteral("[%1]:%2").arg(host).arg(port);
}

void ForgetHostKeys(const QString& knownHostsFile, const QString& host, quint16 port) {
  QFile file(knownHostsFile);
  // A file that cannot be opened holds no keys to forget.
  if (!file.open(QIODevice::ReadOnly)) return;
  const QByteArray name = KnownHostsName(host, port).toUtf8();
  QByteArray kept;
  bool removed = false;
  while (!file.atEnd()) {
    const QByteArray line = file.readLine();
    if (LineNamesHost(line, name))
      removed = true;
    else
      kept += line;
  }
  file.close();
  // Nothing matched, so the file is left exactly as it was.
  if (!removed) return;
  // QSaveFile writes to a temporary file and replaces the original only on commit, so a failed
  // write leaves the old file in place.
  QSaveFile out(knownHostsFile);
  if (!out.open(QIODevice::WriteOnly))
    throw EFCreateError(QStringLiteral("Cannot write the known hosts file \"%1\". %2")
                            .arg(knownHostsFile, out.errorString()));
  out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  out.write(kept);
  if (!out.commit())
    throw EFCreateError(QStringLiteral("Cannot write the known hosts file \"%1\". %2")
                            .arg(knownHostsFile, out.errorString()));
}
