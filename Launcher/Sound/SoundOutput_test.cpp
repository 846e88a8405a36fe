// As a user hears it: the launcher's start-up sound played through Qt's audio output into a
// PulseAudio null sink that the test starts in a runtime folder of its own, recorded with parec.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <QCoreApplication>
#include <cmath>

#include "Launcher/Sound/Sound.h"
#include "Launcher/Sound/testdata/SoundTestSupport.h"

// Plays launcher sounds through the real output path and measures what arrives at the other end.
// The fixture starts a private sound server and a recorder that writes raw samples to a file; the
// test then polls that growing file for loud stretches. Order matters: the environment is set
// before the server starts, and the recorder runs before the first sound, so its beginning is
// captured. The sound player is shut down before the recorder and server it depends on.
extern char** environ;

namespace {

using namespace SoundTest;
namespace Carbon = Vexmoor::Platform::Carbon;

// The sink and recorder arguments spell this rate out as text, so all of them must change
// together.
constexpr int kRate = 44100;

// Returns -1 when the process cannot be started. The first argument must be a path, since
// posix_spawn does not search PATH.
pid_t Spawn(const std::vector<std::string>& arguments, const std::string& output) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // File actions run in the order added, so descriptor 1 already points at the output file when
    // 2 is made a copy of it.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::vector<char*> argv;
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// The guard matters: kill with 0 or -1 would signal a whole group of processes. Waiting reaps the
// child, so it is gone before its folder is removed.
void End(pid_t pid) {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
}

// Runs of 10 ms windows whose level stands clearly above silence, in seconds each.
std::vector<double> LoudStretches(const std::vector<uint8_t>& raw) {
    const size_t window = kRate / 100;  // frames
    // A frame is two 16-bit samples, 4 bytes; a frame still being written at the end is dropped.
    const size_t frames = raw.size() / 4;
    std::vector<double> stretches;
    size_t run = 0;
    for (size_t start = 0; start + window <= frames; start += window) {
        double sum = 0;
        for (size_t f = start; f < start + window; ++f) {
            const int16_t left = int16_t(raw[f * 4] | raw[f * 4 + 1] << 8);
            sum += double(left) * left;
        }
        // Root mean square of the left channel, on a scale that ends at 32767.
        const bool loud = std::sqrt(sum / double(window)) > 1000;
        if (loud) {
            ++run;
        } else if (run) {
            stretches.push_back(double(run) / 100);
            run = 0;
        }
    }
    // A run still open at the end is left out, so a reported stretch has been followed by silence
    // and its length is final.
    return stretches;
}

class SoundOutputTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = MakeTempFolder("pulse");
        const std::string dir = folder_.string();
        setenv("HOME", dir.c_str(), 1);
        setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
        setenv("PULSE_RUNTIME_PATH", dir.c_str(), 1);
        setenv("PULSE_SERVER", ("unix:" + dir + "/native").c_str(), 1);
        server_ = Spawn({PULSEAUDIO_PROGRAM, "-n", "--daemonize=no", "--exit-idle-time=-1",
                         "--disable-shm=yes", "--use-pid-file=no", "--system=no",
                         "--load=module-native-protocol-unix socket=" + dir + "/native auth-anonymous=1",
                         "--load=module-null-sink sink_name=rec rate=44100 channels=2"},
                        dir + "/pulseaudio.log");
        ASSERT_GT(server_, 0);
        // Spawn returns before the server accepts connections, so the sink is polled for.
        ASSERT_TRUE(Eventually([&] {
            return SoundTest::Run(std::string(PACTL_PROGRAM) +
                                  " list short sinks 2>/dev/null | grep -q rec") == 0;
        })) << "the sound server did not start";
        SoundTest::Run(std::string(PACTL_PROGRAM) + " set-default-sink rec");
        recording_ = folder_ / "recording.raw";
        recorder_ = Spawn({PAREC_PROGRAM, "-d", "rec.monitor", "--raw", "--format=s16le", "--rate=44100",
                           "--channels=2", "--latency-msec=20"},
                          recording_.string());
        ASSERT_GT(recorder_, 0);

        std::vector<std::pair<std::string, fs::path>> files;
        const fs::path startup = folder_ / "Startup.ogg", loop = folder_ / "InstallLoop.ogg";
        WriteFile(startup, OggTest::EncodeTone(2, kRate, kRate));  // one second
        WriteFile(loop, OggTest::EncodeTone(2, kRate, kRate / 2));
        ASSERT_TRUE(
            resources_.Pack(folder_, {{"Startup.ogg", startup}, {"slideshow/InstallLoop.ogg", loop}}));
        Carbon::ClearOutputDevicesForTesting();
    }
    // GoogleTest calls this even after a failed assertion in SetUp; process ids still at -1 are
    // then skipped by End.
    void TearDown() override {
        Sound::Shutdown();
        End(recorder_);
        End(server_);
        fs::remove_all(folder_);
    }

    fs::path folder_, recording_;
    pid_t server_ = -1, recorder_ = -1;
    Resources resources_;
};

TEST_F(SoundOutputTest, TheStartupSoundIsHeardForAsLongAsItLasts) {
    int argc = 1;
    char name[] = "sound-test";
    char* argv[] = {name, nullptr};
    QCoreApplication application(argc, argv);
    ASSERT_FALSE(Carbon::ListOutputDevices().empty()) << "Qt lists no audio output";
    // Only Startup.ogg was packed, so the WAV name also exercises the fallback to the Ogg
    // resource.
    ASSERT_TRUE(Sound::PlayOnce(":Startup.wav", 100));
    // Wait until the recording holds the sound and a stretch of silence after it.
    std::vector<double> stretches;
    ASSERT_TRUE(Eventually(
        [&] {
            stretches = LoudStretches(ReadFile(recording_));
            return !stretches.empty();
        },
        90))
        << "nothing was heard; recorded " << ReadFile(recording_).size() << " bytes";
    const double longest = *std::max_element(stretches.begin(), stretches.end());
    // The one-second tone should give about 100 loud windows, or 1.0; the bounds leave room for
    // buffering and window edges.
    EXPECT_GE(longest, 0.8);
    EXPECT_LE(longest, 1.3);

    // Shutting down with the install loop playing returns and leaves no player.
    ASSERT_TRUE(Sound::Play(":slideshow/InstallLoop.ogg", true, 0, 0, 0, 1000, 50, 50, 0));
    const size_t heard = stretches.size();
    ASSERT_TRUE(Eventually(
        [&] {
            const auto now = LoudStretches(ReadFile(recording_));
            // A loop without gaps never closes a stretch, so the wait also ends once the whole
            // recording exceeds 8 × 44100 × 4 = 1411200 bytes, eight seconds.
            return now.size() > heard || ReadFile(recording_).size() > 8 * size_t(kRate) * 4;
        },
        90));
    Sound::Shutdown();
    // Shutdown itself waits for the player count to reach zero, so no polling is needed here.
    EXPECT_EQ(Sound::RunningPlayerThreads(), 0);
    EXPECT_FALSE(Carbon::SoundLayerRunning());
}

}  // namespace
