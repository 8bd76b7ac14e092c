// The receiver's login and shell, run by busybox telnetd for the tests' receiver
// double and for the demo receiver. It prompts, checks the user and password,
// records every line it reads with a timestamp, and answers command lines with
// the simulated receiver shell over the tree named by NORVIK_RECEIVER_ROOT.
#include "demo/shell/ReceiverShell.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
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
};

void Say(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

// One line without its line end; false at the end of input.
bool ReadLine(std::string& line) {
  line.clear();
  int c = 0;
  while ((c = std::fgetc(stdin)) != EOF && c != '\n')
    if (c != '\r')
      line.push_back(static_cast<char>(c));
  return c != EOF || !line.empty();
}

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

// A real login turns the terminal's echo off while the password is typed.
// TCSANOW keeps what the user typed ahead.
void SetEcho(bool on) {
  termios mode{};
  if (tcgetattr(STDIN_FILENO, &mode) != 0)
    return;
  mode.c_lflag = on ? (mode.c_lflag | ECHO) : (mode.c_lflag & ~tcflag_t(ECHO));
  tcsetattr(STDIN_FILENO, TCSANOW, &mode);
}

// The size the client last announced (telnetd sets it on the pty).
std::optional<std::pair<int, int>> TerminalSize() {
  winsize size{};
  if (ioctl(STDIN_FILENO, TIOCGWINSZ, &size) != 0)
    return std::nullopt;
  return std::make_pair(int(size.ws_row), int(size.ws_col));
}

bool LogIn(const Settings& settings, Log& log) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    std::string user, password;
    Say("receiver login: ");
    if (!ReadLine(user))
      return false;
    log.Record(user);
    // Echo goes off before the prompt shows, so a password typed the moment
    // the prompt appears is never echoed.
    SetEcho(false);
    Say("Password: ");
    const bool gotPassword = ReadLine(password);
    SetEcho(true);
    Say("\n");
    if (!gotPassword)
      return false;
    log.Record(password);
    if (user == settings.user && password == settings.password)
      return true;
    Say("Login incorrect\n");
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

int Shell(ReceiverShell& shell, Log& log) {
  Say("\n\nBusyBox v1.35.0 built-in shell (ash)\n\n");
  std::string line;
  while (!shell.Exited()) {
    Say(shell.Prompt());
    if (!ReadLine(line))
      break;
    log.Record(line);
    Say(line == "resize" ? AskedSize() : shell.Run(line));
  }
  return shell.LastStatus();
}

}

int main() {
  const Settings settings;
  if (settings.root.empty()) {
    std::fputs("NORVIK_RECEIVER_ROOT names no receiver tree\n", stderr);
    return 1;
  }
  ReceiverShell shell(settings.root, TerminalSize);
  Log log(settings.log);
  if (!LogIn(settings, log))
    return 1;
  return Shell(shell, log);
}
