#pragma once

#include "PatternComment.h"
#include "app/AlertSink.h"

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
    void setProjectId (const juce::String& id) { projectId = id; }
    void setCurrentUserId (const juce::String& id) { currentUserId = id; }
    void setCurrentUsername (const juce::String& name) { currentUsername = name; }
    juce::String getCurrentUserId() const { return currentUserId; }
    juce::String getProjectId() const { return projectId; }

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
    std::vector<PatternComment> comments;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PatternCommentManager)
};
