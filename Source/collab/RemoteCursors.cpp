/*
 * Sends the local pointer in grid units and draws collaborators' pointers by mapping their units
 * through the local zoom and scroll. A received event is checked in onCursorEvent;
 * updateRemoteCursorPosition then picks the overlay, maps the point and records the unmapped units
 * in the shown map. While that map has entries, a timer compares a text of both editors' views
 * with the last one and maps the pointers again when it differs. The timer stops when the map runs
 * empty. Editors and overlays are fetched through the context at the time of use, because they may
 * be absent.
 */
#include "RemoteCursors.h"

#include "MultiCursorComponent.h"
#include "editors/NoteGridComponent.h"
#include "editors/PlaylistPianoRollComponent.h"
#include "model/Pattern.h"

namespace
{
constexpr int idLikeMinimumLength = 21;
constexpr float highestNote = 127.0f;

void writeLog (const juce::String& line)
{
    juce::Logger::writeToLog (line);
}

juce::String pointText (juce::Point<float> p)
{
    return "(" + juce::String (p.x) + "," + juce::String (p.y) + ")";
}
} // namespace

RemoteCursors::RemoteCursors (CollabContext& c)
    : context (c)
{
}

juce::Point<float> RemoteCursors::mapPlaylistPoint (juce::Point<float> units, int pixelsPerBar, int trackHeight, juce::Point<int> viewportPosition,
                                                    juce::Point<int> viewPosition)
{
    const juce::Point<float> gridPixel (units.x * (float) pixelsPerBar, units.y * (float) trackHeight);
    // Bar 2, track 3 at 100 pixels per bar and 40 per track is grid pixel (200, 120). With the
    // viewport at (150, 30) and scrolled by (50, 20), the result is (300, 130).
    return viewportPosition.toFloat() + gridPixel - viewPosition.toFloat();
}

juce::Point<float> RemoteCursors::mapPianoRollPoint (juce::Point<float> units, float pixelsPerBar, float rowHeight, juce::Point<int> viewPosition)
{
    // Rows run downwards from note 127, so the note number is turned over: note 60 at a row height
    // of 10 lies at 670, and at 170 once the view is scrolled down by 500.
    const juce::Point<float> gridPixel (units.x * pixelsPerBar, (highestNote - units.y) * rowHeight);
    return gridPixel - viewPosition.toFloat();
}

bool RemoteCursors::looksLikeId (const juce::String& name)
{
    // Both tests must hold: a short name with a hyphen stays as it is, and so does a long one
    // without.
    return name.containsChar ('-') && name.length() >= idLikeMinimumLength;
}

void RemoteCursors::broadcastCursorPosition (juce::Point<float> position, const juce::String& cursorContext)
{
    // A callback that is not set counts as enabled; one that is set decides.
    const auto enabled = context.isCursorSyncEnabled == nullptr || context.isCursorSyncEnabled();

    if (! enabled || context.projectId().isEmpty() || context.userId().isEmpty() || ! context.canSend())
        return;

    const auto now = (juce::int64) clock();

    // A position inside the interval is dropped, not queued: after a send at 1000 ms, one at 1049
    // is lost and one at 1050 goes out. The time is stored only for positions that pass, so a
    // steady stream of moves cannot hold sending back for good.
    if (now - lastCursorBroadcastMs < broadcastIntervalMs)
        return;

    lastCursorBroadcastMs = now;
    auto username = context.usernameFor ? context.usernameFor (context.userId()) : juce::String();

    if (username.isEmpty())
        username = context.userId();

    // These objects are reference counted. Each is handed to a juce::var below, which from then on
    // keeps it alive and frees it, so neither is deleted here.
    auto* point = new juce::DynamicObject();
    point->setProperty ("x", (double) position.x);
    point->setProperty ("y", (double) position.y);

    auto* data = new juce::DynamicObject();
    data->setProperty ("projectId", context.projectId());
    data->setProperty ("userId", context.userId());
    data->setProperty ("username", username);
    data->setProperty ("context", cursorContext);
    data->setProperty ("position", juce::var (point));

    // A pointer in the piano roll names the pattern there: a collaborator shows it only over that pattern.
    if (const auto* pattern = CollabContext::get (context.getPianoRollPattern); cursorContext == "pianoRoll" && pattern != nullptr && pattern->patternId.isNotEmpty())
        data->setProperty ("patternId", pattern->patternId);

    context.send ("cursorPosition", juce::var (data));
    writeLog ("CURSOR: Broadcasting cursor position - x:" + juce::String (position.x) + " y:" + juce::String (position.y) + " project:" + context.projectId()
              + " user:" + context.userId() + " context:" + cursorContext);
}

