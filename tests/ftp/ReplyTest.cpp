/*
 * Tests reading FTP replies from raw bytes. TLineBuffer splits received bytes into lines,
 * DecodeText turns each line into text, and TReplyAssembler collects lines until a reply is
 * complete and builds a TReplyFTP. The ParseReply helpers drive these steps in that order. The
 * remaining tests cover reply codes, rendering, SIZE parsing, text encodings, socket error texts
 * and the exception hierarchy.
 */
#include <gtest/gtest.h>

#include <cerrno>

#include "tests/ftp/Raised.h"
#include "ftp/FtpExceptions.h"
#include "ftp/FtpReply.h"

namespace {

// Reads one reply from received bytes the way the session does.
TReplyFTP ParseReply(TLineBuffer& buffer) {
  // Takes lines until the assembler reports a complete reply, leaving later bytes in the buffer.
  // Running out of complete lines first throws, so a truncated reply fails instead of yielding a
  // partial one.
  TReplyAssembler assembler;
  while (auto line = buffer.TakeLine())
    if (assembler.AddLine(DecodeText(*line, TTextEncoding::Ascii7))) return assembler.Build();
  throw std::runtime_error("reply incomplete");
}

TReplyFTP ParseReply(const QByteArray& bytes) {
  TLineBuffer buffer;
  buffer.Append(bytes);
  return ParseReply(buffer);
}

struct ReplyCase {
  const char* name;
  QByteArray wire;
  QString code;
  QStringList text;
  QStringList rendered;
};

void PrintTo(const ReplyCase& c, std::ostream* os) { *os << c.name; }

class ReplyReading : public testing::TestWithParam<ReplyCase> {};

TEST_P(ReplyReading, BuildsCodeTextAndRendering) {
  const ReplyCase& c = GetParam();
  const TReplyFTP reply = ParseReply(c.wire);
  EXPECT_EQ(reply.Code(), c.code);
  EXPECT_EQ(reply.Text, c.text);
  EXPECT_EQ(reply.RenderedReply(), c.rendered);
}

// Indented lines inside a multi-line reply are text and render with the code. A line starting with
// other digits is text, not the end. Blank lines before a reply are skipped. Control characters at
// the ends are trimmed. Each byte outside 7-bit ASCII becomes one question mark.
INSTANTIATE_TEST_SUITE_P(
    Wire, ReplyReading,
    testing::Values(
        ReplyCase{"OneLine", "200 Command okay.\r\n", "200", {"Command okay."}, {"200 Command okay."}},
        ReplyCase{"BareCode", "200\r\n", "200", {}, {"200"}},
        ReplyCase{"ThreeLineLogin",
                  "230-Welcome\r\n230-to the box\r\n230 Logged in.\r\n",
                  "230",
                  {"Welcome", "to the box", "Logged in."},
                  {"230-Welcome", "230-to the box", "230 Logged in."}},
        ReplyCase{"FeatWithIndentedLines",
                  "211-Features:\r\n MDTM\r\n SIZE\r\n211 End\r\n",
                  "211",
                  {"Features:", "MDTM", "SIZE", "End"},
                  {"211-Features:", "211-MDTM", "211-SIZE", "211 End"}},
        ReplyCase{"LfOnlyAndBlankLines", "\n\r\n  \n220-Hi\n220 Ready\n", "220", {"Hi", "Ready"},
                  {"220-Hi", "220 Ready"}},
        ReplyCase{"ContinuationWithOtherDigitsEndsReply",
                  "211-Start\r\n123 not ours\r\n211 End\r\n",
                  "211",
                  {"Start", "123 not ours"},
                  {"211-Start", "211 123 not ours"}},
        ReplyCase{"ControlCharactersTrimmed", "\t250 Done. \t\x01\r\n", "250", {"Done."},
                  {"250 Done."}},
        ReplyCase{"NonAsciiBecomesQuestionMark", "550 caf\xc3\xa9\r\n", "550", {"caf??"},
                  {"550 caf??"}}),
    [](const testing::TestParamInfo<ReplyCase>& info) { return info.param.name; });

TEST(ReplyReadingBuffer, LeavesTheNextReplyBuffered) {
  TLineBuffer buffer;
  buffer.Append("150 Opening\r\n226 Done\r\n");
  EXPECT_EQ(ParseReply(buffer).Code(), "150");
  EXPECT_EQ(ParseReply(buffer).Code(), "226");
  EXPECT_TRUE(buffer.IsEmpty());
}

// The default limit is 16384 bytes of line content without the line end. One more byte raises
// whether or not a line end follows.
TEST(ReplyReadingBuffer, LineLengthLimit) {
  TLineBuffer fits;
  fits.Append(QByteArray(16384, 'a') + "\r\n");
  EXPECT_EQ(fits.TakeLine()->size(), 16384);

  TLineBuffer tooLong;
  tooLong.Append(QByteArray(16385, 'a'));
  const auto e = Raised<ENetReadLnMaxLineLengthExceeded>([&] { tooLong.TakeLine(); });
  ASSERT_TRUE(e);
  EXPECT_EQ(e->Message(), "Max line length exceeded.");
  TLineBuffer tooLongWithEnd;
  tooLongWithEnd.Append(QByteArray(16385, 'a') + "\n");
  EXPECT_THROW(tooLongWithEnd.TakeLine(), ENetReadLnMaxLineLengthExceeded);
}

// An incomplete line yields nothing and stays buffered until the rest arrives.
TEST(ReplyReadingBuffer, LineWithoutEndWaits) {
  TLineBuffer buffer;
  buffer.Append("220 Rea");
  EXPECT_FALSE(buffer.TakeLine().has_value());
  buffer.Append("dy\r\n");
  EXPECT_EQ(*buffer.TakeLine(), "220 Ready");
}

// A first line that does not start with a code raises, and the message quotes the first four
// characters of that line.
TEST(ReplyReadingBuffer, FirstLineWithoutCodeIsRejected) {
  const auto e = Raised<ENetException>([&] { ParseReply("Hello there\r\n200 OK\r\n"); });
  ASSERT_TRUE(e);
  EXPECT_EQ(e->Message(), "Reply Code is not valid: Hell");
}

// A code must be three digits from 100 to 999. An empty code is also allowed and means no code,
// which CodeNumber reports as 0.
TEST(ReplyCode, AcceptsOnlyEmptyOrHundredToNineHundredNinetyNine) {
  struct Case {
    QString code;
    bool valid;
  };
  for (const Case& c : {Case{"", true}, Case{"100", true}, Case{"999", true}, Case{"99", false},
                        Case{"1000", false}, Case{"20a", false}, Case{"-200", false},
                        Case{" 200", false}}) {
    TReplyFTP reply;
    if (c.valid) {
      EXPECT_NO_THROW(reply.SetCode(c.code)) << c.code.toStdString();
      EXPECT_EQ(reply.Code(), c.code);
    } else {
      const auto e = Raised<ENetException>([&] { reply.SetCode(c.code); });
      EXPECT_EQ(e.value_or(ENetException()).Message(), "Reply Code is not valid: " + c.code);
    }
  }
}

// Without a code the text renders unchanged. With rfIndentMidLines, middle lines get a leading
// space instead of the code, while the first and last lines keep it.
TEST(ReplyRendering, FormatsAndJoinedText) {
  TReplyFTP reply;
  reply.Text = QStringList{"first", "middle", "last"};
  EXPECT_EQ(reply.RenderedReply(), reply.Text) << "no code: text unchanged";
  EXPECT_EQ(reply.CodeNumber(), 0);

  reply.SetCode("230");
  reply.ReplyFormat = rfIndentMidLines;
  EXPECT_EQ(reply.RenderedReply(), (QStringList{"230-first", " middle", "230 last"}));

  TReplyFTP login;
  login.SetCode("230");
  login.Text = QStringList{"User logged in."};
  EXPECT_EQ(login.RenderedReplyText(), "230 User logged in.\r\n");
  EXPECT_EQ(login.TextWithLineEnds(), "User logged in.\r\n");
}

// As the cases show, a 213 reply gives its last word as the size: 12 34 gives 34 and File 5678
// gives 5678. Another code or no number gives -1. Values beyond 32 bits are kept.
TEST(SizeReply, ReadsTheNumber) {
  struct Case {
    const char* wire;
    qint64 size;
  };
  for (const Case& c : {Case{"213 1234\r\n", 1234}, Case{"213 0\r\n", 0},
                        Case{"213 File 5678\r\n", 5678}, Case{"213 File size\r\n", -1},
                        Case{"213 6442450944\r\n", 6442450944LL}, Case{"550 No such file\r\n", -1},
                        Case{"213 12 34\r\n", 34}, Case{"213\r\n", -1}}) {
    EXPECT_EQ(ParseSizeReply(ParseReply(c.wire)), c.size) << c.wire;
  }
}

// Ascii7 turns every non-ASCII character into one question mark. Bit8 is code page 1252: a
// character the page lacks becomes ?, and a byte the page leaves undefined decodes to the control
// character of the same value, so all 256 bytes round-trip.
TEST(TextEncoding, ConvertsAsTheConnectionSays) {
  const QString name = QStringLiteral("Caf\u00e9 \u20ac \u0100");
  EXPECT_EQ(EncodeText(name, TTextEncoding::Ascii7), "Caf? ? ?");
  EXPECT_EQ(EncodeText(name, TTextEncoding::Bit8), QByteArray("Caf\xe9 \x80 ?"));
  EXPECT_EQ(EncodeText(name, TTextEncoding::Utf8), name.toUtf8());
  EXPECT_EQ(DecodeText("Caf\xe9 \x80 \x81", TTextEncoding::Bit8),
            QStringLiteral("Caf\u00e9 \u20ac \u0081"));
  EXPECT_EQ(DecodeText("Caf\xe9", TTextEncoding::Ascii7), "Caf?");
  // Every byte survives a round trip through code page 1252.
  QByteArray all(256, '\0');
  for (int i = 0; i < 256; ++i) all[i] = char(i);
  EXPECT_EQ(EncodeText(DecodeText(all, TTextEncoding::Bit8), TTextEncoding::Bit8), all);
}

// Each errno value maps to a code from the listed set. The message is "Socket Error #", the code,
// a CRLF and the code's text, and an unknown code gets an empty text. RaiseSocketError throws a
// more specific type for some codes, such as ENetNotASocket for 10038.
TEST(SocketErrors, CodesTextsAndErrnoMapping) {
  struct Case {
    int err;
    int code;
    const char* text;
  };
  for (const Case& c : {Case{ECONNREFUSED, 10061, "Connection refused."},
                        Case{ECONNRESET, 10054, "Connection reset by peer."},
                        Case{ETIMEDOUT, 10060, "Connection timed out."},
                        Case{EHOSTUNREACH, 10065, "No route to host."},
                        Case{ENOTSOCK, 10038, "Socket operation on non-socket."},
                        Case{EPIPE, 10058, "Cannot send or receive after socket is closed."},
                        Case{ENOTEMPTY, 10066, "Directory not empty"}}) {
    EXPECT_EQ(NetErrors::FromErrno(c.err), c.code);
    EXPECT_EQ(ENetSocketError(c.code).Message(),
              QStringLiteral("Socket Error # %1\r\n%2").arg(c.code).arg(c.text));
  }
  EXPECT_EQ(ENetSocketError(11001).Message(), "Socket Error # 11001\r\nHost not found.");
  EXPECT_EQ(ENetSocketError(12345).Message(), "Socket Error # 12345\r\n");
  EXPECT_THROW(NetErrors::RaiseSocketError(10038), ENetNotASocket);
}

// ENetReplyRFCError carries the reply code beside its message, and what() gives the same text.
// ENetConnClosedGracefully counts as an ENetSilentException.
TEST(Exceptions, HierarchyAndWhat) {
  const ENetReplyRFCError error(550, "No such file.\r\n");
  const ENetReplyError& base = error;
  EXPECT_EQ(base.Message(), "No such file.\r\n");
  EXPECT_EQ(error.ErrorCode(), 550);
  EXPECT_STREQ(error.what(), "No such file.\r\n");
  const ENetConnClosedGracefully closed("x");
  const ENetException& any = closed;
  EXPECT_NE(dynamic_cast<const ENetSilentException*>(&any), nullptr);
}

}  // namespace
