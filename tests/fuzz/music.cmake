# XM images through the loader and a short render of what it accepts.
norvik_add_fuzzer(xm_loader_fuzz
  SOURCES ${PROJECT_SOURCE_DIR}/tests/music/XmLoaderFuzz.cpp
          ${PROJECT_SOURCE_DIR}/music/XmModule.cpp
          ${PROJECT_SOURCE_DIR}/music/XmPlayer.cpp
          ${PROJECT_SOURCE_DIR}/music/XmEffects.cpp
          ${PROJECT_SOURCE_DIR}/music/XmMixer.cpp)
