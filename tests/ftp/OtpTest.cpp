/*
 * Checks the one-time-password code against a standard's test vectors and against challenges found
 * in server replies. LoadVectors reads a tab-separated data file into Vector rows. The first test
 * computes each row's OTP and its six-word form. The second test feeds reply text to
 * FindOtpChallenge, answers the challenge with OtpResponse, and expects an unknown hash name to
 * raise.
 */
#include <QFile>
#include <gtest/gtest.h>

#include "tests/ftp/Raised.h"
#include "ftp/FtpExceptions.h"
#include "ftp/FtpOtp.h"

namespace {

struct Vector {
  TOtpAlgorithm algorithm;
  QString passPhrase, seed;
  int count;
  quint64 otp;
  QString words;
};

// Returns an empty list when the data file cannot be opened, so the size check in the test fails
// rather than passing on no rows.
std::vector<Vector> LoadVectors() {
  QFile file(QStringLiteral(NORVIK_SOURCE_DIR "/tests/ftp/data/rfc2289-vectors.tsv"));
  if (!file.open(QIODevice::ReadOnly)) return {};
  std::vector<Vector> vectors;
  file.readLine();  // column names
  while (!file.atEnd()) {
    const QStringList f = QString::fromUtf8(file.readLine()).trimmed().split(u'\t');
    // Rows that do not have exactly six tab-separated fields, such as a trailing blank line, are
    // skipped.
    if (f.size() != 6) continue;
    // Any algorithm name other than MD4 or MD5 is read as SHA-1.
    const TOtpAlgorithm algorithm = f[0] == u"MD4"   ? TOtpAlgorithm::Md4
                                    : f[0] == u"MD5" ? TOtpAlgorithm::Md5
                                                     : TOtpAlgorithm::Sha1;
    // The expected OTP column is hexadecimal, so toULongLong is given base 16.
    vectors.push_back({algorithm, f[1], f[2], f[3].toInt(), f[4].toULongLong(nullptr, 16), f[5]});
  }
  return vectors;
}

TEST(Otp, MatchesTheStandardsVectors) {
  const std::vector<Vector> vectors = LoadVectors();
  // At least 28 rows must load, so a truncated or missing data file fails here.
  ASSERT_GE(vectors.size(), 28u);
  for (const Vector& v : vectors) {
    const quint64 otp = OtpCompute(v.algorithm, v.seed, v.passPhrase, v.count);
    EXPECT_EQ(otp, v.otp) << v.passPhrase.toStdString() << " " << v.count;
    EXPECT_EQ(OtpSixWords(otp), v.words) << v.passPhrase.toStdString() << " " << v.count;
  }
}

TEST(Otp, FindsTheChallengeInAReply) {
  const auto md5 = FindOtpChallenge("Response to otp-md5 99 AValidSeed required for skey.\r\n");
  ASSERT_TRUE(md5.has_value());
  EXPECT_EQ(md5->Algorithm, TOtpAlgorithm::Md5);
  EXPECT_EQ(md5->Count, 99);
  EXPECT_EQ(md5->Seed, "AValidSeed");
  EXPECT_EQ(OtpResponse(*md5, "A_Valid_Pass_Phrase"), "FOWL KID MASH DEAD DUAL OAF");

  EXPECT_EQ(FindOtpChallenge("OTP-SHA1 5 ke1234")->Algorithm, TOtpAlgorithm::Sha1);
  EXPECT_FALSE(FindOtpChallenge("Password required for root.").has_value());
  // A reply without any challenge only yields an empty result, but a challenge naming an unknown
  // hash raises.
  const auto e = Raised<ENetOTPUnknownMethod>([&] { FindOtpChallenge("Response to otp-sha256 12 seed"); });
  ASSERT_TRUE(e);
  EXPECT_EQ(e->Message(), "Unknown OTP method");
}

}  // namespace
