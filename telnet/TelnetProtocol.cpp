#include "telnet/TelnetProtocol.h"

#include <cstring>

namespace {
// Only the first two bytes of a subnegotiation decide anything; a server that
// never ends one must not make us hold an unbounded amount of memory.
constexpr std::size_t SubnegotiationKeep = 64;
constexpr unsigned char TerminalTypeSend = 1;
constexpr unsigned char TerminalTypeIs = 0;
}

void TTelnetProtocol::Receive(const char* Data, std::size_t Len) {
  for (std::size_t i = 0; i < Len; ++i)
    ParseByte(static_cast<unsigned char>(Data[i]));
  Flush();
}

void TTelnetProtocol::Flush() {
  if (m_count == 0)
    return;
  // The run is handed out from a copy so that a handler which re-enters the
  // engine cannot overwrite what it is reading.
  const std::string run(m_data, static_cast<std::size_t>(m_count));
  m_count = 0;
  m_sink.DataReceived(run.c_str(), static_cast<int>(run.size()));
}

void TTelnetProtocol::ParseByte(unsigned char b) {
  if (m_verb != 0) {
    const unsigned char verb = m_verb;
    m_verb = 0;
    m_subnegotiation.clear();
    Negotiate(verb, b);
  } else if (m_inSubnegotiation) {
    if (b == SE) {
      m_inSubnegotiation = false;
      HandleSubnegotiation();
      m_subnegotiation.clear();
    } else if (m_subnegotiation.size() < SubnegotiationKeep) {
      m_subnegotiation.push_back(static_cast<char>(b));
    }
  } else if (!m_iacSeen) {
    if (b == IAC)
      m_iacSeen = true;
    else
      StoreData(b);
  } else {
    m_iacSeen = false;
    ParseCommand(b);
  }
}

void TTelnetProtocol::ParseCommand(unsigned char b) {
  if (b == EOR)
    m_sink.EndOfRecord();
  else if (b == SB)
    m_inSubnegotiation = true;
  else if (b == IAC)
    StoreData(b);
  else if (b >= WILL)
    m_verb = b;
  // Every other command (NOP, GA, AYT, ...) is consumed without effect.
}

void TTelnetProtocol::StoreData(unsigned char b) {
  m_data[m_count++] = static_cast<char>(b);
  if (m_count > FlushThreshold)
    Flush();
}

void TTelnetProtocol::Negotiate(unsigned char verb, unsigned char option) {
  // Unknown options are refused, and WONT/DO/DONT of them are answered with
  // WONT rather than silence.
  if (!NegotiateKnown(verb, option))
    Reply(verb == WILL ? DONT : WONT, option);
}

// The agreed options; returns false when the option is not one we know.
bool TTelnetProtocol::NegotiateKnown(unsigned char verb, unsigned char option) {
  switch (option) {
  case OptBinary:
    if (verb == WILL) {
      m_binary = true;
      Reply(DO, option);
    } else if (verb == WONT) {
      m_binary = false;
    }
    return true;
  case OptEcho:
    if (verb == WILL) {
      m_localEcho = false;
      Reply(DO, option);
    } else if (verb == WONT) {
      m_localEcho = true;
    }
    m_sink.LocalEchoNegotiated();
    return true;
  case OptSuppressGoAhead:
    if (verb == WILL)
      Reply(DO, option);
    return true;
  case OptSendLocation:
    if (verb == DO) {
      Reply(WILL, option);
      const std::string location = m_sink.LocationRequested();
      m_sink.SendBytes(std::string{char(IAC), char(SB), char(OptSendLocation)} + location +
                       std::string{char(IAC), char(SE)});
    }
    return true;
  case OptTerminalType:
  case OptEndOfRecord:
    if (verb == DO)
      Reply(WILL, option);
    return true;
  case OptWindowSize:
    return NegotiateWindowSize(verb);
  default:
    return false;
  }
}

// Full-screen programs on the server lay themselves out for the size we send;
// without it they assume 24 rows. The server offering or refusing the option
// is answered as for any option we do not know.
bool TTelnetProtocol::NegotiateWindowSize(unsigned char verb) {
  if (verb == DONT)
    m_windowSizeAgreed = false;
  if (verb != DO || m_windowCols <= 0 || m_windowRows <= 0)
    return false;
  Reply(WILL, OptWindowSize);
  m_windowSizeAgreed = true;
  SendWindowSize();
  return true;
}

void TTelnetProtocol::SetWindowSize(int cols, int rows) {
  if (cols == m_windowCols && rows == m_windowRows)
    return;
  m_windowCols = cols;
  m_windowRows = rows;
  if (m_windowSizeAgreed)
    SendWindowSize();
}

// Width and height as 16-bit numbers, high byte first; a 255 among them is
// doubled so that it is not taken for IAC.
void TTelnetProtocol::SendWindowSize() {
  std::string bytes{char(IAC), char(SB), char(OptWindowSize)};
  for (int value : {m_windowCols, m_windowRows}) {
    for (unsigned char b : {static_cast<unsigned char>(value >> 8), static_cast<unsigned char>(value)}) {
      bytes.push_back(static_cast<char>(b));
      if (b == IAC)
        bytes.push_back(static_cast<char>(b));
    }
  }
  bytes += std::string{char(IAC), char(SE)};
  m_sink.SendBytes(bytes);
}

void TTelnetProtocol::HandleSubnegotiation() {
  if (m_subnegotiation.size() < 2 || m_subnegotiation[0] != char(OptTerminalType) ||
      m_subnegotiation[1] != char(TerminalTypeSend))
    return;
  const std::string type = m_sink.TermTypeRequested();
  m_sink.SendBytes(std::string{char(IAC), char(SB), char(OptTerminalType), char(TerminalTypeIs)} +
                   type + std::string{char(IAC), char(SE)});
}

void TTelnetProtocol::Reply(unsigned char verb, unsigned char option) {
  m_sink.SendBytes(std::string{char(IAC), char(verb), char(option)});
}

void TTelnetProtocol::ResetParser() {
  m_count = 0;
  m_iacSeen = false;
  m_verb = 0;
  m_inSubnegotiation = false;
  m_subnegotiation.clear();
}
