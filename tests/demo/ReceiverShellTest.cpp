/*
 * Tests ReceiverShell, the demo receiver's command interpreter, against a temporary tree that
 * stands for the receiver's root, with a sibling folder standing for the rest of the host. SetUp
 * builds the tree, and the shell is constructed with that root and a callback giving the terminal
 * size as 24 rows by 80 columns. Tests pass a whole command line to Run and check the returned
 * output, then LastStatus, Prompt or Exited; the table-driven test builds a fresh shell per line
 * so the working folder and last status never carry over. Snapshot records folders and file
 * contents to prove that formatting and escaping paths change no files.
 */
#include "demo/shell/ReceiverShell.h"

#include <QTemporaryDir>
#include <fstream>
#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

void Write(const fs::path& path, const std::string& content) {
  // Parent folders are created first, so a file at any depth can be written in one call.
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

// A small receiver tree beside a folder that stands for the rest of the host.
class ReceiverShellTest : public testing::Test {
protected:
  QTemporaryDir folder;
  // Members initialize in declaration order: folder comes first because root and outside take
  // their paths from it, and shell is built from root.
  fs::path root = folder.filePath("root").toStdString();
  fs::path outside = folder.filePath("outside").toStdString();
  ReceiverShell shell{root, [] { return std::make_optional(std::make_pair(24, 80)); }};

  void SetUp() override {
    for (const char* path : {"home/root", "media/hdd/movie", "media/usb/movie"})
      fs::create_directories(root / path);
    Write(root / "etc/hostname", "receiver\n");
    // Three package files with different leading bytes and names, one with a blank and a quote,
    // plus a plain text file, for the install cases.
    Write(root / "tmp/plugin_2.1_all.ipk", std::string("!<arch>\ndebian-binary"));
    Write(root / "tmp/old.ipk", std::string("\x1f\x8b\x08\x00", 4));
    Write(root / "tmp/my plugin's.ipk", std::string("!<arch>\n"));
    Write(root / "tmp/notes.txt", "not a package\n");
    Write(outside / "secret", "host file\n");
  }

  // Every file and folder below a folder, with the contents of the files.
  static std::map<std::string, std::string> Snapshot(const fs::path& top) {
    std::map<std::string, std::string> files;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(top)) {
      std::ifstream in(entry.path(), std::ios::binary);
      // Folders map to "<dir>" so empty ones count; files map to their full contents, keyed by
      // full path.
      files[entry.path().string()] =
          entry.is_directory() ? "<dir>" : std::string(std::istreambuf_iterator<char>(in), {});
    }
    return files;
  }
};

struct Case {
  const char* line;
  const char* output;
  int status;
};

