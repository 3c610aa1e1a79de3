#pragma once

#include "PatternComment.h"
#include "core/UserDialogs.h"
#include "model/UserRole.h"

#include <functional>
#include <tuple>
#include <vector>

/** The comments this client knows of, for any number of patterns, and the requests that change
    them on the backend. Message thread only: every request blocks it for at most its 10 s
    connection time-out. The role checks here only decide what this client offers; the backend
    decides who may add, edit and delete.
*/
class PatternCommentManager
{
public:
    PatternCommentManager();
    ~PatternCommentManager();

    void setAuthToken (const juce::String& token) { authToken = token; }
    void setCurrentUserId (const juce::String& id) { currentUserId = id; }
    void setProjectId (const juce::String& id) { projectId = id; }
    void setCurrentUserRole (UserRole role) { currentUserRole = role; }
    juce::String getCurrentUserId() const { return currentUserId; }
    UserRole getCurrentUserRole() const { return currentUserRole; }

    /** When set, its answer is the project id in use, even when empty (the workspace's open project). */
    std::function<juce::String()> projectIdProvider;

    /** The project id in use: the provider's answer when it is set, else the stored id. */
    juce::String getProjectId() const { return projectIdProvider ? projectIdProvider() : projectId; }

    /** GET the comments of one pattern (all of them for an empty name); on 200 with an array the
        stored comments of that pattern (or all) are replaced by the reply's. */
    void loadComments (const juce::String& patternName);

    /** POST a comment on a placement (track and start bar sent only when not negative), then load
        the pattern again; failures are shown in a box. */
    void addComment (const juce::String& patternName, const juce::String& text, int track, float startBar);

    /** PUT a new text (offered to commenters), then load the comment's pattern again. */
    void updateComment (const juce::String& commentId, const juce::String& newText);

    /** DELETE a comment; on 200 every stored comment with that id is dropped. */
    bool deleteComment (const juce::String& commentId);

    /** Copies of the stored comments of that pattern, in store order. */
    std::vector<PatternComment> getCommentsForPattern (const juce::String& patternName) const;

    /** Replaces the stored comments of one pattern. */
    void setCommentsForPattern (const juce::String& patternName, const std::vector<PatternComment>& comments);

    /** "patternCommentCreated" (appended unless its id is stored) and "patternCommentDeleted"
        (every comment with its "commentId" dropped); other names are ignored. */
    void handleCommentEvent (const juce::String& eventName, const juce::var& data);

    /** The project document's "comments" section: every stored comment in store order. */
    juce::var serializeCommentsToJson() const;

    /** Replaces every stored comment from such an array. */
    void deserializeCommentsFromJson (const juce::var& comments);

    /** Re-pins each comment to the nearest clip of its pattern (unpinned ones to the first) given
        (pattern name, track, start bar) of every clip, and reports each move to the backend. */
    void syncCommentPositionsWithNotes (const std::vector<std::tuple<juce::String, int, float>>& notePositions);

    int getNumComments() const { return (int) comments.size(); }

    /** Where the failures of addComment are shown. */
    AlertSink alertSink = makeDefaultAlertSink();

    static constexpr int connectionTimeoutMs = 10000;
    static constexpr int maxCommentsPerReply = 10000;

private:
    juce::String commentsAddress() const;
    juce::String commentAddress (const juce::String& commentId) const;
    void postAlert (const juce::String& title, const juce::String& text);
    void reportPosition (const PatternComment& comment);

    juce::String authToken, currentUserId, projectId;
    UserRole currentUserRole = UserRole::Viewer;
    std::vector<PatternComment> comments;

    // Cleared by the destructor; posted boxes check it.
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PatternCommentManager)
};
