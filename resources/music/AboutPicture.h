#pragma once
#include <cstddef>

// The About window's picture, a 218 x 207 progressive JPEG drawn by
// tools/make-about-picture.sh (resources/about.jpg), compiled in byte for byte.
extern const unsigned char kAboutJpg[];
extern const std::size_t kAboutJpgSize;
