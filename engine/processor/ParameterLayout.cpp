#include "engine/processor/ParameterLayout.h"

namespace
{
constexpr int versionHint = 1;

juce::ParameterID makeId (const juce::String& identifier)
{
    return { identifier, versionHint };
}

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

juce::NormalisableRange<float> linearRange (float start, float end, float interval = 0.0f)
{
    return { start, end, interval, 1.0f };
}
} // namespace

juce::StringArray makeMidiNoteItems()
{
    static const char* const noteNames[] = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };

    juce::StringArray items { "Off" };
    for (int note = 0; note < 128; ++note)
        items.add (juce::String (note) + " (" + noteNames[note % 12] + juce::String (note / 12 - 2) + ")");
    return items;
}

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    addFloat (layout, "masterVolume", "Master Volume", linearRange (0.0f, 1.0f), 0.8f);
    addInt (layout, "globalTranspose", "Global Transpose", -8, 8, 0);
    addBool (layout, "syncToVantrel", "Sync to Vantrel", true);
    addBool (layout, "gracefulStop", "Allow Playing Audio to Finish", true);
    addFloat (layout, "emitter_rhythmKnob", "Emitter Rhythm", linearRange (0.0f, 1.0f), 0.0f);
    addFloat (layout, "emitter_humanize", "Emitter Global Humanize", linearRange (0.0f, 100.0f), 0.0f);
    addInt (layout, "emitter_maxParticles", "Max Particles (Legacy)", 1, 64, 8);
    addChoice (layout, "emitter_mode", "Emitter Mode (Legacy)", { "Random", "Alphanumeric" }, 0);

    const auto midiNoteItems = makeMidiNoteItems();
    for (int n = 0; n < 8; ++n)
    {
        const auto id = "emitter_" + juce::String (n) + "_";
        const auto name = "Emitter " + juce::String (n + 1);

        addFloat (layout, id + "volume", name + " Volume", linearRange (0.0f, 1.0f), 0.7f);
        addFloat (layout, id + "humanize", name + " Humanize", linearRange (0.0f, 100.0f), 0.0f);
        addInt (layout, id + "maxParticles", name + " Max Particles", 1, 64, 8);
        addChoice (layout, id + "mode", name + " Mode", { "Random", "Alphanumeric" }, 1);
        addChoice (layout, id + "rhythm", name + " Rhythm", { "1/8", "1/4", "1/2", "1" }, 0);
        addFloat (layout, id + "glide", name + " Glide", linearRange (0.0f, 5000.0f), 1000.0f);
        addChoice (layout, id + "midiNote", name + " MIDI Note", midiNoteItems, 0);
    }

    addFloat (layout, "looper_masterVolume", "Looper Volume", linearRange (0.0f, 1.0f), 0.8f);
    addFloat (layout, "looper_glide", "Looper Glide", linearRange (0.0f, 2000.0f), 50.0f);

    for (int n = 0; n < 12; ++n)
    {
        const auto id = "looper_pad" + juce::String (n) + "_";
        const auto name = "Pad " + juce::String (n + 1);

        addFloat (layout, id + "volume", name + " Volume", linearRange (0.0f, 1.0f), 0.7f);
        addChoice (layout, id + "repeatMode", name + " Repeat", { "One", "All" }, 0);
        addChoice (layout, id + "noteSource", name + " Note Source", { "Scale", "Chord" }, 1);
        addFloat (layout, id + "portamento", name + " Portamento", linearRange (0.0f, 2000.0f), 100.0f);
    }

    addFloat (layout, "seq_volume", "Sequencer Volume", linearRange (0.0f, 1.0f), 0.8f);
    addFloat (layout, "seq_portamento", "Sequencer Portamento", linearRange (0.0f, 2000.0f), 50.0f);
    addBool (layout, "seq_midiOutput", "MIDI Output", false);

    addBool (layout, "exit_stutter", "Exit: Stutter Decay", false);
    addBool (layout, "exit_filter", "Exit: Filter Sweep", false);
    addBool (layout, "exit_doppler", "Exit: Doppler Drop", false);
    addFloat (layout, "exit_duration", "Exit Duration", { 50.0f, 2000.0f, 1.0f, 0.5f }, 500.0f, "ms");
    addFloat (layout, "fade_in", "Sample Fade-In", linearRange (0.0f, 200.0f, 1.0f), 5.0f, "ms");
    addChoice (layout, "glide_type", "Glide Curve Type",
               { "Linear", "Exponential", "Logarithmic", "Stepped (Chromatic)", "Stepped (Scale)", "S-Curve", "Pellwyn" }, 5);

    return layout;
}
