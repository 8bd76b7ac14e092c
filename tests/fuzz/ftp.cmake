norvik_add_fuzzer(ftp_reply_fuzz
  SOURCES
    ${PROJECT_SOURCE_DIR}/tests/ftp/ReplyFuzz.cpp
    ${PROJECT_SOURCE_DIR}/ftp/FtpReply.cpp
    ${PROJECT_SOURCE_DIR}/ftp/FtpExceptions.cpp
    ${PROJECT_SOURCE_DIR}/ftp/FtpOtp.cpp
  LIBS Qt6::Core)
