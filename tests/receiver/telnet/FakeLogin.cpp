// The receiver's login and shell as far as the tests need them: it prompts,
// checks the user and password, then reads command lines, records each one
// with a timestamp and answers a few with plausible output. It never executes
// anything it receives.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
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
};

void Say(const std::string& text) {
  std::fputs(text.c_str(), stdout);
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

bool LogIn(const Settings& settings, Log& log) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    std::string user, password;
    Say("receiver login: ");
    if (!ReadLine(user))
      return false;
    log.Record(user);
    Say("Password: ");
    SetEcho(false);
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

std::string Answer(const std::string& line) {
  const std::string install = "opkg install ";
  if (line.rfind(install, 0) != 0)
    return "";
  const std::string name = line.substr(install.size());
  return "Installing " + name + " (1.0-r0) on root.\n" + "Configuring " + name + ".\n";
}

void Shell(Log& log) {
  Say("\n\nBusyBox v1.35.0 built-in shell (ash)\n\n");
  std::string line;
  while (true) {
    Say("root@receiver:~# ");
    if (!ReadLine(line))
      return;
    log.Record(line);
    if (line == "exit")
      return;
    Say(Answer(line));
  }
}

}

int main() {
  const Settings settings;
  Log log(settings.log);
  if (!LogIn(settings, log))
    return 1;
  Shell(log);
  return 0;
}
