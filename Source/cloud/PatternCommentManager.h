#pragma once

#include "PatternComment.h"
#include "core/UserDialogs.h"
#include "model/UserRole.h"

#include <tuple>
#include <vector>

/** The open project's store of pattern comments: loads a pattern's comments from the backend,
    adds and deletes them, and hands out copies. The requests block the calling (message) thread
    for at most their 10 s connection time-out.

    This is the part the playlist editor relies on; the comment panels build on it.
*/
class PatternCommentManager
{
public:
    PatternCommentManager();
    ~PatternCommentManager();

    void setToken (const juce::String& token) { authToken = token; }
    void setAuthToken (const juce::String& token) { authToken = token; }
    void setProjectId (const juce::String& id) { projectId = id; }
    void setCurrentUserId (const juce::String& id) { currentUserId = id; }
    void setCurrentUsername (const juce::String& name) { currentUsername = name; }
    void setCurrentUserRole (UserRole role) { currentUserRole = role; }
    juce::String getCurrentUserId() const { return currentUserId; }
    UserRole getCurrentUserRole() const { return currentUserRole; }

    /** The project id in use: the provider's answer when it is set, else the stored id. */
    juce::String getProjectId() const { return projectIdProvider ? projectIdProvider() : projectId; }

    /** When set, asked for the project id before every request (the workspace's open project). */
    std::function<juce::String()> projectIdProvider;

    /** The project document's "comments" array: every stored comment in store order. */
    juce::var serializeCommentsToJson() const;

    /** Replaces every stored comment from such an array. */
    void deserializeCommentsFromJson (const juce::var& comments);

    int getNumComments() const { return (int) comments.size(); }

    /** (pattern name, track, start bar) of every clip: re-pins comments to the nearest clip of their
        pattern before the project is written. */
    void syncCommentPositionsWithNotes (const std::vector<std::tuple<juce::String, int, float>>& notePositions);

    /** Replaces the stored comments of the pattern by the backend's (a blocking GET); without a
        token and a project id, or on any failure, nothing changes. */
    void loadComments (const juce::String& patternName);

    /** Copies of the stored comments of that pattern, in stored order. */
    std::vector<PatternComment> getCommentsForPattern (const juce::String& patternName) const;

    /** Replaces the stored comments of one pattern (a reply, a notification). */
    void setCommentsForPattern (const juce::String& patternName, const std::vector<PatternComment>& comments);

    /** Posts a comment on a placement for the current user, then loads the pattern again;
        failures are shown as an "Error" alert. */
    void addComment (const juce::String& patternName, const juce::String& text, int track, float startBar);

    /** Deletes one of the stored comments on the backend and from the store; false on failure. */
    bool deleteComment (const juce::String& commentId);

    /** Where failures are shown. */
    AlertSink alertSink = makeDefaultAlertSink();

private:
    juce::String commentsPath() const;

    juce::String authToken, projectId, currentUserId, currentUsername;
    UserRole currentUserRole = UserRole::Viewer;
    std::vector<PatternComment> comments;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PatternCommentManager)
};
