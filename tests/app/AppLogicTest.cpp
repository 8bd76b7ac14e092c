/*
 * Table tests for the program's logic outside its widgets: the order of the connection and
 * web-control field checks, the Unscramble transform, the decoding of settings files in several
 * encodings and line-break styles, and the bytes and permissions WriteSettingsFile produces.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QFile>

#include "app/ConnectionChecks.h"
#include "app/SettingsFile.h"
#include "app/Texts.h"
#include "app/Unscramble.h"

namespace {

struct FieldCase {
  const char* ip;
  const char* user;
  const char* message;  // empty when the checks pass
};

class ConnectionFieldChecks : public testing::TestWithParam<FieldCase> {};

// Only the first failing check is reported: with both fields empty, the result is the IP message,
// not the user message.
TEST_P(ConnectionFieldChecks, FirstFailingCheckGivesItsMessage) {
  const FieldCase& c = GetParam();
  EXPECT_EQ(CheckConnectionFields(QString::fromUtf8(c.ip), QString::fromUtf8(c.user)).toStdString(),
            c.message);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ConnectionFieldChecks,
    testing::Values(FieldCase{"", "", "IP Address field is empty"},
                    FieldCase{"", "root", "IP Address field is empty"},
                    FieldCase{"192.168.1.2", "", "Username field is empty"},
                    FieldCase{"1.2", "roo", "Username should be root"},
                    FieldCase{"192.168.1.2", "root", ""},
                    FieldCase{"192.168.1.2", "admi", ""},
                    // Short real addresses are valid; dots alone or out-of-range numbers are not.
                    FieldCase{"10.0.0.1", "root", ""},
                    FieldCase{"1.1.1.1", "root", ""},
                    FieldCase{"...........", "root", "IP Address is incorrect"},
                    FieldCase{"256.1.1.1", "root", "IP Address is incorrect"},
                    FieldCase{"192.168.1", "root", "IP Address is incorrect"},
                    FieldCase{"192.168.1.2.", "root", "IP Address is incorrect"},
                    FieldCase{"192.168..2", "root", "IP Address is incorrect"},
                    FieldCase{"1234.1.1.1", "root", "IP Address is incorrect"}));

TEST(WebControlChecks, OrderAndMessages) {
  EXPECT_EQ(CheckWebControlFields("", "8"), "IP Address field is empty");
  EXPECT_EQ(CheckWebControlFields("300.0.0.1", ""), "IP Address is incorrect");
  EXPECT_EQ(CheckWebControlFields("10.0.0.1", ""), "WebControl Port Number is empty");
  EXPECT_EQ(CheckWebControlFields("10.0.0.1", "8"), "WebControl Port Number has to be at least 2 digits");
  EXPECT_EQ(CheckWebControlFields("10.0.0.1", "80"), "");
}

TEST(Unscramble, IsItsOwnInverseAndDropsHighBytes) {
  EXPECT_EQ(Unscramble(Unscramble("Norvik Control Panel")), "Norvik Control Panel");
  // Only the low byte of each code unit counts: U+0141 scrambles like 0x41.
  EXPECT_EQ(Unscramble(QString(QChar(0x0141))), Unscramble("A"));
  EXPECT_EQ(Unscramble(QString(QChar(0x41 ^ 0x1A))), "A");
  // The stored form differs from the clear text, yet it unscrambles to it.
  EXPECT_EQ(Unscramble(kStoredBrand.Stored()), "Norvik Control Panel");
  EXPECT_NE(kStoredBrand.Stored(), "Norvik Control Panel");
}

struct DecodeCase {
  const char* name;
  QByteArray bytes;
  QStringList lines;
};

class SettingsDecoding : public testing::TestWithParam<DecodeCase> {};

TEST_P(SettingsDecoding, Lines) { EXPECT_EQ(DecodeSettingsLines(GetParam().bytes), GetParam().lines); }

INSTANTIATE_TEST_SUITE_P(
    Table, SettingsDecoding,
    testing::Values(
        DecodeCase{"CrLf", "192.168.1.2\r\nroot\r\npw\r\n21\r\n23\r\n80\r\n",
                   {"192.168.1.2", "root", "pw", "21", "23", "80"}},
        DecodeCase{"MixedBreaksNoFinalBreak", "a\nb\rc\r\nd", {"a", "b", "c", "d"}},
        DecodeCase{"EmptyLinesKept", "\r\nroot\r\n\r\n", {"", "root", ""}},
        DecodeCase{"Empty", "", {}},
        DecodeCase{"Utf8Bom", "\xEF\xBB\xBFp\xC3\xA4ss\r\n", {QString::fromUtf8("p\xC3\xA4ss")}},
        DecodeCase{"Utf8WithoutBom", "p\xC3\xA4ss\n", {QString::fromUtf8("p\xC3\xA4ss")}},
        DecodeCase{"Windows1252", "p\xE4ss \x80\r\n", {QString::fromUtf8("p\xC3\xA4ss \xE2\x82\xAC")}},
        DecodeCase{"Utf16LeBom", QByteArray("\xFF\xFE" "a\0\r\0\n\0b\0", 10), {"a", "b"}},
        DecodeCase{"Utf16BeBom", QByteArray("\xFE\xFF\0a\0\r\0b", 8), {"a", "b"}}),
    [](const testing::TestParamInfo<DecodeCase>& info) { return info.param.name; });

TEST(SettingsFile, WritesCrLfUtf8WithoutBomForOwnerOnly) {
  QTemporaryDir dir;
  const QString path = dir.filePath("Norvik.ini");
  QFile seed(path);
  ASSERT_TRUE(seed.open(QIODevice::WriteOnly));
  // The existing file is readable by others, so the check below shows the writer removes that
  // access, and does not only create new files owner-only.
  seed.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther);
  seed.close();
  // Seven values, an empty fourth and an extra seventh among them: every one is written, each
  // followed by CR LF.
  WriteSettingsFile(path, {"10.0.0.1", "root", QString::fromUtf8("p\xC3\xA4ss"), "", "23", "80", "extra"});
  QFile written(path);
  ASSERT_TRUE(written.open(QIODevice::ReadOnly));
  EXPECT_EQ(written.readAll(), QByteArray("10.0.0.1\r\nroot\r\np\xC3\xA4ss\r\n\r\n23\r\n80\r\nextra\r\n"));
  // No read or write bit for group or others may remain.
  EXPECT_EQ(written.permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup | QFileDevice::WriteOther |
                                     QFileDevice::WriteGroup),
            QFileDevice::Permissions());
  // Reading back gives all seven lines, the empty one included.
  EXPECT_EQ(ReadSettingsFile(path).size(), 7);
}

}  // namespace
