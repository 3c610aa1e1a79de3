#pragma once

#include <juce_core/juce_core.h>

namespace lumivard::test
{

/** A REST call of a test's own set-up or check to the test backend with the user's token (a
    network wait the test allows); returns the parsed reply. */
juce::var backendCall (const juce::String& method, const juce::String& path, const juce::String& token, const juce::var& body = {},
                       int* status = nullptr);

/** Makes a user a member of a project with a role, straight in the test backend's database (the
    invitation endpoints are not part of the backend yet). Returns true on success. */
bool addProjectMember (const juce::String& projectId, const juce::String& userId, const juce::String& role,
                       const juce::String& grantedBy);

/** Gives a member of a project another role straight in the test backend's database, as a change
    whose notice the member never heard of (made while it was offline). Returns true on success. */
bool setProjectMemberRole (const juce::String& projectId, const juce::String& userId, const juce::String& role);

/** Puts a WAV file into the test backend's object store and registers it under a hash, straight
    in its files and database, as audio stored by an earlier version is (whatever the hash). */
bool addStoredAudio (const juce::String& projectId, const juce::String& audioHash, const juce::File& wavFile, int channels,
                     int sampleRate, int durationMs, const juce::String& uploadedBy);

/** The repository's root folder. */
juce::File repositoryRoot();

/** The test backend's request log (method, path, status per line). */
juce::String backendRequestLog();

} // namespace lumivard::test
