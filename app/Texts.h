#pragma once
#include "app/Unscramble.h"

// The program's texts about itself, stored scrambled.
inline constexpr TScrambled kStoredBrand("Norvik Control Panel");
inline constexpr TScrambled kStoredVersion("1.0");
// Task-bar title: product and author.
inline constexpr char kApplicationTitle[] = "Norvik Control Panel by the Norvik developers";
// The user guide ships in the program folder, so the button works offline.
inline constexpr char kWebSiteCaption[] = "User Guide";
inline constexpr char kUserGuide[] = "guide/index.html";
