/*
 * Runs an SSH receiver double as a child process: Start forks a bash running the script named by
 * NORVIK_SSH_RECEIVER with a state folder, the served tree and a port, passing the password, log
 * path, login shell and file-transfer switch through the environment. It returns once the child's
 * output says dropbear stays in the foreground and the port greets with "SSH-2.0-". The process
 * tree below the child, read from /proc, lets Stall and Resume freeze and continue serving
 * processes and lets Stop end the server's PID namespace. Host-key helpers read
 * state/host-key.pub, and log helpers read received.log, one "number<TAB>text" row per entry.
 */
#include "tests/receiver/ssh/ReceiverSsh.h"

#include "tests/receiver/Greeting.h"
#include "tests/receiver/ReceiverTree.h"
#include "tests/receiver/telnet/FakeTelnetServer.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <map>
#include <netinet/in.h>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// The environment of the server: this process's, and the receiver's settings.
class Environment {
 public:
  // A variable in settings replaces the inherited one of the same name. Pointers are taken only
  // after every entry is pushed, so vector growth cannot move them; they stay valid while this
  // object lives, which covers the fork and execve in Start.
  explicit Environment(const std::map<QByteArray, QByteArray>& settings) {
    for (char** each = environ; *each; ++each) {
      const QByteArray entry(*each);
      if (!settings.contains(entry.left(entry.indexOf('=')))) entries_.push_back(entry);
    }
    for (const auto& [name, value] : settings) entries_.push_back(name + '=' + value);
    for (QByteArray& entry : entries_) pointers_.push_back(entry.data());
    pointers_.push_back(nullptr);
  }
  char* const* Pointers() const { return pointers_.data(); }

 private:
  std::vector<QByteArray> entries_;
  std::vector<char*> pointers_;
};

}  // namespace

ReceiverSsh::ReceiverSsh(const QString& root) : ReceiverSsh(root, Options{}) {}

// With an empty root the server gets its own tree with receiver folders and /etc/passwd; a given
// root is served as it is, made absolute.
ReceiverSsh::ReceiverSsh(const QString& root, Options options) : options_(options) {
  if (!work_.isValid()) throw std::runtime_error("no temporary folder for the SSH receiver");
  root_ = root.isEmpty() ? WorkPath(QStringLiteral("root")) : QDir(root).absolutePath();
  if (root.isEmpty()) AddReceiverFolders();
  // A port found free can be taken by a test running beside this one before
  // dropbear binds it; dropbear then stops at once and another is tried.
  for (int attempt = 0; attempt < 5; ++attempt) {
    // Each attempt takes a fresh port, because Start returns false only when the port was already
    // in use.
    port_ = FreeLoopbackPort();
    if (Start()) return;
  }
  throw std::runtime_error("the SSH receiver found no free port");
}

ReceiverSsh::~ReceiverSsh() { Stop(); }

QString ReceiverSsh::WorkPath(const QString& name) const { return work_.filePath(name); }

void ReceiverSsh::AddReceiverFolders() {
  for (const char* folder : {"/etc/enigma2", "/etc/tuxbox", "/usr/keys", "/media/hdd/movie", "/tmp", "/home/root"})
    QDir().mkpath(LocalPath(QString::fromLatin1(folder)));
  AddFile(QStringLiteral("/etc/passwd"), "root:x:0:0:root:/home/root:/bin/sh\n");
}

QString ReceiverSsh::LocalPath(const QString& receiverPath) const { return TreePath(root_, receiverPath); }

QString ReceiverSsh::AddFile(const QString& receiverPath, const QByteArray& content) {
  return AddTreeFile(root_, receiverPath, content);
}

QByteArray ReceiverSsh::ReadFile(const QString& receiverPath) const { return ReadTreeFile(root_, receiverPath); }

bool ReceiverSsh::Start() {
  const QString out = WorkPath(QStringLiteral("dropbear.out"));
  // Removed first so that a restart (ReplaceHostKey) does not read "Not backgrounding" left by the
  // previous run.
  QFile::remove(out);
  const Environment environment({
      {"NORVIK_RECEIVER_PASSWORD", Password().toUtf8()},
      {"NORVIK_RECEIVER_LOG", WorkPath(QStringLiteral("received.log")).toLocal8Bit()},
      {"NORVIK_RECEIVER_SHELL", NORVIK_RECEIVER_LOGIN},
      {"NORVIK_RECEIVER_FILE_TRANSFER", options_.FileTransfer ? "yes" : "no"},
  });
  const QByteArray script = NORVIK_SSH_RECEIVER;
  const QByteArray state = WorkPath(QStringLiteral("state")).toLocal8Bit();
  const QByteArray tree = root_.toLocal8Bit();
  const QByteArray port = QByteArray::number(port_);
  const QByteArray outPath = out.toLocal8Bit();
  const char* const argv[] = {"bash", script.constData(), state.constData(), tree.constData(),
                              port.constData(), nullptr};
  const pid_t parent = ::getpid();
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("cannot start the SSH receiver");
  if (pid_ == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // Covers a parent that died before prctl took effect: the death signal would then never come.
    if (::getppid() != parent) ::_exit(1);
    // Stdin comes from /dev/null; stdout and stderr go to dropbear.out, which the parent scans for
    // "Address already in use" and "Not backgrounding".
    const int said = ::open(outPath.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int nothing = ::open("/dev/null", O_RDONLY);
    ::dup2(nothing, STDIN_FILENO);
    ::dup2(said, STDOUT_FILENO);
    ::dup2(said, STDERR_FILENO);
    ::execve("/bin/bash", const_cast<char* const*>(argv), environment.Pointers());
    ::_exit(127);
  }
  auto said = [&] {
    QFile file(out);
    return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed() : QByteArray();
  };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < deadline) {
    if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
      pid_ = -1;
      // Only a port clash means "try another port"; any other early exit is an error carrying the
      // child's output.
      if (said().contains("Address already in use")) return false;
      throw std::runtime_error("the SSH receiver stopped at start: " + said().toStdString());
    }
    // dropbear says it stays in the foreground once it listens; until then
    // a greeting on the port may come from whoever took it first.
    if (said().contains("Not backgrounding") && GreetsWith(port_, "SSH-2.0-")) return true;
    QThread::msleep(20);
  }
  Stop();
  throw std::runtime_error("the SSH receiver did not answer within 30 s");
}

