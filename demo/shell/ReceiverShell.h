#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

// A receiver's busybox shell, simulated over a folder that stands for the
// receiver's "/". It answers the commands that the panels type and that a
// curious user tries, with a receiver's output and exit statuses. It never
// executes anything on the host: the only files it changes are folders made
// by mkdir inside the tree; disks, mounts and packages live in its memory.
class ReceiverShell {
public:
  // Rows and columns of the terminal, or nothing when there is no terminal.
  using TerminalSize = std::function<std::optional<std::pair<int, int>>()>;

  ReceiverShell(std::filesystem::path root, TerminalSize terminalSize);

  // Runs one typed line (commands separated by ";") and returns what the
  // receiver prints, lines ended by "\n".
  std::string Run(const std::string& line);
  // "root@receiver:~# " at the home folder, the working folder elsewhere.
  std::string Prompt() const;
  int LastStatus() const { return m_status; }
  bool Exited() const { return m_exited; }
  std::string WorkingFolder() const { return m_cwd; }

private:
  using Words = std::vector<std::string>;
  struct Result {
    std::string output;
    int status = 0;
  };
  using Command = Result (ReceiverShell::*)(const Words&);

  Result Execute(const Words& words);
  Result Cd(const Words& words);
  Result Pwd(const Words& words);
  Result Ls(const Words& words);
  Result Cat(const Words& words);
  Result Clear(const Words& words);
  Result Echo(const Words& words);
  Result Df(const Words& words);
  Result Uname(const Words& words);
  Result Free(const Words& words);
  Result Exit(const Words& words);
  Result Opkg(const Words& words);
  Result Umount(const Words& words);
  Result Mkfs(const Words& words);
  Result Mount(const Words& words);
  Result Mkdir(const Words& words);
  Result Stty(const Words& words);

  Result InstallPackage(const std::string& name);
  std::string ListEntry(const std::filesystem::path& path, const std::string& name, bool longForm) const;
  // The receiver path of a typed path, "." and ".." resolved, never above "/".
  std::string ReceiverPath(const std::string& typed) const;
  // The host path of a receiver path; nothing when it would leave the tree.
  std::optional<std::filesystem::path> HostPath(const std::string& receiverPath) const;
  bool IsFolder(const std::string& receiverPath) const;

  std::filesystem::path m_root;
  TerminalSize m_terminalSize;
  std::string m_cwd;
  int m_status = 0;
  bool m_exited = false;
  // Device -> mount point of what is mounted now.
  std::map<std::string, std::string> m_mounts;
  std::set<std::string> m_installed;
};
