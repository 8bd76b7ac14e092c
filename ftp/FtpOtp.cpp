/*
 * Answers one-time-password challenges from an FTP server. FindOtpChallenge picks the algorithm,
 * count and seed out of a reply text. OtpCompute hashes the lower-cased seed with the pass phrase,
 * folds each digest to 64 bits and hashes the folded bytes again count times. OtpSixWords splits
 * those 64 bits, plus a 2-bit checksum, into six 11-bit indexes into the word list. OtpResponse
 * chains the two.
 */
#include "ftp/FtpOtp.h"

#include <QCryptographicHash>
#include <QRegularExpression>
#include <QStringList>
#include <QtEndian>

#include "ftp/FtpExceptions.h"

namespace {

// 2048 entries, so every 11-bit index that OtpSixWords builds names exactly one word.
const char* const kWords[2048] = {
#include "ftp/OtpWords.inc"
};

// Sha1, and any value the switch does not list, falls through to the return after it.
QCryptographicHash::Algorithm HashOf(TOtpAlgorithm algorithm) {
  switch (algorithm) {
    case TOtpAlgorithm::Md4:
      return QCryptographicHash::Md4;
    case TOtpAlgorithm::Md5:
      return QCryptographicHash::Md5;
    case TOtpAlgorithm::Sha1:
      break;
  }
  return QCryptographicHash::Sha1;
}

// The folded 64 bits, as the 8 bytes the next round hashes.
QByteArray HashAndFold(TOtpAlgorithm algorithm, const QByteArray& input) {
  const QByteArray digest = QCryptographicHash::hash(input, HashOf(algorithm));
  QByteArray folded(8, '\0');
  // MD4 and MD5 give 16 bytes: each of the first eight is XORed with the byte eight places later,
  // keeping the digest's byte order.
  if (algorithm != TOtpAlgorithm::Sha1) {
    for (int i = 0; i < 8; ++i) folded[i] = char(digest[i] ^ digest[i + 8]);
    return folded;
  }
  // SHA-1's 20 bytes are read as five big-endian words. Words 2 and 4 fold into word 0 and word 3
  // into word 1, and each is written back little-endian, so the folded bytes do not follow the
  // digest's order.
  quint32 d[5];
  for (int i = 0; i < 5; ++i) d[i] = qFromBigEndian<quint32>(digest.constData() + 4 * i);
  d[0] ^= d[2];
  d[1] ^= d[3];
  d[0] ^= d[4];
  qToLittleEndian<quint32>(d[0], folded.data());
  qToLittleEndian<quint32>(d[1], folded.data() + 4);
  return folded;
}

}  // namespace

// The search is case-insensitive, and the words after "otp-" are split on whitespace: "331 otp-md5
// 499 ke1234 ext" gives Md5, 499, "ke1234". An unknown or missing algorithm name (text ending at
// "otp-") throws before the count is looked at.
std::optional<TOtpChallenge> FindOtpChallenge(const QString& text) {
  const qsizetype at = text.indexOf(QStringLiteral("otp-"), 0, Qt::CaseInsensitive);
  if (at < 0) return std::nullopt;
  const QStringList words =
      text.mid(at + 4).split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
  const QString name = words.value(0).toLower();
  TOtpChallenge challenge{TOtpAlgorithm::Md5, 0, {}};
  if (name == u"md4")
    challenge.Algorithm = TOtpAlgorithm::Md4;
  else if (name == u"sha1")
    challenge.Algorithm = TOtpAlgorithm::Sha1;
  else if (name != u"md5")
    throw ENetOTPUnknownMethod(QStringLiteral("Unknown OTP method"));
  bool ok = false;
  challenge.Count = words.value(1).toInt(&ok);
  // A count that is not a non-negative integer, or a missing seed, means no challenge rather than
  // an error.
  if (!ok || challenge.Count < 0 || words.size() < 3) return std::nullopt;
  if (challenge.Count > kMaxOtpSequence)
    throw ENetOTPSequenceTooLarge(
        QStringLiteral("OTP sequence count %1 exceeds %2.").arg(challenge.Count).arg(kMaxOtpSequence));
  challenge.Seed = words[2];
  return challenge;
}

quint64 OtpCompute(TOtpAlgorithm algorithm, const QString& seed, const QString& passPhrase,
                   int count) {
  // Only the seed is lower-cased. The first fold comes before the loop, so a count of 0 still
  // hashes once.
  QByteArray value = HashAndFold(algorithm, (seed.toLower() + passPhrase).toUtf8());
  for (int i = 0; i < count; ++i) value = HashAndFold(algorithm, value);
  return qFromBigEndian<quint64>(value.constData());
}

QString OtpSixWords(quint64 otp) {
  unsigned checksum = 0;
  // Sums the 32 two-bit pairs, at most 96. Only its low two bits are used, as bits 64 and 65.
  for (int shift = 0; shift < 64; shift += 2) checksum += (otp >> shift) & 3;
  QStringList words;
  // The 66 bits are the 64 of the password followed by the 2 checksum bits.
  for (int i = 0; i < 6; ++i) {
    const int firstBit = 11 * i;  // counted from the top of the 66 bits
    unsigned index = 0;
    for (int bit = firstBit; bit < firstBit + 11; ++bit) {
      // Bit 64 takes checksum bit 1 and bit 65 takes bit 0. The sixth word (bits 55 to 65) is nine
      // password bits and then both checksum bits.
      const unsigned value = bit < 64 ? (otp >> (63 - bit)) & 1 : (checksum >> (65 - bit)) & 1;
      index = (index << 1) | value;
    }
    words << QString::fromLatin1(kWords[index]);
  }
  return words.join(u' ');
}

QString OtpResponse(const TOtpChallenge& challenge, const QString& passPhrase) {
  return OtpSixWords(OtpCompute(challenge.Algorithm, challenge.Seed, passPhrase, challenge.Count));
}
