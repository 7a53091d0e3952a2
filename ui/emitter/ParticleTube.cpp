#include "ui/emitter/ParticleTube.h"
#include "ui/theme/ThemeColours.h"

#include "engine/emitter/EmitterEngine.h"
#include "engine/voice/VoiceDisplayView.h"
#include "ui/theme/ColourShades.h"
#include "ui/theme/PitchClassColours.h"

#include <cmath>

namespace
{
/** The height of a pitch class, any integer, in twelfths of the tube from C. */
float pitchClassHeight (int pitchClass) noexcept
{
    return (float) reducePitchClass (pitchClass) / 12.0f;
}
} // namespace

//==============================================================================
void TubeTrail::append (juce::Point<float> point) noexcept
{
    if (count == capacity)
    {
        for (int i = 1; i < capacity; ++i)
            points[(size_t) (i - 1)] = points[(size_t) i];
        --count;
    }
    points[(size_t) count++] = point;
}

//==============================================================================
ParticleTube::ParticleTube (int index) : emitterIndex (index)
{
    setOpaque (false);
    startTimer (33);
}

ParticleTube::~ParticleTube()
{
    stopTimer();
}

void ParticleTube::setVoiceDisplays (const VoiceDisplayView* view)
{
    voiceDisplays = view;

    if (view != nullptr)
    {
        seenVoices.reserve ((size_t) view->getNumVoices());
        particles.reserve ((size_t) view->getNumVoices());
    }
}

//==============================================================================
float ParticleTube::getFollowSpeed() const noexcept
{
    const double glideMs = emitterEngine != nullptr ? (double) emitterEngine->getGlideMs (emitterIndex) : 100.0;
    const double ticks = juce::jmax (1.0, glideMs / 33.3);
    return (float) (1.0 - std::pow (0.05, 1.0 / ticks));
}

float ParticleTube::wrapDifference (float a, float b) noexcept
{
    float d = b - a;
    if (d > 0.5f)
        d -= 1.0f;
    if (d < -0.5f)
        d += 1.0f;
    return d;
}

float ParticleTube::jitterForName (const juce::String& sampleName) noexcept
{
    const auto h = (uint32_t) sampleName.hashCode();
    const uint32_t m = h ^ (h >> 16);
    const uint32_t k16 = (m * (uint32_t) -13717) & 0xffffu;
    return ((float) k16 / 65535.0f - 0.5f) * 0.03f;
}

ParticleTube::DotLook ParticleTube::dotLook (const TubeParticle& particle) noexcept
{
    DotLook look;
    const float extent = particle.level * 3.0f + 1.0f;
    look.colour = particle.colour;

    if (particle.exit > 0.0f)
    {
        look.fade = std::pow (1.0f - particle.exit, 1.5f);
        look.colour = particle.colour.interpolatedWith (ThemeColours::black, juce::jmin (particle.exit / 0.7f, 1.0f));
    }

    look.radiusY = look.fade * extent;
    look.radiusX = look.radiusY * particle.size;
    look.drawn = look.radiusX >= 0.1f && look.radiusY >= 0.1f;
    look.hasCore = particle.exit < 0.5f;
    return look;
}

//==============================================================================
void ParticleTube::timerCallback()
{
    if (voiceDisplays == nullptr)
        return;

    // Another thread's load may free samples the audio thread has let go of; not while this holds.
    const NonAudioLock::Scope keepSamples (voiceDisplays->getSampleLock(), "ParticleTube::timerCallback");

    const bool hadParticles = ! particles.empty();
    particles.clear();
    seenVoices.clear();
    const float follow = getFollowSpeed();

    for (int v = 0; v < voiceDisplays->getNumVoices(); ++v)
    {
        const auto voice = voiceDisplays->getDisplay (v);
        if (! voice.active || voice.owner != emitterIndex)
            continue;

        seenVoices.push_back (v);

        // The entry stays alive until the audio thread has let go of it (library generations)
        // and then until the library's lock is free again.
        if (voice.sample == nullptr)
            continue;

        updateTrack (tracks[v], voice.playPosition, voice, follow);
    }

    arrangeParticles (particles);

    // Tracks of voices no longer active for this emitter go; both lists ascend by voice.
    auto seen = seenVoices.begin();
    for (auto it = tracks.begin(); it != tracks.end();)
    {
        while (seen != seenVoices.end() && *seen < it->first)
            ++seen;
        if (seen != seenVoices.end() && *seen == it->first)
            ++it;
        else
            it = tracks.erase (it);
    }

    // An empty tube that stays empty looks the same: no repaint.
    if (hadParticles || ! particles.empty())
        repaint();
}

