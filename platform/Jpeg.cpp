/*
 * Decodes JPEG data held in memory through libjpeg into an RGB888 QImage. libjpeg reports fatal
 * errors by calling error_exit, so error_exit is replaced with a longjmp back to the setjmp in
 * DecodeInto, which then destroys the decoder and returns false. When a callback is given and the
 * data has several scans, buffered-image mode redraws the whole image after each scan and passes
 * it to the callback.
 */
#include "platform/Jpeg.h"

#include <csetjmp>
#include <cstdio>
#include <jpeglib.h>

namespace {

struct ErrorManager {
  // Placed first so that the err pointer libjpeg passes back can be cast to ErrorManager to reach
  // escape.
  jpeg_error_mgr base;
  std::jmp_buf escape;
};

// error_exit must not return to libjpeg; this jumps back to the setjmp in DecodeInto.
[[noreturn]] void LeaveOnError(j_common_ptr info) {
  std::longjmp(reinterpret_cast<ErrorManager*>(info->err)->escape, 1);
}

// Warnings and trace messages are dropped instead of printed.
void IgnoreMessage(j_common_ptr) {}

void ReadScanlines(jpeg_decompress_struct& info, QImage& image) {
  while (info.output_scanline < info.output_height) {
    // Each row is written straight into the image; RGB output gives three bytes per pixel, which
    // matches Format_RGB888.
    JSAMPROW row = image.scanLine(static_cast<int>(info.output_scanline));
    jpeg_read_scanlines(&info, &row, 1);
  }
}

// Every libjpeg call, writing only through image, so that nothing local to
// the function is left undefined when an error jumps back; false on error.
bool DecodeInto(const QByteArray& data, QImage* image, const std::function<void(const QImage&)>& onPass) {
  jpeg_decompress_struct info{};
  ErrorManager errors{};
  info.err = jpeg_std_error(&errors.base);
  errors.base.error_exit = LeaveOnError;
  errors.base.output_message = IgnoreMessage;
  // setjmp returns nonzero only after LeaveOnError jumps here; destroying the decompressor frees
  // whatever libjpeg had allocated.
  if (setjmp(errors.escape)) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(data.constData()),
               static_cast<unsigned long>(data.size()));
  jpeg_read_header(&info, TRUE);
  // Forces RGB so that greyscale and other colour spaces also fill three-byte rows.
  info.out_color_space = JCS_RGB;
  // Buffered mode is used only when someone will see the passes; otherwise the final image is
  // decoded in one go.
  info.buffered_image = onPass && jpeg_has_multiple_scans(&info);
  jpeg_start_decompress(&info);
  *image = QImage(static_cast<int>(info.output_width), static_cast<int>(info.output_height),
                  QImage::Format_RGB888);
  if (info.buffered_image) {
    while (!jpeg_input_complete(&info)) {
      // Each output pass renders the scans read so far, over the whole image.
      jpeg_start_output(&info, info.input_scan_number);
      ReadScanlines(info, *image);
      jpeg_finish_output(&info);
      onPass(*image);
    }
  } else {
    ReadScanlines(info, *image);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return true;
}

}  // namespace

QImage DecodeJpeg(const QByteArray& data, const std::function<void(const QImage&)>& onPass) {
  QImage image;
  // On failure any partly filled image is discarded in favour of a null one.
  return DecodeInto(data, &image, onPass) ? image : QImage();
}