TEST_F(ReceiverShellTest, AnswersCommandLinesAsTheReceiverDoes) {
  const Case cases[] = {
      {"pwd", "/home/root\n", 0},
      {"cd /tmp; pwd", "/tmp\n", 0},
      {"cd ../../../..; pwd", "/\n", 0},
      {"cd; pwd", "/home/root\n", 0},
      {"cd /nowhere", "sh: cd: can't cd to /nowhere: No such file or directory\n", 2},
      {"ls /media", "hdd\nusb\n", 0},
      {"cd /media; ls hdd usb", "hdd:\nmovie\n\nusb:\nmovie\n", 0},
      {"ls /nowhere", "ls: /nowhere: No such file or directory\n", 1},
      {"cat /etc/hostname", "receiver\n", 0},
      {"cat /etc/nothing", "cat: can't open '/etc/nothing': No such file or directory\n", 1},
      {"cat /etc", "cat: read error: Is a directory\n", 1},
      {"echo a   'b  c' \"d $?\" e\\ f", "a b  c d 0 e f\n", 0},
      {"echo 'it'\\''s'", "it's\n", 0},
      {"echo '$?' \"$?\"", "$? 0\n", 0},
      {"echo -n x", "x", 0},
      {"echo 'open", "sh: syntax error: unterminated quoted string\n", 2},
      {"reboot; echo $?", "sh: reboot: not found\n127\n", 0},
      {"stty size", "24 80\n", 0},
      {"uname -a", "Linux receiver 4.10.12 #1 SMP PREEMPT Fri Dec 4 10:00:00 UTC 2026 armv7l GNU/Linux\n", 0},
      {"uname", "Linux\n", 0},
      {"cd /tmp; opkg install plugin_2.1_all.ipk; echo $?",
       "Installing plugin (2.1) on root.\nConfiguring plugin.\n0\n", 0},
      {"opkg install /tmp/old.ipk", "Installing old (1.0) on root.\nConfiguring old.\n", 0},
      {"cd /tmp; opkg install 'my plugin'\\''s.ipk'",
       "Installing my plugin's (1.0) on root.\nConfiguring my plugin's.\n", 0},
      {"cd /tmp; opkg install missing.ipk; echo $?",
       "Unknown package 'missing.ipk'.\nCollected errors:\n"
       " * opkg_install_cmd: Cannot install package missing.ipk.\n255\n",
       0},
      {"opkg install plugin_2.1_all.ipk",
       "Unknown package 'plugin_2.1_all.ipk'.\nCollected errors:\n"
       " * opkg_install_cmd: Cannot install package plugin_2.1_all.ipk.\n",
       255},
      {"opkg install /tmp/notes.txt",
       "Collected errors:\n * pkg_init_from_file: Malformed package file /tmp/notes.txt.\n", 255},
      {"opkg install /tmp",
       "Unknown package '/tmp'.\nCollected errors:\n * opkg_install_cmd: Cannot install package /tmp.\n", 255},
      {"opkg remove x", "opkg: unknown sub-command remove\nusage: opkg [options...] sub-command [arguments...]\n", 1},
      {"mkfs.ext2 /dev/sda1", "mke2fs 1.46.5 (30-Dec-2021)\n/dev/sda1 is mounted; will not make a filesystem here!\n", 1},
      {"umount /dev/sdc1", "umount: can't unmount /dev/sdc1: Invalid argument\n", 1},
      {"mount /dev/sda1 /media/hdd", "mount: mounting /dev/sda1 on /media/hdd failed: Device or resource busy\n", 255},
      {"mkdir /media/hdd/movie", "mkdir: can't create directory '/media/hdd/movie': File exists\n", 1},
      {"mkdir /a/b", "mkdir: can't create directory '/a/b': No such file or directory\n", 1},
      {"mkdir -p /media/hdd/movie", "", 0},
  };
  for (const Case& c : cases) {
    // A fresh shell per case keeps cd and the last status from leaking between rows, while the
    // tree itself is shared; so the install without cd fails, since a new shell starts in
    // /home/root.
    ReceiverShell fresh(root, [] { return std::make_optional(std::make_pair(24, 80)); });
    EXPECT_EQ(fresh.Run(c.line), c.output) << c.line;
    // Where a row ends in "echo $?", the status is that of echo and the failing status appears in
    // the output instead.
    EXPECT_EQ(fresh.LastStatus(), c.status) << c.line;
  }
}

TEST_F(ReceiverShellTest, PromptShowsTheWorkingFolder) {
  // The home folder shows as "~" in the prompt.
  EXPECT_EQ(shell.Prompt(), "root@receiver:~# ");
  shell.Run("cd /tmp");
  EXPECT_EQ(shell.Prompt(), "root@receiver:/tmp# ");
}

TEST_F(ReceiverShellTest, ExitEndsTheShellWithItsStatus) {
  // exit ends the shell with status 3 even with another command after it on the line.
  shell.Run("exit 3; echo never");
  EXPECT_TRUE(shell.Exited());
  EXPECT_EQ(shell.LastStatus(), 3);
}

