#include "tests/receiver/ftp/ReceiverFtp.h"

#include "tests/receiver/Greeting.h"
#include "tests/receiver/ReceiverTree.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QThread>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <optional>
#include <random>
#include <stdexcept>

namespace {

// Waits for a started server to greet on its port: true once it does, false
// when the process ended first (pid then -1), nothing when time ran out.
std::optional<bool> AwaitGreeting(pid_t& pid, quint16 port, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (::waitpid(pid, nullptr, WNOHANG) == pid) {
      pid = -1;
      return false;
    }
    if (GreetsWith(port, "220")) return true;
    QThread::msleep(20);
  }
  return std::nullopt;
}

// True while the process has a child, reaped or not.
bool HasChild(pid_t parent) {
  for (const QString& name : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(name));
    if (!stat.open(QIODevice::ReadOnly)) continue;
    // "pid (command) state ppid ...": the command may hold blanks and brackets.
    const QByteArray line = stat.readAll();
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() > 1 && fields[1].toInt() == parent) return true;
  }
  return false;
}

// PAM files left by test processes that died before their clean-up.
void RemoveStalePamFiles() {
  const QDir pam(QStringLiteral("/etc/pam.d"));
  for (const QString& name : pam.entryList({QStringLiteral("norvik-test-ftp-*")}, QDir::Files)) {
    const pid_t owner = pid_t(name.section(u'-', 3, 3).toInt());
    if (owner > 0 && ::kill(owner, 0) != 0 && errno == ESRCH) QFile::remove(pam.filePath(name));
  }
}

}  // namespace

quint16 ReceiverFtp::FreePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), length);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

ReceiverFtp::ReceiverFtp(int maxClients) : maxClients_(maxClients) {
  if (!work_.isValid()) throw std::runtime_error("no temporary folder for the receiver");
  root_ = work_.filePath(QStringLiteral("root"));
  AddSampleFiles();
  RemoveStalePamFiles();
  static std::atomic<int> instances{0};
  pamName_ = QStringLiteral("norvik-test-ftp-%1-%2").arg(::getpid()).arg(instances++);
  WriteFileMakingFolders(QStringLiteral("/etc/pam.d/") + pamName_,
            "auth required pam_permit.so\naccount required pam_permit.so\n"
            "session required pam_permit.so\n");
  // A port found free can be taken by a test running beside this one before
  // vsftpd binds it; vsftpd then stops at once and another port is tried.
  for (int attempt = 0; attempt < 5; ++attempt)
    if (Start()) return;
  throw std::runtime_error("vsftpd stopped at start");
}

ReceiverFtp::~ReceiverFtp() {
  Stop();
  QFile::remove(QStringLiteral("/etc/pam.d/") + pamName_);
}

void ReceiverFtp::AddSampleFiles() {
  for (const char* folder : {"/etc/enigma2", "/etc/tuxbox/config", "/usr/keys", "/media/hdd/movie",
                             "/media/usb/movie", "/tmp"})
    QDir().mkpath(LocalPath(QString::fromLatin1(folder)));
  AddFile(QStringLiteral("/etc/enigma2/settings"),
          "config.misc.firstrun=false\nconfig.usage.setup_level=expert\n");
  AddFile(QStringLiteral("/etc/enigma2/lamedb"), "eDVB services /4/\ntransponders\nend\nservices\nend\n");
  AddFile(QStringLiteral("/etc/enigma2/bouquets.tv"),
          "#NAME User - bouquets (TV)\r\n#SERVICE 1:7:1:0:0:0:0:0:0:0:FROM BOUQUET "
          "\"userbouquet.favourites.tv\" ORDER BY bouquet\r\n");
  AddFile(QStringLiteral("/etc/tuxbox/satellites.xml"),
          "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\n<satellites>\n</satellites>\n");
  AddFile(QStringLiteral("/etc/tuxbox/config/oscam.conf"), "[global]\nlogfile = /dev/null\n");
  AddFile(QStringLiteral("/usr/keys/SoftCam.Key"), "; keys\n");
  AddFile(QStringLiteral("/media/hdd/movie/20260101 2000 - Das Erste - News.ts"),
          QByteArray(4096, '\x47'));
}

