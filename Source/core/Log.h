#pragma once

#include <juce_core/juce_core.h>

/** One line into the current logger: the debug log, or the cursor log once signed in. */
inline void writeLog (const juce::String& line)
{
    juce::Logger::writeToLog (line);
}

/** A flag as the log lines print it. */
inline juce::String yesNo (bool value)
{
    return value ? "YES" : "NO";
}
