// OpenALAudio against OpenAL Soft's null backend (ALSOFT_DRIVERS=null): loading from the mount, record fields,
// clones and the shared buffer's lifetime, the per-source and listener operations, and release after close.
#include "openal/openal_audio.h"

#include "audio_test_support.h"
#include "openal/sound_decode.h"

#include <AL/al.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace Orvel3D
{
namespace
{

using namespace TestSound;
using Clock = std::chrono::steady_clock;

class AudioDevice : public testing::Test
{
protected:
    void SetUp() override
    {
        setenv("ALSOFT_DRIVERS", "null", 0); // read by OpenAL Soft on its first call in the process
        if (!audio.initialize())
            GTEST_SKIP() << "OpenAL Soft opened no device (ALSOFT_DRIVERS=null expected)";
        ASSERT_TRUE(folder.isMounted());
    }

    // Loads `bytes` as `name` from the mount; the test owns the record.
    OpenALSourceImpl* load(const std::string& name, const std::vector<uint8_t>& bytes)
    {
        return audio.createSourceFromMountedPath(folder.add(name, bytes).c_str());
    }

    // Waits until `record` stops playing or `limit` passes; returns the time it played.
    double secondsUntilStopped(OpenALSourceImpl* record, double limit)
    {
        const auto start = Clock::now();
        while (audio.isPlaying(record) && std::chrono::duration<double>(Clock::now() - start).count() < limit)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return std::chrono::duration<double>(Clock::now() - start).count();
    }

    OpenALAudio audio;
    MountedFolder folder;
};

TEST_F(AudioDevice, EveryFormatLoadsIntoARecordThatDescribesItsBuffer)
{
    const std::vector<int16_t> stereo = ToS16(Sine(44100, 2, 44100, 440.0, 0.5));
    const std::vector<double> stereoD(stereo.begin(), stereo.end());
    struct Case
    {
        const char* name;
        std::vector<uint8_t> bytes;
        int channels;
        float seconds;
        float tolerance;
    };
    const Case cases[] = {
        {"tone.wav", WavTone(1.0, 2), 2, 1.0f, 0.0f},
        {"mono.wav", WavTone(0.5, 1, 22050), 1, 0.5f, 0.0f},
        {"tone.flac", WriteSndfile(SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 2, 44100, stereoD, WriteAs::Short), 2, 1.0f,
         0.0f},
        {"tone.ogg", WriteSndfile(SF_FORMAT_OGG | SF_FORMAT_VORBIS, 2, 44100, stereoD, WriteAs::Short), 2, 1.0f, 0.05f},
        {"tone.mp3", EncodeMp3(stereo, 2, 44100, false), 2, 1.0f, 0.1f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        OpenALSourceImpl* r = load(c.name, c.bytes);
        ASSERT_NE(r, nullptr);
        EXPECT_NE(r->source, 0u);
        EXPECT_NE(r->buffer, 0u);
        EXPECT_TRUE(r->ownsBuffer);
        EXPECT_EQ(r->channels, c.channels);
        EXPECT_EQ(r->bytesPerSample, 2);
        EXPECT_GT(r->sampleRate, 0);
        EXPECT_NEAR(audio.getSourceDuration(r), c.seconds, c.tolerance + 1e-6f);
        ALint size = 0;
        alGetBufferi(r->buffer, AL_SIZE, &size);
        EXPECT_EQ(size, r->sizeBytes);
        ALint attached = 0;
        alGetSourcei(r->source, AL_BUFFER, &attached);
        EXPECT_EQ(static_cast<ALuint>(attached), r->buffer);
        EXPECT_FALSE(audio.isPlaying(r));
        audio.destroySource(r);
    }
}

TEST_F(AudioDevice, LoadFailuresLogOneWarningNamingThePath)
{
    const std::vector<uint8_t> sixChannels = WriteSndfile(SF_FORMAT_WAVEX | SF_FORMAT_PCM_16, 6, 44100,
                                                          std::vector<double>(6 * 100, 1000.0), WriteAs::Short);
    struct Case
    {
        const char* name;
        bool create;
        std::vector<uint8_t> bytes;
        std::string warning;
    };
    const Case cases[] = {
        {"missing.wav", false, {}, "OpenAL: mounted path 'missing.wav' does not exist"},
        {"empty.wav", true, {}, "OpenAL: failed to read 'empty.wav'"},
        {"text.wav", true, {'h', 'e', 'l', 'l', 'o'}, "OpenAL: LoadWAVFromMemory failed for 'text.wav'"},
        {"surround.wav", true, sixChannels, "OpenAL: LoadWAVFromMemory failed for 'surround.wav'"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        if (c.create)
            folder.add(c.name, c.bytes);
        LogCapture log;
        EXPECT_EQ(audio.createSourceFromMountedPath(c.name), nullptr);
        ASSERT_EQ(log.lines.size(), 1u);
        EXPECT_EQ(log.lines[0].first, Orvel::Logger::Warn);
        EXPECT_NE(log.lines[0].second.find(c.warning), std::string::npos) << log.lines[0].second;
    }
    LogCapture log;
    EXPECT_EQ(audio.createSourceFromMountedPath(nullptr), nullptr);
    EXPECT_TRUE(log.lines.empty());
}

TEST_F(AudioDevice, LeftoverOpenALErrorDoesNotFailTheNextLoad)
{
    alSourcef(0xDEAD, AL_GAIN, 1.0f); // an invalid name leaves AL_INVALID_NAME pending
    OpenALSourceImpl* r = load("tone.wav", WavTone(0.1, 1));
    EXPECT_NE(r, nullptr);
    audio.destroySource(r);
}

TEST_F(AudioDevice, CloneSharesTheBufferButStartsWithDefaults)
{
    OpenALSourceImpl* original = load("tone.wav", WavTone(0.5, 1));
    ASSERT_NE(original, nullptr);
    audio.setSourceLooping(original, true);
    audio.setSourceVolume(original, 0.5f);
    audio.setSourcePosition(original, 3, 4, 5);
    audio.play(original);
    ASSERT_TRUE(audio.isPlaying(original));

    OpenALSourceImpl* clone = audio.cloneSource(original);
    ASSERT_NE(clone, nullptr);
    EXPECT_NE(clone->source, original->source);
    EXPECT_EQ(clone->buffer, original->buffer);
    EXPECT_FALSE(clone->ownsBuffer);
    EXPECT_EQ(clone->sizeBytes, original->sizeBytes);
    EXPECT_EQ(clone->sampleRate, original->sampleRate);
    EXPECT_FLOAT_EQ(audio.getSourceDuration(clone), audio.getSourceDuration(original));
    EXPECT_FALSE(audio.isPlaying(clone));
    EXPECT_FALSE(audio.getSourceLooping(clone));
    EXPECT_FLOAT_EQ(audio.getSourceVolume(clone), 1.0f);
    float x = -1, y = -1, z = -1;
    audio.getSourcePosition(clone, &x, &y, &z);
    EXPECT_EQ(x, 0.0f);
    EXPECT_EQ(y, 0.0f);
    EXPECT_EQ(z, 0.0f);
    audio.play(clone);
    EXPECT_TRUE(audio.isPlaying(clone));

    EXPECT_EQ(audio.cloneSource(nullptr), nullptr);
    OpenALSourceImpl empty;
    EXPECT_EQ(audio.cloneSource(&empty), nullptr);
    audio.destroySource(clone);
    audio.destroySource(original);
}

// Whichever holder goes first, the buffer outlives every source that plays it and is deleted by the last one.
TEST_F(AudioDevice, SharedBufferIsDeletedByItsLastHolder)
{
    for (bool ownerFirst : {false, true})
    {
        SCOPED_TRACE(ownerFirst ? "owner released first" : "clones released first");
        OpenALSourceImpl* owner = load("tone.wav", WavTone(0.2, 1));
        ASSERT_NE(owner, nullptr);
        OpenALSourceImpl* clone = audio.cloneSource(owner);
        ASSERT_NE(clone, nullptr);
        OpenALSourceImpl* cloneOfClone = audio.cloneSource(clone);
        ASSERT_NE(cloneOfClone, nullptr);
        const ALuint buffer = owner->buffer;

        std::vector<OpenALSourceImpl*> order =
            ownerFirst ? std::vector{owner, clone, cloneOfClone} : std::vector{cloneOfClone, clone, owner};
        for (size_t i = 0; i < order.size(); ++i)
        {
            const ALuint source = order[i]->source;
            audio.destroySource(order[i]);
            EXPECT_FALSE(alIsSource(source));
            EXPECT_EQ(alIsBuffer(buffer) != AL_FALSE, i + 1 < order.size()) << "after release " << i;
            if (i + 1 < order.size())
            {
                // The survivors still play the shared sound.
                audio.play(order[i + 1]);
                EXPECT_TRUE(audio.isPlaying(order[i + 1]));
                audio.stop(order[i + 1]);
            }
        }
        EXPECT_EQ(alGetError(), AL_NO_ERROR);
    }
}

TEST_F(AudioDevice, ReleasingAfterTheDeviceClosedTouchesNothing)
{
    OpenALSourceImpl* stale = load("tone.wav", WavTone(0.2, 1));
    ASSERT_NE(stale, nullptr);
    OpenALSourceImpl* staleClone = audio.cloneSource(stale);
    ASSERT_NE(staleClone, nullptr);
    audio.shutdown();
    audio.shutdown();
    EXPECT_FALSE(audio.isInitialized());
    EXPECT_EQ(audio.cloneSource(stale), nullptr);

    // A new device hands out the same names again; releasing the old records must not delete the new objects.
    ASSERT_TRUE(audio.initialize());
    OpenALSourceImpl* fresh = load("tone2.wav", WavTone(0.2, 1));
    ASSERT_NE(fresh, nullptr);
    OpenALSourceImpl* freshClone = audio.cloneSource(fresh);
    ASSERT_NE(freshClone, nullptr);
    audio.destroySource(staleClone);
    audio.destroySource(stale);
    EXPECT_TRUE(alIsSource(fresh->source));
    EXPECT_TRUE(alIsSource(freshClone->source));
    EXPECT_TRUE(alIsBuffer(fresh->buffer));
    audio.destroySource(freshClone);
    audio.destroySource(fresh);
}

TEST_F(AudioDevice, DistanceModelNamesMapOntoTheClampedModels)
{
    EXPECT_STREQ(audio.getDistanceModel(), "inverse_clamped");
    const std::pair<const char*, const char*> cases[] = {
        {"linear", "linear_clamped"},           {"inverse", "inverse_clamped"},  {"linear_clamped", "linear_clamped"},
        {"Linear", "inverse_clamped"},          {"exponent", "inverse_clamped"}, {"linear ", "inverse_clamped"},
        {"inverse_clamped", "inverse_clamped"}, {"", "inverse_clamped"},         {nullptr, "inverse_clamped"},
    };
    for (const auto& [given, readBack] : cases)
    {
        audio.setDistanceModel("linear_clamped");
        audio.setDistanceModel(given);
        EXPECT_STREQ(audio.getDistanceModel(), readBack) << (given ? given : "(null)");
    }
    alDistanceModel(AL_INVERSE_DISTANCE);
    EXPECT_STREQ(audio.getDistanceModel(), "inverse");
    alDistanceModel(AL_LINEAR_DISTANCE);
    EXPECT_STREQ(audio.getDistanceModel(), "linear");
}

TEST_F(AudioDevice, ListenerAndGlobalSettingsRoundTrip)
{
    audio.setVolume(0.25f);
    EXPECT_FLOAT_EQ(audio.getVolume(), 1.0f);
    audio.setPosition(1, 2, 3);
    audio.setVelocity(4, 5, 6);
    audio.setOrientation(0, 0, 1, 0, 1, 0);
    audio.setDopplerScale(2.5f);
    float p[3] = {}, v[3] = {}, o[6] = {};
    audio.getPosition(&p[0], &p[1], &p[2]);
    audio.getVelocity(&v[0], &v[1], &v[2]);
    audio.getOrientation(&o[0], &o[1], &o[2], &o[3], &o[4], &o[5]);
    EXPECT_EQ(std::vector<float>(p, p + 3), (std::vector<float>{1, 2, 3}));
    EXPECT_EQ(std::vector<float>(v, v + 3), (std::vector<float>{4, 5, 6}));
    EXPECT_EQ(std::vector<float>(o, o + 6), (std::vector<float>{0, 0, 1, 0, 1, 0}));
    EXPECT_FLOAT_EQ(audio.getDopplerScale(), 2.5f);

    // One null pointer means nothing is written.
    float a = 9, b = 9;
    audio.getPosition(&a, &b, nullptr);
    audio.getOrientation(&a, &b, &a, &b, &a, nullptr);
    EXPECT_EQ(a, 9.0f);
    EXPECT_EQ(b, 9.0f);

    OpenALSourceImpl* r = load("tone.wav", WavTone(0.5, 1));
    ASSERT_NE(r, nullptr);
    audio.play(r);
    EXPECT_EQ(audio.getActiveSourceCount(), 0);
    audio.destroySource(r);
}

TEST_F(AudioDevice, SourcePropertiesRoundTripAndPartialGettersWriteOnlyWhatIsAsked)
{
    OpenALSourceImpl* r = load("tone.wav", WavTone(0.5, 1));
    ASSERT_NE(r, nullptr);
    audio.setSourceVolume(r, 0.5f);
    audio.setSourcePitch(r, 1.5f);
    audio.setSourceLooping(r, true);
    audio.setSourceRolloff(r, 2.0f);
    audio.setSourceRelative(r, true);
    audio.setSourcePosition(r, 1, 2, 3);
    audio.setSourceVelocity(r, 4, 5, 6);
    audio.setSourceDirection(r, 0, 0, -1);
    audio.setSourceCone(r, 30, 90, 0.25f);
    audio.setSourceAttenuationDistances(r, 2, 50);
    EXPECT_FLOAT_EQ(audio.getSourceVolume(r), 0.5f);
    EXPECT_FLOAT_EQ(audio.getSourcePitch(r), 1.5f);
    EXPECT_TRUE(audio.getSourceLooping(r));
    EXPECT_FLOAT_EQ(audio.getSourceRolloff(r), 2.0f);
    EXPECT_TRUE(audio.getSourceRelative(r));
    float x = 0, y = 0, z = 0;
    audio.getSourceVelocity(r, &x, &y, &z);
    EXPECT_EQ((std::vector<float>{x, y, z}), (std::vector<float>{4, 5, 6}));
    audio.getSourceDirection(r, &x, &y, &z);
    EXPECT_EQ((std::vector<float>{x, y, z}), (std::vector<float>{0, 0, -1}));

    float px = 7, py = 7;
    audio.getSourcePosition(r, &px, &py, nullptr);
    EXPECT_EQ(px, 7.0f);
    EXPECT_EQ(py, 7.0f);
    audio.getSourcePosition(r, &x, &y, &z);
    EXPECT_EQ((std::vector<float>{x, y, z}), (std::vector<float>{1, 2, 3}));

    float inner = -1, outer = -1, gain = -1;
    audio.getSourceCone(r, nullptr, &outer, nullptr);
    EXPECT_EQ(inner, -1.0f);
    EXPECT_FLOAT_EQ(outer, 90.0f);
    EXPECT_EQ(gain, -1.0f);
    audio.getSourceCone(r, &inner, &outer, &gain);
    EXPECT_EQ((std::vector<float>{inner, outer, gain}), (std::vector<float>{30, 90, 0.25f}));
    float ref = -1, maxDist = -1;
    audio.getSourceAttenuationDistances(r, nullptr, &maxDist);
    EXPECT_EQ(ref, -1.0f);
    EXPECT_FLOAT_EQ(maxDist, 50.0f);
    audio.getSourceAttenuationDistances(r, &ref, &maxDist);
    EXPECT_FLOAT_EQ(ref, 2.0f);

    audio.setSourceLooping(r, false);
    audio.setSourceRelative(r, false);
    EXPECT_FALSE(audio.getSourceLooping(r));
    EXPECT_FALSE(audio.getSourceRelative(r));
    EXPECT_FLOAT_EQ(audio.getSourceTell(r), 0.0f);
    audio.destroySource(r);
}

TEST_F(AudioDevice, NullRecordsAndSourceZeroGiveDefaults)
{
    OpenALSourceImpl noSource;
    noSource.sampleRate = 44100;
    noSource.sizeBytes = 88200;
    for (OpenALSourceImpl* r : {static_cast<OpenALSourceImpl*>(nullptr), &noSource})
    {
        audio.play(r);
        audio.stop(r);
        audio.pause(r);
        audio.setSourceVolume(r, 0.1f);
        audio.setSourcePosition(r, 1, 1, 1);
        audio.setSourceSeek(r, 1.0f);
        EXPECT_FALSE(audio.isPlaying(r));
        EXPECT_EQ(audio.getSourceVolume(r), 1.0f);
        EXPECT_EQ(audio.getSourcePitch(r), 1.0f);
        EXPECT_EQ(audio.getSourceRolloff(r), 1.0f);
        EXPECT_FALSE(audio.getSourceLooping(r));
        EXPECT_FALSE(audio.getSourceRelative(r));
        EXPECT_EQ(audio.getSourceTell(r), 0.0f);
        float x = 5, y = 5, z = 5;
        audio.getSourcePosition(r, &x, &y, &z);
        audio.getSourceCone(r, &x, &y, &z);
        audio.getSourceAttenuationDistances(r, &x, &y);
        EXPECT_EQ((std::vector<float>{x, y, z}), (std::vector<float>{5, 5, 5}));
    }
    EXPECT_EQ(audio.getSourceDuration(nullptr), 0.0f);
    // The duration needs no source name: 88200 bytes of mono 16-bit at 44100 Hz is one second.
    EXPECT_FLOAT_EQ(audio.getSourceDuration(&noSource), 1.0f);
    noSource.sampleRate = 0;
    EXPECT_EQ(audio.getSourceDuration(&noSource), 0.0f);
    audio.destroySource(nullptr);
}

TEST_F(AudioDevice, PlaybackHonoursLoopingPitchAndSeek)
{
    OpenALSourceImpl* r = load("tone.wav", WavTone(0.3, 1));
    ASSERT_NE(r, nullptr);

    // Looping keeps a 0.3 s sound going well past its end; turning looping off lets it finish.
    audio.setSourceLooping(r, true);
    audio.play(r);
    EXPECT_GE(secondsUntilStopped(r, 0.8), 0.8);
    audio.setSourceLooping(r, false);
    EXPECT_LT(secondsUntilStopped(r, 2.0), 1.0);

    // At pitch 1 the sound lasts 0.3 s; at pitch 4 it is over in well under that.
    audio.play(r);
    const double normal = secondsUntilStopped(r, 2.0);
    audio.setSourcePitch(r, 4.0f);
    audio.play(r);
    const double fast = secondsUntilStopped(r, 2.0);
    EXPECT_GE(normal, 0.25);
    EXPECT_LT(fast, normal * 0.6);
    audio.setSourcePitch(r, 1.0f);

    // Seek on a paused source moves the play position.
    OpenALSourceImpl* longer = load("long.wav", WavTone(2.0, 2));
    ASSERT_NE(longer, nullptr);
    audio.play(longer);
    audio.pause(longer);
    audio.setSourceSeek(longer, 1.25f);
    EXPECT_NEAR(audio.getSourceTell(longer), 1.25f, 0.02f);
    EXPECT_FALSE(audio.isPlaying(longer));
    audio.play(longer);
    EXPECT_TRUE(audio.isPlaying(longer));
    audio.stop(longer);
    EXPECT_FALSE(audio.isPlaying(longer));
    audio.destroySource(longer);
    audio.destroySource(r);
}

TEST(AudioClosed, EverythingAnswersItsDefaultAndLogsNothing)
{
    OpenALAudio audio;
    LogCapture log;
    EXPECT_EQ(audio.createSourceFromMountedPath("tone.wav"), nullptr);
    EXPECT_EQ(audio.createSourceFromMountedPath(nullptr), nullptr);
    float x = 3, y = 3, z = 3;
    audio.getPosition(&x, &y, &z);
    audio.getVelocity(&x, &y, &z);
    audio.getOrientation(&x, &y, &z, &x, &y, &z);
    EXPECT_EQ((std::vector<float>{x, y, z}), (std::vector<float>{3, 3, 3}));
    audio.setPosition(1, 1, 1);
    audio.setDistanceModel("linear");
    audio.setDopplerScale(3.0f);
    EXPECT_STREQ(audio.getDistanceModel(), "inverse_clamped");
    EXPECT_EQ(audio.getDopplerScale(), 1.0f);
    EXPECT_EQ(audio.getVolume(), 1.0f);
    EXPECT_EQ(audio.getActiveSourceCount(), 0);
    audio.shutdown();
    EXPECT_TRUE(log.lines.empty());
}

} // namespace
} // namespace Orvel3D
