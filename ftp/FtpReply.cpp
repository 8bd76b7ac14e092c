/*
 * Handles FTP reply lines and server text. TLineBuffer cuts received bytes into lines of bounded
 * length. TReplyAssembler gathers trimmed lines until one with a three-digit code and a space, and
 * Build turns them into a TReplyFTP of code and text lines. RenderedReply writes such a reply back
 * as code-prefixed lines. The encoding helpers convert between text and UTF-8, code page 1252
 * (Bit8) or 7-bit bytes, and DecodeServerText prefers UTF-8 when Bit8 bytes decode as it.
 */
#include "ftp/FtpReply.h"

#include <QStringDecoder>

#include "ftp/FtpExceptions.h"

namespace {

bool AllDigits(const QString& text) {
  if (text.isEmpty()) return false;
  for (QChar c : text)
    if (c < u'0' || c > u'9') return false;
  return true;
}

}  // namespace

void TReplyFTP::SetCode(const QString& code) {
  if (!code.isEmpty()) {
    // An empty code is allowed. Otherwise it must be one to three digits with a value from 100 to
    // 999: "099" and "1234" both throw. The text is stored as given.
    const int number = AllDigits(code) && code.size() <= 3 ? code.toInt() : 0;
    if (number < 100 || number > 999)
      throw ENetException(QStringLiteral("Reply Code is not valid: %1").arg(code));
  }
  code_ = code;
}

// 0 when there is no code or it holds a non-digit.
int TReplyFTP::CodeNumber() const {
  return AllDigits(code_) ? code_.toInt() : 0;
}

// For code 250 and Text "a", "b", "c": rfNormal gives "250-a", "250-b", "250 c", any other format
// gives "250-a", " b", "250 c". Without a code the text is returned as it is, and an empty text
// gives just "250".
QStringList TReplyFTP::RenderedReply() const {
  const int number = CodeNumber();
  if (number < 1) return Text;
  const QString code = QString::number(number);
  if (Text.isEmpty()) return {code};
  QStringList lines;
  for (qsizetype i = 0; i < Text.size(); ++i) {
    if (i == Text.size() - 1)
      lines << code + u' ' + Text[i];
    else if (i == 0 || ReplyFormat == rfNormal)
      lines << code + u'-' + Text[i];
    else
      lines << u' ' + Text[i];
  }
  return lines;
}

static QString JoinWithLineEnds(const QStringList& lines) {
  QString text;
  // Every line, the last included, ends in CR LF; an empty list gives an empty string.
  for (const QString& line : lines) text += line + QStringLiteral("\r\n");
  return text;
}

QString TReplyFTP::RenderedReplyText() const { return JoinWithLineEnds(RenderedReply()); }

QString TReplyFTP::TextWithLineEnds() const { return JoinWithLineEnds(Text); }

namespace {

// 0x80-0x9F of code page 1252; its five unused bytes keep their own number.
constexpr char16_t kCp1252Upper[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// ASCII and 0xA0-0xFF keep their value, a unit the table holds becomes 0x80 plus its position, and
// anything else becomes "?".
char EncodeCp1252(char16_t unit) {
  if (unit < 0x80 || (unit >= 0xA0 && unit <= 0xFF)) return char(unit);
  for (int i = 0; i < 32; ++i)
    if (kCp1252Upper[i] == unit) return char(0x80 + i);
  return '?';
}

QChar DecodeCp1252(uchar byte) {
  return QChar(byte >= 0x80 && byte < 0xA0 ? kCp1252Upper[byte - 0x80] : char16_t(byte));
}

}  // namespace

QByteArray EncodeText(const QString& text, TTextEncoding encoding) {
  if (encoding == TTextEncoding::Utf8) return text.toUtf8();
  // One byte per UTF-16 unit, so a character made of a surrogate pair takes two bytes.
  QByteArray bytes(text.size(), '\0');
  for (qsizetype i = 0; i < text.size(); ++i) {
    const char16_t unit = text[i].unicode();
    if (encoding == TTextEncoding::Bit8)
      bytes[i] = EncodeCp1252(unit);
    else
      bytes[i] = unit < 0x80 ? char(unit) : '?';
  }
  return bytes;
}

QString DecodeText(const QByteArray& bytes, TTextEncoding encoding) {
  if (encoding == TTextEncoding::Utf8) return QString::fromUtf8(bytes);
  QString text(bytes.size(), Qt::Uninitialized);
  for (qsizetype i = 0; i < bytes.size(); ++i) {
    const uchar byte = uchar(bytes[i]);
    if (encoding == TTextEncoding::Bit8)
      text[i] = DecodeCp1252(byte);
    else
      text[i] = byte < 0x80 ? QChar(byte) : QChar(u'?');
  }
  return text;
}

bool IsValidUtf8(const QByteArray& bytes) {
  // Stateless, so a sequence cut off at the end of the bytes counts as an error instead of being
  // held for more input.
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  const QString ignored = decoder(bytes);
  return !decoder.hasError();
}

QString DecodeServerText(const QByteArray& bytes, TTextEncoding encoding) {
  // ASCII decodes the same either way; this only changes text with bytes of 0x80 or above that
  // form valid UTF-8.
  if (encoding == TTextEncoding::Bit8 && IsValidUtf8(bytes)) return QString::fromUtf8(bytes);
  return DecodeText(bytes, encoding);
}

namespace {

// Cuts at CR LF, LF or CR; works on bytes and on characters alike, since
// line ends are the same in every encoding a server uses.
template <class Text>
QList<Text> SplitAtLineEnds(const Text& text) {
  // "a\r\nb\n\nc" gives "a", "b", "", "c". A CR LF counts as one end, a final line end adds no
  // empty line, and empty input gives no lines.
  QList<Text> lines;
  qsizetype start = 0;
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text[i] != '\r' && text[i] != '\n') continue;
    lines << text.mid(start, i - start);
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  if (start < text.size()) lines << text.mid(start);
  return lines;
}

}  // namespace

