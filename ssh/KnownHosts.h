#pragma once

#include <libssh/libssh.h>

#include <QString>

#include "ssh/Ssh.h"

// The question about the server's key, filled from what libssh received.
THostKeyQuestion DescribeHostKey(ssh_key key, THostKeyQuestion::Kind kind, const QString& host,
                                 quint16 port);
// "SHA256:" and the unpadded base64 of the key's SHA-256, as OpenSSH prints it.
QString Sha256Fingerprint(ssh_key key);
// Creates the known-hosts file, readable by its owner only, when it is missing.
void CreateKnownHostsFile(const QString& path);
// How a known-hosts line names the host: "[host]:port" for ports other than 22.
QString KnownHostsName(const QString& host, quint16 port);
