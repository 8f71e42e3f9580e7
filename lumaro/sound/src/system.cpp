/*
 * Mixes decoded MP3 sounds into one stereo stream, which goes to an SDL audio device or, without
 * one, to a thread that throws it away. init sizes the voices and starts the output, createSound
 * decodes a file, and playSound puts it on a free voice and hands out a handle made of slot and
 * generation. Each channel call looks its voice up again by these two numbers under the lock the
 * mixing thread also takes, so an ended playback is noticed. System::release comes last, because
 * it frees the sounds and handles as well.
 */
#include "mp3_decoder.hpp"
#include "sound/fmod.hpp"

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>
#include <unordered_map>
#include <vector>

namespace {

// The mix: stereo 32-bit float at 44.1 kHz, in blocks of 1024 frames (23 ms).
constexpr int output_rate = 44100;
constexpr unsigned int block_frames = 1024;
constexpr int max_channel_limit = 4096;

// createSound fills this before sharing it, and it does not change afterwards. Voices point to it,
// so it may be erased only once no active voice uses it.
struct decoded_sound {
    sound_layer::pcm_sound pcm;
    bool loop = false;
};

// One playback slot. A slot is free when it is not active; its generation tells its current
// playback from earlier ones whose channel handles are still held by callers.
struct voice {
    // Lets Sound::release find the voices that play it.
    const FMOD::Sound* owner = nullptr;
    // Not null while the voice is active; mix_voice follows it without a test.
    const decoded_sound* sound = nullptr;
    // Stays below the sound's frame count while the voice is active, as mix_voice indexes the
    // samples with it.
    size_t frame = 0;
    double fraction = 0.0; // between this frame and the next, when the sound's rate differs
    float volume = 1.0f;
    // A paused voice stays active and keeps its slot; mix just passes over it.
    bool paused = false;
    bool active = false;
    // Goes up by one with each playSound on this slot, so the first playback has generation 1.
    unsigned int generation = 0;
};

// Adds one block of a voice to the mix; ends the voice when a sound played once runs out.
void mix_voice(voice& v, float* out, size_t frames) {
    const sound_layer::pcm_sound& pcm = v.sound->pcm;
    const size_t length = pcm.frames();
    // Source frames per output frame: a 22050 Hz sound gives 0.5, so each of its frames spans two
    // output frames.
    const double step = static_cast<double>(pcm.rate) / output_rate;
    const unsigned int stride = pcm.channels;
    for (size_t i = 0; i < frames; ++i) {
        // The frame to blend towards. At the last frame a loop blends into its first one, which
        // keeps the seam smooth, and a sound played once holds its last value.
        size_t next = v.frame + 1;
        if (next == length) {
            next = v.sound->loop ? 0 : v.frame;
        }
        const auto t = static_cast<float>(v.fraction);
        const int16_t* a = &pcm.samples[v.frame * stride];
        const int16_t* b = &pcm.samples[next * stride];
        // Linear blend, scaled to the range -1 to 1: samples 1000 and 3000 at t = 0.5 give 2000 /
        // 32768, about 0.061. A mono sound goes to both sides.
        const float left = (a[0] + (b[0] - a[0]) * t) / 32768.0f;
        const float right = stride > 1 ? (a[1] + (b[1] - a[1]) * t) / 32768.0f : left;
        out[2 * i] += left * v.volume;
        out[2 * i + 1] += right * v.volume;
        // Whole frames move from the fraction to the position: with a step of 0.5, a fraction of
        // 0.5 becomes 1.0, which advances one frame and leaves 0.
        v.fraction += step;
        const auto whole = static_cast<size_t>(v.fraction);
        v.fraction -= static_cast<double>(whole);
        v.frame += whole;
        if (v.frame >= length) {
            if (!v.sound->loop) {
                // The rest of the block gets nothing from this voice, and its slot is free for the
                // next playSound.
                v.active = false;
                return;
            }
            // The remainder keeps the frames stepped past the end: with a length of 10, frame 11
            // becomes frame 1.
            v.frame %= length;
        }
    }
}

} // namespace

// `lock` guards the voices, sounds, handles and `initialised`. The output members are changed by
// start_output and stop_output, which run without it; `silent_lock` guards only `silent_stop`.
struct FMOD::System::state {
    std::mutex lock; // taken by every call and by the mixing thread
    bool initialised = false;
    std::vector<voice> voices;
    // Owns the sounds; callers hold plain pointers to them.
    std::vector<std::unique_ptr<Sound>> sounds;
    // Keyed by address, so playSound can check a caller's pointer without following it.
    std::unordered_map<const Sound*, std::unique_ptr<decoded_sound>> decoded;
    std::vector<std::unique_ptr<Channel>> channels; // handles stay valid memory until release

