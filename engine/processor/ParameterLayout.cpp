/*
 * Builds the processor's parameter layout. Small helpers wrap each JUCE parameter type with a
 * shared version hint. createParameterLayout adds the global, legacy emitter, per-emitter, looper,
 * per-pad, sequencer and voice parameters in that order, which is the order hosts list them.
 * Per-emitter and per-pad identifiers come from ParameterIds, so ParameterDispatch matches the
 * same strings. The MIDI-note item list is built once and shared by all eight emitters' choices.
 */
#include "engine/processor/ParameterLayout.h"

#include "engine/processor/ParameterIds.h"

namespace
{
// This is the version hint carried by each juce::ParameterID; every parameter here shares the
// value 1.
constexpr int versionHint = 1;

juce::ParameterID makeId (const juce::String& identifier)
{
    return { identifier, versionHint };
}

// Hosts show the label after the value, such as "ms" for the time parameters. It is empty by
// default.
void addFloat (juce::AudioProcessorValueTreeState::ParameterLayout& layout, const juce::String& id,
               const juce::String& name, juce::NormalisableRange<float> range, float defaultValue,
               const juce::String& label = {})
{
    layout.add (std::make_unique<juce::AudioParameterFloat> (makeId (id), name, range, defaultValue,
                                                             juce::AudioParameterFloatAttributes().withLabel (label)));
}

void addInt (juce::AudioProcessorValueTreeState::ParameterLayout& layout, const juce::String& id,
             const juce::String& name, int minimum, int maximum, int defaultValue)
{
    layout.add (std::make_unique<juce::AudioParameterInt> (makeId (id), name, minimum, maximum, defaultValue));
}

void addBool (juce::AudioProcessorValueTreeState::ParameterLayout& layout, const juce::String& id,
              const juce::String& name, bool defaultValue)
{
    layout.add (std::make_unique<juce::AudioParameterBool> (makeId (id), name, defaultValue));
}

void addChoice (juce::AudioProcessorValueTreeState::ParameterLayout& layout, const juce::String& id,
                const juce::String& name, const juce::StringArray& items, int defaultIndex)
{
    layout.add (std::make_unique<juce::AudioParameterChoice> (makeId (id), name, items, defaultIndex));
}

// A skew of 1 keeps the mapping linear. An interval of 0 leaves the value continuous, while 1
// snaps it to whole units.
juce::NormalisableRange<float> linearRange (float start, float end, float interval = 0.0f)
{
    return { start, end, interval, 1.0f };
}
} // namespace