QStringList SplitLines(const QString& text) { return SplitAtLineEnds(text); }

QList<QByteArray> SplitLines(const QByteArray& bytes) { return SplitAtLineEnds(bytes); }

QString TrimControl(const QString& text) {
  // Drops spaces and every control unit at or below U+0020 at both ends.
  qsizetype begin = 0, end = text.size();
  while (begin < end && text[begin].unicode() <= u' ') ++begin;
  while (end > begin && text[end - 1].unicode() <= u' ') --end;
  return text.mid(begin, end - begin);
}

std::optional<QByteArray> TLineBuffer::TakeLine(int maxLineLength) {
  // searched_ skips bytes that earlier calls already scanned for LF without finding one.
  const qsizetype lf = data_.indexOf('\n', searched_);
  if (lf < 0) {
    // With no LF yet, the whole buffer counts against the limit, so an endless line throws instead
    // of growing.
    if (data_.size() > maxLineLength)
      throw ENetReadLnMaxLineLengthExceeded(QStringLiteral("Max line length exceeded."));
    searched_ = data_.size();
    return std::nullopt;
  }
  qsizetype end = lf;
  // "220 hi\r\n" finds LF at 7 and yields "220 hi" (6 bytes, CR dropped), then removes all 8
  // bytes.
  if (end > 0 && data_[end - 1] == '\r') --end;
  if (end > maxLineLength)
    throw ENetReadLnMaxLineLengthExceeded(QStringLiteral("Max line length exceeded."));
  QByteArray line = data_.left(end);
  data_.remove(0, lf + 1);
  searched_ = 0;
  return line;
}

QByteArray TLineBuffer::Take(qsizetype maxBytes) {
  // searched_ is reset because removing bytes from the front shifts every index.
  QByteArray head = data_.left(maxBytes);
  data_.remove(0, head.size());
  searched_ = 0;
  return head;
}

bool TReplyAssembler::IsEndLine(const QString& line) {
  // "200" or any code-only line of up to three digits ends the reply; "250 ok" ends it, "250-ok"
  // does not.
  if (line.size() <= 3) return AllDigits(line);
  return AllDigits(line.left(3)) && line[3] == u' ';
}

bool TReplyAssembler::AddLine(const QString& line) {
  const QString trimmed = TrimControl(line);
  // Blank lines are skipped, and once complete, later lines are ignored.
  if (trimmed.isEmpty() || complete_) return complete_;
  lines_ << trimmed;
  complete_ = IsEndLine(trimmed);
  return complete_;
}

TReplyFTP TReplyAssembler::Build() const {
  TReplyFTP reply;
  if (lines_.isEmpty()) return reply;
  // "250-" and "250 " both yield "250". A first line such as "hello" yields "hell", which SetCode
  // rejects by throwing.
  QString code = TrimControl(lines_.first().left(4));
  if (code.size() == 4 && code.endsWith(u'-')) code.chop(1);
  reply.SetCode(code);
  const qsizetype skip = code.size() + 1;
  // A bare code line ("200") is a reply without text.
  const QString firstText = lines_.first().mid(skip);
  if (!firstText.isEmpty() || lines_.size() > 1) reply.Text << firstText;
  for (qsizetype i = 1; i < lines_.size(); ++i) {
    const QString& line = lines_[i];
    // Lines beginning with the code lose it and the separator ("250 c" gives "c"); other lines are
    // kept whole.
    reply.Text << (line.startsWith(code, Qt::CaseInsensitive) ? line.mid(skip) : line);
  }
  return reply;
}

// Only 213 counts; any other code, or text that does not parse, gives -1.
qint64 ParseSizeReply(const TReplyFTP& reply) {
  if (reply.CodeNumber() != 213) return -1;
  QString text = TrimControl(reply.TextWithLineEnds());
  const qsizetype blank = text.indexOf(u' ');
  // Drops only the first word, so "foo.txt 1024" gives 1024 while "File size 1024" fails and gives
  // -1.
  if (blank >= 0) text = text.mid(blank + 1);
  bool ok = false;
  const qint64 size = TrimControl(text).toLongLong(&ok);
  return ok ? size : -1;
}
