/*
 * Simulates a small receiver shell over a host directory tree. Run first checks that the whole
 * line parses, then reads it one command at a time with ReadCommand and sends each to a member
 * through Execute's name table, keeping the last status for $? and exit. Typed paths are
 * normalized against the current folder by ReceiverPath and mapped onto the host tree by HostPath,
 * which refuses any path that resolves outside the root. The constructor seeds m_mounts from
 * kDisks; mount and umount change it, and df, mount and mkfs.ext2 read it, while opkg install adds
 * to m_installed for list-installed.
 */
#include "demo/shell/ReceiverShell.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

// The folder a session starts in and the target of a bare cd; the prompt shows it as "~".
const std::string kHome = "/home/root";
// cat shows at most this many bytes of one file (65536).
constexpr std::size_t kCatLimit = 64 * 1024;

struct Disk {
  const char* device;
  const char* mountPoint;
  const char* size;
  const char* used;
  const char* available;
  int usePercent;
  unsigned long long blocks;
};

// The receiver's disks as the HDD manager knows them: an internal disk and a
// USB stick, both mounted at start.
const Disk kDisks[] = {
    {"/dev/sda1", "/media/hdd", "916.8G", "120.4G", "749.8G", 14, 244190208ULL},
    {"/dev/sdb1", "/media/usb", "58.6G", "3.2G", "55.4G", 5, 15359744ULL},
};

// Linear search of kDisks; null for an unknown device. Df dereferences the result unchecked, which
// holds because m_mounts only ever takes devices from kDisks or ones Mount has found here.
const Disk* FindDisk(const std::string& device) {
  for (const Disk& disk : kDisks)
    if (device == disk.device)
      return &disk;
  return nullptr;
}

// printf-style formatting into a 512-byte buffer; snprintf cuts longer output to 511 characters.
std::string Format(const char* format, auto... values) {
  char buffer[512];
  std::snprintf(buffer, sizeof buffer, format, values...);
  return buffer;
}

// Reads the words of one command from line at position, up to an unquoted
// ";" (which it passes) or the end, as sh does for the part of its grammar
// that people type here: blanks separate words, single quotes keep everything
// literal (so 'it'\''s' is one word), double quotes and backslashes keep
// blanks, and $? is the last exit status. Nothing on an unterminated quote.
std::optional<std::vector<std::string>> ReadCommand(const std::string& line, std::size_t& i, int status) {
  std::vector<std::string> words;
  std::string word;
  bool inWord = false;
  char quote = 0;
  auto endWord = [&] {
    if (inWord)
      words.push_back(word);
    word.clear();
    inWord = false;
  };
  // The order of the branches matters: the single-quote case comes first, so $? stays literal
  // inside '...', and the $? case comes before the double-quote case, so it expands inside "...".
  // With status 2, "a$?b" reads as one word a2b.
  for (; i < line.size(); ++i) {
    const char c = line[i];
    if (quote == '\'') {
      if (c == '\'')
        quote = 0;
      else
        word += c;
    } else if (c == '$' && i + 1 < line.size() && line[i + 1] == '?') {
      word += std::to_string(status);
      inWord = true;
      ++i;
    } else if (quote == '"') {
      if (c == '"')
        quote = 0;
      else if (c == '\\' && i + 1 < line.size() && std::string("\"\\$").find(line[i + 1]) != std::string::npos)
        word += line[++i];
      else
        word += c;
    } else if (c == '\'' || c == '"') {
      // Setting inWord on the opening quote makes '' or "" an empty word of its own.
      quote = c;
      inWord = true;
    } else if (c == '\\' && i + 1 < line.size()) {
      // Outside quotes a backslash keeps the next character, blank or ';' included; a backslash
      // that ends the line fails the test above and is kept as itself by the last branch.
      word += line[++i];
      inWord = true;
    } else if (c == ' ' || c == '\t') {
      endWord();
    } else if (c == ';') {
      // break skips the loop's own increment, so i is moved past the ';' here and the next call
      // starts at the following command.
      ++i;
      break;
    } else {
      word += c;
      inWord = true;
    }
  }
  // On an unterminated quote i has reached the end of the line, so a caller looping on i stops as
  // well.
  if (quote)
    return std::nullopt;
  // Flushes the word still being built when the line or command ends.
  endWord();
  return words;
}

// sh reads the whole line before it runs any of it.
bool Complete(const std::string& line) {
  // Each call reads at least one character and leaves i after the command it read, so this walks
  // the whole line. Status 0 is passed because only quote balance matters here.
  for (std::size_t i = 0; i < line.size();)
    if (!ReadCommand(line, i, 0))
      return false;
  return true;
}

