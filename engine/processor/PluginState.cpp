#include "engine/processor/PluginState.h"

#include "engine/emitter/EmitterEngine.h"
#include "engine/library/GlobalSettings.h"
#include "engine/library/SampleLibrary.h"
#include "engine/processor/ParameterDispatch.h"
#include "engine/processor/ParameterIds.h"
#include "engine/processor/PluginStateFormat.h"
#include "engine/realtime/NonAudioLock.h"

#include <cmath>

namespace
{
/** What the saved state holds besides the parameters. */
namespace StateNames
{
const char* const emitterFolders = "EmitterFolders";
const char* const folder = "Folder";
const char* const index = "index";
const char* const name = "name";
const char* const uiState = "UIState";
const char* const expandedEmitter = "expandedEmitter";
} // namespace StateNames

/** The longest name a folder can have on the file systems the program runs on. */
constexpr int maxFolderNameLength = 255;
/** Carried by the tree a load hands to the parameters: which load it comes from. */
const juce::Identifier loadSerialProperty ("loadSerial");

/** What a parameter holds once it is set to a plain value: limited to its range and on its
    grid. Setting it goes through the normalised value and back twice (the parameter stores the
    value, the tree's adapter reads it back). */
float settledValue (const juce::RangedAudioParameter& parameter, float plainValue)
{
    for (int i = 0; i < 2; ++i)
        plainValue = parameter.convertFrom0to1 (parameter.convertTo0to1 (plainValue));
    return plainValue;
}

/** Sets a tree's value as the parameters' tree does: only when it reads as another float. */
void setValueOf (juce::ValueTree& param, float value)
{
    if (! param.hasProperty ("value") || (float) param.getProperty ("value") != value)
        param.setProperty ("value", value, nullptr);
}
} // namespace

PluginState::PluginState (juce::AudioProcessorValueTreeState& parameterTree, ParameterDispatch& parameterDispatch,
                          SampleLibrary& library, NonAudioLock& lock, EmitterEngine& emitters,
                          std::atomic<int>& expandedRow)
    : parameters (parameterTree),
      dispatch (parameterDispatch),
      sampleLibrary (library),
      nonAudioLock (lock),
      emitterEngine (emitters),
      expandedEmitterIndex (expandedRow),
      stateType (parameterTree.state.getType().toString())
{
    jassert (sampleLibrary.isGuardedBy (nonAudioLock));
    auto initial = std::make_shared<WholeState>();
    initial->parameters = parameters.copyState();
    lastRestored = initial;
    beingRestored = initial;
    parameters.state.addListener (this);
}

PluginState::~PluginState()
{
    parameters.state.removeListener (this);
}

//==============================================================================
std::shared_ptr<const PluginState::WholeState>
PluginState::readPublished (const std::shared_ptr<const WholeState>& which) const
{
    const std::lock_guard<std::mutex> copyOnly (publishedLock);
    return which;
}

void PluginState::publish (std::shared_ptr<const WholeState>& which, std::shared_ptr<const WholeState> state)
{
    // The old state goes after the lock, on this thread.
    {
        const std::lock_guard<std::mutex> swapOnly (publishedLock);
        which.swap (state);
    }
}

void PluginState::save (juce::MemoryBlock& destData) const
{
    for (;;)
    {
        const auto before = changes.load();
        if (before >= oneChangeUnderWay)
        {
            write (*readPublished (beingRestored), destData);
            return;
        }

        WholeState live;
        live.parameters = currentParameters (readPublished (lastRestored)->parameters);
        live.folders = emitterEngine.getFolders();
        live.expandedEmitter = expandedEmitterIndex.load();

        // A load changed the state meanwhile: what was read may be part of each.
        if (changes.load() == before)
        {
            write (live, destData);
            return;
        }
    }
}

juce::ValueTree PluginState::currentParameters (const juce::ValueTree& restored) const
{
    // What copyState gives, without the tree's lock: a parameter callback may ask for a save
    // while a load on another thread holds that lock and waits for the callback's.
    auto tree = restored.createCopy();
    for (auto param : tree)
        if (param.hasType ("PARAM"))
            if (auto* value = parameters.getRawParameterValue (param.getProperty ("id").toString()))
                setValueOf (param, value->load());
    return tree;
}

