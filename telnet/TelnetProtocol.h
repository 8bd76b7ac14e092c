#pragma once

#include <cstddef>
#include <string>

// What the telnet protocol engine needs from its owner. Keeping the engine free
// of sockets lets it be driven with plain byte strings.
class TTelnetProtocolSink {
public:
  virtual ~TTelnetProtocolSink() = default;
  // A run of received data bytes, telnet commands removed; Data[Len] is 0.
  virtual void DataReceived(const char* Data, int Len) = 0;
  // Bytes to go to the server at once (negotiation replies, subnegotiations).
  virtual void SendBytes(const std::string& Bytes) = 0;
  virtual void EndOfRecord() = 0;
  virtual void LocalEchoNegotiated() = 0;
  // The server asked for the location / terminal type; returns the bytes to
  // send, read after the owner was told, so its handler may still change them.
  virtual std::string LocationRequested() = 0;
  virtual std::string TermTypeRequested() = 0;
};

// The client side of RFC 854 with a fixed option policy: separates data from
// commands (state survives between reads), answers negotiation, and hands
// data out in runs.
class TTelnetProtocol {
public:
  enum : unsigned char {
    SE = 240, SB = 250, WILL = 251, WONT = 252, DO = 253, DONT = 254, IAC = 255, EOR = 239
  };
  enum : unsigned char {
    OptBinary = 0, OptEcho = 1, OptSuppressGoAhead = 3, OptSendLocation = 23,
    OptTerminalType = 24, OptEndOfRecord = 25, OptWindowSize = 31
  };
  static constexpr int DataBufferSize = 2049;
  static constexpr int FlushThreshold = 2048;

  explicit TTelnetProtocol(TTelnetProtocolSink& sink) : m_sink(sink) {}

  // Parses one read and flushes the data collected from it.
  void Receive(const char* Data, std::size_t Len);
  void Flush();
  // Forgets a sequence a previous connection left half parsed; the
  // negotiated modes stay.
  void ResetParser();

  // The size of the screen behind the session. Until one is given, the
  // window-size option is refused; once the server has it, a change is sent.
  void SetWindowSize(int cols, int rows);
  // A new session starts without the window-size option agreed.
  void ForgetWindowSizeAgreement() { m_windowSizeAgreed = false; }

  bool Binary() const { return m_binary; }
  bool LocalEcho() const { return m_localEcho; }

private:
  void ParseByte(unsigned char b);
  void ParseCommand(unsigned char b);
  void StoreData(unsigned char b);
  void Negotiate(unsigned char verb, unsigned char option);
  bool NegotiateKnown(unsigned char verb, unsigned char option);
  bool NegotiateWindowSize(unsigned char verb);
  void SendWindowSize();
  void HandleSubnegotiation();
  void Reply(unsigned char verb, unsigned char option);

  TTelnetProtocolSink& m_sink;
  char m_data[DataBufferSize + 1] = {};
  int m_count = 0;
  bool m_iacSeen = false;
  unsigned char m_verb = 0;
  bool m_inSubnegotiation = false;
  std::string m_subnegotiation;
  bool m_binary = false;
  bool m_localEcho = false;
  int m_windowCols = 0;
  int m_windowRows = 0;
  bool m_windowSizeAgreed = false;
};
