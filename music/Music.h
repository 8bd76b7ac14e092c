#pragma once
#include <cstddef>
#include <cstdint>

// The module music player: one XM module at a time, process-wide, rendered
// to 48000 Hz 16-bit stereo on a mixing thread and played through SDL2 audio.

enum TPlayFlags : unsigned {
  kPlayFromMemory = 1,  // source is a module image, length its size in bytes
  kPlayFromFile = 2,    // source is a file name (const char*, UTF-8)
  kPlayOnce = 8,        // stop and release everything at the song's end
  kPlayPaused = 16,     // start paused: silence, the song does not advance
};

using TModuleHandle = void*;

// Stops any playing module, then starts the given one. Returns null, silently,
// when there is no source, no output device, or the module does not load.
TModuleHandle PlayModule(const void* source, std::size_t length, unsigned flags);
// Stops playback and releases the device and the module; harmless when idle.
void StopModule();

// True from a successful start until the module is stopped or, with
// play once, has ended.
bool ModulePlaying();
void PauseModule();
void ResumeModule();
// Output volume in steps 0..25 of about 2 dB each; 25 (the default) is unity.
void SetModuleVolume(int step);
int ModuleVolumeFactor(int step);
// Peak magnitudes (0..32767) of the block now sounding, left and right.
void ModulePeakLevels(int& left, int& right);
// Milliseconds of sound played since the start.
std::int64_t ModulePlayTime();
// Order position and row where the block now sounding began; 0, 0 when idle.
void ModuleSongPosition(int& order, int& row);

// Renders a module offline with the same mixer: frames stereo frames into out.
// Returns the frames that belong to the song (fewer when a play-once song
// ends; the rest is silence), or -1 when the module does not load.
std::int64_t RenderModule(const void* image, std::size_t length, unsigned flags, std::int16_t* out,
                          std::size_t frames);