// Leading "-xyz" words, as one set of option letters, and the rest.
std::pair<std::string, std::vector<std::string>> Options(const std::vector<std::string>& words) {
  // Option words count only before the first operand, and a lone "-" is an operand. For "ls -l -a
  // x -h" the letters are "la" and the operands are {x, -h}; words[0], the command name, is
  // skipped.
  std::string letters;
  std::vector<std::string> operands;
  for (std::size_t i = 1; i < words.size(); ++i) {
    if (operands.empty() && words[i].size() > 1 && words[i][0] == '-')
      letters += words[i].substr(1);
    else
      operands.push_back(words[i]);
  }
  return {letters, operands};
}

bool Has(const std::string& letters, char letter) {
  return letters.find(letter) != std::string::npos;
}

// A type letter, then the nine permission bits in owner, group, others order; "rwx"[i % 3] picks
// the letter for each position.
std::string ModeText(fs::file_status status) {
  const fs::perms p = status.permissions();
  std::string text = fs::is_directory(status) ? "d" : fs::is_symlink(status) ? "l" : "-";
  const fs::perms bits[] = {fs::perms::owner_read, fs::perms::owner_write, fs::perms::owner_exec,
                            fs::perms::group_read, fs::perms::group_write, fs::perms::group_exec,
                            fs::perms::others_read, fs::perms::others_write, fs::perms::others_exec};
  for (int i = 0; i < 9; ++i)
    text += (p & bits[i]) != fs::perms::none ? "rwx"[i % 3] : '-';
  return text;
}

// When there is no '/', npos + 1 wraps to 0, so the whole string is returned.
std::string FileName(const std::string& receiverPath) {
  return receiverPath.substr(receiverPath.find_last_of('/') + 1);
}

// "!<arch>" is the ipk archive; older packages are gzipped tar files.
bool LooksLikePackage(const fs::path& file) {
  // Reads up to 8 bytes: the ar check needs all 8, while the gzip check needs only the first 2.
  std::ifstream in(file, std::ios::binary);
  char magic[8] = {};
  in.read(magic, sizeof magic);
  return (in.gcount() == 8 && std::string(magic, 8) == "!<arch>\n") ||
         (in.gcount() >= 2 && magic[0] == '\x1f' && magic[1] == '\x8b');
}

}

// The root is created if missing so that canonical can resolve it, and it is stored canonical so
// that HostPath's component comparison lines up with weakly_canonical results. Every disk starts
// mounted at its own mount point.
ReceiverShell::ReceiverShell(fs::path root, TerminalSize terminalSize)
    : m_terminalSize(std::move(terminalSize)), m_cwd(kHome) {
  fs::create_directories(root);
  m_root = fs::canonical(root);
  for (const Disk& disk : kDisks)
    m_mounts[disk.device] = disk.mountPoint;
}

// The current folder is shown in full except for home.
std::string ReceiverShell::Prompt() const {
  return "root@receiver:" + (m_cwd == kHome ? std::string("~") : m_cwd) + "# ";
}

// A line with an unterminated quote runs nothing and sets status 2. $? is expanded as each command
// is read, after the previous one has run, so "cd /nope; echo $?" prints 2. Empty commands (";;"
// or blanks) leave the status as it was, and exit stops the rest of the line.
std::string ReceiverShell::Run(const std::string& line) {
  if (!Complete(line)) {
    m_status = 2;
    return "sh: syntax error: unterminated quoted string\n";
  }
  std::string output;
  for (std::size_t i = 0; i < line.size() && !m_exited;) {
    // Complete has already read every command of this line, so ReadCommand yields a value here.
    const Words words = *ReadCommand(line, i, m_status);
    if (words.empty())
      continue;
    const Result result = Execute(words);
    output += result.output;
    m_status = result.status;
  }
  return output;
}

