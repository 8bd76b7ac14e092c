#pragma once

#include <string>
#include <vector>

// Replaces this process with OpenSSH's sftp-server (server: its host path),
// which then sees the receiver tree as "/", as on a receiver. The process must
// be root of a mount namespace it may change (the SSH receiver runs in one):
// the server gets a namespace of its own whose "/" holds the tree's entries
// and, read-only, the loader and libraries it needs (libraries: their host
// paths, which are also where the loader looks for them). "/" itself, and a
// folder of the tree that also holds such a file, take no new entries.
// Returns only when that fails, with the reason.
std::string ExecSftpServer(const std::string& tree, const std::string& server,
                           const std::vector<std::string>& libraries);
