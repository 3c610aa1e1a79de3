#pragma once

#include "PatternComment.h"
#include "UserRole.h"
#include "app/AlertSink.h"

#include <functional>
#include <tuple>
#include <vector>

/** The comments pinned to pattern clips of the open project: the project document's "comments"
    section (kept as read, so saving and loading carry it unchanged) and the store that loads a
    pattern's comments from the backend, adds and deletes them, and hands out copies.

    The requests block the calling (message) thread for at most their 10 s connection time-out.
*/
class PatternCommentManager
{
public:
    PatternCommentManager();
    ~PatternCommentManager();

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

    /** Replaces the stored comments of the pattern by the backend's (a blocking GET); without a
        token and a project id, or on any failure, nothing changes. */
    void loadComments (const juce::String& patternName);

    /** Copies of the stored comments of that pattern, in stored order. */
    std::vector<PatternComment> getCommentsForPattern (const juce::String& patternName) const;

    /** Replaces the stored comments of one pattern (a reply, a notification). */
    void setCommentsForPattern (const juce::String& patternName, const juce::Array<juce::var>& patternComments);

    /** Posts a comment on a placement for the current user, then loads the pattern again;
        failures are shown as an "Error" alert. */
    void addComment (const juce::String& patternName, const juce::String& text, int track, float startBar);

    /** Deletes one of the stored comments on the backend and from the store; false on failure. */
    bool deleteComment (const juce::String& commentId);

    /** Where failures are shown. */
    AlertSink alertSink = makeDefaultAlertSink();

private:
    juce::String commentsPath() const;

    juce::String authToken, currentUserId, projectId;
    UserRole currentUserRole = UserRole::Viewer;
    juce::Array<juce::var> comments;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PatternCommentManager)
};
