#include "Sound/SoundSystem.hpp"

#include <unistd.h>

#include <cstdio>

namespace kav {
namespace {

// A person at a console gets to read the error before the program ends; with no terminal on
// standard input (a pipe, a closed descriptor, a service) nobody could answer, so nothing waits.
void wait_for_enter_on_terminal() {
    if (isatty(STDIN_FILENO) == 0) {
        return;
    }
    std::fputs("Press Enter to end the program.\n", stderr);
    for (int c = std::getchar(); c != '\n' && c != EOF; c = std::getchar()) {
    }
}

// Prints the error line of a failed call, naming the file it was about when
// there is one; false when there was no error.
bool report(FMOD_RESULT result, const std::string& file = {}) {
    if (result == FMOD_OK) {
        return false;
    }
    if (file.empty()) {
        std::fprintf(stderr, "FMOD ERROR: %d (%s)\n", static_cast<int>(result), FMOD_ErrorString(result));
    } else {
        std::fprintf(stderr, "FMOD ERROR: %d (%s) for the file '%s'\n", static_cast<int>(result),
                     FMOD_ErrorString(result), file.c_str());
    }
    return true;
}

[[noreturn]] void fail(const std::string& message) {
    wait_for_enter_on_terminal();
    throw SoundError(message);
}

void print_track_not_found(const std::string& name) {
    std::fprintf(stderr, "Track \"%s\" not found!\n", name.c_str());
}

} // namespace

void SoundSystem::SystemRelease::operator()(FMOD::System* system) const {
    system->close();
    system->release();
}

void SoundSystem::check_result(FMOD_RESULT result, const std::string& file) {
    if (report(result, file)) {
        fail((file.empty() ? std::string("sound call failed: ") : "sound call failed for '" + file + "': ") +
             FMOD_ErrorString(result));
    }
}

void SoundSystem::check_version(uint32_t version) {
    if (version < required_version) {
        std::fprintf(stderr, "FMOD lib version %08x doesn't match header version %08x\n", version, required_version);
        fail("sound library too old");
    }
}

SoundSystem::SoundSystem() {
    FMOD::System* system = nullptr;
    check_result(FMOD_System_Create(&system));
    m_system.reset(system);
    unsigned int version = 0;
    check_result(m_system->getVersion(&version));
    m_version = version;
    check_version(m_version);
    check_result(m_system->init(max_channels, FMOD_INIT_NORMAL, nullptr));
}

SoundSystem::~SoundSystem() {
    // A failed release is reported but cannot end the program from a destructor; the system's
    // release below frees whatever is left.
    for (auto& [name, track] : m_tracks) {
        report(track.sound->release());
    }
}

void SoundSystem::add_sound(const std::string& name, const std::string& path) {
    if (m_channel_count == max_channels) {
        std::fputs("Max Channels exceeded! Can not add more sounds to this system.\n", stderr);
        return;
    }
    FMOD::Sound* sound = nullptr;
    check_result(m_system->createSound(path.c_str(), FMOD_LOOP_NORMAL | FMOD_2D, nullptr, &sound), path);
    FMOD::Channel* channel = nullptr;
    if (const FMOD_RESULT result = m_system->playSound(sound, nullptr, true, &channel); result != FMOD_OK) {
        sound->release();
        check_result(result);
    }
    channel->setVolume(m_master_volume);
    m_channels[static_cast<size_t>(m_channel_count)] = channel;
    m_tracks.try_emplace(name, Track{sound, m_channel_count, 1.0f});
    ++m_channel_count;
}

void SoundSystem::set_master_volume(float volume) {
    m_master_volume = volume;
    for (const auto& [name, track] : m_tracks) {
        channel(track.channel_index)->setVolume(track.volume * m_master_volume);
    }
}

const SoundSystem::Track* SoundSystem::find_track(const std::string& name) const {
    const auto found = m_tracks.find(name);
    if (found == m_tracks.end()) {
        print_track_not_found(name);
        return nullptr;
    }
    return &found->second;
}

void SoundSystem::start_track(const std::string& name) {
    const Track* track = find_track(name);
    if (track == nullptr) {
        return;
    }
    FMOD::Channel*& slot = m_channels[static_cast<size_t>(track->channel_index)];
    bool playing = false;
    slot->isPlaying(&playing);
    FMOD_RESULT result = FMOD_OK;
    if (playing) {
        result = slot->setPosition(start_position_ms, FMOD_TIMEUNIT_MS);
    } else {
        FMOD::Channel* fresh = nullptr;
        result = m_system->playSound(track->sound, nullptr, false, &fresh);
        if (result == FMOD_OK) {
            fresh->setVolume(m_master_volume * track->volume);
            // Kept in the track's slot, so the next stop pauses the channel that plays.
            slot = fresh;
        }
    }
    check_result(result);
    bool paused = false;
    if (slot->getPaused(&paused) == FMOD_OK && paused) {
        slot->setPaused(false);
    }
    m_system->update();
}

void SoundSystem::stop_track(const std::string& name) {
    const Track* track = find_track(name);
    if (track == nullptr) {
        return;
    }
    FMOD::Channel* slot = channel(track->channel_index);
    slot->setPosition(0, FMOD_TIMEUNIT_MS);
    slot->setPaused(true);
    m_system->update();
}

} // namespace kav
