#pragma once
// The show's music player: named looping tracks over the project's sound layer.

#include <sound/fmod.hpp>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>

namespace kav {

// A failed sound call. Its line has already been printed on standard error when this is
// thrown; the program entry lets everything unwind in order and ends with `exit_status`.
class SoundError : public std::runtime_error {
public:
    static constexpr int exit_status = 1;
    using std::runtime_error::runtime_error;
};

class SoundSystem {
public:
    static constexpr int max_channels = 10;
    // The interface version the player was written for; an older library is refused.
    static constexpr uint32_t required_version = 0x00020107;
    // Every start of the show plays the track from here, just before its music begins.
    static constexpr unsigned int start_position_ms = 675;

    struct Track {
        FMOD::Sound* sound = nullptr;
        int32_t channel_index = 0;
        float volume = 1.0f;
    };

    // Creates, checks and initialises the sound system with `max_channels` channels.
    SoundSystem();
    ~SoundSystem();
    SoundSystem(const SoundSystem&) = delete;
    SoundSystem& operator=(const SoundSystem&) = delete;

    // Registers a looping sound, playing paused on the next channel. A name already present
    // keeps its first record; past `max_channels` sounds nothing is added.
    void add_sound(const std::string& name, const std::string& path);
    // Every track plays at its own volume times this one.
    void set_master_volume(float volume);
    // Nothing for FMOD_OK; otherwise prints the error line on standard error, waits for Enter
    // when standard input is a terminal, and throws SoundError. A call about a file names it
    // on the error line.
    static void check_result(FMOD_RESULT result, const std::string& file = {});
    // Refuses (with its line on standard error and a SoundError) a library older than
    // `required_version`.
    static void check_version(uint32_t version);

    // The show starts: the track plays from `start_position_ms`, unpaused. A track whose
    // channel no longer plays is played again on a new channel, kept in the track's slot.
    void start_track(const std::string& name);
    // The show stops: the track is rewound to its start and paused.
    void stop_track(const std::string& name);

    [[nodiscard]] uint32_t version() const { return m_version; }
    [[nodiscard]] int32_t channel_count() const { return m_channel_count; }
    [[nodiscard]] float master_volume() const { return m_master_volume; }
    [[nodiscard]] const std::map<std::string, Track>& tracks() const { return m_tracks; }
    [[nodiscard]] FMOD::Channel* channel(int32_t index) const { return m_channels.at(static_cast<size_t>(index)); }

private:
    struct SystemRelease {
        void operator()(FMOD::System* system) const;
    };
    const Track* find_track(const std::string& name) const;

    std::unique_ptr<FMOD::System, SystemRelease> m_system;
    uint32_t m_version = 0;
    std::array<FMOD::Channel*, max_channels> m_channels{};
    int32_t m_channel_count = 0;
    float m_master_volume = 1.0f;
    std::map<std::string, Track> m_tracks;
};

} // namespace kav