namespace {

// Each process below the given one, with its depth (its children at 1).
std::vector<std::pair<pid_t, int>> Descendants(pid_t ancestor) {
  // Maps each parent pid to its children from the ppid field, which is fields[1] once ") " is
  // skipped, because fields[0] is the state.
  std::multimap<pid_t, pid_t> children;
  for (const QString& name : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(name));
    if (!stat.open(QIODevice::ReadOnly)) continue;
    // "pid (command) state ppid ...": the command may hold blanks and brackets.
    const QByteArray line = stat.readAll();
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() > 1) children.emplace(pid_t(fields[1].toInt()), pid_t(name.toInt()));
  }
  std::vector<std::pair<pid_t, int>> found;
  std::vector<std::pair<pid_t, int>> parents{{ancestor, 0}};
  // Depth-first walk with an explicit stack: children of the ancestor get depth 1, their children
  // depth 2, and so on.
  while (!parents.empty()) {
    const auto [parent, depth] = parents.back();
    parents.pop_back();
    for (auto [each, end] = children.equal_range(parent); each != end; ++each) {
      found.emplace_back(each->second, depth + 1);
      parents.emplace_back(each->second, depth + 1);
    }
  }
  return found;
}

// Below the started process (unshare): the first process of the server's
// PID namespace, then the listening dropbear, then what serves connections.
constexpr int kNamespaceDepth = 1;
// Depth 2 is the listening dropbear, so depth 3 and below are only the processes serving
// connections.
constexpr int kServingDepth = 3;

}  // namespace

std::vector<pid_t> ReceiverSsh::ServingProcesses() const {
  std::vector<pid_t> serving;
  for (const auto& [pid, depth] : Descendants(pid_))
    if (depth >= kServingDepth) serving.push_back(pid);
  return serving;
}

// Only processes present now are stopped and remembered; a connection made after Stall is served
// normally.
void ReceiverSsh::Stall() {
  for (const pid_t pid : ServingProcesses()) {
    ::kill(pid, SIGSTOP);
    stalled_.push_back(pid);
  }
}

void ReceiverSsh::Resume() {
  for (const pid_t pid : stalled_) ::kill(pid, SIGCONT);
  stalled_.clear();
}

// Ending the first process of the server's PID namespace ends every process
// in it, stopped ones too; unshare ends once they all have.
void ReceiverSsh::Stop() {
  if (pid_ <= 0) return;
  // Empties stalled_, so its pids are not signalled again after a restart by ReplaceHostKey.
  Resume();
  for (const auto& [pid, depth] : Descendants(pid_))
    if (depth == kNamespaceDepth) ::kill(pid, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

void ReceiverSsh::ReplaceHostKey() {
  // Reuses port_; if another process took it meanwhile, Start returns false and this throws
  // instead of trying another port.
  Stop();
  QFile::remove(WorkPath(QStringLiteral("state/host-key")));
  if (!Start()) throw std::runtime_error("the SSH receiver's port was taken while it restarted");
}

QString ReceiverSsh::HostKeyType() const {
  QFile file(WorkPath(QStringLiteral("state/host-key.pub")));
  // The first blank-separated field of the public key line, such as "ssh-ed25519"; empty when the
  // file cannot be read.
  return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll().split(' ').value(0)) : QString();
}

QString ReceiverSsh::HostKeyFingerprint() const {
  QFile file(WorkPath(QStringLiteral("state/host-key.pub")));
  if (!file.open(QIODevice::ReadOnly)) return {};
  // The second field is the base64 key blob; its SHA-256 digest is 32 bytes, which gives 43 base64
  // characters once the trailing "=" is dropped.
  const QByteArray blob = QByteArray::fromBase64(file.readAll().split(' ').value(1));
  const QByteArray digest = QCryptographicHash::hash(blob, QCryptographicHash::Sha256);
  return QStringLiteral("SHA256:") +
         QString::fromLatin1(digest.toBase64(QByteArray::Base64Encoding | QByteArray::OmitTrailingEquals));
}

std::vector<ReceiverLogEntry> ReceiverSsh::LogEntries() const {
  std::vector<ReceiverLogEntry> entries;
  QFile log(WorkPath(QStringLiteral("received.log")));
  if (!log.open(QIODevice::ReadOnly)) return entries;
  for (const QByteArray& row : log.readAll().split('\n')) {
    const qsizetype tab = row.indexOf('\t');
    // Rows with no tab, or with a tab at position 0, are skipped; a non-numeric first field gives
    // 0.
    if (tab > 0) entries.push_back({row.left(tab).toLongLong(), QString::fromUtf8(row.mid(tab + 1))});
  }
  return entries;
}

QStringList ReceiverSsh::LogLines() const {
  QStringList lines;
  for (const ReceiverLogEntry& entry : LogEntries()) lines << entry.line;
  return lines;
}

bool ReceiverSsh::WaitForLogLine(const QString& line, int timeoutMs) const {
  // The check rereads the whole log on each call and needs an exact, whole-line match.
  return WaitUntil([&] { return LogLines().contains(line); }, timeoutMs);
}
