#pragma once

#include <juce_data_structures/juce_data_structures.h>

/** The per-user settings file that the whole system shares.

    No part of the system keeps it open: every access builds a fresh properties object with the
    same options, reads or writes its keys, saves after writing and drops the object again.
*/
struct SettingsFile
{
    static juce::PropertiesFile::Options getOptions();

    /** Reads keys from a freshly opened settings file. */
    static void read (const std::function<void (juce::PropertiesFile&)>& reader);

    /** Changes keys in a freshly opened settings file and saves it. */
    static void write (const std::function<void (juce::PropertiesFile&)>& writer);
};
