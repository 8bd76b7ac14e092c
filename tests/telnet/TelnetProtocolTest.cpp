/*
 * Drives TTelnetProtocol with scripted server reads and checks, through a sink that logs every
 * callback as one line of text, the exact replies and events in their order. Table cases cover the
 * option policy for each verb, parser edge cases such as a command split across reads, and the
 * window-size option across size changes and new sessions. Single tests check the echo and binary
 * flags, that the location and terminal-type texts are taken from the handler at request time, the
 * 2049-byte bound on data runs, and recovery from an oversized subnegotiation.
 */
#include "telnet/TelnetProtocol.h"
#include "tests/telnet/WireBytes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Renders bytes as upper-case hex pairs separated by single spaces, e.g. {0xFF, 0x0D} gives "FF
// 0D", so traces read like the wire listings in the tables.
std::string Hex(const std::string& bytes) {
  std::string text;
  for (unsigned char b : bytes) {
    static const char digits[] = "0123456789ABCDEF";
    if (!text.empty())
      text += ' ';
    text += digits[b >> 4];
    text += digits[b & 15];
  }
  return text;
}

// Records everything the engine does, in order, as one readable trace.
class TraceSink : public TTelnetProtocolSink {
public:
  // One entry per callback, in call order; tests compare the whole vector, so a missing event and
  // an extra event both fail.
  std::vector<std::string> trace;
  // These texts are what the request callbacks return; they give the "54 45 4C 4E 45 54" and "56
  // 54 31 30 30" bodies in the expected replies.
  std::string location = "TELNET";
  std::string termType = "VT100";

  void DataReceived(const char* Data, int Len) override {
    // This uses EXPECT rather than aborting, so one bad run still lets the rest of the trace be
    // compared.
    EXPECT_EQ(Data[Len], '\0') << "a data run is terminated by a 0 byte";
    trace.push_back("data " + Hex(std::string(Data, static_cast<std::size_t>(Len))));
  }
  void SendBytes(const std::string& bytes) override { trace.push_back("send " + Hex(bytes)); }
  void EndOfRecord() override { trace.push_back("eor"); }
  void LocalEchoNegotiated() override { trace.push_back("localecho"); }
  std::string LocationRequested() override {
    trace.push_back("sendloc");
    return location;
  }
  std::string TermTypeRequested() override {
    trace.push_back("termtype");
    return termType;
  }
};

// Each entry of reads is fed in its own Receive call, so a list of several reads splits a command
// across calls; trace is the complete expected callback list.
struct ProtocolCase {
  const char* name;
  std::vector<std::string> reads;
  std::vector<std::string> trace;
};

// Lets gtest name a failing case by its name instead of dumping its vectors.
void PrintTo(const ProtocolCase& c, std::ostream* os) { *os << c.name; }

// Telnet command byte values used to build reads; option numbers are written as plain numbers in
// the rows.
constexpr int IAC = 255, SB = 250, SE = 240, WILL = 251, WONT = 252, DO = 253, DONT = 254;

class ProtocolTable : public testing::TestWithParam<ProtocolCase> {};

TEST_P(ProtocolTable, RepliesAndEventsInOrder) {
  TraceSink sink;
  TTelnetProtocol protocol(sink);
  for (const std::string& read : GetParam().reads)
    protocol.Receive(read.data(), read.size());
  EXPECT_EQ(sink.trace, GetParam().trace);
}