QString ReceiverFtp::LocalPath(const QString& receiverPath) const { return TreePath(root_, receiverPath); }

QString ReceiverFtp::AddFile(const QString& receiverPath, const QByteArray& content) {
  return AddTreeFile(root_, receiverPath, content);
}

QByteArray ReceiverFtp::ReadFile(const QString& receiverPath) const { return ReadTreeFile(root_, receiverPath); }

void ReceiverFtp::WriteConfig(quint16 pasvMin) {
  const QString config = QStringLiteral(
      "listen=YES\nlisten_address=127.0.0.1\nlisten_port=%1\n"
      "local_enable=YES\nwrite_enable=YES\nanonymous_enable=NO\n"
      "chroot_local_user=YES\nallow_writeable_chroot=YES\nlocal_root=%2\n"
      "local_umask=022\nseccomp_sandbox=NO\nbackground=NO\n"
      "pasv_enable=YES\npasv_address=127.0.0.1\npasv_min_port=%3\npasv_max_port=%4\n"
      "userlist_enable=NO\npam_service_name=%5\n"
      // An empty folder of its own: the system's /run/vsftpd/empty exists only
      // where the packaged service has started.
      "secure_chroot_dir=%8\n"
      "xferlog_enable=YES\nlog_ftp_protocol=YES\nvsftpd_log_file=%6\n"
      // Names a test uses to see a refused upload: root may write anywhere.
      "deny_file={*.denied}\nmax_clients=%7\n")
      .arg(port_).arg(root_).arg(pasvMin).arg(pasvMin + 199).arg(pamName_)
      .arg(work_.filePath(QStringLiteral("vsftpd.log")))
      .arg(maxClients_)
      .arg(work_.filePath(QStringLiteral("empty")));
  QDir().mkpath(work_.filePath(QStringLiteral("empty")));
  WriteFileMakingFolders(work_.filePath(QStringLiteral("vsftpd.conf")), config.toUtf8());
}

bool ReceiverFtp::Start() {
  std::mt19937 random(std::random_device{}());
  port_ = FreePort();
  WriteConfig(quint16(30000 + random() % 150 * 200));
  const QByteArray program = "/usr/sbin/vsftpd";
  const QByteArray config = work_.filePath(QStringLiteral("vsftpd.conf")).toLocal8Bit();
  const pid_t parent = ::getpid();
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("cannot start vsftpd");
  if (pid_ == 0) {
    // Its own process group, so the session processes it forks stop with
    // it; and it dies with a test process that dies without cleaning up.
    ::setpgid(0, 0);
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(1);
    ::execl(program.constData(), program.constData(), config.constData(), nullptr);
    ::_exit(127);
  }
  ::setpgid(pid_, pid_);
  return WaitForGreeting();
}

bool ReceiverFtp::WaitForGreeting() {
  if (const auto greeted = AwaitGreeting(pid_, port_, std::chrono::seconds(10))) {
    if (*greeted) AwaitProbeGone();
    return *greeted;
  }
  Stop();
  throw std::runtime_error("vsftpd did not greet");
}

// vsftpd counts a connection against max_clients until it has reaped the
// process that served it; on a loaded machine the greeting probe's process
// can outlive the probe and take the place of a test's own session.
void ReceiverFtp::AwaitProbeGone() const {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (HasChild(pid_) && std::chrono::steady_clock::now() < deadline) QThread::msleep(5);
}

void ReceiverFtp::Stop() {
  if (pid_ <= 0) return;
  ::kill(-pid_, SIGTERM);
  ::waitpid(pid_, nullptr, 0);
  // Session processes of the group may outlive the listener for a moment.
  ::kill(-pid_, SIGKILL);
  pid_ = -1;
}

