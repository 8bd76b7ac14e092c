# Arbitrary server bytes, in arbitrary reads, through the telnet byte parser.
norvik_add_fuzzer(telnet_parser_fuzz
  SOURCES ${PROJECT_SOURCE_DIR}/tests/telnet/TelnetParserFuzz.cpp
          ${PROJECT_SOURCE_DIR}/telnet/TelnetProtocol.cpp)