// Every row of the fixed option policy: the three agreed options, the three
// offered ones, and an unknown option, each with all four verbs.
INSTANTIATE_TEST_SUITE_P(OptionPolicy, ProtocolTable, testing::Values(
    ProtocolCase{"binary_will", {Bytes({IAC, WILL, 0})}, {"send FF FD 00"}},
    ProtocolCase{"binary_wont", {Bytes({IAC, WONT, 0})}, {}},
    ProtocolCase{"binary_do", {Bytes({IAC, DO, 0})}, {}},
    ProtocolCase{"binary_dont", {Bytes({IAC, DONT, 0})}, {}},
    ProtocolCase{"echo_will", {Bytes({IAC, WILL, 1})}, {"send FF FD 01", "localecho"}},
    ProtocolCase{"echo_wont", {Bytes({IAC, WONT, 1})}, {"localecho"}},
    ProtocolCase{"echo_do", {Bytes({IAC, DO, 1})}, {"localecho"}},
    ProtocolCase{"echo_dont", {Bytes({IAC, DONT, 1})}, {"localecho"}},
    ProtocolCase{"sga_will", {Bytes({IAC, WILL, 3})}, {"send FF FD 03"}},
    ProtocolCase{"sga_wont", {Bytes({IAC, WONT, 3})}, {}},
    ProtocolCase{"sga_do", {Bytes({IAC, DO, 3})}, {}},
    ProtocolCase{"sga_dont", {Bytes({IAC, DONT, 3})}, {}},
    ProtocolCase{"location_do", {Bytes({IAC, DO, 23})},
                 {"send FF FB 17", "sendloc", "send FF FA 17 54 45 4C 4E 45 54 FF F0"}},
    ProtocolCase{"location_will", {Bytes({IAC, WILL, 23})}, {}},
    ProtocolCase{"location_wont", {Bytes({IAC, WONT, 23})}, {}},
    ProtocolCase{"location_dont", {Bytes({IAC, DONT, 23})}, {}},
    ProtocolCase{"termtype_do", {Bytes({IAC, DO, 24})}, {"send FF FB 18"}},
    ProtocolCase{"termtype_will", {Bytes({IAC, WILL, 24})}, {}},
    ProtocolCase{"termtype_wont", {Bytes({IAC, WONT, 24})}, {}},
    ProtocolCase{"termtype_dont", {Bytes({IAC, DONT, 24})}, {}},
    ProtocolCase{"eor_do", {Bytes({IAC, DO, 25})}, {"send FF FB 19"}},
    ProtocolCase{"eor_will", {Bytes({IAC, WILL, 25})}, {}},
    ProtocolCase{"eor_wont", {Bytes({IAC, WONT, 25})}, {}},
    ProtocolCase{"eor_dont", {Bytes({IAC, DONT, 25})}, {}},
    ProtocolCase{"unknown_will", {Bytes({IAC, WILL, 5})}, {"send FF FE 05"}},
    ProtocolCase{"unknown_wont", {Bytes({IAC, WONT, 32})}, {"send FF FC 20"}},
    ProtocolCase{"unknown_do", {Bytes({IAC, DO, 32})}, {"send FF FC 20"}},
    ProtocolCase{"unknown_dont", {Bytes({IAC, DONT, 32})}, {"send FF FC 20"}},
    ProtocolCase{"unknown_255", {Bytes({IAC, DO, 255})}, {"send FF FC FF"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Data is collected and handed out at the end of each Receive, while replies and events fire as
// soon as their command completes: in negotiation_between_data "localecho" precedes "data 61 62",
// and in iac_split_from_verb the 'x' is delivered when the first read ends, before the split
// command is finished.
INSTANTIATE_TEST_SUITE_P(Parser, ProtocolTable, testing::Values(
    ProtocolCase{"plain_data", {"hello\r\n"}, {"data 68 65 6C 6C 6F 0D 0A"}},
    ProtocolCase{"iac_iac_is_one_255", {Bytes({'a', IAC, IAC, 'b'})}, {"data 61 FF 62"}},
    ProtocolCase{"iac_split_from_verb",
                 {Bytes({'x', IAC}), Bytes({WILL, 1, 'y'})},
                 {"data 78", "send FF FD 01", "localecho", "data 79"}},
    ProtocolCase{"verb_split_from_option", {Bytes({IAC, DO}), Bytes({24})}, {"send FF FB 18"}},
    ProtocolCase{"iac_iac_split", {Bytes({IAC}), Bytes({IAC})}, {"data FF"}},
    ProtocolCase{"terminal_type_request",
                 {Bytes({IAC, DO, 24, IAC, SB, 24, 1, IAC, SE})},
                 {"send FF FB 18", "termtype", "send FF FA 18 00 56 54 31 30 30 FF F0"}},
    ProtocolCase{"terminal_type_request_split",
                 {Bytes({IAC, SB, 24}), Bytes({1, IAC}), Bytes({SE, 'z'})},
                 {"termtype", "send FF FA 18 00 56 54 31 30 30 FF F0", "data 7A"}},
    ProtocolCase{"terminal_type_is_ignored", {Bytes({IAC, SB, 24, 0, 'X', IAC, SE})}, {}},
    ProtocolCase{"empty_subnegotiation", {Bytes({IAC, SB, SE, 'k'})}, {"data 6B"}},
    ProtocolCase{"one_byte_subnegotiation", {Bytes({IAC, SB, 24, SE})}, {}},
    ProtocolCase{"other_subnegotiation", {Bytes({IAC, SB, 31, 0, 80, 0, 24, IAC, SE})}, {}},
    ProtocolCase{"iac_inside_subnegotiation_is_text",
                 {Bytes({IAC, SB, IAC, WILL, 1, IAC, SE, 'q'})}, {"data 71"}},
    ProtocolCase{"nop_ga_ayt_consumed",
                 {Bytes({'a', IAC, 241, IAC, 249, IAC, 246, 'b'})}, {"data 61 62"}},
    ProtocolCase{"command_bytes_as_data", {Bytes({244, 245, 246, 247, 248})},
                 {"data F4 F5 F6 F7 F8"}},
    ProtocolCase{"lone_se_is_data", {Bytes({SE, 0})}, {"data F0 00"}},
    ProtocolCase{"end_of_record", {Bytes({'r', IAC, 239, 's'})}, {"eor", "data 72 73"}},
    ProtocolCase{"negotiation_between_data",
                 {Bytes({'a', IAC, DO, 1, 'b'})}, {"localecho", "data 61 62"}}),
    [](const auto& info) { return std::string(info.param.name); });

// The window-size option over a session: each step is a server read, a size
// change or a new session, followed by what the engine sent.
struct WindowSizeStep {
  // The bytes for this step's Receive call; when it is empty, the step's trace only catches what
  // the size change sent.
  std::string read{};
  int cols = 0, rows = 0;  // a size change when cols > 0
  // Calls ForgetWindowSizeAgreement, which runs before the step's size change and read.
  bool newSession = false;
  // Left empty, it means the step must send nothing at all.
  std::vector<std::string> trace{};
};

struct WindowSizeCase {
  const char* name;
  int cols, rows;  // given before the session; 0 for none
  std::vector<WindowSizeStep> steps;
};

void PrintTo(const WindowSizeCase& c, std::ostream* os) { *os << c.name; }

class WindowSizeOption : public testing::TestWithParam<WindowSizeCase> {};

TEST_P(WindowSizeOption, AgreesSendsAndResends) {
  TraceSink sink;
  TTelnetProtocol protocol(sink);
  // The size is set before any step, so it is already known when DO NAWS arrives.
  if (GetParam().cols > 0)
    protocol.SetWindowSize(GetParam().cols, GetParam().rows);
  int number = 0;
  for (const WindowSizeStep& step : GetParam().steps) {
    // Cleared per step, so each step's expectation covers only what that step caused.
    sink.trace.clear();
    // Order within a step: forget the agreement, then change the size, then read.
    if (step.newSession)
      protocol.ForgetWindowSizeAgreement();
    if (step.cols > 0)
      protocol.SetWindowSize(step.cols, step.rows);
    protocol.Receive(step.read.data(), step.read.size());
    EXPECT_EQ(sink.trace, step.trace) << "step " << ++number;
  }
}

const std::string DoNaws = Bytes({IAC, DO, 31});
const std::string WillNaws = "send FF FB 1F";
// 80 columns by 20 rows: width then height, each as two big-endian bytes, 80 = 00 50 and 20 = 00
// 14, wrapped in IAC SB 31 ... IAC SE.
const std::string Console = "send FF FA 1F 00 50 00 14 FF F0";

// In a_255_in_the_size_is_doubled, 255 columns is 00 FF and 511 rows is 01 FF, and each FF is sent
// twice, giving 00 FF FF 01 FF FF before IAC SE.
INSTANTIATE_TEST_SUITE_P(Naws, WindowSizeOption, testing::Values(
    WindowSizeCase{"console_size_follows_will", 80, 20,
                   {{.read = DoNaws, .trace = {WillNaws, Console}}}},
    WindowSizeCase{"without_a_size_it_is_refused", 0, 0,
                   {{.read = DoNaws, .trace = {"send FF FC 1F"}}, {.cols = 80, .rows = 20}}},
    WindowSizeCase{"a_change_is_sent_again", 80, 20,
                   {{.read = DoNaws, .trace = {WillNaws, Console}},
                    {.cols = 80, .rows = 12, .trace = {"send FF FA 1F 00 50 00 0C FF F0"}},
                    {.cols = 80, .rows = 12}}},
    WindowSizeCase{"a_change_before_agreement_waits", 80, 20,
                   {{.cols = 80, .rows = 15},
                    {.read = DoNaws, .trace = {WillNaws, "send FF FA 1F 00 50 00 0F FF F0"}}}},
    WindowSizeCase{"dont_stops_the_updates", 80, 20,
                   {{.read = DoNaws, .trace = {WillNaws, Console}},
                    {.read = Bytes({IAC, DONT, 31}), .trace = {"send FF FC 1F"}},
                    {.cols = 80, .rows = 12}}},
    WindowSizeCase{"a_new_session_starts_unagreed", 80, 20,
                   {{.read = DoNaws, .trace = {WillNaws, Console}},
                    {.cols = 80, .rows = 12, .newSession = true}}},
    WindowSizeCase{"server_offers_and_refusals_are_answered_as_before", 80, 20,
                   {{.read = Bytes({IAC, WILL, 31}), .trace = {"send FF FE 1F"}},
                    {.read = Bytes({IAC, WONT, 31}), .trace = {"send FF FC 1F"}}}},
    WindowSizeCase{"a_255_in_the_size_is_doubled", 255, 511,
                   {{.read = DoNaws, .trace = {WillNaws, "send FF FA 1F 00 FF FF 01 FF FF FF F0"}}}}),
    [](const auto& info) { return std::string(info.param.name); });

// The flags follow the server's offers: WONT ECHO turns local echo on and WILL ECHO turns it off,
// while WILL and WONT BINARY set and clear Binary.
TEST(TelnetProtocol, EchoAndBinaryFlagsFollowTheServer) {
  TraceSink sink;
  TTelnetProtocol protocol(sink);
  const std::string binaryOn = Bytes({IAC, WILL, 0}), binaryOff = Bytes({IAC, WONT, 0});
  const std::string echoOn = Bytes({IAC, WILL, 1}), echoOff = Bytes({IAC, WONT, 1});
  protocol.Receive(echoOff.data(), echoOff.size());
  protocol.Receive(binaryOn.data(), binaryOn.size());
  EXPECT_TRUE(protocol.LocalEcho());
  EXPECT_TRUE(protocol.Binary());
  protocol.Receive(echoOn.data(), echoOn.size());
  protocol.Receive(binaryOff.data(), binaryOff.size());
  EXPECT_FALSE(protocol.LocalEcho());
  EXPECT_FALSE(protocol.Binary());
}

// ChangingSink's overrides record nothing, so the trace has no "sendloc" or "termtype" lines; the
// replies carry "Room 1" as is, and "ANSI" after a 00 byte.
TEST(TelnetProtocol, TextsAreReadAfterTheOwnerIsTold) {
  // The owner's handler may change the text; what it then holds is sent.
  class ChangingSink : public TraceSink {
    std::string LocationRequested() override { return "Room 1"; }
    std::string TermTypeRequested() override { return "ANSI"; }
  } sink;
  TTelnetProtocol protocol(sink);
  const std::string input = Bytes({IAC, DO, 23, IAC, SB, 24, 1, IAC, SE});
  protocol.Receive(input.data(), input.size());
  EXPECT_EQ(sink.trace, (std::vector<std::string>{
                            "send FF FB 17", "send FF FA 17 52 6F 6F 6D 20 31 FF F0",
                            "send FF FA 18 00 41 4E 53 49 FF F0"}));
}

// Runs are cut at 2049 bytes, e.g. 5000 bytes arrive as 2049 + 2049 + 902; seen must equal the
// input, so no byte is lost or reordered at a cut.
TEST(TelnetProtocol, DataRunsAreBoundedAt2049Bytes) {
  struct Case {
    std::size_t bytes;
    std::vector<int> runs;
  };
  for (const Case& c : {Case{2048, {2048}}, Case{2049, {2049}}, Case{3000, {2049, 951}},
                        Case{5000, {2049, 2049, 902}}}) {
    std::vector<int> runs;
    class RunSink : public TraceSink {
    public:
      // A pointer is needed because a local class cannot use the enclosing function's local
      // variables; it is set before any data arrives.
      std::vector<int>* runs = nullptr;
      std::string seen;
      // This replaces TraceSink's handler, so the terminating-zero check and the trace entry are
      // skipped here.
      void DataReceived(const char* Data, int Len) override {
        runs->push_back(Len);
        seen.append(Data, static_cast<std::size_t>(Len));
      }
    } sink;
    sink.runs = &runs;
    TTelnetProtocol protocol(sink);
    std::string input;
    // Letters cycle a to z, so a dropped or repeated byte at a run boundary changes seen.
    for (std::size_t i = 0; i < c.bytes; ++i)
      input.push_back(static_cast<char>('a' + i % 26));
    protocol.Receive(input.data(), input.size());
    EXPECT_EQ(runs, c.runs) << c.bytes << " bytes";
    EXPECT_EQ(sink.seen, input);
  }
}

// A megabyte of text sits inside the subnegotiation; none of it may appear as data, the request is
// still answered, and the "ok" after IAC SE is delivered.
TEST(TelnetProtocol, EndlessSubnegotiationIsBoundedAndRecovers) {
  TraceSink sink;
  TTelnetProtocol protocol(sink);
  std::string input = Bytes({IAC, SB, 24, 1});
  input.append(1 << 20, 'x');
  input += Bytes({IAC, SE, 'o', 'k'});
  protocol.Receive(input.data(), input.size());
  EXPECT_EQ(sink.trace, (std::vector<std::string>{
                            "termtype", "send FF FA 18 00 56 54 31 30 30 FF F0", "data 6F 6B"}));
}

}
