#include "AtomicFile.h"

bool AtomicFile::write (const juce::File& target, const std::function<bool (const juce::File&)>& writeTemporary)
{
    juce::TemporaryFile temporary (target);

    if (! writeTemporary (temporary.getFile()))
        return false;

    return temporary.overwriteTargetFileWithTemporary();
}

bool AtomicFile::writeText (const juce::File& target, const juce::String& text, const char* lineEndings)
{
    return write (target, [&] (const juce::File& temporary) {
        juce::FileOutputStream out (temporary);

        if (! out.openedOk() || ! out.writeText (text, false, false, lineEndings))
            return false;

        out.flush();
        return ! out.getStatus().failed();
    });
}
