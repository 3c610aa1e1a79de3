/*
 * Keeps each track's solo, mute, volume, pan and automation state, and draws and hit-tests a
 * header row per track. A click flips a flag or raises a request through a callback. paint reduces
 * each drawn row to a RowLook; for rows that are tall enough, keptRowFor reuses the stored image
 * while that look is unchanged and calls paintRow otherwise. Whatever paintRow draws must
 * therefore come from the look, and its button positions must match those tested in mouseDown.
 * Automation changes also go to the owner, which refreshes the track's lanes.
 */
#include "PlaylistNoteComponent.h"
#include "PlaylistPianoRollComponent.h"
#include "core/Palette.h"
#include "model/TrackGroupManager.h"

using TrackList = PlaylistPianoRollComponent::PlaylistTrackListComponent;

namespace
{
constexpr int ungroupedLeft = 5;
constexpr int groupedLeft = 22;
// mouseDown counts its buttons from here, while paintRow writes the same offsets as plain numbers:
// 78, 104, 130 and 158 from the row's left edge. A button moved in one has to move in the other.
constexpr int soloOffset = 78;
constexpr int buttonSize = 18;
constexpr int chainButtonSize = 20;
} // namespace

TrackList::PlaylistTrackListComponent()
{
    trackVolume.fill (1.0f);
    trackPan.fill (0.0f);
}

TrackList::~PlaylistTrackListComponent() = default;

bool TrackList::isTrackSoloed (int track) const { return inRange (track) && trackSolo[(size_t) track]; }
bool TrackList::isTrackMuted (int track) const { return inRange (track) && trackMute[(size_t) track]; }
bool TrackList::isAutomationExpanded (int track) const { return inRange (track) && automationExpanded[(size_t) track]; }
float TrackList::getTrackVolume (int track) const { return inRange (track) ? trackVolume[(size_t) track] : 1.0f; }
float TrackList::getTrackPan (int track) const { return inRange (track) ? trackPan[(size_t) track] : 0.0f; }

void TrackList::setTrackSolo (int track, bool solo)
{
    if (inRange (track))
        trackSolo[(size_t) track] = solo;
}

void TrackList::setTrackMute (int track, bool mute)
{
    if (inRange (track))
        trackMute[(size_t) track] = mute;
}

void TrackList::setTrackVolume (int track, float volume)
{
    // The finiteness test is needed because a NaN would pass through jlimit unchanged. Infinity of
    // either sign also becomes 1.0 here.
    if (inRange (track))
        trackVolume[(size_t) track] = std::isfinite (volume) ? juce::jlimit (0.0f, 1.0f, volume) : 1.0f;
}

void TrackList::setTrackPan (int track, float pan)
{
    if (inRange (track))
        trackPan[(size_t) track] = std::isfinite (pan) ? juce::jlimit (-1.0f, 1.0f, pan) : 0.0f;
}

// Expects a track already checked with inRange and a flag already stored, since it indexes the
// array directly. The owner's lanes are refreshed before onAutomationToggled runs, so a listener
// finds them up to date.
void TrackList::automationFlagChanged (int track)
{
    repaint();

    if (owner != nullptr)
        owner->refreshAutomationLanesForTrack (track, automationExpanded[(size_t) track]);

    if (onAutomationToggled)
        onAutomationToggled (track, automationExpanded[(size_t) track]);
}

void TrackList::setAutomationExpanded (int track, bool expanded)
{
    if (! inRange (track))
        return;

    automationExpanded[(size_t) track] = expanded;
    automationFlagChanged (track);
}

void TrackList::toggleAutomationExpanded (int track)
{
    if (! inRange (track))
        return;

    automationExpanded[(size_t) track] = ! automationExpanded[(size_t) track];
    automationFlagChanged (track);
}

bool TrackList::trackHasNotes (int track) const
{
    if (owner == nullptr)
        return false;

    for (auto* clip : owner->grid.clips)
        if (clip->track == track)
            return true;

    return false;
}

