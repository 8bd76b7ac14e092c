# Whole sessions against fuzzed peers: a TFtpSession against a server that
# plays the input, a TTelnetConnection against a peer that does the same.
set(session_fuzz_dir ${PROJECT_SOURCE_DIR}/tests/fuzz/session)
file(GLOB ftp_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/ftp/*.cpp ${PROJECT_SOURCE_DIR}/ftp/listing/*.cpp)
norvik_add_fuzzer(ftp_session_fuzz
  SOURCES ${session_fuzz_dir}/FtpSessionFuzz.cpp
          ${session_fuzz_dir}/FtpPlayer.cpp
          ${session_fuzz_dir}/FtpSessionScript.cpp
          ${session_fuzz_dir}/Loopback.cpp
          ${ftp_sources}
  LIBS Qt6::Core)
norvik_add_fuzzer(telnet_session_fuzz
  SOURCES ${session_fuzz_dir}/TelnetSessionFuzz.cpp
          ${session_fuzz_dir}/Loopback.cpp
          ${PROJECT_SOURCE_DIR}/telnet/AsyncSocket.cpp
          ${PROJECT_SOURCE_DIR}/telnet/SocketError.cpp
          ${PROJECT_SOURCE_DIR}/telnet/TelnetConnection.cpp
          ${PROJECT_SOURCE_DIR}/telnet/TelnetProtocol.cpp
  LIBS Qt6::Core)
