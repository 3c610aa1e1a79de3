/*
 * Keeps the comments in memory and carries changes to and from the backend. Adding or editing
 * sends a request and, once it succeeds, reads that pattern's comments again, while a deletion is
 * applied locally after the server confirms it. Replies arrive later through the requests member,
 * so a handler compares the project it asked for with the current one where that matters. Comment
 * events and the project document change the same list directly. Moved comments wait in a queue of
 * their own, whose reports go out one after another.
 */
#include "PatternCommentManager.h"

#include "core/LoadFailureNote.h"

#include "NearestClipIndex.h"
#include "core/BackendAddress.h"
#include "core/HttpRequest.h"
#include "core/Json.h"

#include <limits>
#include <map>

namespace
{
// The switch has no default, so a compiler can warn when a new role is not handled. "Unknown"
// covers a number cast to the enum that names no role.
juce::String roleNameForBox (UserRole role)
{
    switch (role)
    {
        case UserRole::Owner: return "Owner";
        case UserRole::Editor: return "Editor";
        case UserRole::Viewer: return "Viewer";
        case UserRole::Commenter: return "Commenter";
        case UserRole::None: return "None";
    }

    return "Unknown";
}

// Takes over the object: the temporary var holds the only reference and deletes it on return.
// Callers pass a freshly created object and must not use it afterwards.
juce::String toJsonText (juce::DynamicObject* object)
{
    return lumivard::json::toText (juce::var (object));
}
} // namespace

PatternCommentManager::PatternCommentManager() = default;

PatternCommentManager::~PatternCommentManager()
{
    *alive = false;
}

// Empty when the project id gives no path segment; callers take that as a sign to send nothing.
juce::String PatternCommentManager::commentsAddress() const
{
    const auto segment = lumivard::net::encodePathSegment (getProjectId());

    if (segment.isEmpty())
        return {};

    return BackendAddress::get() + "/project/" + segment + "/pattern-comments";
}

juce::String PatternCommentManager::commentAddress (const juce::String& commentId) const
{
    // Ids come from peers' project documents too: each stays one path segment.
    const auto base = commentsAddress();
    const auto segment = lumivard::net::encodePathSegment (commentId);

    if (base.isEmpty() || segment.isEmpty())
        return {};

    return base + "/" + segment;
}

// The box opens from a later message, not inside the reply handler that asked for it. The sink is
// copied and the alive flag held weakly, so nothing is shown once the manager is destroyed.
// Without a sink or a message manager the alert is dropped.
void PatternCommentManager::postAlert (const juce::String& title, const juce::String& text)
{
    if (! alertSink || juce::MessageManager::getInstanceWithoutCreating() == nullptr)
        return;

    juce::MessageManager::callAsync ([weakAlive = std::weak_ptr<bool> (alive), sink = alertSink, title, text] {
        if (auto flag = weakAlive.lock(); flag != nullptr && *flag)
            sink (juce::MessageBoxIconType::WarningIcon, title, text);
    });
}

// Called after a reply has replaced comments and after a confirmed deletion. Events,
// setCommentsForPattern(), loading the project document and position syncing change the list
// without calling it.
void PatternCommentManager::commentsChanged()
{
    if (onCommentsChanged)
        onCommentsChanged();
}

// An empty pattern name stands for the whole project. Only the comments the reply covers are
// removed, and the new ones go to the end of the list. A reply that is no array keeps the old
// comments and notifies nobody.
void PatternCommentManager::replaceComments (const juce::String& patternName, const juce::var& reply)
{
    const auto* elements = reply.getArray();

    if (elements == nullptr)
        return;

    if (patternName.isEmpty())
        comments.clear();
    else
        comments.erase (std::remove_if (comments.begin(), comments.end(), [&] (const PatternComment& c) { return c.patternName == patternName; }),
                        comments.end());

    for (int i = 0; i < juce::jmin (elements->size(), (int) maxCommentsPerReply); ++i)
    {
        PatternComment comment;
        comment.fromJson (elements->getReference (i));
        comments.push_back (comment);
    }

    commentsChanged();
}

