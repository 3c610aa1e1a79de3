#include "PlaylistNoteComponent.h"
#include "PlaylistPianoRollComponent.h"
#include "core/Palette.h"
#include "model/TrackGroupManager.h"

using TrackList = PlaylistPianoRollComponent::PlaylistTrackListComponent;

namespace
{
constexpr int ungroupedLeft = 5;
constexpr int groupedLeft = 22;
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
    if (inRange (track))
        trackVolume[(size_t) track] = std::isfinite (volume) ? juce::jlimit (0.0f, 1.0f, volume) : 1.0f;
}

void TrackList::setTrackPan (int track, float pan)
{
    if (inRange (track))
        trackPan[(size_t) track] = std::isfinite (pan) ? juce::jlimit (-1.0f, 1.0f, pan) : 0.0f;
}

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
    if (getWidth() <= 190)
        setSize (headerMinimumWidth, getHeight());
}

void TrackList::mouseMove (const juce::MouseEvent& e)
{
    const auto track = trackHeight > 0 ? e.y / trackHeight : -1;
    const auto hovered = (track >= 0 && track < numTracks && e.y >= 0) ? track : -1;

    if (hovered != hoveredTrack)
    {
        hoveredTrack = hovered;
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
    const auto b = groupOf (track) != -1 ? groupedLeft + soloOffset : ungroupedLeft + soloOffset;
    const auto x = e.x;
    const auto y = e.y;
    const auto inY = [&] (int size) { const auto y0 = top + (h - size) / 2; return y >= y0 && y < y0 + size; };

    if (x >= b && x < b + buttonSize && inY (buttonSize))
    {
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

void TrackList::paint (juce::Graphics& g)
{
    g.fillAll (Palette::darkSurface);

    if (trackHeight <= 0)
        return;

    const auto width = getWidth();
    const auto h = trackHeight;
    const auto clip = g.getClipBounds();

    // Rows outside the repainted area are skipped, and which tracks hold clips is found in one
    // pass over the clips instead of one pass per row. The row above the area is drawn too when
    // its separator line is the area's first line.
    const auto firstRow = juce::jmax (0, (clip.getY() - 1) / h);
    const auto lastRow = juce::jmin (numTracks - 1, clip.getBottom() / h);

    if (lastRow < firstRow)
        return;

    std::vector<bool> hasClips ((size_t) numTracks, false);

    if (owner != nullptr)
        for (auto* c : owner->grid.clips)
            if (c->track >= 0 && c->track < numTracks)
                hasClips[(size_t) c->track] = true;

    for (int i = firstRow; i <= lastRow; ++i)
    {
        const auto top = i * h;
        const auto groupId = groupOf (i);
        const auto left = groupId != -1 ? groupedLeft : ungroupedLeft;
        const auto* group = (groupId != -1 && trackGroupManager != nullptr) ? trackGroupManager->getGroup (groupId) : nullptr;
        auto groupSoloed = false, groupMuted = false;

        if (group != nullptr)
        {
            groupSoloed = trackGroupManager->isGroupSoloed (groupId);
            groupMuted = trackGroupManager->isGroupMuted (groupId);
            g.setColour (group->color.withAlpha (0.15f));
            g.fillRect (0, top, width, h);
            g.setColour (group->color);
            g.fillRect (0, top, 4, h);
            g.setColour (group->color.brighter (0.3f));
            g.drawRect (0, top, 4, h, 1);
            g.setColour (group->color.withAlpha (0.4f));
            g.fillRect (6, top, 14, h);

            juce::Graphics::ScopedSaveState save (g);
            g.addTransform (juce::AffineTransform::rotation (-juce::MathConstants<float>::halfPi, 13.0f, (float) top + (float) h / 2.0f));
            g.setColour (Palette::text);
            g.setFont (juce::Font (9.0f)); // plain, not the style the row above left behind
            g.drawText (group->name, juce::Rectangle<float> (13.0f - (float) h / 2.0f, (float) top + (float) h / 2.0f - 7.0f, (float) h, 14.0f),
                        juce::Justification::centred, true);
        }

        g.setColour (Palette::text);
        g.setFont (juce::Font (12.0f));
        g.drawText ("Track " + juce::String (i + 1), left, top, 50, h, juce::Justification::centredLeft, true);

        const juce::Rectangle<float> dot ((float) (left + 60), (float) (top + (h - 10) / 2), 10.0f, 10.0f);

        if (hasClips[(size_t) i])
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

        const auto soloLit = trackSolo[(size_t) i] || groupSoloed;
        const juce::Rectangle<float> solo ((float) (left + 78), (float) (top + (h - 18) / 2), 18.0f, 18.0f);
        g.setColour (soloLit ? Palette::soloOn : Palette::neutralGrey);
        g.fillRoundedRectangle (solo, 3.0f);
        g.setColour (soloLit ? Palette::textOnLight : Palette::text);
        g.setFont (juce::Font (12.0f, juce::Font::bold));
        g.drawText ("S", solo, juce::Justification::centred, false);

        const auto muteLit = trackMute[(size_t) i] || groupMuted;
        const juce::Rectangle<float> mute ((float) (left + 104), (float) (top + (h - 18) / 2), 18.0f, 18.0f);
        g.setColour (muteLit ? Palette::muteOn : Palette::neutralGrey);
        g.fillRoundedRectangle (mute, 3.0f);
        g.setColour (Palette::text);
        g.fillRect (mute.getX() + 3.0f, mute.getY() + 7.0f, 5.0f, 6.0f);
        juce::Path speaker;
        speaker.addTriangle (mute.getX() + 8.0f, mute.getY() + 7.0f, mute.getX() + 13.0f, mute.getY() + 4.0f, mute.getX() + 13.0f, mute.getY() + 16.0f);
        g.fillPath (speaker);
        g.setColour (muteLit ? Palette::text : Palette::textOnLight.withAlpha (0.5f));
        g.drawLine (mute.getX() + 3.0f, mute.getY() + 14.5f, mute.getX() + 15.0f, mute.getY() + 3.5f, 1.8f);

        const juce::Rectangle<float> chain ((float) (left + 130), (float) (top + (h - 20) / 2), 20.0f, 20.0f);

        if (i == hoveredTrack)
        {
            g.setColour (Palette::chainHover.withAlpha (0.3f));
            g.fillRoundedRectangle (chain, 3.0f);
        }

        g.setColour (Palette::chainIcon);
        g.fillRect (chain.getX() + 5.0f, chain.getY() + 10.0f, 10.0f, 6.0f);
        g.fillRect (chain.getX() + 8.0f, chain.getY() + 5.0f, 4.0f, 5.0f);
        g.fillRect (chain.getX() + 4.0f, chain.getY() + 7.0f, 3.0f, 2.0f);
        g.fillRect (chain.getX() + 13.0f, chain.getY() + 7.0f, 3.0f, 2.0f);

        if (getVSTPluginCount)
        {
            const auto count = getVSTPluginCount (i);

            if (count > 0)
            {
                const juce::Rectangle<float> badge ((float) (left + 137), (float) (top + (h - 20) / 2 + 1), 12.0f, 12.0f);
                g.setColour (Palette::pluginCountBadge);
                g.fillEllipse (badge);
                g.setColour (Palette::text);
                g.drawEllipse (badge, 1.0f);
                g.setFont (juce::Font (8.0f, juce::Font::bold));
                g.drawText (count >= 10 ? juce::String ("9+") : juce::String (count), badge, juce::Justification::centred, false);

                if (count != lastLoggedCount[(size_t) i])
                {
                    juce::Logger::writeToLog ("PLUGIN BADGE: Track " + juce::String (i) + " - getVSTPluginCount returned " + juce::String (count));
                    lastLoggedCount[(size_t) i] = count;
                }
            }
        }

        const auto automationLit = automationExpanded[(size_t) i];
        const juce::Rectangle<float> automation ((float) (left + 158), (float) (top + (h - 18) / 2), 18.0f, 18.0f);
        g.setColour (automationLit ? Palette::automationOn : Palette::neutralGrey);
        g.fillRoundedRectangle (automation, 3.0f);
        g.setColour (automationLit ? Palette::textOnLight : Palette::text);
        g.setFont (juce::Font (12.0f, juce::Font::bold));
        g.drawText ("A", automation, juce::Justification::centred, false);

        g.setColour (Palette::darkSurface.brighter (0.3f));
        g.drawHorizontalLine (top + h, 0.0f, (float) width);
    }
}
