// The receiver's login and shell, run by busybox telnetd for the tests' receiver
// double and for the demo receiver. It prompts, checks the user and password,
// records every line it reads with a timestamp, and answers command lines with
// the simulated receiver shell over the tree named by NORVIK_RECEIVER_ROOT.
// As root's login shell of the SSH receiver it is the logged-in shell at once
// (SSH has logged in), and with "-c COMMAND" it answers one command, or starts
// the file transfer subsystem.
#include "demo/shell/ReceiverShell.h"
#include "demo/shell/SftpServer.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace {

std::string Setting(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  return value ? value : fallback;
}

struct Settings {
  std::string user = Setting("NORVIK_RECEIVER_USER", "root");
  std::string password = Setting("NORVIK_RECEIVER_PASSWORD", "");
  std::string log = Setting("NORVIK_RECEIVER_LOG", "/dev/null");
  std::string root = Setting("NORVIK_RECEIVER_ROOT", "");
  // OpenSSH's sftp-server and the files it loads (":" between them); no
  // server: the receiver has no file transfer.
  std::string sftpServer = Setting("NORVIK_RECEIVER_SFTP_SERVER", "");
  std::string sftpLibraries = Setting("NORVIK_RECEIVER_SFTP_LIBRARIES", "");
};

// How dropbear starts the file transfer subsystem: "SHELL -c" this.
const std::string kSftpServerCommand = "/usr/lib/sftp-server";

void Say(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

// What typing a line came to.
enum class Typed { Line, Cancelled, EndOfInput };

// Reads one line as busybox ash's line editor does, on a terminal left in
// raw mode: Backspace (^H) and DEL erase a character, ^U the line, ^W a word,
// ^C cancels the line and ^D on an empty line ends the input; cursor keys are
// swallowed. The echo, when wanted, shows each edit.
class LineEditor {
public:
  explicit LineEditor(bool echo) : m_echo(echo) {}

  Typed Read(std::string& line, bool echo) {
    line.clear();
    for (int c = 0; (c = std::fgetc(stdin)) != EOF;) {
      switch (c) {
        case '\n': Show(echo, "\n"); return Typed::Line;
        case '\r': break;
        case '\b':
        case 0x7F: Erase(line, echo, 1); break;
        case 0x15: Erase(line, echo, line.size()); break;
        case 0x17: Erase(line, echo, WordLength(line)); break;
        case 0x03: Show(true, "^C\n"); return Typed::Cancelled;
        case 0x04:
          if (line.empty()) return Typed::EndOfInput;
          break;
        case 0x1B: SkipKeySequence(); break;
        default:
          if (c >= ' ' || c == '\t') {
            line.push_back(static_cast<char>(c));
            Show(echo, std::string(1, static_cast<char>(c)));
          }
      }
    }
    return line.empty() ? Typed::EndOfInput : Typed::Line;
  }

private:
  void Show(bool echo, const std::string& text) const {
    if (m_echo && echo)
      Say(text);
  }
  void Erase(std::string& line, bool echo, std::size_t count) const {
    count = std::min(count, line.size());
    line.resize(line.size() - count);
    for (std::size_t i = 0; i < count; ++i)
      Show(echo, "\b \b");
  }
  // Blanks before the cursor, then the word before them, as a tty's ^W.
  static std::size_t WordLength(const std::string& line) {
    std::size_t end = line.size();
    while (end > 0 && line[end - 1] == ' ')
      --end;
    while (end > 0 && line[end - 1] != ' ')
      --end;
    return line.size() - end;
  }
  // ESC [ ... final or ESC O x: what cursor and function keys send.
  static void SkipKeySequence() {
    const int introducer = std::fgetc(stdin);
    if (introducer != '[' && introducer != 'O')
      return;
    for (int c = 0; (c = std::fgetc(stdin)) != EOF;)
      if (introducer == 'O' || (c >= 0x40 && c <= 0x7E))
        return;
  }

  bool m_echo;
};

class Log {
public:
  explicit Log(const std::string& path) : m_file(std::fopen(path.c_str(), "a")) {}
  ~Log() {
    if (m_file)
      std::fclose(m_file);
  }
  Log(const Log&) = delete;
  Log& operator=(const Log&) = delete;
  void Record(const std::string& line) {
    if (!m_file)
      return;
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const long long ms = std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
    std::fprintf(m_file, "%lld\t%s\n", ms, line.c_str());
    std::fflush(m_file);
  }

private:
  std::FILE* m_file;
};

// The terminal in raw mode for the whole session, as ash keeps it while it
// reads a line: nothing is echoed or acted on by the tty itself, so the line
// editor sees every key, ^C included, and echoes only what it reads (a
// password is never echoed, however early it is typed). False when standard
// input is no terminal.
bool EnterRawMode() {
  termios mode{};
  if (tcgetattr(STDIN_FILENO, &mode) != 0)
    return false;
  mode.c_lflag &= ~tcflag_t(ICANON | ECHO | ISIG | IEXTEN);
  mode.c_cc[VMIN] = 1;
  mode.c_cc[VTIME] = 0;
  return tcsetattr(STDIN_FILENO, TCSANOW, &mode) == 0;
}

// The size the client last announced (telnetd sets it on the pty).
std::optional<std::pair<int, int>> TerminalSize() {
  winsize size{};
  if (ioctl(STDIN_FILENO, TIOCGWINSZ, &size) != 0)
    return std::nullopt;
  return std::make_pair(int(size.ws_row), int(size.ws_col));
}

bool LogIn(const Settings& settings, Log& log, LineEditor& editor) {
  for (int attempt = 0; attempt < 3;) {
    std::string user, password;
    Say("receiver login: ");
    const Typed typedUser = editor.Read(user, true);
    if (typedUser == Typed::EndOfInput)
      return false;
    if (typedUser == Typed::Cancelled)
      continue;
    log.Record(user);
    Say("Password: ");
    const Typed typedPassword = editor.Read(password, false);
    Say("\n");
    if (typedPassword == Typed::EndOfInput)
      return false;
    if (typedPassword == Typed::Cancelled)
      continue;
    log.Record(password);
    if (user == settings.user && password == settings.password)
      return true;
    Say("Login incorrect\n");
    ++attempt;
  }
  return false;
}

// resize asks the terminal itself: it moves the cursor as far as it goes and
// reads the cursor-position report, as busybox resize does. Only the answer
// is printed; the pty keeps its size. The shell proper never talks to the
// terminal, so this one command lives with the login.
std::string AskedSize() {
  termios saved{};
  tcgetattr(STDIN_FILENO, &saved);
  termios raw = saved;
  raw.c_lflag &= ~tcflag_t(ICANON | ECHO);
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 50;
  tcsetattr(STDIN_FILENO, TCSANOW, &raw);
  Say("\0337\033[r\033[999;999H\033[6n");
  std::string report;
  int c = 0;
  while (report.size() < 32 && (c = std::fgetc(stdin)) != EOF && c != 'R')
    report.push_back(static_cast<char>(c));
  std::clearerr(stdin);  // a timed-out read is not the end of the session
  tcsetattr(STDIN_FILENO, TCSANOW, &saved);
  Say("\0338");
  int rows = 0, cols = 0;
  if (c != 'R' || std::sscanf(report.c_str(), "\033[%d;%d", &rows, &cols) != 2)
    return "resize: no response from the terminal\n";
  return "COLUMNS=" + std::to_string(cols) + ";LINES=" + std::to_string(rows) + ";export COLUMNS LINES;\n";
}

int Shell(ReceiverShell& shell, Log& log, LineEditor& editor) {
  Say("\n\nBusyBox v1.35.0 built-in shell (ash)\n\n");
  std::string line;
  while (!shell.Exited()) {
    Say(shell.Prompt());
    const Typed typed = editor.Read(line, true);
    if (typed == Typed::EndOfInput)
      break;
    if (typed == Typed::Cancelled)
      continue;
    log.Record(line);
    Say(line == "resize" ? AskedSize() : shell.Run(line));
  }
  return shell.LastStatus();
}

std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::istringstream stream(text);
  for (std::string part; std::getline(stream, part, separator);)
    if (!part.empty())
      parts.push_back(part);
  return parts;
}

