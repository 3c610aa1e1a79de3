#pragma once

#include <juce_core/juce_core.h>

namespace lumivard::test
{

/** Makes a user a member of a project with a role, straight in the test backend's database (the
    invitation endpoints are not part of the backend yet). Returns true on success. */
bool addProjectMember (const juce::String& projectId, const juce::String& userId, const juce::String& role,
                       const juce::String& grantedBy);

/** The repository's root folder. */
juce::File repositoryRoot();

/** The test backend's request log (method, path, status per line). */
juce::String backendRequestLog();

} // namespace lumivard::test