void RemoteCursors::removeRemoteCursor (const juce::String& userId)
{
    shown.erase (userId);

    if (shown.empty())
        stopTimer();

    // Both overlays are asked, so the caller need not know which window showed the pointer.
    for (auto* overlay : { CollabContext::get (context.getCursorOverlay), CollabContext::get (context.getPianoRollCursorOverlay) })
        if (overlay != nullptr)
            overlay->removeCursor (userId);
}

void RemoteCursors::removeAll()
{
    shown.clear();
    stopTimer();

    for (auto* overlay : { CollabContext::get (context.getCursorOverlay), CollabContext::get (context.getPianoRollCursorOverlay) })
        if (overlay != nullptr)
            overlay->clearAllCursors();
}

juce::String RemoteCursors::viewState() const
{
    // Screen position, scroll offset and zoom go into one text, so a single comparison notices a
    // moved window as well as a scroll or zoom. An absent editor leaves its side of the bar empty,
    // which makes opening or closing it a change too.
    juce::String state;

    if (auto* arrangement = CollabContext::get (context.getArrangement))
    {
        const auto& viewport = arrangement->getGridViewport();
        state << viewport.getScreenPosition().toString() << "/" << viewport.getViewPosition().toString() << "/" << arrangement->grid.getPixelsPerBar() << "/"
              << arrangement->grid.getTrackHeight();
    }

    state << "|";

    if (auto* noteViewport = CollabContext::get (context.getNoteGridViewport))
        if (auto* noteGrid = CollabContext::get (context.getNoteGrid))
            state << noteViewport->getScreenPosition().toString() << "/" << noteViewport->getViewPosition().toString() << "/" << noteGrid->getPixelsPerBar() << "/"
                  << noteGrid->getNoteCompHeight();

    return state;
}

void RemoteCursors::timerCallback()
{
    // refreshPositions stores the new state itself, so one change leads to one round of mapping
    // and not to one on each tick.
    if (const auto state = viewState(); state != lastViewState)
        refreshPositions();
}

bool RemoteCursors::mapOnto (const MultiCursorComponent& overlay, juce::Point<float> units, const juce::String& cursorContext, juce::Point<float>& mapped) const
{
    // This must be the component whose coordinates the mapping returns. The playlist mapping adds
    // the viewport's position, so its result belongs to the arrangement; the piano-roll mapping
    // does not, so its result belongs to the viewport itself. A mismatch would shift the pointers
    // by the viewport's offset.
    juce::Component* from = nullptr;
    auto* arrangement = CollabContext::get (context.getArrangement);
    auto* noteGrid = CollabContext::get (context.getNoteGrid);
    auto* noteViewport = CollabContext::get (context.getNoteGridViewport);

    if (cursorContext == "playlist" && arrangement != nullptr)
    {
        auto& viewport = arrangement->getGridViewport();
        mapped = mapPlaylistPoint (units, arrangement->grid.getPixelsPerBar(), arrangement->grid.getTrackHeight(), viewport.getPosition(), viewport.getViewPosition());
        from = arrangement;
    }
    else if (cursorContext == "pianoRoll" && noteGrid != nullptr && noteViewport != nullptr)
    {
        mapped = mapPianoRollPoint (units, noteGrid->getPixelsPerBar(), noteGrid->getNoteCompHeight(), noteViewport->getViewPosition());
        from = noteViewport;
    }
    else
    {
        return false;
    }

    // The point is in the coordinates of the editor it belongs to; the overlay lies elsewhere.
    mapped = overlay.getLocalPoint (from, mapped);
    return true;
}

void RemoteCursors::refreshPositions()
{
    // Only moved: a pointer keeps its age (and fades as it would), and one its overlay dropped stays away.
    for (auto it = shown.begin(); it != shown.end();)
    {
        // These names refer into the map's own entry, so they are dead once it is erased. The
        // erasing branch therefore continues at once with the iterator that erase returned.
        const auto& [userId, pointer] = *it;
        auto* overlay = CollabContext::get (pointer.context == "pianoRoll" ? context.getPianoRollCursorOverlay : context.getCursorOverlay);
        juce::Point<float> mapped;

        // The order matters: the overlay is tested for null before it is used. An entry that fails
        // one of the tests is forgotten, and its pointer returns only with its user's next event.
        if (overlay == nullptr || overlay->getCursor (userId) == nullptr || ! mapOnto (*overlay, pointer.units, pointer.context, mapped))
        {
            it = shown.erase (it);
            continue;
        }

        overlay->moveCursor (userId, mapped);
        overlay->repaint();
        ++it;
    }

    if (shown.empty())
        stopTimer();

    // Read after the mapping, so the next tick compares against the view the pointers were just
    // placed in.
    lastViewState = viewState();
}

