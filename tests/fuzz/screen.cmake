# Arbitrary received bytes through the terminal screen.
norvik_add_fuzzer(screen_fuzz
  SOURCES ${PROJECT_SOURCE_DIR}/tests/screen/ScreenFuzz.cpp
          ${PROJECT_SOURCE_DIR}/telnet/screen/Screen.cpp
          ${PROJECT_SOURCE_DIR}/telnet/screen/Escape.cpp
          ${PROJECT_SOURCE_DIR}/telnet/screen/Tables.cpp)
