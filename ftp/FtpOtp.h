#pragma once

#include <QString>
#include <QtGlobal>
#include <optional>

// One-time passwords as defined by RFC 2289.
enum class TOtpAlgorithm { Md4, Md5, Sha1 };

struct TOtpChallenge {
  TOtpAlgorithm Algorithm;
  int Count;
  QString Seed;
};

// Real OTP servers start their sequences far below this; each step costs a
// hash, so a hostile count near 2^31 would cost minutes of work.
constexpr int kMaxOtpSequence = 10000;

// Finds "otp-<algorithm> <count> <seed>" in a reply text. Nothing when the
// text holds no "otp-"; ENetOTPUnknownMethod "Unknown OTP method" for an
// algorithm other than md4, md5 and sha1; ENetOTPSequenceTooLarge for a
// count above kMaxOtpSequence.
std::optional<TOtpChallenge> FindOtpChallenge(const QString& text);

// The 64-bit one-time password: hash of the lower-cased seed and the pass
// phrase, folded to 64 bits, then hashed and folded count more times.
quint64 OtpCompute(TOtpAlgorithm algorithm, const QString& seed, const QString& passPhrase,
                   int count);

// The six dictionary words of a 64-bit one-time password.
QString OtpSixWords(quint64 otp);

// The six-word response to a challenge.
QString OtpResponse(const TOtpChallenge& challenge, const QString& passPhrase);