void ParticleTube::updateTrack (VoiceTrack& track, float position, const VoiceDisplay& voice, float follow)
{
    const auto& entry = *voice.sample;

    const auto numPeaks = (int) entry.peaks.size();
    float target = 0.5f;
    if (numPeaks > 0)
    {
        const int peak = juce::jlimit (0, numPeaks - 1, (int) ((float) (numPeaks - 1) * position));
        target = entry.peaks[(size_t) peak] * 1.375f + 0.125f;
    }
    track.level = track.level * 0.75f + target * 0.25f;

    const float exit = voice.state == VoiceState::Exiting ? voice.exitProgress : 0.0f;
    const float size = 1.0f + 0.25f * std::sin (position * 3.14159f);

    static const PitchClassList onlyC { 0 };
    const auto& pitchClasses = entry.pitchClasses.isEmpty() ? onlyC : entry.pitchClasses;
    const int transposition = voice.semitones;

    if (track.jitter == 0.0f && track.pitchHeight == 0.0f)
        track.jitter = jitterForName (entry.name);

    const int firstPitchClass = pitchClasses[0];
    const float first = pitchClassHeight (firstPitchClass + transposition);

    // The trail keeps the x at which the voice was first seen.
    float trailX = position;
    if (track.trail.isEmpty())
        track.pitchHeight = first;
    else
        trailX = track.trail.newest().x;
    track.trail.append ({ trailX, std::fmod (track.pitchHeight + 10.0f, 1.0f) });

    for (const auto pitchClass : pitchClasses)
    {
        const float height = pitchClassHeight (pitchClass + transposition);
        const bool isFirst = pitchClass == firstPitchClass;
        float raw;

        if (isFirst)
        {
            // The short way round the twelve pitch classes.
            track.pitchHeight += wrapDifference (track.pitchHeight, height) * follow;
            raw = track.pitchHeight + 10.0f;
        }
        else
        {
            // The other dots keep their interval to the first one.
            raw = std::fmod (track.pitchHeight + 10.0f, 1.0f) + (height - first) + 1.0f;
        }

        TubeParticle particle;
        particle.x = position;
        particle.y = std::fmod (raw, 1.0f) + track.jitter;
        particle.level = track.level;
        particle.size = size;
        particle.colour = colour;
        if (isFirst)
            particle.trail = track.trail;
        particle.exit = exit;
        particles.push_back (particle);
    }
}

void ParticleTube::arrangeParticles (std::vector<TubeParticle>& dots)
{
    // The order is not transitive, so a sort that relies on transitivity could run past the
    // list's ends; a plain insertion sort only ever compares neighbours it holds. It sorts
    // indices, which are cheaper to move than dots, and the dots follow in one pass.
    sortOrder.resize (dots.size());
    for (size_t i = 0; i < dots.size(); ++i)
    {
        const auto& item = dots[i];
        size_t j = i;
        while (j > 0 && particleOrder (item, dots[(size_t) sortOrder[j - 1]]))
        {
            sortOrder[j] = sortOrder[j - 1];
            --j;
        }
        sortOrder[j] = (int) i;
    }

    sortedParticles.clear();
    for (const auto index : sortOrder)
        sortedParticles.push_back (dots[(size_t) index]);
    std::swap (dots, sortedParticles);

    // Each changed height takes part in the next comparison.
    for (size_t i = 1; i < dots.size(); ++i)
    {
        auto& previous = dots[i - 1];
        auto& current = dots[i];
        if (std::abs (current.x - previous.x) < 0.02f && std::abs (current.y - previous.y) < 0.08f)
        {
            previous.y -= 0.01f;
            current.y += 0.01f;
        }
    }
}

//==============================================================================
void ParticleTube::paint (juce::Graphics& g)
{
    const auto width = (float) getWidth();
    const auto height = (float) getHeight();

    g.setColour (ThemeColours::control);
    g.fillRoundedRectangle (0.0f, 0.0f, width, height, 3.0f);
    g.setColour (ThemeColours::faintLine);
    g.drawRoundedRectangle (0.5f, 0.5f, juce::jmax (width - 1.0f, 0.0f), juce::jmax (height - 1.0f, 0.0f), 3.0f, 1.0f);

    if (particles.empty())
        return;

    const float u = juce::jmax (width - 8.0f, 0.0f);
    const float v = juce::jmax (height - 6.0f, 0.0f);

    // A point of the tube, with its centre kept far enough inside for radii (rx, ry).
    auto centre = [u, v] (juce::Point<float> point, float rx, float ry) {
        const float px = u * point.x + 4.0f;
        const float py = (1.0f - point.y) * v + 3.0f;
        const float cx = rx + 4.0f > px ? rx + 4.0f : juce::jmin (u + 4.0f - rx, px);
        const float cy = ry + 3.0f > py ? ry + 3.0f : juce::jmin (v + 3.0f - ry, py);
        return juce::Point<float> (cx, cy);
    };

    // Thousands of dots: drawn into a layer of their own, which goes on screen in one draw.
    dotLayer.begin (getWidth(), getHeight(), g.getInternalContext().getPhysicalPixelScaleFactor());

    for (const auto& particle : particles)
    {
        const auto look = dotLook (particle);
        if (! look.drawn)
            continue;

        const float rx = look.radiusX;
        const float ry = look.radiusY;
        const auto c = look.colour;
        const auto middle = centre ({ particle.x, particle.y }, rx, ry);

        const int n = particle.trail.count;
        if (n > 0)
        {
            const float r = 0.6f * ry;
            for (int i = 1; i <= n; ++i)
            {
                const auto point = centre (particle.trail.points[(size_t) (i - 1)], r, r);
                dotLayer.fillEllipse (point.x - r, point.y - r, 2.0f * r, 2.0f * r,
                                      c.withAlpha ((float) i / (float) n * (1.0f - particle.exit) * 0.15f));
            }
        }

        dotLayer.fillEllipse (middle.x - 1.4f * rx, middle.y - 1.4f * ry, 2.8f * rx, 2.8f * ry,
                              c.withAlpha ((juce::uint8) 0x40));
        dotLayer.fillEllipse (middle.x - rx, middle.y - ry, 2.0f * rx, 2.0f * ry, c);

        if (look.hasCore)
        {
            dotLayer.fillEllipse (middle.x - 0.4f * rx, middle.y - 0.4f * ry, 0.8f * rx, 0.8f * ry,
                                  lightenedTowardWhite (c, 0.71428573f).withAlpha (1.0f - 2.0f * particle.exit));
        }
    }

    dotLayer.drawTo (g);
}