void TrackList::setTrackGroupManager (TrackGroupManager* manager)
{
    trackGroupManager = manager;
    repaint();
}

int TrackList::groupOf (int track) const
{
    return trackGroupManager != nullptr ? trackGroupManager->getGroupForTrack (track) : -1;
}

void TrackList::resized()
{
    // setSize leads back into resized when the width really changes; the nested call can only ask
    // for the same size again, which changes nothing and ends it.
    if (getWidth() <= 190)
        setSize (headerMinimumWidth, getHeight());
}

void TrackList::mouseMove (const juce::MouseEvent& e)
{
    const auto track = trackHeight > 0 ? e.y / trackHeight : -1;
    // Division rounds toward zero, so y = -5 in 40-pixel rows gives track 0; the test on e.y rules
    // that out.
    const auto hovered = (track >= 0 && track < numTracks && e.y >= 0) ? track : -1;

    if (hovered != hoveredTrack)
    {
        hoveredTrack = hovered;
        // The whole list is invalidated, but hovering is part of RowLook, so among kept rows only
        // the one left and the one entered need a new image.
        repaint();
    }
}

void TrackList::mouseDown (const juce::MouseEvent& e)
{
    if (trackHeight <= 0 || e.y < 0)
        return;

    const auto track = e.y / trackHeight;

    if (track < 0 || track >= numTracks || ! inRange (track))
        return;

    const auto top = track * trackHeight;
    const auto h = trackHeight;
    // b is the left edge of the solo button. For an ungrouped track it is 83: solo covers 83 to
    // 100, mute 109 to 126, the plugin chain 135 to 154 and automation 163 to 180. A grouped track
    // has them 17 pixels further right.
    const auto b = groupOf (track) != -1 ? groupedLeft + soloOffset : ungroupedLeft + soloOffset;
    const auto x = e.x;
    const auto y = e.y;
    const auto inY = [&] (int size) { const auto y0 = top + (h - size) / 2; return y >= y0 && y < y0 + size; };

    if (x >= b && x < b + buttonSize && inY (buttonSize))
    {
        // Flips the track's own flag only; a button lit by its group's solo state stays lit
        // whatever this flag becomes.
        trackSolo[(size_t) track] = ! trackSolo[(size_t) track];

        if (onTrackSoloMuteChanged)
            onTrackSoloMuteChanged (track, trackSolo[(size_t) track], trackMute[(size_t) track]);

        repaint();
    }
    else if (x >= b + 26 && x < b + 44 && inY (buttonSize))
    {
        trackMute[(size_t) track] = ! trackMute[(size_t) track];

        if (onTrackSoloMuteChanged)
            onTrackSoloMuteChanged (track, trackSolo[(size_t) track], trackMute[(size_t) track]);

        repaint();
    }
    else if (x >= b + 52 && x < b + 72 && inY (chainButtonSize))
    {
        if (onPluginChainRequested)
            onPluginChainRequested (track);
    }
    else if (x >= b + 80 && x < b + 98 && inY (buttonSize))
    {
        toggleAutomationExpanded (track);
    }
}

// Decides whether a kept image may be reused, so a field that paintRow reads but this comparison
// leaves out would leave an old picture on screen.
bool TrackList::RowLook::operator== (const RowLook& other) const
{
    return width == other.width && height == other.height && track == other.track && left == other.left
           && pluginCount == other.pluginCount && grouped == other.grouped && hasClips == other.hasClips
           && soloLit == other.soloLit && muteLit == other.muteLit && hovered == other.hovered
           && automationLit == other.automationLit && groupName == other.groupName && groupColour == other.groupColour;
}