// Reads one pattern's comments, or the whole project's when the name is empty. The callback runs
// on every path: at once when there is nothing to ask, otherwise after the reply has been stored
// or its failure noted.
void PatternCommentManager::loadComments (const juce::String& patternName, std::function<void()> then)
{
    auto address = authToken.isNotEmpty() ? commentsAddress() : juce::String();

    if (address.isNotEmpty() && patternName.isNotEmpty())
    {
        const auto segment = lumivard::net::encodePathSegment (patternName);
        // A name that cannot be escaped cancels the read. Falling back to the project's address
        // would fetch all comments while replaceComments() removed just this pattern's, leaving
        // the others twice.
        address = segment.isNotEmpty() ? address + "/" + segment : juce::String();
    }

    if (address.isEmpty())
    {
        if (then)
            then();

        return;
    }

    lumivard::net::HttpRequest request;
    request.url = address;
    request.extraHeaders = lumivard::net::bearerHeaders (authToken, false);
    request.connectionTimeoutMs = connectionTimeoutMs;

    // A reply for a project that was left meanwhile changes nothing.
    requests.sendForJson (std::move (request), "pattern comments",
                          [this, patternName, askedFor = getProjectId(), then = std::move (then)] (const lumivard::net::HttpResponse& response, const juce::var& reply) {
                              if (askedFor == getProjectId())
                                  loadFailure = response.isSuccess() ? juce::String() : LoadFailureNote::failureText ("The comments", response);

                              // A failed read of the whole project takes back its mark, but only
                              // if the mark still names that project. If A was asked for and B has
                              // been opened and marked since, A's late reply leaves B's mark
                              // alone.
                              if (response.hasStream && response.statusCode == 200 && askedFor == getProjectId())
                                  replaceComments (patternName, reply);
                              else if (patternName.isEmpty() && askedFor == projectCommentsRead)
                                  projectCommentsRead = {}; // read again at the next use

                              if (then)
                                  then();
                          });
}

// Reads the whole project once per project id, so it can be called at each use without sending a
// request each time.
void PatternCommentManager::loadProjectComments()
{
    const auto id = getProjectId();

    if (authToken.isEmpty() || id.isEmpty() || id == projectCommentsRead)
        return;

    // Marked before the request goes out, so that calls made while it is on its way do not send a
    // second one.
    projectCommentsRead = id;
    loadComments ({});
}

// Ignores the mark, unlike loadProjectComments(), but sets it, so that the next ordinary use does
// not repeat the read.
void PatternCommentManager::readProjectCommentsAgain (std::function<void()> then)
{
    const auto id = getProjectId();

    if (authToken.isEmpty() || id.isEmpty())
        return;

    projectCommentsRead = id;
    loadComments ({}, std::move (then));
}

void PatternCommentManager::projectOpened()
{
    // Cleared even if the same project is opened again, so its comments are read anew.
    projectCommentsRead = {};

    // Moves of the project left are not reported against the one opened.
    unreportedPositions.clear();
    // Emptied together with the map, because each queued id stands for an entry there. A report
    // already on its way is unaffected, and its reply still clears reportingPosition.
    positionOrder.clear();
}