    // Output: an SDL audio device, or without one a thread that mixes into nothing in real time
    // so playback still advances as it would with a device.
    bool sdl_audio = false;
    SDL_AudioDeviceID device = 0;
    std::thread silent_output;
    std::mutex silent_lock;
    std::condition_variable silent_wake;
    bool silent_stop = false;

    void mix(float* out, size_t frames) {
        const std::lock_guard guard(lock);
        // Voices add to what is there, so the buffer has to start at zero. With nothing playing
        // this is the silence.
        std::fill(out, out + 2 * frames, 0.0f);
        for (voice& v : voices) {
            if (v.active && !v.paused) {
                mix_voice(v, out, frames);
            }
        }
        // Clamped after the sum, since several voices can exceed full scale together: 0.8 + 0.7 =
        // 1.5 becomes 1.
        for (size_t i = 0; i < 2 * frames; ++i) {
            out[i] = std::clamp(out[i], -1.0f, 1.0f);
        }
    }

    static void sdl_callback(void* user, Uint8* stream, int length) {
        auto* self = static_cast<state*>(user);
        // The length is in bytes and a frame is two floats: 8192 bytes are 1024 frames.
        self->mix(reinterpret_cast<float*>(stream), static_cast<size_t>(length) / (2 * sizeof(float)));
    }

    bool open_device() {
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            return false;
        }
        // Set even if opening the device fails below, so that start_output knows it has to shut
        // the subsystem down again.
        sdl_audio = true;
        SDL_AudioSpec wanted{};
        wanted.freq = output_rate;
        wanted.format = AUDIO_F32SYS;
        wanted.channels = 2;
        wanted.samples = block_frames;
        wanted.callback = &state::sdl_callback;
        wanted.userdata = this;
        SDL_AudioSpec obtained{};
        // No changes allowed: SDL converts to whatever the device needs.
        device = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
        if (device == 0) {
            return false;
        }
        // SDL opens a device paused; the callback runs only from here on.
        SDL_PauseAudioDevice(device, 0);
        return true;
    }

    void start_output() {
        if (open_device()) {
            return;
        }
        // Printed before the subsystem is shut down, while SDL's error text is still that of the
        // failed start.
        std::fprintf(stderr, "Sound: no audio device (%s), playing into silence\n", SDL_GetError());
        if (sdl_audio) {
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
            sdl_audio = false;
        }
        // A former stop_output left this true, and the new thread would end at once.
        silent_stop = false;
        silent_output = std::thread([this] {
            std::vector<float> block(2 * block_frames);
            // 1,000,000 * 1024 / 44100 gives 23219 microseconds per block.
            const auto period = std::chrono::microseconds(1'000'000LL * block_frames / output_rate);
            auto next = std::chrono::steady_clock::now();
            std::unique_lock wait_lock(silent_lock);
            while (!silent_stop) {
                // Not held while mixing, so stop_output can set the flag without waiting for a
                // block to finish.
                wait_lock.unlock();
                mix(block.data(), block_frames);
                wait_lock.lock();
                // The deadline advances from the previous deadline, not from the current time, so
                // the time spent mixing does not add up to a delay.
                next += period;
                silent_wake.wait_until(wait_lock, next, [this] { return silent_stop; });
            }
        });
    }

    // Must be called without `lock`: closing waits for the mixing thread, which takes it.
    void stop_output() {
        // Each part resets its own mark, so a part that was never started, or is already stopped,
        // is skipped.
        if (device != 0) {
            SDL_CloseAudioDevice(device);
            device = 0;
        }
        if (sdl_audio) {
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
            sdl_audio = false;
        }
        if (silent_output.joinable()) {
            {
                // Set under the lock so the thread cannot miss it between its test and its wait.
                // The scope ends before join, as the thread needs the lock to leave the wait.
                const std::lock_guard guard(silent_lock);
                silent_stop = true;
            }
            silent_wake.notify_all();
            silent_output.join();
        }
    }

    // The voice a channel handle refers to, or null once its playback has ended.
    voice* find(unsigned int slot, unsigned int generation) {
        // The slot can lie past the end when a later init asked for fewer channels.
        if (slot >= voices.size()) {
            return nullptr;
        }
        voice& v = voices[slot];
        // The caller must hold `lock` and drop the pointer with it. If slot 3 played generation 1
        // and now plays generation 2, a handle with generation 1 gets null.
        return v.active && v.generation == generation ? &v : nullptr;
    }
};