juce::StringArray makeMidiNoteItems()
{
    // Item i+1 names MIDI note i, and the octave is note / 12 - 2. So note 0 is "0 (C-2)", 60 is
    // "60 (C3)" and 127 is "127 (G8)".
    static const char* const noteNames[] = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };

    // Item 0 is "Off", which the dispatch turns into note -1 by subtracting one from the choice
    // index.
    juce::StringArray items { "Off" };
    for (int note = 0; note < 128; ++note)
        items.add (juce::String (note) + " (" + noteNames[note % 12] + juce::String (note / 12 - 2) + ")");
    return items;
}

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    namespace Emitter = ParameterIds::Emitter;
    namespace Pad = ParameterIds::Pad;

    // In total, 8 globals, 56 per-emitter, 2 looper, 48 per-pad, 3 sequencer and 6 voice
    // parameters make 123.
    addFloat (layout, ParameterIds::masterVolume, "Master Volume", linearRange (0.0f, 1.0f), 0.8f);
    addInt (layout, ParameterIds::globalTranspose, "Global Transpose", -8, 8, 0);
    addBool (layout, ParameterIds::syncToVantrel, "Sync to Vantrel", true);
    addBool (layout, ParameterIds::gracefulStop, "Allow Playing Audio to Finish", true);
    // The rhythm knob and the three legacy entries stay in the layout. Of these four, only the
    // knob has a listener in the dispatch.
    addFloat (layout, ParameterIds::emitterRhythmKnob, "Emitter Rhythm", linearRange (0.0f, 1.0f), 0.0f);
    addFloat (layout, ParameterIds::emitterHumanize, "Emitter Global Humanize", linearRange (0.0f, 100.0f), 0.0f);
    addInt (layout, ParameterIds::emitterMaxParticles, "Max Particles (Legacy)", 1, 64, 8);
    addChoice (layout, ParameterIds::emitterMode, "Emitter Mode (Legacy)", { "Random", "Alphanumeric" }, 0);

    const auto midiNoteItems = makeMidiNoteItems();
    // Eight emitters with indices 0 to 7. Display names count from 1, so index 0 is "Emitter 1".
    for (int n = 0; n < 8; ++n)
    {
        const auto name = "Emitter " + juce::String (n + 1);

        addFloat (layout, ParameterIds::emitter (n, Emitter::volume), name + " Volume", linearRange (0.0f, 1.0f), 0.7f);
        addFloat (layout, ParameterIds::emitter (n, Emitter::humanize), name + " Humanize", linearRange (0.0f, 100.0f),
                  0.0f);
        addInt (layout, ParameterIds::emitter (n, Emitter::maxParticles), name + " Max Particles", 1, 64, 8);
        // The per-emitter mode defaults to index 1, "Alphanumeric", while the legacy global mode
        // defaults to "Random".
        addChoice (layout, ParameterIds::emitter (n, Emitter::mode), name + " Mode", { "Random", "Alphanumeric" }, 1);
        addChoice (layout, ParameterIds::emitter (n, Emitter::rhythm), name + " Rhythm", { "1/8", "1/4", "1/2", "1" },
                   0);
        addFloat (layout, ParameterIds::emitter (n, Emitter::glide), name + " Glide", linearRange (0.0f, 5000.0f),
                  1000.0f);
        // The default index 0 is "Off".
        addChoice (layout, ParameterIds::emitter (n, Emitter::midiNote), name + " MIDI Note", midiNoteItems, 0);
    }

    addFloat (layout, ParameterIds::looperMasterVolume, "Looper Volume", linearRange (0.0f, 1.0f), 0.8f);
    addFloat (layout, ParameterIds::looperGlide, "Looper Glide", linearRange (0.0f, 2000.0f), 50.0f);

    // Twelve pads with indices 0 to 11, four parameters each.
    for (int n = 0; n < 12; ++n)
    {
        const auto name = "Pad " + juce::String (n + 1);

        addFloat (layout, ParameterIds::pad (n, Pad::volume), name + " Volume", linearRange (0.0f, 1.0f), 0.7f);
        addChoice (layout, ParameterIds::pad (n, Pad::repeatMode), name + " Repeat", { "One", "All" }, 0);
        // The default index is 1, "Chord". The dispatch passes the index itself to the looper.
        addChoice (layout, ParameterIds::pad (n, Pad::noteSource), name + " Note Source", { "Scale", "Chord" }, 1);
        addFloat (layout, ParameterIds::pad (n, Pad::portamento), name + " Portamento", linearRange (0.0f, 2000.0f),
                  100.0f);
    }

    addFloat (layout, ParameterIds::sequencerVolume, "Sequencer Volume", linearRange (0.0f, 1.0f), 0.8f);
    addFloat (layout, ParameterIds::sequencerPortamento, "Sequencer Portamento", linearRange (0.0f, 2000.0f), 50.0f);
    addBool (layout, ParameterIds::sequencerMidiOutput, "MIDI Output", false);

    addBool (layout, ParameterIds::exitStutter, "Exit: Stutter Decay", false);
    addBool (layout, ParameterIds::exitFilter, "Exit: Filter Sweep", false);
    addBool (layout, ParameterIds::exitDoppler, "Exit: Doppler Drop", false);
    // A skew of 0.5 gives the lower part of 50 to 2000 ms more of the control's travel. The
    // default of 500 ms reaches the engines as 0.5 s.
    addFloat (layout, ParameterIds::exitDuration, "Exit Duration", { 50.0f, 2000.0f, 1.0f, 0.5f }, 500.0f, "ms");
    addFloat (layout, ParameterIds::fadeIn, "Sample Fade-In", linearRange (0.0f, 200.0f, 1.0f), 5.0f, "ms");
    // The default index is 5, "S-Curve". The dispatch passes the truncated index to every engine
    // as its glide type.
    addChoice (
        layout, ParameterIds::glideType, "Glide Curve Type",
        { "Linear", "Exponential", "Logarithmic", "Stepped (Chromatic)", "Stepped (Scale)", "S-Curve", "Pellwyn" }, 5);

    return layout;
}