// Nothing is added to the list here: the comment appears when the reload after a successful reply
// brings it back with the server's id. The callback is handed to that reload, so it does not run
// when adding fails.
void PatternCommentManager::addComment (const juce::String& patternName, const juce::String& text, int track, float startBar, std::function<void()> then)
{
    if (authToken.isEmpty() || getProjectId().isEmpty() || text.isEmpty() || ! isValidRole (currentUserRole))
        return;

    const auto address = commentsAddress();

    if (address.isEmpty())
        return;

    auto* body = new juce::DynamicObject();
    body->setProperty ("patternName", patternName);
    body->setProperty ("commentText", text);

    // A negative track or start bar is left out of the body, the same way an unpinned comment is
    // written by toJson().
    if (track >= 0)
        body->setProperty ("track", track);

    if (startBar >= 0.0f)
        body->setProperty ("startBar", (double) startBar);

    lumivard::net::HttpRequest request;
    request.method = "POST";
    request.url = address;
    request.body = toJsonText (body);
    request.extraHeaders = lumivard::net::bearerHeaders (authToken, true);
    request.connectionTimeoutMs = connectionTimeoutMs;

    // What the box tells is what was sent, even if the role changed meanwhile.
    requests.send (std::move (request), [this, patternName, role = currentUserRole, askedFor = getProjectId(),
                                         then = std::move (then)] (const lumivard::net::HttpResponse& response) mutable {
        // Tested before the status code: without a stream there was no answer from the server, so
        // the alert speaks of the connection.
        if (! response.hasStream)
        {
            postAlert ("Connection Error", "Failed to connect to server\n\n" + lumivard::net::describeFailure (response)
                                               + "\nPlease check your internet connection and try again.");
            return;
        }

        if (response.statusCode == 200 || response.statusCode == 201)
        {
            loadComments (patternName, std::move (then));
            return;
        }

        // A refusal gets a longer text with the ids and the role, to help find out why access is
        // missing. Of the token only the length is shown. The server's own message is added when
        // the reply is an object that has one.
        if (response.statusCode == 403)
        {
            juce::String message;
            message << "Failed to add comment: 403 Forbidden\n\n";

            const auto reply = lumivard::json::parse (response.body, "comment reply");

            if (auto* object = reply.getDynamicObject(); object != nullptr && object->getProperty ("message").toString().isNotEmpty())
                message << "Error: " << object->getProperty ("message").toString() << "\n\n";

            message << "Details:\n"
                    << "- Project ID: " << askedFor << "\n"
                    << "- Pattern: " << patternName << "\n"
                    << "- User Role: " << juce::String ((int) role) << " (" << roleNameForBox (role) << ")\n"
                    << "- Auth Token Length: " << juce::String (authToken.length()) << "\n\n"
                    << "Root Cause:\n"
                    << "The backend cannot find a Collaborator record for this user and project.\n"
                    << "This means the invitation may not have been properly accepted.\n\n"
                    << "Solution:\n"
                    << "1. Check if the invitation acceptance API call succeeded\n"
                    << "2. Verify the Collaborator record exists in the database\n"
                    << "3. Try accepting the invitation again\n"
                    << "4. Contact the project owner to verify your access";
            postAlert ("Comment Error (403 Forbidden)", message);
            return;
        }

        // The server's message, or its status in words: never its raw reply.
        postAlert ("Comment Error", "Failed to add comment\n\nStatus Code: " + juce::String (response.statusCode) + "\n" + lumivard::net::describeFailure (response));
    });
}

// Only a commenter may edit, and an empty text is not sent. When a request does go out, the
// callback runs whatever the answer is, after the reload if there is one.
void PatternCommentManager::updateComment (const juce::String& commentId, const juce::String& newText, std::function<void()> then)
{
    if (authToken.isEmpty() || getProjectId().isEmpty() || commentId.isEmpty() || newText.isEmpty() || currentUserRole != UserRole::Commenter)
        return;

    const auto address = commentAddress (commentId);

    if (address.isEmpty())
        return;

    auto* body = new juce::DynamicObject();
    body->setProperty ("commentText", newText);

    lumivard::net::HttpRequest request;
    request.method = "PUT";
    request.url = address;
    request.body = toJsonText (body);
    request.extraHeaders = lumivard::net::bearerHeaders (authToken, true);
    request.connectionTimeoutMs = connectionTimeoutMs;

    requests.send (std::move (request), [this, commentId, then = std::move (then)] (const lumivard::net::HttpResponse& response) mutable {
        if (response.hasStream && response.statusCode == 200)
        {
            // The reply is not used for the new text; the stored comment only tells which pattern
            // to read again. If it is gone or has no pattern name, the list stays as it is.
            for (const auto& comment : comments)
            {
                if (comment.id == commentId)
                {
                    if (comment.patternName.isNotEmpty())
                    {
                        // The name is copied so that the argument does not refer into the list,
                        // which a reload rewrites.
                        loadComments (juce::String (comment.patternName), std::move (then));
                        // The callback has been moved into the reload, so the call at the end must
                        // not be reached.
                        return;
                    }

                    break;
                }
            }
        }

        if (then)
            then();
    });
}

