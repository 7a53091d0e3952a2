#include "engine/processor/PluginState.h"

#include "engine/emitter/EmitterEngine.h"
#include "engine/library/GlobalSettings.h"
#include "engine/library/SampleLibrary.h"
#include "engine/processor/ParameterDispatch.h"
#include "engine/processor/ParameterIds.h"
#include "engine/processor/PluginStateFormat.h"
#include "engine/realtime/ThreadOwnerCheck.h"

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
} // namespace

PluginState::PluginState (juce::AudioProcessorValueTreeState& parameterTree, ParameterDispatch& parameterDispatch,
                          SampleLibrary& library, EmitterEngine& emitters, std::atomic<int>& expandedRow)
    : parameters (parameterTree),
      dispatch (parameterDispatch),
      sampleLibrary (library),
      emitterEngine (emitters),
      expandedEmitterIndex (expandedRow)
{
}

void PluginState::save (juce::MemoryBlock& destData) const
{
    const std::lock_guard<std::mutex> noLoadMeanwhile (saveOrLoad);

    auto xml = parameters.copyState().createXml();
    if (xml == nullptr)
        return;

    // Only the parameters come from the tree; the rest is written fresh below.
    xml->deleteAllChildElementsWithTagName (StateNames::emitterFolders);
    xml->deleteAllChildElementsWithTagName (StateNames::uiState);

    DRISK_NON_AUDIO_SCOPE (sampleLibrary.getNonAudioLock());
    auto* emitterFolders = xml->createNewChildElement (StateNames::emitterFolders);
    for (int i = 0; i < EmitterEngine::numEmitters; ++i)
    {
        const auto folder = emitterEngine.getFolder (i);
        if (folder.isEmpty())
            continue;

        auto* element = emitterFolders->createNewChildElement (StateNames::folder);
        element->setAttribute (StateNames::index, i);
        element->setAttribute (StateNames::name, folder);
    }

    xml->createNewChildElement (StateNames::uiState)->setAttribute (StateNames::expandedEmitter, expandedEmitterIndex.load());

    juce::AudioProcessor::copyXmlToBinary (*xml, destData);
}

void PluginState::load (const void* data, int sizeInBytes)
{
    // A saved state is outside input: anything the reader refuses changes nothing.
    const auto xml = PluginStateFormat::readXmlFromBinary (data, sizeInBytes);
    if (xml == nullptr || ! xml->hasTagName (parameters.state.getType().toString()))
        return;

    const std::lock_guard<std::mutex> noSaveMeanwhile (saveOrLoad);

    // Calls parameterChanged on this thread for every listened parameter that changes. The
    // tree takes only the parameters: folders and UI state kept in it would be saved again,
    // stale, ahead of the current ones.
    auto tree = juce::ValueTree::fromXml (*xml);
    for (auto* type : { StateNames::emitterFolders, StateNames::uiState })
        for (auto child = tree.getChildWithName (type); child.isValid(); child = tree.getChildWithName (type))
            tree.removeChild (child, nullptr);

    // The parameter classes limit values to their ranges but let NaN through (it would reach
    // the output as the master gain); such a value counts as missing.
    for (int i = tree.getNumChildren(); --i >= 0;)
        if (const auto child = tree.getChild (i); child.hasType ("PARAM") && std::isnan ((double) child.getProperty ("value")))
            tree.removeChild (i, nullptr);

    // A parameter the state does not mention keeps its current value (the framework would
    // reset it to its default).
    for (auto* parameter : parameters.processor.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
        if (ranged == nullptr || tree.getChildWithProperty ("id", ranged->paramID).isValid())
            continue;
        if (auto* current = parameters.getRawParameterValue (ranged->paramID))
            tree.appendChild (juce::ValueTree ("PARAM", { { "id", ranged->paramID }, { "value", (double) current->load() } }), nullptr);
    }

    parameters.replaceState (tree);

    migrateLegacyParameters();
    dispatch.pushEmitterParameters();

    // Not before: the parameters' listeners run under JUCE's locks, which the message thread
    // may hold while it waits for this one.
    DRISK_NON_AUDIO_SCOPE (sampleLibrary.getNonAudioLock());

    if (const auto* emitterFolders = xml->getChildByName (StateNames::emitterFolders))
        restoreEmitterFolders (*emitterFolders);

    if (const auto* uiState = xml->getChildByName (StateNames::uiState))
        expandedEmitterIndex.store (uiState->hasAttribute (StateNames::expandedEmitter)
                                        ? PluginStateFormat::parseIntegerLikeAtoi (uiState->getStringAttribute (StateNames::expandedEmitter))
                                        : -1);
}

void PluginState::migrateLegacyParameters()
{
    // Older versions had one max-particles value and one mode for the single emitter they had.
    const auto migrate = [this] (const char* legacyID, float unchangedValue, const juce::String& replacementID)
    {
        auto* legacy = parameters.getParameter (legacyID);
        auto* replacement = dynamic_cast<juce::RangedAudioParameter*> (parameters.getParameter (replacementID));
        auto* legacyValue = parameters.getRawParameterValue (legacyID);
        if (legacy == nullptr || replacement == nullptr || legacyValue == nullptr)
            return;

        const int value = ParameterDispatch::truncateToInt (legacyValue->load());
        if (value != (int) unchangedValue)
            replacement->setValueNotifyingHost (replacement->convertTo0to1 ((float) value));
    };

    migrate (ParameterIds::emitterMaxParticles, 8.0f, ParameterIds::emitter (0, ParameterIds::Emitter::maxParticles));
    migrate (ParameterIds::emitterMode, 0.0f, ParameterIds::emitter (0, ParameterIds::Emitter::mode));
}

void PluginState::restoreEmitterFolders (const juce::XmlElement& emitterFolders)
{
    DRISK_ASSERT_NON_AUDIO_LOCK_HELD (sampleLibrary.getNonAudioLock());
    const auto root = GlobalSettings::getInstance().getSamplesRoot();

    for (const auto* folderElement : emitterFolders.getChildWithTagNameIterator (StateNames::folder))
    {
        const int index = folderElement->hasAttribute (StateNames::index)
                              ? PluginStateFormat::parseIntegerLikeAtoi (folderElement->getStringAttribute (StateNames::index))
                              : -1;
        const auto name = folderElement->getStringAttribute (StateNames::name);

        if (index < 0 || index >= EmitterEngine::numEmitters || name.isEmpty())
            continue;

        // Only a direct sub-folder of the library root: a saved name never reaches outside it,
        // and a name longer than any file system takes names no folder at all.
        if (! PluginStateFormat::isPlainChildName (name) || name.length() > maxFolderNameLength)
            continue;

        // A folder that is not there now (renamed, moved, on a drive not mounted) stays the
        // emitter's folder: the next save writes it back, and it loads once it is there again.
        const auto folder = root != juce::File() ? root.getChildFile (name) : juce::File();
        if (folder != juce::File() && folder.getParentDirectory() == root && folder.isDirectory())
            sampleLibrary.loadFolder (folder, name);

        emitterEngine.setFolder (index, name);
    }
}