void PluginState::write (const WholeState& state, juce::MemoryBlock& destData)
{
    auto xml = state.parameters.createXml();
    if (xml == nullptr)
        return;

    auto* emitterFolders = xml->createNewChildElement (StateNames::emitterFolders);
    for (int i = 0; i < EmitterEngine::numEmitters; ++i)
    {
        const auto& folder = state.folders[(size_t) i];
        if (folder.isEmpty())
            continue;

        auto* element = emitterFolders->createNewChildElement (StateNames::folder);
        element->setAttribute (StateNames::index, i);
        element->setAttribute (StateNames::name, folder);
    }

    xml->createNewChildElement (StateNames::uiState)->setAttribute (StateNames::expandedEmitter, state.expandedEmitter);

    juce::AudioProcessor::copyXmlToBinary (*xml, destData);
}

//==============================================================================
void PluginState::load (const void* data, int sizeInBytes)
{
    // A saved state is outside input: anything the reader refuses changes nothing.
    const auto xml = PluginStateFormat::readXmlFromBinary (data, sizeInBytes);
    if (xml == nullptr || ! xml->hasTagName (stateType))
        return;

    const auto* emitterFolders = xml->getChildByName (StateNames::emitterFolders);
    const auto* uiState = xml->getChildByName (StateNames::uiState);

    auto tree = parametersToRestore (*xml);
    auto restored = std::make_shared<WholeState>();
    restored->parameters = tree.createCopy();
    restored->folders = emitterFolders != nullptr ? foldersNamedBy (*emitterFolders) : emitterEngine.getFolders();
    restored->expandedEmitter =
        uiState == nullptr ? expandedEmitterIndex.load()
        : uiState->hasAttribute (StateNames::expandedEmitter)
            ? PluginStateFormat::parseIntegerLikeAtoi (uiState->getStringAttribute (StateNames::expandedEmitter))
            : -1;

    {
        // However long the decoding takes, nothing has changed yet and nobody waits for it: the
        // audio thread plays the old state whole, and saves write it.
        SampleLibrary::StagedLoad staged (sampleLibrary);
        if (emitterFolders != nullptr)
        {
            const auto root = GlobalSettings::getInstance().getSamplesRoot();
            juce::StringArray named;
            for (const auto& name : restored->folders)
            {
                // A folder that is not there now (renamed, moved, on a drive not mounted) stays
                // the emitter's folder: the next save writes it back, and it loads once it is
                // there again.
                const auto folder = root != juce::File() && name.isNotEmpty() ? root.getChildFile (name) : juce::File();
                if (folder != juce::File() && folder.getParentDirectory() == root && folder.isDirectory()
                    && ! named.contains (name))
                {
                    named.add (name);
                    staged.addFolder (folder, name);
                }
            }
        }
        // One publish of the library, before the state changes: the folders set below find
        // their samples in it.
        staged.merge();
    }

    const auto serial = ++loadSerial;
    tree.setProperty (loadSerialProperty, serial, nullptr);
    const std::shared_ptr<const WholeState> wholeState = restored;

    // The change of state: from here to its end a save writes the state being restored.
    publish (beingRestored, wholeState);
    changes.fetch_add (oneChangeUnderWay + 1);

    // Calls parameterChanged on this thread for every listened parameter that changes. No lock
    // of ours is held: the parameters' listeners run under JUCE's locks.
    parameters.replaceState (tree);
    dispatch.pushEmitterParameters();

    {
        DRISK_NON_AUDIO_SCOPE (nonAudioLock);
        // A load whose tree another one's replaced meanwhile leaves the folders to that one.
        if (treeInPlace.load() == serial)
        {
            if (emitterFolders != nullptr)
                emitterEngine.setFolders (wholeState->folders);
            if (uiState != nullptr)
                expandedEmitterIndex.store (wholeState->expandedEmitter);
            publish (lastRestored, wholeState);
        }
    }

    changes.fetch_add (1 - oneChangeUnderWay);
}

