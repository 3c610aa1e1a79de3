// Runs one target's entry function over every file of the corpus folders (or files) given, so that
// the normal build replays the corpus as a regression test without libFuzzer.
#include "FuzzTarget.h"

#include <cstdio>

int main (int argc, char** argv)
{
    int replayed = 0;

    for (int i = 1; i < argc; ++i)
    {
        const auto path = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (argv[i]));
        auto inputs = path.isDirectory() ? path.findChildFiles (juce::File::findFiles, false, "*") : juce::Array<juce::File> { path };
        inputs.sort();

        for (const auto& input : inputs)
        {
            juce::MemoryBlock bytes;

            if (! input.loadFileAsData (bytes))
            {
                std::fprintf (stderr, "cannot read %s\n", input.getFullPathName().toRawUTF8());
                return 1;
            }

            LLVMFuzzerTestOneInput (static_cast<const std::uint8_t*> (bytes.getData()), bytes.getSize());
            ++replayed;
        }
    }

    std::printf ("replayed %d inputs\n", replayed);
    return replayed > 0 ? 0 : 1;
}