void RemoteCursors::onCursorEvent (const SyncEventRouter::Event& e)
{
    if (! e.dIsObject)
    {
        writeLog ("CURSOR: ERROR - data is not an object");
        return;
    }

    // Sent in a room this member has left since: its user is not in the project open now.
    if (const auto& sentIn = e.d.getProperty ("projectId", {}); sentIn.isString() && sentIn.toString().isNotEmpty() && sentIn.toString() != context.projectId())
        return;

    const auto& position = e.d.getProperty ("position", {});

    if (position.getDynamicObject() == nullptr)
    {
        writeLog ("CURSOR: ERROR - position is not an object");
        return;
    }

    const auto x = (double) position.getProperty ("x", 0.0);
    const auto y = (double) position.getProperty ("y", 0.0);

    // NaN or infinity would run through the mapping arithmetic unchanged in kind and reach the
    // overlay as a position that means nothing.
    if (! std::isfinite (x) || ! std::isfinite (y))
        return;

    const auto username = e.d.getProperty ("username", {}).toString();
    auto cursorContext = e.d.getProperty ("context", {}).toString();

    // An event that names no context counts as a playlist pointer. An unknown context is not
    // replaced; mapOnto refuses it later.
    if (cursorContext.isEmpty())
        cursorContext = "playlist";

    // The pointer is filed under the event's sender, whatever user id its body names, so a peer's
    // messages move one pointer only.
    updateRemoteCursorPosition (e.sender, username.isNotEmpty() ? username : e.sender, { (float) x, (float) y }, cursorContext,
                                e.d.getProperty ("patternId", {}).toString());
}

void RemoteCursors::updateRemoteCursorPosition (const juce::String& userId, const juce::String& username, juce::Point<float> units, const juce::String& cursorContext,
                                                const juce::String& patternId)
{
    if (context.isCursorSyncEnabled != nullptr && ! context.isCursorSyncEnabled())
    {
        writeLog ("CURSOR: Cursor sync is disabled in settings");
        return;
    }

    // A cursor in the piano roll is drawn in the piano roll's own window, one in the playlist in
    // the main window; each user's cursor shows in one place only.
    auto* playlistOverlay = CollabContext::get (context.getCursorOverlay);
    auto* pianoRollOverlay = CollabContext::get (context.getPianoRollCursorOverlay);
    auto* overlay = cursorContext == "pianoRoll" ? pianoRollOverlay : playlistOverlay;

    // A pointer in a piano roll of another pattern than this member's (older peers name none) is
    // shown nowhere: the notes under it are not the ones shown here.
    const auto* openPattern = CollabContext::get (context.getPianoRollPattern);
    // An empty patternId is let through, since there is nothing to compare. A named pattern must
    // be the open one, so with no pattern open it is refused.
    const auto otherPattern = cursorContext == "pianoRoll" && patternId.isNotEmpty() && (openPattern == nullptr || openPattern->patternId != patternId);

    if (overlay == nullptr || otherPattern)
    {
        writeLog (cursorContext != "pianoRoll" ? juce::String ("CURSOR: ERROR - multiCursorComponent is null")
                                               : (otherPattern ? juce::String ("CURSOR: A piano-roll cursor of a pattern not open here") : juce::String ("CURSOR: No piano roll open for a piano-roll cursor")));

        // Its user has left the playlist: the dot there goes.
        if (cursorContext == "pianoRoll")
            removeRemoteCursor (userId);

        return;
    }

    // The user has changed editors, so the old pointer goes before the new one is drawn. Asking
    // getCursor first spares the other window a repaint for each position received.
    if (auto* other = overlay == pianoRollOverlay ? playlistOverlay : pianoRollOverlay; other != nullptr && other->getCursor (userId) != nullptr)
    {
        other->removeCursor (userId);
        other->repaint();
    }

    juce::Point<float> mapped;

    if (! mapOnto (*overlay, units, cursorContext, mapped))
    {
        writeLog ("CURSOR: ERROR - Unknown context: " + cursorContext + " or component not available");
        return;
    }

    auto name = username;

    // An empty or id-like name gives way to the one this member's context knows for the user, and
    // to the plain user id when that is empty too.
    if (name.isEmpty() || looksLikeId (name))
    {
        const auto listed = context.usernameFor ? context.usernameFor (userId) : juce::String();
        name = listed.isNotEmpty() ? listed : userId;
    }

    writeLog ("CURSOR: Updating cursor for user:" + userId + " username:" + name + " (original:" + username + ") context:" + cursorContext + " pixel:" + pointText (mapped));
    overlay->updateCursorPosition (userId, name, mapped);
    overlay->repaint();

    // Grid units are kept, not pixels, because pixels go stale with the next scroll. Assigning
    // replaces the user's former entry, including its context, so there is one record per user.
    shown[userId] = { username, units, cursorContext, patternId };

    if (! isTimerRunning())
    {
        // Taken before the timer starts, so the first tick does not mistake the view just used for
        // a changed one.
        lastViewState = viewState();
        startTimerHz (viewCheckHz);
    }
}
