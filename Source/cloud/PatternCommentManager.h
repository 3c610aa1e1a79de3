#pragma once

#include "PatternComment.h"
#include "core/PendingRequests.h"
#include "core/UserDialogs.h"
#include "model/UserRole.h"

#include <deque>
#include <functional>
#include <map>
#include <tuple>
#include <vector>

/** The comments this client knows of, for any number of patterns, and the requests that change
    them on the backend. Message thread only; every request runs on the request service and its
    reply comes back to the message thread, so nothing here waits on the network. The comments of
    a project are read once per project open (one request for all patterns) and then kept current
    from the comment notices. The role checks here only decide what this client offers; the backend
    decides who may add, edit, delete and move.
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

    /** Runs after a reply changed the stored comments (message thread). */
    std::function<void()> onCommentsChanged;

    /** GET the comments of one pattern (all of them for an empty name); on 200 with an array the
        stored comments of that pattern (or all) are replaced by the reply's. `then` runs after the
        reply, whatever it was, unless this manager is gone. */
    void loadComments (const juce::String& patternName, std::function<void()> then = {});

    /** Reads every comment of the project in use with one request, unless that was done (or is
        under way) since the project was opened: clips, pastes and peers' updates ask for nothing. */
    void loadProjectComments();

    /** A project was opened: the next loadProjectComments reads its comments again. */
    void projectOpened();

    /** POST a comment on a placement (track and start bar sent only when not negative), then load
        the pattern again; failures are shown in a box. `then` runs once the pattern was read. */
    void addComment (const juce::String& patternName, const juce::String& text, int track, float startBar, std::function<void()> then = {});

    /** PUT a new text (offered to commenters), then load the comment's pattern again. */
    void updateComment (const juce::String& commentId, const juce::String& newText, std::function<void()> then = {});

    /** DELETE a comment; on 200 every stored comment with that id is dropped. `then` runs after
        the reply with whether it was deleted. */
    void deleteComment (const juce::String& commentId, std::function<void (bool deleted)> then = {});

    /** True while a request of this manager runs (the position reports included). */
    bool isBusy() const { return requests.isBusy(); }

    /** Copies of the stored comments of that pattern, in store order. */
    std::vector<PatternComment> getCommentsForPattern (const juce::String& patternName) const;

    /** Why the last read of comments failed ("The comments could not be loaded. …"), or empty
        when it succeeded: the stored comments are then not the server's, and a dialog says so. */
    const juce::String& getLoadFailure() const { return loadFailure; }

    /** Replaces the stored comments of one pattern. */
    void setCommentsForPattern (const juce::String& patternName, const std::vector<PatternComment>& comments);

    /** "patternCommentCreated" (appended unless its id is stored) and "patternCommentDeleted"
        (every comment with its "commentId" dropped); other names are ignored. */
    void handleCommentEvent (const juce::String& eventName, const juce::var& data);

    /** The project document's "comments" section: every stored comment in store order. */
    juce::var serializeCommentsToJson() const;

    /** Replaces every stored comment from such an array. */
    void deserializeCommentsFromJson (const juce::var& comments);

    /** Re-pins each comment this user may move (an owner or an editor any, others their own) to
        the nearest clip of its pattern (unpinned ones to the first) given (pattern name, track,
        start bar) of every clip, and reports the moves to the backend one after the other. At most
        maxMovesPerPass comments move in one pass; the rest move in the next. */
    void syncCommentPositionsWithNotes (const std::vector<std::tuple<juce::String, int, float>>& notePositions);

    /** Whether this user may move that comment: the backend refuses the others. */
    bool mayMove (const PatternComment& comment) const;

    int getNumComments() const { return (int) comments.size(); }

    /** Where the failures of addComment are shown. */
    AlertSink alertSink = makeDefaultAlertSink();

    static constexpr int connectionTimeoutMs = 10000;
    static constexpr int maxCommentsPerReply = 10000;
    static constexpr int maxMovesPerPass = 100;

private:
    juce::String commentsAddress() const;
    juce::String commentAddress (const juce::String& commentId) const;
    void postAlert (const juce::String& title, const juce::String& text);
    void queuePosition (const PatternComment& comment);
    void sendNextPosition();
    void commentsChanged();
    void replaceComments (const juce::String& patternName, const juce::var& reply);

    juce::String authToken, currentUserId, projectId;
    UserRole currentUserRole = UserRole::Viewer;
    std::vector<PatternComment> comments;

    // The project whose comments were read (or are being read) since it was opened.
    juce::String projectCommentsRead;
    juce::String loadFailure;

    // Moves not reported yet, by comment id, in the order they were first made.
    // Each keeps the address of the project it was made in: a project opened meanwhile gets none.
    struct UnreportedPosition
    {
        juce::String address;
        int track = -1;
        float startBar = -1.0f;
    };

    std::map<juce::String, UnreportedPosition> unreportedPositions;
    std::deque<juce::String> positionOrder;
    bool reportingPosition = false;

    lumivard::net::PendingRequests requests;

    // Cleared by the destructor; posted boxes check it.
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PatternCommentManager)
};