ReceiverShell::Result ReceiverShell::Execute(const Words& words) {
  // Maps each command name to its member; an unknown name gives 127, as sh does. Run never passes
  // an empty word list, so words[0] exists.
  static const std::map<std::string, Command> commands = {
      {"cd", &ReceiverShell::Cd},         {"pwd", &ReceiverShell::Pwd},
      {"ls", &ReceiverShell::Ls},         {"cat", &ReceiverShell::Cat},
      {"clear", &ReceiverShell::Clear},   {"echo", &ReceiverShell::Echo},
      {"df", &ReceiverShell::Df},         {"uname", &ReceiverShell::Uname},
      {"free", &ReceiverShell::Free},     {"exit", &ReceiverShell::Exit},
      {"opkg", &ReceiverShell::Opkg},     {"umount", &ReceiverShell::Umount},
      {"mkfs.ext2", &ReceiverShell::Mkfs}, {"mount", &ReceiverShell::Mount},
      {"mkdir", &ReceiverShell::Mkdir},   {"stty", &ReceiverShell::Stty},
  };
  const auto command = commands.find(words[0]);
  if (command == commands.end())
    return {"sh: " + words[0] + ": not found\n", 127};
  return (this->*command->second)(words);
}

// Builds an absolute, normalized receiver path without touching the disk. With the current folder
// at /home/root, "../x/./y" becomes parts home, root, then pops root for "..", then x and y,
// giving "/home/x/y". A ".." at the top stays at "/".
std::string ReceiverShell::ReceiverPath(const std::string& typed) const {
  const std::string full = typed.starts_with('/') ? typed : m_cwd + "/" + typed;
  std::vector<std::string> parts;
  std::size_t start = 0;
  // The <= bound lets the loop read the part after the last '/'; end falls back to the full size
  // when no slash remains.
  while (start <= full.size()) {
    const std::size_t end = std::min(full.find('/', start), full.size());
    const std::string part = full.substr(start, end - start);
    if (part == "..") {
      if (!parts.empty())
        parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  std::string path;
  for (const std::string& part : parts)
    path += "/" + part;
  return path.empty() ? "/" : path;
}

// receiverPath always starts with '/'. Dropping that slash makes operator/ append the path to
// m_root instead of replacing it. weakly_canonical resolves the links in the part that exists.
std::optional<fs::path> ReceiverShell::HostPath(const std::string& receiverPath) const {
  const fs::path host = m_root / receiverPath.substr(1);
  std::error_code error;
  const fs::path resolved = fs::weakly_canonical(host, error);
  if (error)
    return std::nullopt;
  // A link inside the tree must not lead out of it.
  const auto [rootEnd, unused] = std::mismatch(m_root.begin(), m_root.end(), resolved.begin(), resolved.end());
  // m_root must be a leading run of the resolved path's components. The unresolved host path is
  // what gets returned, so callers still see a link as a link (ls -l shows "l").
  if (rootEnd != m_root.end())
    return std::nullopt;
  return host;
}

// False when the path leaves the tree or does not exist; the error_code overload keeps
// is_directory from throwing.
bool ReceiverShell::IsFolder(const std::string& receiverPath) const {
  const auto host = HostPath(receiverPath);
  std::error_code error;
  return host && fs::is_directory(*host, error);
}

// The target is checked before m_cwd changes, so a failed cd keeps the current folder and sets
// status 2.
ReceiverShell::Result ReceiverShell::Cd(const Words& words) {
  const std::string typed = words.size() > 1 ? words[1] : kHome;
  const std::string target = ReceiverPath(typed);
  if (!IsFolder(target))
    return {"sh: cd: can't cd to " + typed + ": No such file or directory\n", 2};
  m_cwd = target;
  return {};
}

ReceiverShell::Result ReceiverShell::Pwd(const Words&) {
  return {m_cwd + "\n", 0};
}

// lstat reports a link's own size and time, not its target's. When lstat fails, only the name is
// printed. Owner and group always read root.
std::string ReceiverShell::ListEntry(const fs::path& path, const std::string& name, bool longForm) const {
  if (!longForm)
    return name + "\n";
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0)
    return name + "\n";
  char when[32];
  std::strftime(when, sizeof when, "%b %e %H:%M", std::localtime(&info.st_mtime));
  return Format("%s %4lu %-8s %-8s %9lld %s %s\n", ModeText(fs::symlink_status(path)).c_str(),
                static_cast<unsigned long>(info.st_nlink), "root", "root",
                static_cast<long long>(info.st_size), when, name.c_str());
}

// Operands are printed as typed. A file is listed under its operand name. A directory gets a
// header only when there are several operands, with a blank line before every header except the
// first; the first is found by address, so a repeated operand still gets its separator. A missing
// operand sets status 1 and the rest are still listed. Names starting with '.' are skipped unless
// -a is given.
ReceiverShell::Result ReceiverShell::Ls(const Words& words) {
  auto [letters, operands] = Options(words);
  const bool longForm = Has(letters, 'l');
  const bool all = Has(letters, 'a');
  if (operands.empty())
    operands.push_back(".");
  Result result;
  for (const std::string& operand : operands) {
    const auto host = HostPath(ReceiverPath(operand));
    std::error_code error;
    // symlink_status lets a link whose target is missing still count as present.
    if (!host || !fs::exists(fs::symlink_status(*host, error))) {
      result.output += "ls: " + operand + ": No such file or directory\n";
      result.status = 1;
      continue;
    }
    if (!fs::is_directory(*host, error)) {
      result.output += ListEntry(*host, operand, longForm);
      continue;
    }
    if (operands.size() > 1)
      result.output += (&operand == &operands.front() ? "" : "\n") + operand + ":\n";
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(*host, error))
      if (all || !entry.path().filename().string().starts_with('.'))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    for (const std::string& name : names)
      result.output += ListEntry(*host / name, name, longForm);
  }
  return result;
}