TrackList::RowLook TrackList::lookOf (int track, const std::vector<bool>& hasClips) const
{
    RowLook look;
    look.width = getWidth();
    look.height = trackHeight;
    look.track = track;

    const auto groupId = groupOf (track);
    // The indent follows the group id alone, as in mouseDown, so drawing and clicks agree even
    // when getGroup yields no group.
    look.left = groupId != -1 ? groupedLeft : ungroupedLeft;
    auto groupSoloed = false, groupMuted = false;

    if (const auto* group = (groupId != -1 && trackGroupManager != nullptr) ? trackGroupManager->getGroup (groupId) : nullptr)
    {
        look.grouped = true;
        look.groupName = group->name;
        look.groupColour = group->color;
        groupSoloed = trackGroupManager->isGroupSoloed (groupId);
        groupMuted = trackGroupManager->isGroupMuted (groupId);
    }

    look.hasClips = hasClips[(size_t) track];
    look.soloLit = trackSolo[(size_t) track] || groupSoloed;
    look.muteLit = trackMute[(size_t) track] || groupMuted;
    look.hovered = track == hoveredTrack;
    look.automationLit = automationExpanded[(size_t) track];
    return look;
}

void TrackList::logPluginCount (int track, int count)
{
    // Runs from paint for each drawn row, so only a positive count that differs from the last
    // logged one is written. A count of 0 is not remembered: 3, 0, 3 logs once.
    if (count > 0 && count != lastLoggedCount[(size_t) track])
    {
        juce::Logger::writeToLog ("PLUGIN BADGE: Track " + juce::String (track) + " - getVSTPluginCount returned " + juce::String (count));
        lastLoggedCount[(size_t) track] = count;
    }
}

// The reference points into keptRows, so it must be used before that entry is erased; paint draws
// it at once and trims the map only after its loop.
const juce::Image& TrackList::keptRowFor (const RowLook& look)
{
    auto& kept = keptRows[look.track];

    if (kept.image.isValid() && kept.look == look)
        return kept.image;

    // A new entry holds a null image of width 0 and so gets its bitmap here. The pixels can start
    // uncleared because fillAll covers them.
    if (kept.image.getWidth() != look.width || kept.image.getHeight() != look.height)
        kept.image = juce::Image (juce::Image::RGB, look.width, look.height, false);

    kept.look = look;

    // Painted at the row's own coordinates, over what lies under a row when all rows are painted:
    // the background and the line that closes the row above.
    const auto top = look.track * look.height;
    juce::Graphics g (kept.image);
    // Shifts the row's top to the image's first line, so that paintRow can use the same
    // coordinates as when it draws straight to the component.
    g.setOrigin ({ 0, -top });
    g.fillAll (Palette::darkSurface);

    if (look.track > 0)
    {
        g.setColour (Palette::darkSurface.brighter (0.3f));
        g.drawHorizontalLine (top, 0.0f, (float) look.width);
    }

    paintRow (g, look);
    return kept.image;
}

