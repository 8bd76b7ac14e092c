/*
 * Checks DecodeJpeg against the program's own resource pictures. The tests cover the decoded
 * sizes, the per-scan callback for a progressive picture, and a null image for empty, foreign,
 * truncated or overwritten data.
 */
#include <gtest/gtest.h>

#include <QFile>

#include "platform/Jpeg.h"

namespace {

// Reads from the resources folder of the source tree. A file that cannot be opened gives an empty
// array, which the damaged-data test shows decodes to a null image.
QByteArray Resource(const char* name) {
  QFile file(QStringLiteral(NORVIK_SOURCE_DIR "/resources/") + name);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(Jpeg, DecodesTheProgramPicturesAtTheirSizes) {
  EXPECT_EQ(DecodeJpeg(Resource("banner.jpg")).size(), QSize(800, 108));
  EXPECT_EQ(DecodeJpeg(Resource("about.jpg")).size(), QSize(218, 207));
}

TEST(Jpeg, ProgressivePictureIsShownScanByScanEndingAtTheFinalPicture) {
  const QByteArray data = Resource("about.jpg");
  std::vector<QImage> passes;
  // The callback receives one image per scan. The checks require more than two scans, the last one
  // equal to the returned picture, and a result identical to decoding without a callback.
  const QImage final = DecodeJpeg(data, [&](const QImage& pass) { passes.push_back(pass); });
  ASSERT_GT(passes.size(), 2u);
  EXPECT_EQ(passes.back(), final);
  EXPECT_NE(passes.front(), final) << "the first scan is coarser";
  EXPECT_EQ(final, DecodeJpeg(data));
}

TEST(Jpeg, DamagedPicturesGiveNoImage) {
  const QByteArray data = Resource("banner.jpg");
  // The last case copies the banner and overwrites 200 bytes from offset 2 with 0xFF.
  for (const QByteArray& damaged : {QByteArray(), QByteArray("not a picture"), data.left(2),
                                    QByteArray(data).replace(2, 200, QByteArray(200, '\xFF'))})
    EXPECT_TRUE(DecodeJpeg(damaged).isNull()) << damaged.size();
}

}  // namespace