// A directory is reported before any open is tried. Reading kCatLimit + 1 bytes tells a file of
// exactly 64 KiB from a longer one: a 70000-byte file reads 65537 bytes, is cut to 65536 with a
// note appended, and sets status 1.
ReceiverShell::Result ReceiverShell::Cat(const Words& words) {
  Result result;
  for (std::size_t i = 1; i < words.size(); ++i) {
    const auto host = HostPath(ReceiverPath(words[i]));
    std::error_code error;
    if (host && fs::is_directory(*host, error)) {
      result.output += "cat: read error: Is a directory\n";
      result.status = 1;
      continue;
    }
    // When HostPath refused the path, an empty path is opened, which fails, so both cases end in
    // the same message below.
    std::ifstream in(host.value_or(fs::path()), std::ios::binary);
    if (!host || !in) {
      result.output += "cat: can't open '" + words[i] + "': No such file or directory\n";
      result.status = 1;
      continue;
    }
    std::string content(kCatLimit + 1, '\0');
    in.read(content.data(), static_cast<std::streamsize>(content.size()));
    content.resize(static_cast<std::size_t>(in.gcount()));
    if (content.size() > kCatLimit) {
      content.resize(kCatLimit);
      content += "\ncat: " + words[i] + ": only the first 64 KiB are shown\n";
      result.status = 1;
    }
    result.output += content;
  }
  return result;
}

ReceiverShell::Result ReceiverShell::Clear(const Words&) {
  return {"\x1b[H\x1b[J", 0};
}

// Only a first word of exactly "-n" drops the newline. Words are joined by single spaces, so
// blanks kept by quotes stay inside their word.
ReceiverShell::Result ReceiverShell::Echo(const Words& words) {
  const bool noNewline = words.size() > 1 && words[1] == "-n";
  std::string text;
  for (std::size_t i = noNewline ? 2 : 1; i < words.size(); ++i)
    text += (text.empty() ? "" : " ") + words[i];
  return {noNewline ? text : text + "\n", 0};
}

// Two fixed rows come first, then one row per mounted disk, so an unmounted disk drops out.
// Without -h, used and available are derived from kib and percent using integer division:
// /dev/root has 1782784 × 37 / 100 = 659630 used and 1123154 available.
ReceiverShell::Result ReceiverShell::Df(const Words& words) {
  const bool human = Has(Options(words).first, 'h');
  std::string text = human ? "Filesystem                Size      Used Available Use% Mounted on\n"
                           : "Filesystem           1K-blocks      Used Available Use% Mounted on\n";
  auto row = [&](const char* device, const char* size, const char* used, const char* available,
                 unsigned long long kib, int percent, const std::string& mountPoint) {
    if (human)
      text += Format("%-20s %9s %9s %9s %3d%% %s\n", device, size, used, available, percent, mountPoint.c_str());
    else
      text += Format("%-20s %9llu %9llu %9llu %3d%% %s\n", device, kib, kib * percent / 100,
                     kib - kib * percent / 100, percent, mountPoint.c_str());
  };
  row("/dev/root", "1.7G", "612.3M", "1.0G", 1782784ULL, 37, "/");
  row("tmpfs", "240.3M", "1.1M", "239.2M", 246064ULL, 0, "/tmp");
  for (const auto& [device, mountPoint] : m_mounts) {
    const Disk& disk = *FindDisk(device);
    row(device.c_str(), disk.size, disk.used, disk.available, disk.blocks * 4, disk.usePercent, mountPoint);
  }
  return {text, 0};
}