void TrackList::paint (juce::Graphics& g)
{
    const auto width = getWidth();
    const auto h = trackHeight;
    const auto clip = g.getClipBounds();

    // Rows outside the repainted area are skipped, and which tracks hold clips is found in one
    // pass over the clips instead of one pass per row. The row above the area is drawn too when
    // its separator line is the area's first line.
    const auto firstRow = h > 0 ? juce::jmax (0, (clip.getY() - 1) / h) : 0;
    const auto lastRow = h > 0 ? juce::jmin (numTracks - 1, clip.getBottom() / h) : -1;

    // A row of 20 pixels or more holds all it draws but the line under it, so it is kept as an
    // image and painted again only when what it shows changes; lower rows overlap their
    // neighbours and are drawn in place.
    const auto keepRows = h >= chainButtonSize && width > 0;

    if (! keepRows || lastRow < firstRow)
        g.fillAll (Palette::darkSurface);
    else if (lastRow == numTracks - 1)
    {
        g.setColour (Palette::darkSurface);
        g.fillRect (clip.withTop (numTracks * h));
    }

    if (lastRow < firstRow)
        return;

    std::vector<bool> hasClips ((size_t) numTracks, false);

    if (owner != nullptr)
        for (auto* c : owner->grid.clips)
            if (c->track >= 0 && c->track < numTracks)
                hasClips[(size_t) c->track] = true;

    const auto separator = Palette::darkSurface.brighter (0.3f);

    for (int i = firstRow; i <= lastRow; ++i)
    {
        auto look = lookOf (i, hasClips);

        if (getVSTPluginCount)
        {
            const auto count = getVSTPluginCount (i);
            logPluginCount (i, count);
            // Clamped after logging, so the log gets the true number, while 10 and 12 plugins give
            // equal looks and no fresh row image.
            look.pluginCount = juce::jlimit (0, 10, count); // from 10 on the badge shows "9+"
        }

        if (keepRows)
        {
            g.setColour (separator); // opaque: the row's image is drawn as it is
            g.drawImageAt (keptRowFor (look), 0, i * h);
        }
        else
        {
            paintRow (g, look);
            g.setColour (separator);
            g.drawHorizontalLine (i * h + h, 0.0f, (float) width);
        }
    }

    // Row images carry the line above them, so the line below the last row has no image to hold
    // it.
    if (keepRows && lastRow == numTracks - 1)
    {
        g.setColour (separator);
        g.drawHorizontalLine (numTracks * h, 0.0f, (float) width);
    }

    // The rows farthest from the view are let go beyond 8 MB or three views' worth of rows.
    const auto span = (size_t) (lastRow - firstRow + 1);
    const auto rowBytes = (size_t) juce::jmax (1, width * h * 3);
    // Rows of 200 by 40 pixels take 24000 bytes, so up to 349 of them are kept, or three views'
    // worth if that is more.
    const auto limit = juce::jmax (3 * span, (size_t) (8 * 1024 * 1024) / rowBytes);

    while (keptRows.size() > limit)
    {
        const auto first = keptRows.begin();
        const auto last = std::prev (keptRows.end());
        // The map is ordered by track, so the farthest row is at one of its ends. More rows are
        // held here than the view spans, so the one erased is out of view.
        keptRows.erase (firstRow - first->first > last->first - lastRow ? first : last);
    }
}

