/*
 * Replaces a file by filling a temporary one in the same folder and moving it over the target once
 * the callback reports success. writeText takes the same path with a text writer as its callback.
 * Hidden names share a marker with the wildcard, which lets a later successful save find and
 * delete leftovers.
 */
#include "AtomicFile.h"

namespace
{
constexpr const char* hiddenMarker = "-saving-";

juce::File hiddenTemporaryFor (const juce::File& target)
{
    const auto folder = target.getParentDirectory();
    auto& random = juce::Random::getSystemRandom();

    for (;;)
    {
        // For "song.xml" this gives a name such as ".song.xml-saving-1a2b3c4d". It must keep
        // matching hiddenTemporaryWildcard, or leftovers would not be found.
        const auto candidate = folder.getChildFile ("." + target.getFileName() + hiddenMarker + juce::String::toHexString (random.nextInt()));

        if (! candidate.exists())
            return candidate;
    }
}

void removeStaleHiddenTemporaries (const juce::File& target)
{
    const auto stale = target.getParentDirectory().findChildFiles (juce::File::findFiles, false, AtomicFile::hiddenTemporaryWildcard (target));

    // A leftover that cannot be deleted is only logged, because the save itself has already
    // succeeded.
    for (const auto& file : stale)
        if (! file.deleteFile())
            juce::Logger::writeToLog ("Could not remove the interrupted save " + file.getFullPathName());
}
} // namespace

juce::String AtomicFile::hiddenTemporaryWildcard (const juce::File& target)
{
    return "." + target.getFileName() + hiddenMarker + "*";
}

bool AtomicFile::write (const juce::File& target, const std::function<bool (const juce::File&)>& writeTemporary, TemporaryName naming)
{
    const auto hidden = naming == TemporaryName::hidden;
    auto temporary = hidden ? std::make_unique<juce::TemporaryFile> (target, hiddenTemporaryFor (target))
                            : std::make_unique<juce::TemporaryFile> (target);

    // On an early return, the TemporaryFile's destructor deletes the partial file and the target
    // stays untouched.
    if (! writeTemporary (temporary->getFile()))
        return false;

    if (! temporary->overwriteTargetFileWithTemporary())
        return false;

    if (hidden)
        removeStaleHiddenTemporaries (target);

    return true;
}

bool AtomicFile::writeText (const juce::File& target, const juce::String& text, const char* lineEndings, TemporaryName naming)
{
    return write (
        target, [&] (const juce::File& temporary) {
            juce::FileOutputStream out (temporary);

            if (! out.openedOk() || ! out.writeText (text, false, false, lineEndings))
                return false;

            // Buffered bytes may fail to reach the disk only at the flush, for example when it is
            // full, so the status is read after it.
            out.flush();
            return ! out.getStatus().failed();
        },
        naming);
}

juce::File AtomicFile::keepAside (const juce::File& unreadable)
{
    const auto stamp = juce::Time::getCurrentTime().formatted ("%Y%m%d-%H%M%S");
    auto aside = unreadable.getSiblingFile (unreadable.getFileName() + ".unreadable-" + stamp);

    // The stamp counts whole seconds, so a second file moved within the same second needs the
    // number.
    for (int n = 2; aside.exists(); ++n)
        aside = unreadable.getSiblingFile (unreadable.getFileName() + ".unreadable-" + stamp + "-" + juce::String (n));

    return unreadable.moveFileTo (aside) ? aside : juce::File();
}