// -a prints the whole line. Otherwise the chosen fields come in s, n, r, m order whatever the
// typed order, so "-mr" gives "4.10.12 armv7l", and no letters means -s.
ReceiverShell::Result ReceiverShell::Uname(const Words& words) {
  const std::string letters = Options(words).first;
  if (Has(letters, 'a'))
    return {"Linux receiver 4.10.12 #1 SMP PREEMPT Fri Dec 4 10:00:00 UTC 2026 armv7l GNU/Linux\n", 0};
  std::string text;
  const std::pair<char, const char*> fields[] = {
      {'s', "Linux"}, {'n', "receiver"}, {'r', "4.10.12"}, {'m', "armv7l"}};
  for (const auto& [letter, value] : fields)
    if (Has(letters, letter) || (letters.empty() && letter == 's'))
      text += (text.empty() ? "" : " ") + std::string(value);
  return {text + "\n", 0};
}

ReceiverShell::Result ReceiverShell::Free(const Words&) {
  return {"              total        used        free      shared  buff/cache   available\n"
          "Mem:         492148      201432       99620        1116      191096      256376\n"
          "Swap:             0           0           0\n",
          0};
}

// m_exited makes Run drop the rest of the line and ends the session loop. The code is masked to
// 0..255, so exit 256 gives 0 and exit -1 gives 255; atoi turns a non-number into 0. With no
// argument the last status is kept.
ReceiverShell::Result ReceiverShell::Exit(const Words& words) {
  m_exited = true;
  return {"", words.size() > 1 ? std::atoi(words[1].c_str()) & 0xFF : m_status};
}

// Each package is installed in turn; the overall status is the largest per-package one, so any
// failure makes it 255.
ReceiverShell::Result ReceiverShell::Opkg(const Words& words) {
  const std::string usage = "usage: opkg [options...] sub-command [arguments...]\n";
  if (words.size() < 2)
    return {usage, 1};
  if (words[1] == "list-installed") {
    std::string text;
    for (const std::string& package : m_installed)
      text += package + "\n";
    return {text, 0};
  }
  if (words[1] != "install")
    return {"opkg: unknown sub-command " + words[1] + "\n" + usage, 1};
  if (words.size() < 3)
    return {usage, 1};
  Result result;
  for (std::size_t i = 2; i < words.size(); ++i) {
    const Result one = InstallPackage(words[i]);
    result.output += one.output;
    result.status = std::max(result.status, one.status);
  }
  return result;
}

// A package file is named NAME_VERSION_ARCH.ipk; a plain name installs as 1.0.
ReceiverShell::Result ReceiverShell::InstallPackage(const std::string& typed) {
  // The package must resolve inside the tree, be a regular file, open, and start with a package
  // signature. Name and version come from the file name: "foo_1.2_arm.ipk" gives foo and 1.2, and
  // "bar.ipk" gives bar and 1.0. With no second underscore, find returns npos and substr takes the
  // rest of the stem.
  const auto host = HostPath(ReceiverPath(typed));
  std::error_code error;
  if (!host || !fs::is_regular_file(*host, error) || !std::ifstream(*host))
    return {"Unknown package '" + typed + "'.\nCollected errors:\n"
            " * opkg_install_cmd: Cannot install package " + typed + ".\n",
            255};
  if (!LooksLikePackage(*host))
    return {"Collected errors:\n * pkg_init_from_file: Malformed package file " + typed + ".\n", 255};
  std::string stem = FileName(ReceiverPath(typed));
  if (stem.ends_with(".ipk"))
    stem.resize(stem.size() - 4);
  const std::size_t underscore = stem.find('_');
  const std::string name = stem.substr(0, underscore);
  const std::string version =
      underscore == std::string::npos ? "1.0" : stem.substr(underscore + 1, stem.find('_', underscore + 1) - underscore - 1);
  m_installed.insert(name + " - " + version);
  return {"Installing " + name + " (" + version + ") on root.\nConfiguring " + name + ".\n", 0};
}

// The last word is matched either as a device or as a normalized mount point. Returning right
// after erase keeps the erased iterator from being advanced.
ReceiverShell::Result ReceiverShell::Umount(const Words& words) {
  if (words.size() < 2)
    return {"Usage: umount [-rlfda] FILESYSTEM|DIRECTORY\n", 1};
  const std::string target = words.back();
  for (auto mount = m_mounts.begin(); mount != m_mounts.end(); ++mount)
    if (mount->first == target || mount->second == ReceiverPath(target)) {
      m_mounts.erase(mount);
      return {};
    }
  return {"umount: can't unmount " + target + ": Invalid argument\n", 1};
}

