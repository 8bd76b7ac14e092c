// Arbitrary server bytes, cut into arbitrary reads, through the telnet engine.
#include "telnet/TelnetProtocol.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

// Require aborts instead of returning a result, so the fuzzer records any broken rule as a crash
// with the input that caused it.
void Require(bool condition) {
  if (!condition)
    std::abort();
}

class CheckingSink : public TTelnetProtocolSink {
public:
  std::size_t dataBytes = 0;

  void DataReceived(const char* Data, int Len) override {
    Require(Len > 0 && Len <= TTelnetProtocol::DataBufferSize);
    // Data[Len] must be readable and zero, so the engine has to keep room for one byte past every
    // run it hands out.
    Require(Data[Len] == '\0');
    dataBytes += static_cast<std::size_t>(Len);
  }
  void SendBytes(const std::string& Bytes) override {
    // Every reply must be at least three bytes and begin with IAC; a stray data byte in a reply
    // breaks this rule.
    Require(Bytes.size() >= 3 && static_cast<unsigned char>(Bytes[0]) == TTelnetProtocol::IAC);
  }
  void EndOfRecord() override {}
  void LocalEchoNegotiated() override {}
  std::string LocationRequested() override { return "TELNET"; }
  std::string TermTypeRequested() override { return "VT100"; }
};

}

// Each read is a length byte followed by up to that many bytes.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  CheckingSink sink;
  TTelnetProtocol protocol(sink);
  std::size_t payload = 0;
  for (std::size_t at = 0; at < size;) {
    // Example: input {2,'a','b',5,'c'} becomes the reads "ab" and then "c", because the 5 is cut
    // to the one byte that is left.
    const std::size_t wanted = data[at++];
    const std::size_t length = std::min(wanted, size - at);
    protocol.Receive(reinterpret_cast<const char*>(data + at), length);
    payload += length;
    at += length;
  }
  // The engine may drop command bytes but must never hand out more data than it was fed.
  Require(sink.dataBytes <= payload);
  return 0;
}