// Unlike addComment() and updateComment(), this makes no role check and leaves the decision to the
// server. The callback gets true only for status 200, and false at once when no address can be
// built.
void PatternCommentManager::deleteComment (const juce::String& commentId, std::function<void (bool)> then)
{
    const auto address = authToken.isNotEmpty() && getProjectId().isNotEmpty() ? commentAddress (commentId) : juce::String();

    if (address.isEmpty())
    {
        if (then)
            then (false);

        return;
    }

    lumivard::net::HttpRequest request;
    request.method = "DELETE";
    request.url = address;
    request.extraHeaders = lumivard::net::bearerHeaders (authToken, false);
    request.connectionTimeoutMs = connectionTimeoutMs;

    requests.send (std::move (request), [this, commentId, then = std::move (then)] (const lumivard::net::HttpResponse& response) {
        const auto deleted = response.hasStream && response.statusCode == 200;

        if (deleted)
        {
            // The comment is taken out locally, so no reload is needed for the list to match.
            comments.erase (std::remove_if (comments.begin(), comments.end(), [&] (const PatternComment& c) { return c.id == commentId; }),
                            comments.end());
            commentsChanged();
        }

        if (then)
            then (deleted);
    });
}

// Returns copies, which stay valid when a later reply replaces the stored comments.
std::vector<PatternComment> PatternCommentManager::getCommentsForPattern (const juce::String& patternName) const
{
    std::vector<PatternComment> result;

    for (const auto& comment : comments)
        if (comment.patternName == patternName)
            result.push_back (comment);

    return result;
}

void PatternCommentManager::setCommentsForPattern (const juce::String& patternName, const std::vector<PatternComment>& newComments)
{
    comments.erase (std::remove_if (comments.begin(), comments.end(), [&] (const PatternComment& c) { return c.patternName == patternName; }),
                    comments.end());

    // Each comment is copied so that its pattern name can be overwritten: whatever name it came
    // with, it is stored under the one given.
    for (auto comment : newComments)
    {
        comment.patternName = patternName;
        comments.push_back (comment);
    }
}

void PatternCommentManager::handleCommentEvent (const juce::String& eventName, const juce::var& data)
{
    if (eventName == "patternCommentCreated")
    {
        PatternComment comment;
        comment.fromJson (data);

        // A comment whose id is already stored is ignored, for instance when a reload has brought
        // it before its event arrives. One without an id cannot be compared and is added as it is.
        if (comment.id.isNotEmpty())
            for (const auto& stored : comments)
                if (stored.id == comment.id)
                    return;

        // Events add one comment at a time, so the whole list is limited here; once it is full,
        // new ones are dropped.
        if ((int) comments.size() < maxCommentsPerReply * 10)
            comments.push_back (comment);
    }
    else if (eventName == "patternCommentDeleted")
    {
        // A payload that is no object would read as an empty id, which matches comments stored
        // without one.
        if (data.getDynamicObject() == nullptr)
            return;

        const auto commentId = data.getProperty ("commentId", {}).toString();
        comments.erase (std::remove_if (comments.begin(), comments.end(), [&] (const PatternComment& c) { return c.id == commentId; }),
                        comments.end());
    }
}

juce::var PatternCommentManager::serializeCommentsToJson() const
{
    juce::Array<juce::var> result;

    for (const auto& comment : comments)
        result.add (comment.toJson());

    return result;
}

// Replaces the whole list. Anything but an array keeps the present comments, while an empty array
// clears them. Elements beyond the limit are left out.
void PatternCommentManager::deserializeCommentsFromJson (const juce::var& json)
{
    const auto* elements = json.getArray();

    if (elements == nullptr)
        return;

    comments.clear();

    for (int i = 0; i < juce::jmin (elements->size(), (int) maxCommentsPerReply * 10); ++i)
    {
        PatternComment comment;
        comment.fromJson (elements->getReference (i)); // an element that is no object gives a default comment
        comments.push_back (comment);
    }
}

bool PatternCommentManager::mayMove (const PatternComment& comment) const
{
    // The id must not be empty, or a user without one would match comments that carry no user id.
    return currentUserRole == UserRole::Owner || currentUserRole == UserRole::Editor
           || (currentUserId.isNotEmpty() && comment.userId == currentUserId);
}