void PluginState::valueTreeRedirected (juce::ValueTree& tree)
{
    treeInPlace.store ((juce::int64) tree.getProperty (loadSerialProperty, 0));
}

juce::ValueTree PluginState::parametersToRestore (const juce::XmlElement& xml) const
{
    // The tree takes only the parameters: folders and UI state kept in it would be saved again,
    // stale, ahead of the current ones.
    auto tree = juce::ValueTree::fromXml (xml);
    for (auto* type : { StateNames::emitterFolders, StateNames::uiState })
        for (auto child = tree.getChildWithName (type); child.isValid(); child = tree.getChildWithName (type))
            tree.removeChild (child, nullptr);

    // The parameter classes limit values to their ranges but let NaN through (it would reach
    // the output as the master gain); such a value counts as missing.
    for (int i = tree.getNumChildren(); --i >= 0;)
        if (const auto child = tree.getChild (i);
            child.hasType ("PARAM") && std::isnan ((double) child.getProperty ("value")))
            tree.removeChild (i, nullptr);

    // A parameter the state does not mention keeps its current value (the framework would
    // reset it to its default).
    for (auto* parameter : parameters.processor.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
        if (ranged == nullptr || tree.getChildWithProperty ("id", ranged->paramID).isValid())
            continue;
        if (auto* current = parameters.getRawParameterValue (ranged->paramID))
            tree.appendChild (
                juce::ValueTree ("PARAM", { { "id", ranged->paramID }, { "value", (double) current->load() } }),
                nullptr);
    }

    // Each value as the parameter will hold it, so that a save during the load writes what a
    // save after it does.
    for (auto param : tree)
        if (param.hasType ("PARAM"))
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (
                    parameters.getParameter (param.getProperty ("id").toString())))
                setValueOf (param, settledValue (*ranged, (float) param.getProperty ("value")));

    migrateLegacyParameters (tree);
    return tree;
}

void PluginState::migrateLegacyParameters (juce::ValueTree& tree) const
{
    // Older versions had one max-particles value and one mode for the single emitter they had.
    const auto migrate = [this, &tree] (const char* legacyID, float unchangedValue, const juce::String& replacementID) {
        auto legacy = tree.getChildWithProperty ("id", juce::String (legacyID));
        auto replacement = tree.getChildWithProperty ("id", replacementID);
        auto* replacementParameter =
            dynamic_cast<juce::RangedAudioParameter*> (parameters.getParameter (replacementID));
        if (! legacy.isValid() || ! replacement.isValid() || replacementParameter == nullptr)
            return;

        const int value = ParameterDispatch::truncateToInt ((float) legacy.getProperty ("value"));
        if (value != (int) unchangedValue)
            setValueOf (replacement, settledValue (*replacementParameter, (float) value));
    };

    migrate (ParameterIds::emitterMaxParticles, 8.0f, ParameterIds::emitter (0, ParameterIds::Emitter::maxParticles));
    migrate (ParameterIds::emitterMode, 0.0f, ParameterIds::emitter (0, ParameterIds::Emitter::mode));
}

EmitterEngine::FolderNames PluginState::foldersNamedBy (const juce::XmlElement& emitterFolders)
{
    EmitterEngine::FolderNames names;
    for (const auto* folderElement : emitterFolders.getChildWithTagNameIterator (StateNames::folder))
    {
        const int index =
            folderElement->hasAttribute (StateNames::index)
                ? PluginStateFormat::parseIntegerLikeAtoi (folderElement->getStringAttribute (StateNames::index))
                : -1;
        const auto name = folderElement->getStringAttribute (StateNames::name);

        if (index < 0 || index >= EmitterEngine::numEmitters || name.isEmpty())
            continue;

        // Only a direct sub-folder of the library root: a saved name never reaches outside it,
        // and a name longer than any file system takes names no folder at all.
        if (! PluginStateFormat::isPlainChildName (name) || name.length() > maxFolderNameLength)
            continue;

        names[(size_t) index] = name;
    }
    return names;
}