// dropbear's start of the file transfer subsystem: OpenSSH's sftp-server when
// the receiver has one, else ash's answer for a program that is not there.
int StartFileTransfer(const Settings& settings) {
  const std::string reason =
      settings.sftpServer.empty()
          ? "not found"
          : ExecSftpServer(settings.root, settings.sftpServer, Split(settings.sftpLibraries, ':'));
  std::fputs(("sh: " + kSftpServerCommand + ": " + reason + "\n").c_str(), stderr);
  return settings.sftpServer.empty() ? 127 : 126;
}

// A command an SSH client asked to run: recorded and answered by the
// simulated shell, as a line typed would be.
int RunCommand(const Settings& settings, const std::string& command) {
  if (command == kSftpServerCommand)
    return StartFileTransfer(settings);
  Log log(settings.log);
  log.Record(command);
  ReceiverShell shell(settings.root, TerminalSize);
  Say(shell.Run(command));
  return shell.LastStatus();
}

}

int main(int argc, char** argv) {
  const Settings settings;
  if (settings.root.empty()) {
    std::fputs("NORVIK_RECEIVER_ROOT names no receiver tree\n", stderr);
    return 1;
  }
  if (argc == 3 && std::string(argv[1]) == "-c")
    return RunCommand(settings, argv[2]);
  // A login shell's name starts with "-": the SSH server has logged the user in.
  const bool loggedIn = argc > 0 && argv[0][0] == '-';
  ReceiverShell shell(settings.root, TerminalSize);
  Log log(settings.log);
  termios saved{};
  const bool terminal = tcgetattr(STDIN_FILENO, &saved) == 0;
  LineEditor editor(terminal && EnterRawMode());
  const int status = loggedIn || LogIn(settings, log, editor) ? Shell(shell, log, editor) : 1;
  if (terminal)
    tcsetattr(STDIN_FILENO, TCSANOW, &saved);
  return status;
}