void PatternCommentManager::queuePosition (const PatternComment& comment)
{
    // Built when the move is queued, so the report goes to the project that was current then.
    auto address = commentAddress (comment.id);

    if (address.isEmpty())
        return;

    // A comment moved again before its report went out is reported once, at its latest place.
    const auto [entry, isNew] = unreportedPositions.insert_or_assign (comment.id, UnreportedPosition { std::move (address), comment.track, comment.startBar });

    // An id enters the order only once and keeps its turn when it is moved again. If a comment
    // goes to track 2, bar 4 and then to track 3, bar 8 before its turn, one report is sent, with
    // track 3, bar 8.
    if (isNew)
        positionOrder.push_back (comment.id);
}

void PatternCommentManager::sendNextPosition()
{
    // Sending sets reportingPosition and so ends the loop; it goes round again only to pass over
    // ids that have no entry.
    while (! reportingPosition && ! positionOrder.empty())
    {
        const auto commentId = positionOrder.front();
        positionOrder.pop_front();
        const auto found = unreportedPositions.find (commentId);

        if (found == unreportedPositions.end())
            continue;

        // These are copies, since the entry is erased before they are used. Erasing it now means
        // that a move made while this report is under way is queued as a new one.
        const auto [address, track, startBar] = found->second;
        unreportedPositions.erase (found);

        auto* body = new juce::DynamicObject();
        body->setProperty ("track", track);
        body->setProperty ("startBar", (double) startBar);

        lumivard::net::HttpRequest request;
        request.method = "POST";
        request.url = address + "/position";
        request.body = toJsonText (body);
        request.extraHeaders = lumivard::net::bearerHeaders (authToken, true);
        request.connectionTimeoutMs = connectionTimeoutMs;
        // The handler ignores the response, so its body is not read.
        request.readBody = false;

        // One report at a time: a project full of moved comments never floods the workers.
        reportingPosition = true;
        requests.send (std::move (request), [this] (const lumivard::net::HttpResponse&) {
            // Cleared before the next call, which would otherwise send nothing. This happens after
            // a failed report too: it is not repeated, and the queue moves on.
            reportingPosition = false;
            sendNextPosition();
        });
    }
}

// Moves comments along with the clips of their pattern and queues a report of each move. A comment
// whose pattern has no clip left keeps its place.
void PatternCommentManager::syncCommentPositionsWithNotes (const std::vector<std::tuple<juce::String, int, float>>& notePositions)
{
    if (getProjectId().isEmpty() || authToken.isEmpty())
        return;

    // Indexed by pattern, track and bar: a big song's save measures a few clips per comment.
    const NearestClipIndex clips (notePositions);
    // Counts only comments that really moved. When the limit is reached the rest stay where they
    // are, and a later pass can move them.
    int moved = 0;

    for (auto& comment : comments)
    {
        if (moved >= maxMovesPerPass)
            break;

        if (comment.patternName.isEmpty() || ! mayMove (comment))
            continue;

        const auto firstClip = clips.first (comment.patternName);

        if (! firstClip)
            continue;

        // An unpinned comment goes to the pattern's first clip and is pinned there if that place
        // is not negative. A pinned one goes to the nearest: from track 2, bar 8, a clip at track
        // 3, bar 8 (distance 1) beats one at track 2, bar 12 (distance 4).
        auto target = *firstClip;

        if (comment.isPinned())
        {
            target = clips.nearest (comment.patternName, comment.track, comment.startBar).value_or (*firstClip);

            if (target.first < 0)
                continue;

            // Within 0.001 bar on the same track the comment counts as still on its clip, so
            // rounding causes no move and no report: 8.0005 against 8 is left alone.
            if (target.first == comment.track && std::abs (target.second - comment.startBar) <= 0.001f)
                continue;
        }

        // The place is changed first, because queuePosition() reads it from the comment.
        comment.track = target.first;
        comment.startBar = target.second;
        queuePosition (comment);
        ++moved;
    }

    // Starts the queue after the whole pass. If a report is already on its way this sends nothing,
    // and that report's reply carries on with the new entries.
    sendNextPosition();
}