namespace {

// A channel call: under the system's lock, runs `operation` on the channel's voice
// while it still plays; a handle whose playback has ended gives
// FMOD_ERR_INVALID_HANDLE without running it. An operation that returns nothing
// succeeds.
template <typename Operation>
FMOD_RESULT with_voice(FMOD::System::state& s, unsigned int slot, unsigned int generation, Operation&& operation) {
    // Held until the operation returns, so an operation must not make another call that takes this
    // lock; std::mutex cannot be locked twice by one thread.
    const std::lock_guard guard(s.lock);
    voice* v = s.find(slot, generation);
    if (v == nullptr) {
        return FMOD_ERR_INVALID_HANDLE;
    }
    if constexpr (std::is_void_v<decltype(operation(*v))>) {
        operation(*v);
        return FMOD_OK;
    } else {
        return operation(*v);
    }
}

} // namespace

const char* FMOD_ErrorString(FMOD_RESULT result) {
    switch (result) {
    case FMOD_OK:
        return "No errors.";
    case FMOD_ERR_INVALID_PARAM:
        return "An invalid parameter was passed to this function.";
    case FMOD_ERR_INVALID_HANDLE:
        return "An invalid object handle was used.";
    case FMOD_ERR_INVALID_POSITION:
        return "An invalid seek position was passed to this function.";
    case FMOD_ERR_UNINITIALIZED:
        return "This command failed because System::init was not called.";
    case FMOD_ERR_INITIALIZED:
        return "The system is already initialised.";
    case FMOD_ERR_CHANNEL_ALLOC:
        return "Every channel is in use.";
    case FMOD_ERR_FILE_NOTFOUND:
        return "File not found.";
    case FMOD_ERR_FILE_BAD:
        return "Error reading the file.";
    case FMOD_ERR_FORMAT:
        return "The file holds no decodable MP3 audio.";
    case FMOD_ERR_MEMORY:
        return "Not enough memory or resources.";
    case FMOD_ERR_OUTPUT_INIT:
        return "Error initialising the output device.";
    }
    // Reached by values outside the enum, since the switch has no default.
    return "Unknown error.";
}

FMOD_RESULT FMOD_System_Create(FMOD::System** system) {
    if (system == nullptr) {
        return FMOD_ERR_INVALID_PARAM;
    }
    *system = new FMOD::System();
    return FMOD_OK;
}

