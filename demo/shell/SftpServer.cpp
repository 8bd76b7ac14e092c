#include "demo/shell/SftpServer.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <optional>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

struct Failure {
  std::string reason;
};

void Check(bool ok, const std::string& what) {
  if (!ok)
    throw Failure{what + ": " + std::strerror(errno)};
}

// Opened before the mounts hide their paths; every later use goes through
// the descriptor's name under /proc.
int OpenPath(const std::string& path, int flags = 0) {
  const int fd = ::open(path.c_str(), O_PATH | O_CLOEXEC | flags);
  Check(fd >= 0, path);
  return fd;
}

std::string DescriptorPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// A file the server needs, shown at its own path: a host file bound there,
// or, without one (fd -1), a file of the given content.
struct NeededFile {
  fs::path path;  // below the folder being laid out
  int fd;
  bool readOnly;
  std::string content;
};

void MakeMountPoint(const fs::path& target, bool folder) {
  if (folder) {
    Check(::mkdir(target.c_str(), 0755) == 0, target);
    return;
  }
  const int fd = ::open(target.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
  Check(fd >= 0, target);
  ::close(fd);
}

void Write(const fs::path& target, const std::string& content) {
  const int fd = ::open(target.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
  Check(fd >= 0 && ::write(fd, content.data(), content.size()) == ssize_t(content.size()), target);
  ::close(fd);
}

void Bind(const std::string& source, const fs::path& target, bool readOnly) {
  Check(::mount(source.c_str(), target.c_str(), nullptr, MS_BIND | MS_REC, nullptr) == 0, target);
  if (readOnly)
    Check(::mount(nullptr, target.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0, target);
}

// Lays out at target (an empty folder) what the server sees there: each entry
// of the tree's folder bound as it is (a link copied, so that it resolves
// inside the tree), the needed files in place of an entry of their name, and
// the folders on the way to a needed file laid out the same way one level
// down. source is the tree's folder, when it has a real one there.
void LayOut(const std::optional<fs::path>& source, const fs::path& target,
            const std::vector<NeededFile>& neededFiles) {
  std::map<std::string, std::vector<NeededFile>> below;
  std::map<std::string, NeededFile> here;
  for (NeededFile file : neededFiles) {
    const fs::path first = *file.path.begin();
    file.path = file.path.lexically_relative(first);
    if (file.path == ".")
      here[first] = file;
    else
      below[first].push_back(file);
  }
  if (source) {
    for (const fs::directory_entry& entry : fs::directory_iterator(*source)) {
      const std::string name = entry.path().filename();
      const fs::file_status status = entry.symlink_status();
      if (here.contains(name) || below.contains(name))
        continue;
      if (fs::is_symlink(status)) {
        fs::create_symlink(fs::read_symlink(entry.path()), target / name);
        continue;
      }
      MakeMountPoint(target / name, fs::is_directory(status));
      Bind(entry.path(), target / name, false);
    }
  }
  for (const auto& [name, rest] : below) {
    MakeMountPoint(target / name, true);
    const bool realFolder = source && fs::is_directory(fs::symlink_status(*source / name));
    LayOut(realFolder ? std::optional(*source / name) : std::nullopt, target / name, rest);
  }
  for (const auto& [name, file] : here) {
    if (file.fd < 0) {
      Write(target / name, file.content);
      continue;
    }
    MakeMountPoint(target / name, false);
    Bind(DescriptorPath(file.fd), target / name, file.readOnly);
  }
}

}

std::string ExecSftpServer(const std::string& tree, const std::string& server,
                           const std::vector<std::string>& libraries) {
  try {
    // The server's own namespace: its mounts vanish with it, and the tree's
    // path, covered by its "/", stays the tree for everyone else. What is
    // bound must be opened in it.
    Check(::unshare(CLONE_NEWNS) == 0, "unshare");
    Check(::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0, "/");
    const int treeFd = OpenPath(tree, O_DIRECTORY);
    const int serverFd = OpenPath(server);
    // sftp-server opens /dev/null for any standard stream that is closed,
    // and looks its user up in /etc/passwd, which a receiver's tree has.
    std::vector<NeededFile> neededFiles{{"dev/null", OpenPath("/dev/null"), false, {}}};
    if (!fs::exists(fs::symlink_status(fs::path(tree) / "etc/passwd")))
      neededFiles.push_back({"etc/passwd", -1, true, "root:x:0:0:root:/home/root:/bin/sh\n"});
    for (const std::string& library : libraries)
      neededFiles.push_back({fs::path(library).relative_path(), OpenPath(library), true, {}});
    Check(::mount("tmpfs", tree.c_str(), "tmpfs", 0, "mode=755") == 0, tree);
    LayOut(DescriptorPath(treeFd), tree, neededFiles);
    // An entry made in a folder laid out here ("/", and those on the way to
    // a needed file) would land in the tmpfs and vanish with the session:
    // refused instead.
    Check(::mount(nullptr, tree.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0, tree);
    Check(::chroot(tree.c_str()) == 0, "chroot");
    // A receiver's sftp starts in root's home.
    if (::chdir("/home/root") != 0)
      Check(::chdir("/") == 0, "/");
    char* const argv[] = {const_cast<char*>(server.c_str()), nullptr};
    ::fexecve(serverFd, argv, environ);
    return server + ": " + std::strerror(errno);
  } catch (const Failure& failure) {
    return failure.reason;
  } catch (const fs::filesystem_error& error) {
    return error.what();
  }
}
