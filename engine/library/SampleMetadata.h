#pragma once

#include "engine/tuning/PitchClassList.h"

#include <juce_core/juce_core.h>

/** Reading a folder's samples_data.json, which is outside input: the guards that keep JUCE's
    JSON parser safe, and the conversions of its notes to pitch classes. Any thread; allocates. */
struct SampleMetadata
{
    /** The parsed file, or a void var when the file is missing or not a regular file (a FIFO, a
        device, a socket), too large, nested too deeply or with too many keys in one object to
        parse safely, or not a JSON object. */
    static juce::var read (const juce::File& jsonFile);

    /** Whether a key can name a file inside its folder: not empty, no path separator, not "."
        or "..". */
    static bool isSafeSampleKey (const juce::String& key);

    /** A JSON object's value by key, or null (without adding the key to JUCE's identifier pool). */
    static const juce::var* findProperty (juce::DynamicObject& object, const juce::String& key);

    /** "pitch_classes" elements as the framework's var converts them to int, values outside
        0..11 (and doubles that no int holds) dropped. */
    static PitchClassList pitchClassesFromNumbers (const juce::Array<juce::var>& values);

    /** "note_names" elements by the note-name rule, invalid names dropped. */
    static PitchClassList pitchClassesFromNoteNames (const juce::Array<juce::var>& values);

    /** A note name (C, Eb, F#3...) to its pitch class 0..11; -1 when invalid. */
    static int pitchClassFromNoteName (const juce::String& name);
};
