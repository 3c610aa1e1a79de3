/*
 * Finds the bundled images and the debug log on disk. The candidate functions build lists of paths
 * in order of preference, firstExisting() picks from such a list, and loadWindowIcon() joins both
 * steps and logs the outcome.
 */
#include "AppResources.h"

#ifndef LUMIVARD_SOURCE_DIR
// Used only when the build does not define the macro itself.
#define LUMIVARD_SOURCE_DIR ""
#endif

namespace
{
juce::File executableFolder()
{
    return juce::File::getSpecialLocation (juce::File::currentExecutableFile).getParentDirectory();
}

juce::File sourceTree()
{
    return juce::File (juce::String (LUMIVARD_SOURCE_DIR));
}
} // namespace

juce::Array<juce::File> AppResources::windowIconCandidates()
{
    const auto exeFolder = executableFolder();
    juce::Array<juce::File> candidates;
    candidates.add (exeFolder.getChildFile ("res/icon1.png"));
    // With the executable in proj/build/Release, this is proj/res/icon1.png.
    candidates.add (exeFolder.getParentDirectory().getParentDirectory().getChildFile ("res/icon1.png"));
    candidates.add (juce::File::getCurrentWorkingDirectory().getChildFile ("res/icon1.png"));

    // An empty File means that no source tree is known, so it adds no candidate.
    if (sourceTree() != juce::File())
        candidates.add (sourceTree().getChildFile ("res/icon1.png"));

    return candidates;
}

juce::Array<juce::File> AppResources::logoCandidates()
{
    const auto exeFolder = executableFolder();
    const juce::String relative ("daw-assets/lumivard-logo.jpg");
    juce::Array<juce::File> candidates;
    candidates.add (exeFolder.getChildFile (relative));
    candidates.add (exeFolder.getParentDirectory().getChildFile (relative));
    candidates.add (exeFolder.getParentDirectory().getParentDirectory().getChildFile (relative));

    if (sourceTree() != juce::File())
        candidates.add (sourceTree().getChildFile (relative));

    return candidates;
}

juce::File AppResources::firstExisting (const juce::Array<juce::File>& candidates)
{
    // The order of the list is the priority. A folder with the same name is passed over, since
    // existsAsFile() accepts files only.
    for (const auto& candidate : candidates)
        if (candidate.existsAsFile())
            return candidate;

    return {};
}

juce::File AppResources::debugLogFile()
{
    return juce::File::getSpecialLocation (juce::File::userDesktopDirectory).getChildFile ("LumivardStudio_debug.log");
}

juce::Image AppResources::loadWindowIcon()
{
    // The list is kept in a variable because the error message below names each path that was
    // tried.
    const auto candidates = windowIconCandidates();
    const auto found = firstExisting (candidates);

    if (found == juce::File())
    {
        juce::String message ("ERROR: Icon file not found. Tried paths:\n");

        for (const auto& candidate : candidates)
            message << "  - " << candidate.getFullPathName() << "\n";

        juce::Logger::writeToLog (message);
        return {};
    }

    // A file that exists but cannot be decoded gives an invalid image. It is logged and still
    // returned, without trying the next candidate, so callers check isValid().
    auto image = juce::ImageFileFormat::loadFrom (found);

    if (image.isValid())
        juce::Logger::writeToLog ("Icon loaded successfully from: " + found.getFullPathName());
    else
        juce::Logger::writeToLog ("ERROR: Failed to load icon image from: " + found.getFullPathName());

    return image;
}

std::unique_ptr<juce::FileLogger> AppResources::openDebugLog (const juce::File& file)
{
    return std::make_unique<juce::FileLogger> (file, "Lumivard Studio Debug Log", debugLogMaxInitialBytes);
}
