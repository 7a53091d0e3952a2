#pragma once

#include "ui/emitter/DotLayer.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <cmath>
#include <map>
#include <vector>

class EmitterEngine;
class VoiceDisplayView;
struct VoiceDisplay;

/** Up to four trail points (x, y), oldest first. Fixed size, so that copying one into every
    dot of a tick allocates nothing. */
struct TubeTrail
{
    static constexpr int capacity = 4;

    std::array<juce::Point<float>, capacity> points {};
    int count = 0;

    bool isEmpty() const noexcept { return count == 0; }
    const juce::Point<float>& newest() const noexcept { return points[(size_t) (count - 1)]; }

    /** Appends a point, dropping the oldest when the trail is full. */
    void append (juce::Point<float> point) noexcept;
};

/** The smoothed state of one voice, kept from tick to tick while the voice stays active for
    the tube's emitter. */
struct VoiceTrack
{
    float level = 0.5f;       ///< smoothed loudness, about 0.125 to 1.5
    float pitchHeight = 0.0f; ///< height of the voice's first pitch class in twelfths; not wrapped
    float jitter = 0.0f;      ///< fixed vertical offset from the sample's name
    TubeTrail trail;
};

/** One dot to draw. */
struct TubeParticle
{
    float x = 0.0f;     ///< play position 0..1
    float y = 0.0f;     ///< height, 0 at the bottom
    float level = 0.0f; ///< the track's level
    float size = 1.0f;  ///< horizontal stretch 1..1.25
    juce::Colour colour;
    TubeTrail trail;   ///< only for the voice's first pitch class
    float exit = 0.0f; ///< exit progress 0..1; 0 while not exiting
};

/**
    The strip of an emitter row that animates the emitter's particles: one dot per pitch class
    of every active voice the emitter started, placed by play position (x) and sounding pitch
    class (y), sized by the sample's loudness, with a glow, a core, a trail for the first dot,
    and shrinking and darkening while the voice exits.

    Message thread only. Voices are read only through the display records the audio thread
    publishes, through the engine's display view; the tube cannot reach a voice.
*/
class ParticleTube final : public juce::Component, public juce::Timer
{
public:
    explicit ParticleTube (int emitterIndex);
    ~ParticleTube() override;

    /** The voices shown; null stops the updates and keeps what was shown. */
    void setVoiceDisplays (const VoiceDisplayView* view);

    /** The engine whose glide time sets the follow speed; null follows at 100 ms. */
    void setEmitterEngine (const EmitterEngine* engine) noexcept { emitterEngine = engine; }

    /** The colour of every dot from the next tick on. */
    void setParticleColour (juce::Colour newColour) noexcept { colour = newColour; }
    juce::Colour getParticleColour() const noexcept { return colour; }

    /** Rebuilds the dots from the voices and repaints: every 33 ms. */
    void timerCallback() override;

    void paint (juce::Graphics&) override;

    //==============================================================================
    /** The share of the remaining height step a track's height covers per tick. */
    float getFollowSpeed() const noexcept;

    /** The dots of the last tick, in drawing order. */
    const std::vector<TubeParticle>& getParticles() const noexcept { return particles; }

    /** The tracks kept, keyed by the voice's index. */
    const std::map<int, VoiceTrack>& getTracks() const noexcept { return tracks; }

    /** Dots close in x (within 0.02) order by height, others by x. Not transitive. */
    static bool particleOrder (const TubeParticle& a, const TubeParticle& b) noexcept
    {
        if (std::abs (a.x - b.x) < 0.02f)
            return a.y < b.y;
        return a.x < b.x;
    }

    /** Sorts dots by particleOrder and pushes apart neighbours that nearly overlap (within
        0.02 in x and 0.08 in y): the lower one down by 0.01, the upper one up by 0.01. */
    void arrangeParticles (std::vector<TubeParticle>& dots);

    /** b - a taken the short way round a circle of circumference 1. */
    static float wrapDifference (float a, float b) noexcept;

    /** How a dot is drawn: its radii, its colour after the exit's darkening, and its core. */
    struct DotLook
    {
        float radiusX = 0.0f;
        float radiusY = 0.0f;
        float fade = 1.0f;
        juce::Colour colour;
        bool drawn = false;
        bool hasCore = false;
    };
    static DotLook dotLook (const TubeParticle& particle) noexcept;

    /** The fixed height offset of a voice whose sample has this name, in -0.015..0.015. */
    static float jitterForName (const juce::String& sampleName) noexcept;

private:
    void updateTrack (VoiceTrack& track, float position, const VoiceDisplay& voice, float follow);

    const int emitterIndex;
    const VoiceDisplayView* voiceDisplays = nullptr;
    const EmitterEngine* emitterEngine = nullptr;
    juce::Colour colour { 0xffe91e63 };
    std::map<int, VoiceTrack> tracks;
    std::vector<TubeParticle> particles;
    std::vector<int> seenVoices;               // voice indices seen in the current tick, ascending
    std::vector<int> sortOrder;                // scratch of arrangeParticles
    std::vector<TubeParticle> sortedParticles; // scratch of arrangeParticles
    DotLayer dotLayer;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ParticleTube)
};