// Takes its row data from the look alone, not from the component's fields, which is what lets a
// comparison of looks decide on repainting.
void TrackList::paintRow (juce::Graphics& g, const RowLook& look) const
{
    const auto i = look.track;
    const auto h = look.height;
    const auto width = look.width;
    const auto top = i * h;
    const auto left = look.left;

    if (look.grouped)
    {
        const auto colour = look.groupColour;
        g.setColour (colour.withAlpha (0.15f));
        g.fillRect (0, top, width, h);
        g.setColour (colour);
        g.fillRect (0, top, 4, h);
        g.setColour (colour.brighter (0.3f));
        g.drawRect (0, top, 4, h, 1);
        g.setColour (colour.withAlpha (0.4f));
        g.fillRect (6, top, 14, h);

        juce::Graphics::ScopedSaveState save (g);
        g.addTransform (juce::AffineTransform::rotation (-juce::MathConstants<float>::halfPi, 13.0f, (float) top + (float) h / 2.0f));
        g.setColour (Palette::text);
        g.setFont (juce::Font (9.0f)); // plain, not the style the row above left behind
        // The box is as long as the row is high and centred on the pivot, so the quarter turn fits
        // it into the 14-pixel band from 6 to 20.
        g.drawText (look.groupName, juce::Rectangle<float> (13.0f - (float) h / 2.0f, (float) top + (float) h / 2.0f - 7.0f, (float) h, 14.0f),
                    juce::Justification::centred, true);
    }

    g.setColour (Palette::text);
    g.setFont (juce::Font (12.0f));
    g.drawText ("Track " + juce::String (i + 1), left, top, 50, h, juce::Justification::centredLeft, true);

    const juce::Rectangle<float> dot ((float) (left + 60), (float) (top + (h - 10) / 2), 10.0f, 10.0f);

    if (look.hasClips)
    {
        g.setColour (Palette::playlistNote);
        g.fillEllipse (dot);
        g.setColour (Palette::trackHasClipsOutline);
        g.drawEllipse (dot, 1.0f);
    }
    else
    {
        g.setColour (Palette::trackWithoutClips);
        g.drawEllipse (dot, 1.5f);
    }

    const juce::Rectangle<float> solo ((float) (left + 78), (float) (top + (h - 18) / 2), 18.0f, 18.0f);
    g.setColour (look.soloLit ? Palette::soloOn : Palette::neutralGrey);
    g.fillRoundedRectangle (solo, 3.0f);
    g.setColour (look.soloLit ? Palette::textOnLight : Palette::text);
    g.setFont (juce::Font (12.0f, juce::Font::bold));
    g.drawText ("S", solo, juce::Justification::centred, false);

    const juce::Rectangle<float> mute ((float) (left + 104), (float) (top + (h - 18) / 2), 18.0f, 18.0f);
    g.setColour (look.muteLit ? Palette::muteOn : Palette::neutralGrey);
    g.fillRoundedRectangle (mute, 3.0f);
    g.setColour (Palette::text);
    g.fillRect (mute.getX() + 3.0f, mute.getY() + 7.0f, 5.0f, 6.0f);
    juce::Path speaker;
    speaker.addTriangle (mute.getX() + 8.0f, mute.getY() + 7.0f, mute.getX() + 13.0f, mute.getY() + 4.0f, mute.getX() + 13.0f, mute.getY() + 16.0f);
    g.fillPath (speaker);
    g.setColour (look.muteLit ? Palette::text : Palette::textOnLight.withAlpha (0.5f));
    g.drawLine (mute.getX() + 3.0f, mute.getY() + 14.5f, mute.getX() + 15.0f, mute.getY() + 3.5f, 1.8f);

    const juce::Rectangle<float> chain ((float) (left + 130), (float) (top + (h - 20) / 2), 20.0f, 20.0f);

    // Lights up for the pointer anywhere in the row, not just over this button.
    if (look.hovered)
    {
        g.setColour (Palette::chainHover.withAlpha (0.3f));
        g.fillRoundedRectangle (chain, 3.0f);
    }

    g.setColour (Palette::chainIcon);
    g.fillRect (chain.getX() + 5.0f, chain.getY() + 10.0f, 10.0f, 6.0f);
    g.fillRect (chain.getX() + 8.0f, chain.getY() + 5.0f, 4.0f, 5.0f);
    g.fillRect (chain.getX() + 4.0f, chain.getY() + 7.0f, 3.0f, 2.0f);
    g.fillRect (chain.getX() + 13.0f, chain.getY() + 7.0f, 3.0f, 2.0f);

    if (look.pluginCount > 0)
    {
        // Lies inside the chain button's square, 137 to 149 against 130 to 150, so a click on the
        // badge also requests the plugin chain.
        const juce::Rectangle<float> badge ((float) (left + 137), (float) (top + (h - 20) / 2 + 1), 12.0f, 12.0f);
        g.setColour (Palette::pluginCountBadge);
        g.fillEllipse (badge);
        g.setColour (Palette::text);
        g.drawEllipse (badge, 1.0f);
        g.setFont (juce::Font (8.0f, juce::Font::bold));
        g.drawText (look.pluginCount >= 10 ? juce::String ("9+") : juce::String (look.pluginCount), badge, juce::Justification::centred, false);
    }

    const juce::Rectangle<float> automation ((float) (left + 158), (float) (top + (h - 18) / 2), 18.0f, 18.0f);
    g.setColour (look.automationLit ? Palette::automationOn : Palette::neutralGrey);
    g.fillRoundedRectangle (automation, 3.0f);
    g.setColour (look.automationLit ? Palette::textOnLight : Palette::text);
    g.setFont (juce::Font (12.0f, juce::Font::bold));
    g.drawText ("A", automation, juce::Justification::centred, false);
}