namespace FMOD {

System::System() : m_state(new state()) {}

System::~System() {
    // The output must have stopped by now: destroying a std::thread that is still joinable ends
    // the program. release calls close first for this.
    delete m_state;
}

FMOD_RESULT System::getVersion(unsigned int* version) {
    if (version == nullptr) {
        return FMOD_ERR_INVALID_PARAM;
    }
    *version = FMOD_VERSION;
    return FMOD_OK;
}

FMOD_RESULT System::init(int max_channels, FMOD_INITFLAGS flags, void* extra_driver_data) {
    if (max_channels <= 0 || max_channels > max_channel_limit || flags != FMOD_INIT_NORMAL ||
        extra_driver_data != nullptr) {
        return FMOD_ERR_INVALID_PARAM;
    }
    {
        const std::lock_guard guard(m_state->lock);
        if (m_state->initialised) {
            return FMOD_ERR_INITIALIZED;
        }
        // Generations continue over a close and a new init, so old handles stay stale.
        m_state->voices.resize(static_cast<size_t>(max_channels));
        // Set before the output starts, so a second init is refused even while the device is still
        // opening.
        m_state->initialised = true;
    }
    m_state->start_output();
    return FMOD_OK;
}

FMOD_RESULT System::createSound(const char* path, FMOD_MODE mode, FMOD_CREATESOUNDEXINFO* extra_info, Sound** sound) {
    // Unknown mode bits and both loop flags together are refused; neither loop flag means play
    // once. So 2 + 8 (FMOD_LOOP_NORMAL with FMOD_2D) passes and 1 + 2 does not.
    if (path == nullptr || sound == nullptr || extra_info != nullptr ||
        (mode & ~(FMOD_LOOP_OFF | FMOD_LOOP_NORMAL | FMOD_2D)) != 0 ||
        (mode & (FMOD_LOOP_OFF | FMOD_LOOP_NORMAL)) == (FMOD_LOOP_OFF | FMOD_LOOP_NORMAL)) {
        return FMOD_ERR_INVALID_PARAM;
    }
    {
        // Tested before the slow decoding, and unlocked again at the end of this scope.
        const std::lock_guard guard(m_state->lock);
        if (!m_state->initialised) {
            return FMOD_ERR_UNINITIALIZED;
        }
    }
    // Decoding takes long: the mixing thread goes on meanwhile.
    auto decoded = std::make_unique<decoded_sound>();
    if (const FMOD_RESULT result = sound_layer::decode_mp3(path, decoded->pcm); result != FMOD_OK) {
        return result;
    }
    decoded->loop = (mode & FMOD_LOOP_NORMAL) != 0;
    std::unique_ptr<Sound> created(new Sound(this));
    const std::lock_guard guard(m_state->lock);
    m_state->decoded.emplace(created.get(), std::move(decoded));
    *sound = created.get();
    // Comes last because the move empties `created`; the map key and the caller's pointer took its
    // address before.
    m_state->sounds.push_back(std::move(created));
    return FMOD_OK;
}

FMOD_RESULT System::playSound(Sound* sound, ChannelGroup* group, bool paused, Channel** channel) {
    if (sound == nullptr || group != nullptr) {
        return FMOD_ERR_INVALID_PARAM;
    }
    const std::lock_guard guard(m_state->lock);
    if (!m_state->initialised) {
        return FMOD_ERR_UNINITIALIZED;
    }
    // Looks only at the address, so a pointer the system does not list is refused without being
    // read.
    const auto found = m_state->decoded.find(sound);
    if (found == m_state->decoded.end()) {
        return FMOD_ERR_INVALID_HANDLE;
    }
    for (size_t slot = 0; slot < m_state->voices.size(); ++slot) {
        voice& v = m_state->voices[slot];
        if (v.active) {
            continue;
        }
        // Taken before the next line overwrites the whole voice, generation included.
        const unsigned int generation = v.generation + 1;
        v = voice{sound, found->second.get(), 0, 0.0, 1.0f, paused, true, generation};
        std::unique_ptr<Channel> handle(new Channel(this, static_cast<unsigned int>(slot), generation));
        // A caller may pass null and let the sound play unattended; the handle is stored all the
        // same.
        if (channel != nullptr) {
            *channel = handle.get();
        }
        m_state->channels.push_back(std::move(handle));
        return FMOD_OK;
    }
    // No playing voice is given up for a new sound, and paused ones count as in use.
    return FMOD_ERR_CHANNEL_ALLOC;
}

// The mixing runs on its own thread, so there is no work here beyond reporting whether the system
// is initialised.
FMOD_RESULT System::update() {
    const std::lock_guard guard(m_state->lock);
    return m_state->initialised ? FMOD_OK : FMOD_ERR_UNINITIALIZED;
}

FMOD_RESULT System::close() {
    {
        const std::lock_guard guard(m_state->lock);
        if (!m_state->initialised) {
            return FMOD_ERR_UNINITIALIZED;
        }
    }
    // Called between two locked sections: stopping waits for the mixing thread, and that thread
    // may be waiting for `lock`.
    m_state->stop_output();
    const std::lock_guard guard(m_state->lock);
    // Ends each playback, so handles from before the close find no voice even after a new init.
    for (voice& v : m_state->voices) {
        v.active = false;
    }
    m_state->initialised = false;
    return FMOD_OK;
}

FMOD_RESULT System::release() {
    // The result is ignored: a system that was never initialised is freed just the same.
    close();
    delete this;
    return FMOD_OK;
}

FMOD_RESULT Sound::release() {
    // Belongs to the system, not to this sound, so the guard can still unlock it after the sound
    // is freed.
    System::state& s = *m_system->m_state;
    const std::lock_guard guard(s.lock);
    // Has to come before the samples are erased, and under the same lock, or the mixing thread
    // could read freed memory.
    for (voice& v : s.voices) {
        if (v.owner == this) {
            v.active = false;
            v.owner = nullptr;
            v.sound = nullptr;
        }
    }
    s.decoded.erase(this);
    // Frees this object: nothing of it is touched afterwards.
    for (auto it = s.sounds.begin(); it != s.sounds.end(); ++it) {
        if (it->get() == this) {
            s.sounds.erase(it);
            break;
        }
    }
    return FMOD_OK;
}

FMOD_RESULT Sound::getLength(unsigned int* length, FMOD_TIMEUNIT unit) {
    if (length == nullptr || (unit != FMOD_TIMEUNIT_MS && unit != FMOD_TIMEUNIT_PCM)) {
        return FMOD_ERR_INVALID_PARAM;
    }
    System::state& s = *m_system->m_state;
    const std::lock_guard guard(s.lock);
    const sound_layer::pcm_sound& pcm = s.decoded.at(this)->pcm;
    // 64 bits, because ten minutes at 44100 Hz times 1000 is 26,460,000,000 and exceeds 32 bits.
    // Milliseconds round down: 44099 frames are 999 ms.
    const uint64_t frames = pcm.frames();
    *length = static_cast<unsigned int>(unit == FMOD_TIMEUNIT_MS ? frames * 1000 / pcm.rate : frames);
    return FMOD_OK;
}

FMOD_RESULT ChannelControl::setVolume(float volume) {
    // Takes effect from the next mixed block. Values above 1 amplify, and mix clamps the sum.
    return with_voice(*m_system->m_state, m_slot, m_generation, [&](voice& v) { v.volume = volume; });
}

FMOD_RESULT ChannelControl::getVolume(float* volume) {
    if (volume == nullptr) {
        return FMOD_ERR_INVALID_PARAM;
    }
    return with_voice(*m_system->m_state, m_slot, m_generation, [&](const voice& v) { *volume = v.volume; });
}

// An ended playback gives false together with FMOD_ERR_INVALID_HANDLE, so callers have to expect
// that code as an ordinary answer.
FMOD_RESULT ChannelControl::isPlaying(bool* playing) {
    if (playing == nullptr) {
        return FMOD_ERR_INVALID_PARAM;
    }
    *playing = false;
    return with_voice(*m_system->m_state, m_slot, m_generation, [&](const voice&) { *playing = true; });
}

FMOD_RESULT ChannelControl::setPaused(bool paused) {
    return with_voice(*m_system->m_state, m_slot, m_generation, [&](voice& v) { v.paused = paused; });
}

FMOD_RESULT ChannelControl::getPaused(bool* paused) {
    if (paused == nullptr) {
        return FMOD_ERR_INVALID_PARAM;
    }
    *paused = false;
    return with_voice(*m_system->m_state, m_slot, m_generation, [&](const voice& v) { *paused = v.paused; });
}

FMOD_RESULT ChannelControl::stop() {
    // Clearing the flag is enough: find then refuses this handle, and the next playSound raises
    // the generation.
    return with_voice(*m_system->m_state, m_slot, m_generation, [](voice& v) { v.active = false; });
}

FMOD_RESULT Channel::setPosition(unsigned int position, FMOD_TIMEUNIT unit) {
    if (unit != FMOD_TIMEUNIT_MS && unit != FMOD_TIMEUNIT_PCM) {
        return FMOD_ERR_INVALID_PARAM;
    }
    return with_voice(*m_system->m_state, m_slot, m_generation, [&](voice& v) {
        // At 44100 Hz, 1 ms becomes (44100 + 999) / 1000 = 45 frames, which getPosition reads as
        // 45000 / 44100 = 1 ms. Frame 44 would read back as 0.
        const sound_layer::pcm_sound& pcm = v.sound->pcm;
        // Milliseconds round up to a frame, so reading the position back gives the same milliseconds.
        const uint64_t frame = unit == FMOD_TIMEUNIT_MS ? (uint64_t{position} * pcm.rate + 999) / 1000 : position;
        // Keeps the position below the frame count, as mix_voice requires. The playback goes on
        // from its old place when this refuses.
        if (frame >= pcm.frames()) {
            return FMOD_ERR_INVALID_POSITION;
        }
        v.frame = static_cast<size_t>(frame);
        v.fraction = 0.0;
        return FMOD_OK;
    });
}

FMOD_RESULT Channel::getPosition(unsigned int* position, FMOD_TIMEUNIT unit) {
    if (position == nullptr || (unit != FMOD_TIMEUNIT_MS && unit != FMOD_TIMEUNIT_PCM)) {
        return FMOD_ERR_INVALID_PARAM;
    }
    return with_voice(*m_system->m_state, m_slot, m_generation, [&](const voice& v) {
        // The place within the sound; a loop starts again from 0 on each pass. The fraction
        // between frames is left out.
        const uint64_t frame = v.frame;
        *position = static_cast<unsigned int>(unit == FMOD_TIMEUNIT_MS ? frame * 1000 / v.sound->pcm.rate : frame);
    });
}

} // namespace FMOD
