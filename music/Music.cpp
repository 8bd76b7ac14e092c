/*
 * Plays one module at a time through a process-wide TPlayback. PlayModule opens the SDL device,
 * loads the module, mixes the whole ring, and only then starts the device and a mixing thread. The
 * SDL callback copies ring bytes out, advances a byte count and wakes the thread through a
 * semaphore. The thread then refills every block up to the one now sounding. Peaks and song
 * positions are kept per ring block, so queries report what is audible rather than what was last
 * mixed, and StopModule joins the thread before the state is freed.
 */
#include "music/Music.h"

#include <SDL.h>
#include <alsa/asoundlib.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <new>
#include <semaphore>
#include <thread>
#include <vector>

#include "music/XmPlayer.h"

namespace {

constexpr int kBlockBytes = 4096;
constexpr int kBlocks = 16;
// 16 blocks of 4096 bytes give a 65536-byte ring, which holds 16384 frames of 16-bit stereo.
constexpr int kRingBytes = kBlockBytes * kBlocks;
constexpr int kBytesPerFrame = 4;
constexpr int kBytesPerSecond = TXmPlayer::kRate * kBytesPerFrame;
constexpr int kVolumeSteps = 26;
// Sentinel for songEnd: consumed never reaches it, so only a play-once song that has ended can
// trigger the release.
constexpr std::uint64_t kNoEnd = std::numeric_limits<std::uint64_t>::max();

// Everything one playing module owns. The SDL callback drains the ring,
// counts the bytes it took and wakes the mixing thread: that count is the
// play position the thread chases, filling the blocks that have just been
// played. Between wake-ups the thread sleeps, costing nothing.
struct TPlayback {
  std::unique_ptr<TXmPlayer> player;
  SDL_AudioDeviceID device = 0;
  std::thread thread;
  std::counting_semaphore<> work{0};  // released by each drain and by a stop request
  std::atomic<bool> stopRequested{false};
  std::atomic<bool> playing{false};
  std::atomic<bool> paused{false};
  std::atomic<int> volumeFactor{TXmPlayer::kUnityVolume};
  // Both counts only grow; a ring offset is the count modulo kRingBytes, so block boundaries fall
  // on multiples of kBlockBytes.
  std::atomic<std::uint64_t> consumed{0};
  std::atomic<std::uint64_t> written{0};
  std::atomic<std::uint64_t> songEnd{kNoEnd};  // bytes up to the end of a play-once song
  std::atomic<std::uint32_t> peaks[kBlocks] = {};
  std::atomic<std::uint32_t> positions[kBlocks] = {};  // order << 16 | row
  // Next ring block to fill; PlayModule uses it before the thread starts, and after that only the
  // mixing thread does.
  int fillIndex = 0;
  alignas(64) std::uint8_t ring[kRingBytes] = {};
};

std::unique_ptr<TPlayback> g_playback;
int g_volumeStep = kVolumeSteps - 1;

void DrainRing(void* userdata, Uint8* stream, int length) {
  auto* playback = static_cast<TPlayback*>(userdata);
  playback->written.load(std::memory_order_acquire);  // pairs with the mixing thread's release
  // The loop wraps at the ring's end, so a request that crosses it takes two copies.
  std::uint64_t position = playback->consumed.load(std::memory_order_relaxed);
  for (int done = 0; done < length;) {
    int at = static_cast<int>((position + done) % kRingBytes);
    int count = std::min(length - done, kRingBytes - at);
    std::memcpy(stream + done, playback->ring + at, count);
    done += count;
  }
  // This release pairs with PlayingBlock's acquire, so the thread sees the new position before
  // refilling the blocks just played.
  playback->consumed.store(position + length, std::memory_order_release);
  playback->work.release();
}

void MixBlock(TPlayback& playback) {
  TXmPlayer& player = *playback.player;
  player.SetPaused(playback.paused.load());
  player.SetVolumeFactor(playback.volumeFactor.load());
  bool endedBefore = player.Ended();
  // Taken before Render, so the value marks where this block begins.
  playback.positions[playback.fillIndex] = static_cast<std::uint32_t>(player.OrderPosition() << 16 | player.Row());
  auto* out = reinterpret_cast<std::int16_t*>(playback.ring + playback.fillIndex * kBlockBytes);
  std::size_t song = player.Render(out, TXmPlayer::kBlockFrames);
  std::uint64_t before = playback.written.load(std::memory_order_relaxed);
  // Song frames become bytes: if written was 40960 and Render returns 300 frames, songEnd is 40960
  // + 1200 = 42160.
  if (!endedBefore && player.Ended()) playback.songEnd = before + song * kBytesPerFrame;
  playback.peaks[playback.fillIndex] = static_cast<std::uint32_t>(player.PeakLeft() << 16 | player.PeakRight());
  // written always grows by a whole block, even when the song ends inside it.
  playback.written.store(before + kBlockBytes, std::memory_order_release);
  playback.fillIndex = (playback.fillIndex + 1) % kBlocks;
}

int PlayingBlock(const TPlayback& playback) {
  // For example, consumed 9000 gives 9000 / 4096 = 2, so block 2 is sounding.
  return static_cast<int>(playback.consumed.load(std::memory_order_acquire) / kBlockBytes % kBlocks);
}

// A play-once song that has been heard to its end releases the device and the
// module by itself; StopModule later only joins the finished thread.
bool ReleaseAtSongEnd(TPlayback& playback) {
  // Waits until the listener has heard up to the song's last frame, not just until it has been
  // mixed.
  if (playback.consumed.load() < playback.songEnd.load()) return false;
  SDL_CloseAudioDevice(playback.device);
  playback.device = 0;
  playback.player.reset();
  playback.playing = false;
  return true;
}

void MixingThread(TPlayback* playback) {
  pthread_setname_np(pthread_self(), "xm-mixer");  // lets tools find its CPU time
  for (;;) {
    // One wake-up can stand for several drains; the inner loop catches up all of them at once.
    playback->work.acquire();
    if (playback->stopRequested) return;
    if (ReleaseAtSongEnd(*playback)) return;
    int playingBlock = PlayingBlock(*playback);
    while (playback->fillIndex != playingBlock) MixBlock(*playback);
  }
}

std::vector<std::uint8_t> ReadFile(const char* name) {
  std::ifstream file(name, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Returns null when neither source flag is set or allocation fails; kPlayFromMemory wins when both
// flags are set.
std::unique_ptr<TXmModule> LoadSource(const void* source, std::size_t length, unsigned flags) {
  try {
    if (flags & kPlayFromMemory) return TXmModule::Load(static_cast<const std::uint8_t*>(source), length);
    if (flags & kPlayFromFile) {
      std::vector<std::uint8_t> image = ReadFile(static_cast<const char*>(source));
      return TXmModule::Load(image.data(), image.size());
    }
  } catch (const std::bad_alloc&) {
  }
  return nullptr;  // named resources do not exist on this platform
}

// ALSA prints its reasons on stderr when SDL asks it for a device that is
// not there; a computer without sound plays silently and says nothing.
void IgnoreAlsaError(const char*, int, const char*, int, const char*, ...) {}

SDL_AudioDeviceID OpenDevice(TPlayback& playback) {
  SDL_AudioSpec wanted{};
  wanted.freq = TXmPlayer::kRate;
  wanted.format = AUDIO_S16SYS;
  wanted.channels = 2;
  wanted.samples = TXmPlayer::kBlockFrames;
  wanted.callback = DrainRing;
  // The callback holds a raw pointer to playback, so the device must be closed before playback is
  // freed.
  wanted.userdata = &playback;
  SDL_AudioSpec obtained{};
  return SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
}

void Release(std::unique_ptr<TPlayback> playback) {
  // Closing first stops the callback before the ring it reads is destroyed.
  if (playback->device) SDL_CloseAudioDevice(playback->device);
  playback.reset();
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

// The two 16-bit halves of what was recorded for the block now sounding;
// both 0 when idle.
void SoundingBlockHalves(std::atomic<std::uint32_t> (TPlayback::*record)[kBlocks], int& high, int& low) {
  // record selects either the peaks array or the positions array through a pointer to member.
  high = low = 0;
  if (!g_playback) return;
  std::uint32_t value = ((*g_playback).*record)[PlayingBlock(*g_playback)];
  high = static_cast<int>(value >> 16);
  low = static_cast<int>(value & 0xFFFF);
}

}  // namespace

TModuleHandle PlayModule(const void* source, std::size_t length, unsigned flags) {
  StopModule();
  if (!source) return nullptr;
  snd_lib_error_set_handler(IgnoreAlsaError);
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return nullptr;
  std::unique_ptr<TPlayback> playback(new (std::nothrow) TPlayback);
  if (!playback) {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return nullptr;
  }
  playback->paused = (flags & kPlayPaused) != 0;
  playback->volumeFactor = ModuleVolumeFactor(g_volumeStep);
  // The device is opened before loading, so a machine without sound never loads the module.
  playback->device = OpenDevice(*playback);
  std::unique_ptr<TXmModule> module = playback->device ? LoadSource(source, length, flags) : nullptr;
  if (!module) {
    Release(std::move(playback));
    return nullptr;
  }
  playback->player = std::make_unique<TXmPlayer>(std::move(module), (flags & kPlayOnce) != 0);
  // This fills all 16 blocks and leaves fillIndex back at 0, so the first callback gets real
  // sound.
  for (int block = 0; block < kBlocks; ++block) MixBlock(*playback);
  playback->playing = true;
  SDL_PauseAudioDevice(playback->device, 0);
  playback->thread = std::thread(MixingThread, playback.get());
  g_playback = std::move(playback);
  return g_playback.get();
}

void StopModule() {
  if (!g_playback) return;
  // The flag is set before the release, so the woken thread returns instead of mixing again.
  g_playback->stopRequested = true;
  g_playback->work.release();
  if (g_playback->thread.joinable()) g_playback->thread.join();
  Release(std::move(g_playback));
}

bool ModulePlaying() { return g_playback && g_playback->playing; }

void PauseModule() {
  if (g_playback) g_playback->paused = true;
}

void ResumeModule() {
  if (g_playback) g_playback->paused = false;
}

int ModuleVolumeFactor(int step) {
  step = std::clamp(step, 0, kVolumeSteps - 1);
  // Step 0 is forced to 1 instead of the formula's value.
  if (step == 0) return 1;
  // Each step scales by 10^-0.1, about 2 dB in amplitude: step 25 gives kUnityVolume, and step 15
  // gives a tenth of it.
  return static_cast<int>(std::lround(TXmPlayer::kUnityVolume * std::pow(10.0, (step - 25) / 10.0)));
}

void SetModuleVolume(int step) {
  g_volumeStep = std::clamp(step, 0, kVolumeSteps - 1);
  if (g_playback) g_playback->volumeFactor = ModuleVolumeFactor(g_volumeStep);
}

void ModulePeakLevels(int& left, int& right) { SoundingBlockHalves(&TPlayback::peaks, left, right); }

void ModuleSongPosition(int& order, int& row) { SoundingBlockHalves(&TPlayback::positions, order, row); }

std::int64_t ModulePlayTime() {
  if (!g_playback) return 0;
  // Counts every byte drained, including silence played while paused.
  return static_cast<std::int64_t>(g_playback->consumed.load() * 1000 / kBytesPerSecond);
}

std::int64_t RenderModule(const void* image, std::size_t length, unsigned flags, std::int16_t* out,
                          std::size_t frames) {
  // Forces the memory flag and uses its own player, with no device or thread, so it does not touch
  // g_playback.
  std::unique_ptr<TXmModule> module = LoadSource(image, length, flags | kPlayFromMemory);
  if (!module) return -1;
  TXmPlayer player(std::move(module), (flags & kPlayOnce) != 0);
  player.SetPaused((flags & kPlayPaused) != 0);
  return static_cast<std::int64_t>(player.Render(out, frames));
}
