// Arbitrary server bytes through the reply reader: every reply that comes
// out must have a valid code, and nothing may fail but with ENetException.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "ftp/FtpExceptions.h"
#include "ftp/FtpOtp.h"
#include "ftp/FtpReply.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The first byte picks the encoding and a short line limit, so the limit
  // is reached without huge inputs.
  const TTextEncoding encoding = static_cast<TTextEncoding>(data[0] % 3);
  const int maxLineLength = data[0] & 0x80 ? 64 : TLineBuffer::DefaultMaxLineLength;
  TLineBuffer buffer;
  buffer.Append(QByteArray(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1)));
  try {
    TReplyAssembler assembler;
    while (auto line = buffer.TakeLine(maxLineLength)) {
      if (!assembler.AddLine(DecodeText(*line, encoding))) continue;
      const TReplyFTP reply = assembler.Build();
      const int code = reply.CodeNumber();
      if (!reply.Code().isEmpty() && (code < 100 || code > 999)) std::abort();
      if (reply.RenderedReply().isEmpty()) std::abort();
      ParseSizeReply(reply);
      FindOtpChallenge(reply.TextWithLineEnds());
      assembler = TReplyAssembler();
    }
  } catch (const ENetException&) {
  }
  return 0;
}
