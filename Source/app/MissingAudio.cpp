/*
 * Gathers the audio patterns that have neither a decoded buffer nor an existing file, and words
 * the result as a message. The pattern panel and the playback arrangement pass through one filter
 * into one list, so a pattern met in both is named once. The list from find is what describe
 * expects; nothing is kept between calls.
 */
#include "MissingAudio.h"

#include "editors/PlayListComponent.h"
#include "model/Pattern.h"

namespace
{
void addIfMissing (const Pattern* pattern, juce::StringArray& missing)
{
    if (pattern == nullptr || ! pattern->isAudioPattern || pattern->getAudioBuffer() != nullptr)
        return;

    // A relative path is not looked up on disk, so it counts as missing.
    const auto& path = pattern->audioFilePath;

    // A file that exists was read and refused, or is decoded still: it is not missing.
    if (path.isNotEmpty() && juce::File::isAbsolutePath (path) && juce::File (path).existsAsFile())
        return;

    missing.addIfNotAlreadyThere (path.isNotEmpty() ? path : "\"" + pattern->getName() + "\" (no file)");
}
} // namespace

juce::StringArray MissingAudio::find (PlayListComponent& playlist)
{
    juce::StringArray missing;

    for (int i = 0; i < playlist.patternPanel.getNumPatterns(); ++i)
        addIfMissing (playlist.patternPanel.getPattern (i), missing);

    playlist.playlistPianoRoll.getAudioPatternsForPlayback ([&missing] (const Pattern* pattern, double, int) { addIfMissing (pattern, missing); });
    return missing;
}

juce::String MissingAudio::describe (const juce::StringArray& missing)
{
    if (missing.isEmpty())
        return {};

    juce::String text (missing.size() == 1 ? "This audio file was not found, and no copy of it is in the cache; its clips play silently:\n\n"
                                           : "These audio files were not found, and no copy of them is in the cache; their clips play silently:\n\n");

    // With 12 missing files, 10 are named and the line below adds "and 2 more".
    for (int i = 0; i < juce::jmin (maxNamed, missing.size()); ++i)
        text << missing[i] << "\n";

    if (missing.size() > maxNamed)
        text << "and " << (missing.size() - maxNamed) << " more\n";

    return text.trimEnd();
}