// vsftpd logs through several processes per connection: the pre-login
// process, the privileged parent ("OK LOGIN") and the post-login process, so
// a connection's pid changes at login. The program logs its sessions in one
// after another, so the pids that appear after a login belong to the session
// that has just logged in. Session 0 is the start-up probe, which is left out.
QList<ReceiverFtp::LoggedCommand> ReceiverFtp::ReadLog() const {
  QFile file(work_.filePath(QStringLiteral("vsftpd.log")));
  if (!file.open(QIODevice::ReadOnly)) return {};
  static const QRegularExpression entry(QStringLiteral(
      R"re(\[pid (\d+)\] (?:\[[^\]]*\] )?(CONNECT|OK LOGIN|FAIL LOGIN|FTP command): Client "[^"]*"(?:, "(.*)")?$)re"));
  QHash<QString, int> sessionOfPid;
  int sessions = -1;
  int loggingIn = 0;
  QList<LoggedCommand> commands;
  for (const QByteArray& raw : file.readAll().split('\n')) {
    const auto match = entry.match(QString::fromLatin1(raw));
    if (!match.hasMatch()) continue;
    const QString pid = match.captured(1), kind = match.captured(2);
    if (kind == u"CONNECT") {
      sessionOfPid[pid] = ++sessions;
    } else if (kind == u"OK LOGIN") {
      sessionOfPid[pid] = loggingIn;
    } else {
      if (!sessionOfPid.contains(pid)) sessionOfPid[pid] = loggingIn;
      const int session = sessionOfPid[pid];
      if (match.captured(3).startsWith(QStringLiteral("PASS"))) loggingIn = session;
      if (session > 0) commands.append({session, match.captured(3)});
    }
  }
  return commands;
}

QStringList ReceiverFtp::Commands() const {
  QStringList lines;
  for (const LoggedCommand& command : ReadLog())
    lines << QStringLiteral("[%1] %2").arg(command.Session).arg(command.Line);
  return lines;
}

QStringList ReceiverFtp::CommandLines() const {
  QStringList lines;
  for (const LoggedCommand& command : ReadLog()) lines << command.Line;
  return lines;
}

QStringList ReceiverFtp::CommandLinesEndingWith(const QString& line) const {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  QStringList lines = CommandLines();
  while ((lines.isEmpty() || lines.last() != line) && std::chrono::steady_clock::now() < deadline) {
    QThread::msleep(10);
    lines = CommandLines();
  }
  return lines;
}

QList<QStringList> ReceiverFtp::SessionCommands() const {
  QList<QStringList> sessions;
  for (const LoggedCommand& command : ReadLog()) {
    while (sessions.size() < command.Session) sessions.append(QStringList());
    sessions[command.Session - 1] << command.Line;
  }
  return sessions;
}

namespace {

const char kPyFtpScript[] = R"py(
import logging, sys
from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer
logging.basicConfig(level=logging.CRITICAL)
authorizer = DummyAuthorizer()
authorizer.add_user("root", "peer-secret", sys.argv[1], perm="elradfmwMT")
FTPHandler.authorizer = authorizer
FTPServer(("127.0.0.1", int(sys.argv[2])), FTPHandler).serve_forever()
)py";

}  // namespace

PyFtpPeer::PyFtpPeer() {
  if (!work_.isValid()) throw std::runtime_error("no temporary folder for pyftpdlib");
  for (int attempt = 0; attempt < 5; ++attempt)
    if (Start()) return;
  throw std::runtime_error("pyftpdlib stopped at start");
}

PyFtpPeer::~PyFtpPeer() { Stop(); }

QString PyFtpPeer::AddFile(const QString& receiverPath, const QByteArray& content) {
  const QString path = work_.path() + receiverPath;
  WriteFileMakingFolders(path, content);
  return path;
}

bool PyFtpPeer::Start() {
  port_ = ReceiverFtp::FreePort();
  const QByteArray root = work_.path().toLocal8Bit();
  const QByteArray port = QByteArray::number(port_);
  const pid_t parent = ::getpid();
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("cannot start pyftpdlib");
  if (pid_ == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(1);
    // The system's Python, which has the Debian package.
    ::execl("/usr/bin/python3", "python3", "-c", kPyFtpScript, root.constData(), port.constData(),
            nullptr);
    ::_exit(127);
  }
  if (const auto greeted = AwaitGreeting(pid_, port_, std::chrono::seconds(20))) return *greeted;
  Stop();
  throw std::runtime_error("pyftpdlib did not greet");
}

void PyFtpPeer::Stop() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  ::waitpid(pid_, nullptr, 0);
  pid_ = -1;
}