TEST_F(ReceiverShellTest, SttySizeWithoutATerminalFails) {
  // A callback that returns no size stands for a shell with no terminal.
  ReceiverShell detached(root, [] { return std::optional<std::pair<int, int>>(); });
  EXPECT_EQ(detached.Run("stty size"), "stty: standard input: Not a tty\n");
  EXPECT_EQ(detached.LastStatus(), 1);
}

// The HDD manager's four lines: the disk is unmounted, formatted in memory
// only, mounted again and its recordings folder made inside the tree.
TEST_F(ReceiverShellTest, FormatsAndRemountsADiskInMemoryOnly) {
  // The usb recordings folder is removed first, so the final mkdir must create it rather than find
  // it.
  fs::remove(root / "media/usb/movie");
  const auto before = Snapshot(root);
  EXPECT_EQ(shell.Run("umount /dev/sdb1"), "");
  // Once unmounted, the usb disk no longer appears in the df listing.
  EXPECT_EQ(shell.Run("df -h").find("/media/usb"), std::string::npos);
  const std::string formatted = shell.Run("mkfs.ext2 /dev/sdb1");
  EXPECT_EQ(shell.LastStatus(), 0) << formatted;
  EXPECT_NE(formatted.find("Writing superblocks and filesystem accounting information: done"), std::string::npos);
  EXPECT_EQ(shell.Run("mount /dev/sdb1 /media/usb"), "");
  EXPECT_NE(shell.Run("mount").find("/dev/sdb1 on /media/usb type ext2"), std::string::npos);
  // Formatting changes only the shell's mount state; every file and folder in the tree is as it
  // was before.
  EXPECT_EQ(Snapshot(root), before) << "formatting leaves the tree's files alone";
  EXPECT_EQ(shell.Run("mkdir /media/usb/movie"), "");
  EXPECT_TRUE(fs::is_directory(root / "media/usb/movie"));
}

TEST_F(ReceiverShellTest, NothingOutsideTheTreeIsTouchedOrShown) {
  // A symlink inside the tree points outside; every command below must treat it as absent.
  fs::create_directory_symlink(outside, root / "escape");
  const auto host = Snapshot(outside);
  const Case cases[] = {
      {"ls /escape", "ls: /escape: No such file or directory\n", 1},
      {"cat /escape/secret", "cat: can't open '/escape/secret': No such file or directory\n", 1},
      {"cd /escape", "sh: cd: can't cd to /escape: No such file or directory\n", 2},
      {"mkdir /escape/made", "mkdir: can't create directory '/escape/made': No such file or directory\n", 1},
      {"mkdir -p ../../../../escape/deeper/made",
       "mkdir: can't create directory '../../../../escape/deeper/made': No such file or directory\n", 1},
      {"umount /dev/sda1; mkfs.ext2 /dev/sda1; mount /dev/sda1 /media/hdd", nullptr, 0},
      {"opkg install ../../../../escape/secret",
       "Unknown package '../../../../escape/secret'.\nCollected errors:\n"
       " * opkg_install_cmd: Cannot install package ../../../../escape/secret.\n",
       255},
  };
  for (const Case& c : cases) {
    const std::string output = shell.Run(c.line);
    // A null output skips the text check for the combined format line, whose output is long; only
    // its status of 0 is checked.
    if (c.output) {
      EXPECT_EQ(output, c.output) << c.line;
    }
    EXPECT_EQ(shell.LastStatus(), c.status) << c.line;
  }
  // Nothing in the outside folder may have been created, changed or removed.
  EXPECT_EQ(Snapshot(outside), host);
  // Leading ".." at the top stays at "/", as with cd above, so the folder is made at the tree's
  // top.
  EXPECT_EQ(shell.Run("mkdir ../../../../made-at-top"), "");
  EXPECT_TRUE(fs::is_directory(root / "made-at-top")) << "paths above / stay at the tree's top";
}

}
