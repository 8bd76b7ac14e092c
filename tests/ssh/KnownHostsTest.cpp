// Forgetting a receiver's keys, checked with OpenSSH's own reading of the
// file: entries written plainly by libssh and hashed by OpenSSH alike.
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "ssh/Ssh.h"

namespace {

// Waits up to 30 s. A timeout is recorded as a failure, and whatever output was read is still
// returned.
QByteArray RunTool(const QString& program, const QStringList& arguments) {
  QProcess tool;
  tool.start(program, arguments);
  EXPECT_TRUE(tool.waitForFinished(30000)) << program.toStdString();
  return tool.readAllStandardOutput();
}

class KnownHostsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RunTool(QStringLiteral("ssh-keygen"),
            {"-q", "-t", "ed25519", "-N", "", "-f", dir.filePath(QStringLiteral("key"))});
    QFile pub(dir.filePath(QStringLiteral("key.pub")));
    ASSERT_TRUE(pub.open(QIODevice::ReadOnly));
    // Only the key type and base64 fields are kept, dropping the comment. These are the two fields
    // a known_hosts entry carries after the host name.
    key = pub.readAll().split(' ').mid(0, 2).join(' ');
  }
  // Writes the lines, then the same hosts once more as OpenSSH hashes them.
  void WriteKnownHosts(const QList<QByteArray>& hosts) {
    QByteArray plain;
    for (const QByteArray& host : hosts) plain += host + ' ' + key + '\n';
    const QString hashedPath = dir.filePath(QStringLiteral("hashed"));
    WriteFile(hashedPath, plain);
    // ssh-keygen -H rewrites the file with hashed host names in place of the plain ones.
    RunTool(QStringLiteral("ssh-keygen"), {"-q", "-H", "-f", hashedPath});
    QFile hashed(hashedPath);
    ASSERT_TRUE(hashed.open(QIODevice::ReadOnly));
    const QByteArray hashedLines = hashed.readAll();
    ASSERT_TRUE(hashedLines.startsWith("|1|"));
    // Each name ends up with two entries, one plain and one hashed. That is why untouched names
    // are expected to give 2.
    WriteFile(File(), "# kept for the receivers\n" + plain + hashedLines);
  }
  static void WriteFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    // Owner-only permissions let the test see whether ForgetHostKeys keeps group and other read
    // bits clear.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  }
  // How many entries OpenSSH finds for the name.
  int EntriesFor(const QString& name) {
    // ssh-keygen -F prints every matching entry, plain or hashed. Counting the base64 key gives
    // the number of entries.
    const QByteArray found = RunTool(QStringLiteral("ssh-keygen"), {"-F", name, "-f", File()});
    return int(found.count(key.split(' ').last()));
  }
  QString File() const { return dir.filePath(QStringLiteral("known_hosts")); }

  QTemporaryDir dir;
  QByteArray key;
};

struct ForgetCase {
  const char* name;
  const char* host;
  quint16 port;
  // The known_hosts name expected to lose both its entries. An empty string matches no name, so
  // every name keeps its two.
  const char* forgotten;
};

// Lets googletest print a case by its name.
void PrintTo(const ForgetCase& forget, std::ostream* os) { *os << forget.name; }

class ForgetHostKeysTest : public KnownHostsTest,
                           public ::testing::WithParamInterface<ForgetCase> {};

TEST_P(ForgetHostKeysTest, RemovesOnlyThatHostAndPortPlainOrHashed) {
  // Port 22 is written as the bare address and other ports as "[host]:port". Including 22222
  // beside 2222 checks that one port does not match the other.
  const QList<QByteArray> names{"[127.0.0.1]:2222", "127.0.0.1", "[127.0.0.2]:2222",
                                "[127.0.0.1]:22222"};
  WriteKnownHosts(names);
  ForgetHostKeys(File(), QString::fromLatin1(GetParam().host), GetParam().port);
  for (const QByteArray& name : names)
    EXPECT_EQ(EntriesFor(QString::fromLatin1(name)), name == GetParam().forgotten ? 0 : 2)
        << name.constData();
  QFile file(File());
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_TRUE(file.readAll().startsWith("# kept for the receivers\n"));
  EXPECT_EQ(file.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ForgetHostKeysTest,
    ::testing::Values(ForgetCase{"OtherPort", "127.0.0.1", 2222, "[127.0.0.1]:2222"},
                      ForgetCase{"Port22", "127.0.0.1", 22, "127.0.0.1"},
                      ForgetCase{"LongerPort", "127.0.0.1", 22222, "[127.0.0.1]:22222"},
                      ForgetCase{"UnknownHost", "127.0.0.3", 2222, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// Forgetting keys in a file that does not exist must not create it.
TEST_F(KnownHostsTest, MissingFileStaysMissing) {
  ForgetHostKeys(File(), QStringLiteral("127.0.0.1"), 2222);
  EXPECT_FALSE(QFile::exists(File()));
}

}  // namespace
