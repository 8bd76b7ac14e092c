#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

enum TReplyFormat { rfNormal, rfIndentMidLines };

// One FTP reply: a three-digit code and its text lines.
class TReplyFTP {
 public:
  QString Code() const { return code_; }
  // Accepts an empty text or a number from 100 to 999; anything else raises
  // ENetException "Reply Code is not valid: <code>".
  void SetCode(const QString& code);
  int CodeNumber() const;

  QStringList Text;
  TReplyFormat ReplyFormat = rfNormal;

  // The reply rebuilt in wire form, one entry per line.
  QStringList RenderedReply() const;
  // RenderedReply as one text, each line followed by CR LF.
  QString RenderedReplyText() const;
  // The Text lines as one text, each followed by CR LF: the message of the
  // error raised for a rejected reply.
  QString TextWithLineEnds() const;

 private:
  QString code_;
};

// How characters and bytes convert on a connection: 7-bit ASCII (anything
// else becomes "?"), UTF-8, or 8-bit as Windows code page 1252.
enum class TTextEncoding { Ascii7, Bit8, Utf8 };

QByteArray EncodeText(const QString& text, TTextEncoding encoding);
QString DecodeText(const QByteArray& bytes, TTextEncoding encoding);
// Text a server sent: with the 8-bit encoding, UTF-8 when the bytes are
// valid UTF-8 (receivers write names in UTF-8 without announcing it),
// Windows-1252 otherwise; the other encodings as DecodeText.
QString DecodeServerText(const QByteArray& bytes, TTextEncoding encoding);
bool IsValidUtf8(const QByteArray& bytes);

// Lines split at CR LF, LF or CR; a line end after the last line adds no
// empty line.
QStringList SplitLines(const QString& text);
QList<QByteArray> SplitLines(const QByteArray& bytes);

// Trims blanks and control characters at both ends.
QString TrimControl(const QString& text);

// Received bytes not yet consumed, cut into lines at LF.
class TLineBuffer {
 public:
  static constexpr int DefaultMaxLineLength = 16384;

  void Append(const QByteArray& bytes) { data_.append(bytes); }
  bool IsEmpty() const { return data_.isEmpty(); }
  qsizetype Size() const { return data_.size(); }
  // The next line without its LF and one CR before it, or nothing when no
  // LF has arrived yet. A line longer than maxLineLength bytes raises
  // ENetReadLnMaxLineLengthExceeded.
  std::optional<QByteArray> TakeLine(int maxLineLength = DefaultMaxLineLength);
  // Up to maxBytes of the buffered bytes.
  QByteArray Take(qsizetype maxBytes);

 private:
  QByteArray data_;
  qsizetype searched_ = 0;
};

// Collects the lines of one reply until its end line.
class TReplyAssembler {
 public:
  // Adds one received line; returns true once the reply is complete.
  // Empty lines (after trimming) are skipped.
  bool AddLine(const QString& line);
  bool Complete() const { return complete_; }
  // Builds the reply from the collected lines; raises ENetException when the
  // code is not valid.
  TReplyFTP Build() const;

  static bool IsEndLine(const QString& trimmedLine);

 private:
  QStringList lines_;
  bool complete_ = false;
};

// The size of a 213 reply to SIZE, or -1 when the reply holds none.
qint64 ParseSizeReply(const TReplyFTP& reply);
