// Listings as the session fetches them: gathered line by line while the
// bytes arrive, bounded, and parsed with odd lines set aside.
#include <QFile>
#include <gtest/gtest.h>

#include "ftp/FtpSession.h"
#include "ftp/ListingLines.h"
#include "tests/ftp/FakeServerSession.h"
#include "tests/ftp/Raised.h"
#include "tests/ftp/ReceiverLogin.h"
#include "tests/support/QtPrinting.h"

namespace {

// Gathered feeds every piece to one TListingLines in order and expects each Add and the closing
// Finish to succeed. Its default bounds are the class's own, so only tests of the bounds pass
// others.
QStringList Gathered(const QList<QByteArray>& pieces, qsizetype maxEntries = TListingLines::kMaxEntries,
                     qint64 maxBytes = TListingLines::kMaxBytes) {
  TListingLines lines(TTextEncoding::Bit8, maxEntries, maxBytes);
  for (const QByteArray& piece : pieces) EXPECT_TRUE(lines.Add(piece.constData(), piece.size()));
  EXPECT_TRUE(lines.Finish());
  return lines.Lines();
}

TEST(ListingLines, LinesAreTheSameWhereverTheDataIsCut) {
  // The data mixes CRLF, a bare LF, a bare CR and CR followed by CRLF. It ends without a line
  // break, in the two bytes of a UTF-8 é. "d\r\r\n" gives "d" and then an empty line.
  const QByteArray data = "a\r\nb\n\nc\rd\r\r\ne\xc3\xa9";
  const QStringList expected = {"a", "b", "", "c", "d", "", QStringLiteral("e\u00e9")};
  ASSERT_EQ(Gathered({data}), expected);
  // The cut runs from 0 through data.size(), so an empty first piece and an empty last piece are
  // both tried. So are cuts between CR and LF and between the two bytes of é.
  for (qsizetype cut = 0; cut <= data.size(); ++cut)
    EXPECT_EQ(Gathered({data.left(cut), data.mid(cut)}), expected) << "cut at " << cut;
  QList<QByteArray> bytes;
  // One byte per piece is the finest split; the lines must still match.
  for (char byte : data) bytes << QByteArray(1, byte);
  EXPECT_EQ(Gathered(bytes), expected);
}

TEST(ListingLines, LinesNotInUtf8AreNotedWithThe8BitEncoding) {
  TListingLines lines(TTextEncoding::Bit8);
  // 0xE9 alone is not valid UTF-8. With the 8-bit encoding it is expected to read as é, and only
  // that line is noted. "plain" is ASCII and is not noted.
  const QByteArray data = "caf\xe9\r\nplain\r\n";
  ASSERT_TRUE(lines.Add(data.constData(), data.size()));
  ASSERT_TRUE(lines.Finish());
  EXPECT_EQ(lines.LegacyLines(), QStringList{QStringLiteral("caf\u00e9")});
}

// An empty Excess text means the data stays within the bounds. Empty lines do not count as
// entries. A last line without its break still counts once Finish runs. Exactly maxBytes bytes is
// allowed, and one more is refused.
TEST(ListingLines, RefusesWhatGoesPastTheBounds) {
  const struct {
    const char* label;
    QByteArray data;
    qsizetype maxEntries;
    qint64 maxBytes;
    const char* excess;  // empty: within the bounds
  } cases[] = {
      {"empty lines are no entries", "a\n\n\nb\n", 2, 100, ""},
      {"one entry too many", "a\nb\nc\n", 2, 100, "more than 2 entries"},
      {"last line without its end", "a\nb\nc", 2, 100, "more than 2 entries"},
      {"exactly the bytes allowed", "abcd", 2, 4, ""},
      {"one byte too many", "abcde", 2, 4, "more than 4 bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TListingLines lines(TTextEncoding::Ascii7, c.maxEntries, c.maxBytes);
    // The && skips Finish when Add has already refused.
    const bool within = lines.Add(c.data.constData(), c.data.size()) && lines.Finish();
    EXPECT_EQ(within, QString(c.excess).isEmpty());
    EXPECT_EQ(lines.Excess(), c.excess);
    // Once a bound is crossed, every later Add is refused too.
    if (!within) {
      EXPECT_FALSE(lines.Add("x\n", 2));
    }
  }
}

class ListingFromFakeServer : public FakeServerSession {};

// A folder of more entries than the bound is refused as soon as the bound is
// crossed; the error names the folder and the session stays in step.
TEST_F(ListingFromFakeServer, EntriesPastTheBoundRaiseTheListingError) {
  // The bound plus one lines; the expected message shows the bound is 1048576 entries.
  const QByteArray tooMany = QByteArray("x\r\n").repeated(TListingLines::kMaxEntries + 1);
  StartDialog("220 Fake\r\n", {Answer("PWD", "257 \"/media/hdd/movie\" is the current directory\r\n"),
                               ServePassive(), ServeData("LIST", tooMany)});
  session.Passive = true;
  session.Connect();
  // Raised runs the call and yields the ENetListingTooLarge it throws, if it throws one.
  const auto error = Raised<ENetListingTooLarge>([&] { session.List(); });
  ASSERT_TRUE(error);
  EXPECT_EQ(error->Message(), "Listing of /media/hdd/movie too large: more than 1048576 entries");
  EXPECT_EQ(session.Noop(), 200);
  // PWD comes after LIST: the folder named in the error is asked for once the bound is crossed.
  // The NOOP answered with 200 shows the control connection is still in step.
  EXPECT_EQ(CommandsAfterLogin(), (QStringList{"PASV", "LIST", "PWD", "NOOP"}));
}

class ListingFromReceiver : public testing::Test {
 protected:
  void SetUp() override {
    AimAtReceiver(session, receiver);
    session.Connect();
    session.ChangeDir("/media/hdd/movie");
  }
  // Each call runs a fresh List and reads the names out of the session's current listing.
  QStringList ListedNames() {
    session.List();
    QStringList names;
    for (int i = 0; i < session.DirectoryListing().Count(); ++i) names << session.DirectoryListing()[i].EntryName();
    return names;
  }

  ReceiverFtp receiver;
  TFtpSession session;
};

// vsftpd sends such names as they are, so they arrive cut in two.
TEST_F(ListingFromReceiver, NamesHoldingLineBreaksAreSkippedAndTheRestListed) {
  // The names before are taken first, so the test does not depend on what the receiver already
  // holds.
  const QStringList before = ListedNames();
  receiver.AddFile("/media/hdd/movie/cut\nby LF.ts", "x");
  receiver.AddFile("/media/hdd/movie/cut\rby CR.ts", "x");
  receiver.AddFile("/media/hdd/movie/zz last.ts", "x");
  const QStringList names = ListedNames();
  EXPECT_EQ(names, before + QStringList{"zz last.ts"});
  const QStringList skipped = session.DirectoryListing().SkippedLines();
  // Each of the two cut names gives two skipped lines: the entry line ending in " cut", then the
  // rest of the name on its own line.
  ASSERT_EQ(skipped.size(), 4) << skipped.join("|").toStdString();
  EXPECT_TRUE(skipped[0].endsWith(" cut")) << skipped[0].toStdString();
  EXPECT_EQ(skipped[1], "by LF.ts");
  EXPECT_TRUE(skipped[2].endsWith(" cut")) << skipped[2].toStdString();
  EXPECT_EQ(skipped[3], "by CR.ts");
}

}  // namespace
