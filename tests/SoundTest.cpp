#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "platform/Sound.h"

extern char** environ;

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr int kRate = 44100;

void Put32(std::string& s, uint32_t v) {
  for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>(v >> (8 * i)));
}
void Put16(std::string& s, uint16_t v) {
  s.push_back(static_cast<char>(v));
  s.push_back(static_cast<char>(v >> 8));
}

// A 16-bit stereo PCM wave file: `seconds` of a 880 Hz tone at half amplitude.
void WriteTone(const fs::path& path, double seconds) {
  std::string pcm;
  auto frames = static_cast<int>(seconds * kRate);
  for (int i = 0; i < frames; ++i) {
    auto v = static_cast<int16_t>(16000 * std::sin(2 * M_PI * 880 * i / kRate));
    Put16(pcm, static_cast<uint16_t>(v));
    Put16(pcm, static_cast<uint16_t>(v));
  }
  std::string wav = "RIFF";
  Put32(wav, static_cast<uint32_t>(36 + pcm.size()));
  wav += "WAVEfmt ";
  Put32(wav, 16);
  Put16(wav, 1);  // PCM
  Put16(wav, 2);
  Put32(wav, kRate);
  Put32(wav, kRate * 4);
  Put16(wav, 4);
  Put16(wav, 16);
  wav += "data";
  Put32(wav, static_cast<uint32_t>(pcm.size()));
  wav += pcm;
  std::ofstream(path, std::ios::binary) << wav;
}

// Seconds of sound in a recorded 16-bit stereo wave file, counted in 10 ms blocks whose loudest
// sample is clearly above the noise floor. The recorder is stopped by a signal, so the sizes in
// its header may be wrong: everything after the "data" tag is taken.
double SecondsOfSound(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto data = bytes.find("data");
  if (data == std::string::npos) return 0;
  std::vector<int16_t> samples((bytes.size() - data - 8) / 2);
  std::memcpy(samples.data(), bytes.data() + data + 8, samples.size() * 2);
  const size_t block = kRate / 100 * 2;
  int loud = 0;
  for (size_t i = 0; i < samples.size(); i += block) {
    int peak = 0;
    for (size_t j = i; j < std::min(i + block, samples.size()); ++j) {
      peak = std::max(peak, std::abs(static_cast<int>(samples[j])));
    }
    if (peak > 300) ++loud;
  }
  return loud / 100.0;
}

class SoundTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* dir = std::getenv("ORBELIN_TEST_PULSE_DIR");
    ASSERT_NE(dir, nullptr) << "run this test through tests/env/with-pulse.sh";
    dir_ = fs::path(dir) / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::create_directories(dir_);
    tone_ = dir_ / "tone.wav";
    WriteTone(tone_, 0.5);
  }

  // Records the null sink's monitor until StopRecording.
  void StartRecording() {
    std::string device =
        std::string("--device=") + std::getenv("ORBELIN_TEST_PULSE_SINK") + ".monitor";
    std::string file = (dir_ / "recorded.wav").string();
    std::vector<char*> argv = {const_cast<char*>("parec"),
                               device.data(),
                               const_cast<char*>("--latency-msec=20"),
                               const_cast<char*>("--file-format=wav"),
                               file.data(),
                               nullptr};
    ASSERT_EQ(posix_spawnp(&recorder_, "parec", nullptr, nullptr, argv.data(), environ), 0);
    // An idle null sink hands its monitor the first audio only after up to two seconds; a sound
    // played before that would be lost to the recording, though not to a listener.
    auto end = std::chrono::steady_clock::now() + 5s;
    std::error_code error;
    while (fs::file_size(file, error) < 8192 || error) {
      ASSERT_LT(std::chrono::steady_clock::now(), end) << "parec records nothing";
      std::this_thread::sleep_for(20ms);
    }
  }
  double StopRecording() {
    kill(recorder_, SIGINT);
    int status = 0;
    waitpid(recorder_, &status, 0);
    return SecondsOfSound(dir_ / "recorded.wav");
  }

  fs::path dir_;
  fs::path tone_;
  pid_t recorder_ = 0;
};

TEST_F(SoundTest, PlaysInTheBackground) {
  StartRecording();
  auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(platform::PlaySoundAsync(tone_.string()));
  auto took = std::chrono::steady_clock::now() - start;
  std::this_thread::sleep_for(1s);
  double seconds = StopRecording();
  EXPECT_LT(took, 150ms) << "the call waited for the sound";
  EXPECT_GE(seconds, 0.4) << "the tone lasts 0.5 s";
  EXPECT_LE(seconds, 0.7);
}

TEST_F(SoundTest, NothingToPlay) {
  StartRecording();
  EXPECT_FALSE(platform::PlaySoundAsync(""));
  EXPECT_FALSE(platform::PlaySoundAsync((dir_ / "missing.wav").string()));
  std::ofstream(dir_ / "broken.wav") << "not a wave file";
  EXPECT_FALSE(platform::PlaySoundAsync((dir_ / "broken.wav").string()));
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(StopRecording(), 0.0);
}

TEST_F(SoundTest, AnyThreadMayPlay) {
  std::vector<std::thread> threads;
  std::atomic<int> started{0};
  for (int i = 0; i < 6; ++i) {
    threads.emplace_back([&] { started += platform::PlaySoundAsync(tone_.string()) ? 1 : 0; });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(started, 6);
}

// A sound server that stops answering (here: stopped by a signal) must not hold the caller up;
// once it answers again, sounds play again.
TEST_F(SoundTest, FrozenServerDoesNotHoldTheCallerUp) {
  ASSERT_TRUE(platform::PlaySoundAsync(tone_.string()));
  const char* server = std::getenv("ORBELIN_TEST_PULSE_PID");
  ASSERT_NE(server, nullptr);
  pid_t pid = std::atoi(server);
  ASSERT_EQ(kill(pid, SIGSTOP), 0);
  auto start = std::chrono::steady_clock::now();
  bool first = platform::PlaySoundAsync(tone_.string());
  auto firstTook = std::chrono::steady_clock::now() - start;
  start = std::chrono::steady_clock::now();
  bool second = platform::PlaySoundAsync(tone_.string());
  auto secondTook = std::chrono::steady_clock::now() - start;
  kill(pid, SIGCONT);
  EXPECT_FALSE(first);
  EXPECT_FALSE(second);
  EXPECT_LT(firstTook, 1s);
  EXPECT_LT(secondTook, 100ms) << "a second caller waited again for the stuck server";
  auto end = std::chrono::steady_clock::now() + 5s;
  bool again = false;
  while (!(again = platform::PlaySoundAsync(tone_.string())) &&
         std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_TRUE(again);
}

// A fresh process, so that no connection opened by the other tests exists yet.
TEST(SoundWithoutServerDeathTest, FailsAtOnce) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  std::string dir = std::getenv("ORBELIN_TEST_PULSE_DIR") ? std::getenv("ORBELIN_TEST_PULSE_DIR")
                                                          : fs::temp_directory_path().string();
  auto tone = fs::path(dir) / "no-server-tone.wav";
  WriteTone(tone, 0.1);
  EXPECT_EXIT(
      {
        setenv("PULSE_SERVER", (dir + "/no-such-server").c_str(), 1);
        auto start = std::chrono::steady_clock::now();
        bool played = platform::PlaySoundAsync(tone.string());
        bool quick = std::chrono::steady_clock::now() - start < 1s;
        std::_Exit(played ? 1 : quick ? 0 : 2);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
