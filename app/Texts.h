#pragma once
#include "app/Unscramble.h"

// The program's texts about itself, stored scrambled.
inline constexpr TScrambled kStoredBrand("Norvik Control Panel");
inline constexpr TScrambled kStoredVersion("1.0");
inline constexpr TScrambled kStoredWebSite("https://norvik.example.org/");
// Task-bar title: product and author.
inline constexpr char kApplicationTitle[] = "Norvik Control Panel by the Norvik developers";
inline constexpr char kWebSiteCaption[] = "norvik.example.org";
