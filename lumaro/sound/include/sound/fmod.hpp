#pragma once
// The project's own small sound layer: a sound system with a fixed number of channels that
// mixes decoded MP3 sounds into the audio device. Every call returns a result code; 0 is
// success. Sounds are decoded completely when they are created; the device's mixing thread
// reads them under the system's lock, so every call below is safe against it.

namespace FMOD {
class System;
class Sound;
class Channel;
class ChannelGroup;
} // namespace FMOD

// Version of this interface, reported by System::getVersion.
#define FMOD_VERSION 0x00020107u

enum FMOD_RESULT {
    FMOD_OK = 0,
    FMOD_ERR_INVALID_PARAM,
    FMOD_ERR_INVALID_HANDLE,
    FMOD_ERR_INVALID_POSITION,
    FMOD_ERR_UNINITIALIZED,
    FMOD_ERR_INITIALIZED,
    FMOD_ERR_CHANNEL_ALLOC,
    FMOD_ERR_FILE_NOTFOUND,
    FMOD_ERR_FILE_BAD,
    FMOD_ERR_FORMAT,
    FMOD_ERR_MEMORY,
    FMOD_ERR_OUTPUT_INIT,
};

using FMOD_INITFLAGS = unsigned int;
using FMOD_MODE = unsigned int;
using FMOD_TIMEUNIT = unsigned int;

#define FMOD_INIT_NORMAL 0u
#define FMOD_DEFAULT 0u
#define FMOD_LOOP_OFF 1u
#define FMOD_LOOP_NORMAL 2u
#define FMOD_2D 8u
#define FMOD_TIMEUNIT_MS 1u
#define FMOD_TIMEUNIT_PCM 2u

// Extended creation settings; none are supported, so createSound takes only null.
struct FMOD_CREATESOUNDEXINFO;

// A short English text for a result code.
const char* FMOD_ErrorString(FMOD_RESULT result);

// Creates a system that is not yet initialised.
FMOD_RESULT FMOD_System_Create(FMOD::System** system);

namespace FMOD {

class System {
public:
    FMOD_RESULT getVersion(unsigned int* version);
    // Opens the audio device and prepares `max_channels` channels. Without any audio device the
    // system still works and plays into silence.
    FMOD_RESULT init(int max_channels, FMOD_INITFLAGS flags, void* extra_driver_data);
    // Decodes the whole MP3 file. Mode: FMOD_DEFAULT or FMOD_LOOP_OFF play once, FMOD_LOOP_NORMAL
    // loops; FMOD_2D may be added.
    FMOD_RESULT createSound(const char* path, FMOD_MODE mode, FMOD_CREATESOUNDEXINFO* extra_info, Sound** sound);
    // Starts the sound from its beginning on a free channel; the group must be null.
    FMOD_RESULT playSound(Sound* sound, ChannelGroup* group, bool paused, Channel** channel);
    FMOD_RESULT update();
    // Closes the device and stops every channel; sounds stay valid until release.
    FMOD_RESULT close();
    // Closes the system if needed and frees it with its sounds and channels.
    FMOD_RESULT release();

    struct state;

    ~System();

private:
    friend FMOD_RESULT(::FMOD_System_Create)(System** system);
    friend class Sound;
    friend class ChannelControl;
    friend class Channel;
    System();
    state* m_state;
};

class Sound {
public:
    // Stops every channel playing this sound and frees it.
    FMOD_RESULT release();
    // Length of the decoded sound.
    FMOD_RESULT getLength(unsigned int* length, FMOD_TIMEUNIT unit);

private:
    friend class System;
    explicit Sound(System* system) : m_system(system) {}
    System* m_system;
};

// A channel handle stays valid memory until the system is released; once its playback has
// ended (a sound played once reached its end, its sound was released, it was stopped or the
// system closed), it no longer plays and its calls return FMOD_ERR_INVALID_HANDLE.
class ChannelControl {
public:
    FMOD_RESULT setVolume(float volume);
    FMOD_RESULT getVolume(float* volume);
    // A paused channel counts as playing.
    FMOD_RESULT isPlaying(bool* playing);
    FMOD_RESULT setPaused(bool paused);
    FMOD_RESULT getPaused(bool* paused);
    // Ends the playback and frees the channel for another sound.
    FMOD_RESULT stop();

protected:
    friend class System;
    ChannelControl(System* system, unsigned int slot, unsigned int generation)
        : m_system(system), m_slot(slot), m_generation(generation) {}
    System* m_system;
    unsigned int m_slot;
    unsigned int m_generation;
};

class Channel : public ChannelControl {
public:
    // Moves the playback to `position` of the sound; a position at or past its end is refused.
    FMOD_RESULT setPosition(unsigned int position, FMOD_TIMEUNIT unit);
    FMOD_RESULT getPosition(unsigned int* position, FMOD_TIMEUNIT unit);

private:
    friend class System;
    using ChannelControl::ChannelControl;
};

} // namespace FMOD
