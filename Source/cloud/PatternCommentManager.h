#pragma once

#include "UserRole.h"

#include <tuple>
#include <vector>

/** The comments pinned to pattern clips of the open project.

    This build keeps the project document's "comments" section as it was read, so that saving and
    loading carry it unchanged; the comment dialogs and the server requests come with the comment
    feature itself.
*/
class PatternCommentManager
{
public:
    PatternCommentManager();

    /** When set, the project id to use (asked before every request). */
    std::function<juce::String()> projectIdProvider;

    void setAuthToken (const juce::String& token) { authToken = token; }
    void setCurrentUserId (const juce::String& id) { currentUserId = id; }
    void setProjectId (const juce::String& id) { projectId = id; }
    void setCurrentUserRole (UserRole role) { currentUserRole = role; }

    juce::String getProjectId() const { return projectIdProvider ? projectIdProvider() : projectId; }
    UserRole getCurrentUserRole() const { return currentUserRole; }
    juce::String getCurrentUserId() const { return currentUserId; }

    /** The "comments" array of the project document. */
    juce::var serializeCommentsToJson() const;

    /** Replaces every comment from such an array. */
    void deserializeCommentsFromJson (const juce::var& comments);

    int getNumComments() const { return comments.size(); }

    /** (pattern name, track, start bar) of every clip; re-pins comments to the nearest clip of
        their pattern. */
    void syncCommentPositionsWithNotes (const std::vector<std::tuple<juce::String, int, float>>& notePositions);

private:
    juce::String authToken, currentUserId, projectId;
    UserRole currentUserRole = UserRole::Viewer;
    juce::Array<juce::var> comments;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PatternCommentManager)
};