// Only known, unmounted disks are formatted. The block count comes from the disk's table entry,
// and the inode count is a quarter of it.
ReceiverShell::Result ReceiverShell::Mkfs(const Words& words) {
  const std::string version = "mke2fs 1.46.5 (30-Dec-2021)\n";
  if (words.size() < 2)
    return {"Usage: mkfs.ext2 [options] device [blocks-count]\n", 1};
  const std::string device = words.back();
  const Disk* disk = FindDisk(device);
  if (!disk)
    return {version + "The file " + device + " does not exist and no size was specified.\n", 1};
  if (m_mounts.contains(device))
    return {version + device + " is mounted; will not make a filesystem here!\n", 1};
  return {version + Format("Creating filesystem with %llu 4k blocks and %llu inodes\n", disk->blocks,
                           disk->blocks / 4) +
              "Filesystem UUID: 5f2b8c1e-4d3a-4e7b-9c61-2a8f0d3b7e54\n"
              "Superblock backups stored on blocks: \n"
              "\t32768, 98304, 163840, 229376, 294912, 819200, 884736, 1605632, 2654208\n\n"
              "Allocating group tables: done                            \n"
              "Writing inode tables: done                            \n"
              "Writing superblocks and filesystem accounting information: done\n\n",
          0};
}

// With no operands it lists the two fixed mounts plus m_mounts. With one operand it gives an fstab
// message. Otherwise the device must be known and unmounted and the mount point an existing
// folder, which is stored in normalized form.
ReceiverShell::Result ReceiverShell::Mount(const Words& words) {
  const auto [letters, operands] = Options(words);
  if (operands.empty()) {
    std::string text = "/dev/root on / type ext4 (rw,relatime)\ntmpfs on /tmp type tmpfs (rw,relatime)\n";
    for (const auto& [device, mountPoint] : m_mounts)
      text += device + " on " + mountPoint + " type ext2 (rw,relatime)\n";
    return {text, 0};
  }
  if (operands.size() < 2)
    return {"mount: can't find " + operands[0] + " in /etc/fstab\n", 255};
  const std::string& device = operands[0];
  const std::string mountPoint = ReceiverPath(operands[1]);
  const std::string failed = "mount: mounting " + device + " on " + operands[1] + " failed: ";
  if (!FindDisk(device) || !IsFolder(mountPoint))
    return {failed + "No such file or directory\n", 255};
  if (m_mounts.contains(device))
    return {failed + "Device or resource busy\n", 255};
  m_mounts[device] = mountPoint;
  return {};
}

// With -p an existing folder is fine and missing parents are created. Without it the parent, found
// as path + "/..", must already be a folder, so "mkdir a/b" with no a fails with No such file or
// directory. Failures set status 1, and the remaining operands are still tried.
ReceiverShell::Result ReceiverShell::Mkdir(const Words& words) {
  const auto [letters, operands] = Options(words);
  const bool parents = Has(letters, 'p');
  if (operands.empty())
    return {"Usage: mkdir [-m MODE] [-p] DIRECTORY...\n", 1};
  Result result;
  for (const std::string& operand : operands) {
    const std::string path = ReceiverPath(operand);
    const auto host = HostPath(path);
    std::error_code error;
    const bool exists = host && fs::exists(*host, error);
    std::string reason;
    if (exists)
      reason = parents && fs::is_directory(*host, error) ? "" : "File exists";
    else if (!host || (!parents && !IsFolder(ReceiverPath(path + "/.."))))
      reason = "No such file or directory";
    else if (!(parents ? fs::create_directories(*host, error) : fs::create_directory(*host, error)))
      reason = error.message();
    if (!reason.empty()) {
      result.output += "mkdir: can't create directory '" + operand + "': " + reason + "\n";
      result.status = 1;
    }
  }
  return result;
}

// Only a bare "stty" and "stty size" are answered. The size comes from the callback given to the
// constructor, rows first, and without a terminal the command fails with status 1.
ReceiverShell::Result ReceiverShell::Stty(const Words& words) {
  if (words.size() == 1)
    return {"speed 38400 baud; line = 0;\n-brkint -imaxbel\n", 0};
  if (words.size() != 2 || words[1] != "size")
    return {"stty: invalid argument '" + words[1] + "'\n", 1};
  const auto size = m_terminalSize();
  if (!size)
    return {"stty: standard input: Not a tty\n", 1};
  return {std::to_string(size->first) + " " + std::to_string(size->second) + "\n", 0};
}
