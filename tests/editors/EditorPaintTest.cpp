#include "PlaylistTestSupport.h"
#include "editors/ClipFaceCache.h"
#include "editors/PlayListComponent.h"
#include "editors/TempoAutomationView.h"
#include "model/TrackGroupManager.h"
#include "model/TrackMarkerManager.h"
#include "model/automation/AutomationManager.h"
#include "model/automation/TempoMap.h"
#include "support/GoldenFile.h"
#include "support/TestAudio.h"

using namespace lumivard::test;
using namespace lumivard::automation;

namespace
{
juce::File audioFile()
{
    auto file = temporaryHome().getChildFile ("paint-audio/drums.wav");
    writeWavFile (file, makeTestAudio (1, 88200, 3), 44100.0);
    return file;
}

/** A small arrangement with every kind of clip face: piano clips of few, some and many notes, an
    audio clip, a selected and a hovered clip, one waiting for its audio and one without a pattern. */
struct SmallArrangement : ArrangementFixture
{
    SmallArrangement()
    {
        view.setSize (900, 420);
        auto& lead = pianoPattern ("Lead", {});
        auto& dense = pianoPattern ("Dense", {});
        pianoPattern ("Bass", { { 0, 960 }, { 960, 480 } });

        for (int i = 0; i < 8; ++i)
            lead.notes.emplace_back (juce::Uuid().toString(), (juce::uint8) (60 + (i * 5) % 12), (juce::uint8) 100, (juce::uint32) (i * 240), (juce::uint32) 240, NoteModel::Flags());

        for (int i = 0; i < 40; ++i)
            dense.notes.emplace_back (juce::Uuid().toString(), (juce::uint8) (40 + (i * 7) % 30), (juce::uint8) 90, (juce::uint32) (i * 96), (juce::uint32) 180, NoteModel::Flags());

        addClip (0, 0.25f, 1.0f, "Lead");
        addClip (1, 0.5f, 0.5f, "Bass");
        addClip (2, 0.0f, 1.5f, "Dense")->setState (PlaylistNoteComponent::eSelected);
        auto* hovered = addClip (3, 1.0f, 0.75f, "Lead");
        hovered->mouseOver = true;
        addClip (4, 0.1f, 0.3f, "Nothing here");

        auto take = makeSharedPattern ("Take");
        take->isAudioPattern = true;
        take->setAudioBuffer (std::make_unique<juce::AudioBuffer<float>> (makeTestAudio (1, 44100, 7)));
        auto* audio = grid().createClip (true);
        audio->setValues (5, 0.5f, 1.25f, 60, 100, "Take");
        audio->setAudioPattern (take);
        grid().addClip (audio);

        addClip (6, 0.75f, 1.0f, "late")->setAudioPending (true);
    }
};

/** How far two images differ: the largest difference of a channel, and the pixels that differ
    by more than the tolerance. */
struct ImageDifference
{
    int largest = 0;
    int pixelsBeyond = 0;
};

ImageDifference differenceOf (const juce::Image& a, const juce::Image& b, int tolerance)
{
    ImageDifference d;

    if (a.getBounds() != b.getBounds())
        return { 255, a.getWidth() * a.getHeight() };

    for (int y = 0; y < a.getHeight(); ++y)
    {
        for (int x = 0; x < a.getWidth(); ++x)
        {
            const auto p = a.getPixelAt (x, y), q = b.getPixelAt (x, y);
            const auto channel = juce::jmax (std::abs (p.getRed() - q.getRed()), std::abs (p.getGreen() - q.getGreen()),
                                             std::abs (p.getBlue() - q.getBlue()), std::abs (p.getAlpha() - q.getAlpha()));
            d.largest = juce::jmax (d.largest, channel);
            d.pixelsBeyond += channel > tolerance ? 1 : 0;
        }
    }

    return d;
}

/** The checked-in image under tests/data, or a null image; LUMIVARD_UPDATE_GOLDEN=1 rewrites it. */
juce::Image goldenImage (const juce::Image& painted, const juce::String& relativePath)
{
    const auto file = testDataFolder().getChildFile (relativePath);

    if (juce::SystemStats::getEnvironmentVariable ("LUMIVARD_UPDATE_GOLDEN", {}) == "1")
    {
        file.deleteFile();
        juce::FileOutputStream out (file);
        juce::PNGImageFormat().writeImageToStream (painted, out);
    }

    return juce::ImageFileFormat::loadFrom (file);
}

/** The mean brightness of a region (0..255). */
float brightness (const juce::Image& image, juce::Rectangle<int> area)
{
    double sum = 0.0;
    int count = 0;

    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x, ++count)
            sum += image.getPixelAt (x, y).getBrightness() * 255.0;

    return count > 0 ? (float) (sum / count) : 0.0f;
}
} // namespace

TEST (EditorPaint, ThePlaylistViewShowsClipsHeadersRulerMarkersAndLanes)
{
    PlayListComponent playlist;
    playlist.patternPanel.clearAllPatterns();
    auto* lead = playlist.patternPanel.getPatternByName ("Pattern1");
    ASSERT_NE (lead, nullptr);

    for (int i = 0; i < 8; ++i)
        lead->notes.emplace_back (juce::Uuid().toString(), (juce::uint8) (60 + i * 2), (juce::uint8) 100, (juce::uint32) (i * 240), (juce::uint32) 240, NoteModel::Flags());

    TrackMarkerManager markers;
    markers.addMarker ("Drop", 2.0, juce::Colours::yellow);
    markers.addRegion ("Verse", 4.0, 6.0, juce::Colours::cyan);
    TrackGroupManager groups;
    const auto drums = groups.createGroup ("Drums");
    groups.addTrackToGroup (2, drums);
    groups.addTrackToGroup (3, drums);
    AutomationManager automation;
    TempoMap tempo;
    const auto lane = automation.createLaneForTrack ("4", AutomationTargetType::TrackVolume, {});
    automation.addPointToLane (lane, 0, 0.2f, CurveShape::Linear);
    automation.addPointToLane (lane, 3840 * 3, 0.9f, CurveShape::Linear);

    auto& view = playlist.playlistPianoRoll;
    playlist.setSize (1400, 800);
    view.trackList.setTrackGroupManager (&groups);
    view.setMarkerManager (&markers);
    view.setAutomationContext (&automation, &tempo);
    view.trackList.getVSTPluginCount = [] (int track) { return track == 0 ? 2 : track == 1 ? 12
                                                                                           : 0; };

    auto& grid = view.grid;
    auto* piano = grid.createClip (true);
    piano->setValues (0, 0.5f, 1.0f, 60, 100, "Pattern1");
    piano->setPianoPattern (lead);
    grid.addClip (piano);
    grid.handleAudioFileDrop (audioFile(), 1, 1.0f);
    auto* selected = grid.createClip (true);
    selected->setValues (3, 2.0f, 1.5f, 60, 100, "Pattern1");
    selected->state = PlaylistNoteComponent::eSelected;
    grid.addClip (selected);
    auto* pending = grid.createClip (true);
    pending->setValues (5, 0.25f, 1.0f, 60, 100, "late");
    pending->setAudioPending (true);
    grid.addClip (pending);
    view.trackList.setAutomationExpanded (4, true);
    view.setCurrentPlaybackTime (1.25);

    const auto image = paintAndKeep (playlist, "playlist-view.png");
    const auto gridOrigin = view.getGridViewport().getBounds().getPosition() + view.getPosition();

    // Clips: the audio clip's waveform is light, the piano clip shows its reddish notes.
    const auto audioArea = grid.clips[1]->getBounds().reduced (4).withTrimmedTop (20) + gridOrigin;
    EXPECT_GT (countPixelsNear (image, audioArea, juce::Colours::white, 60), 50);
    const auto pianoArea = piano->getBounds().withTrimmedTop (20) + gridOrigin;
    // Eight notes in a 19-pixel area are 2 pixels high: only their brighter outline shows.
    EXPECT_GT (countPixelsNear (image, pianoArea, juce::Colour (230, 126, 126).brighter (0.3f), 30), 20);

    // The headers: the badge of track 1 and the group band of track 2.
    const auto headerOrigin = view.getTrackListViewport().getBounds().getPosition() + view.getPosition();
    EXPECT_GT (countPixelsNear (image, juce::Rectangle<int> (5 + 137, 45 + 12, 12, 12) + headerOrigin, juce::Colour (255, 60, 60), 30), 10);
    EXPECT_GT (countPixelsNear (image, juce::Rectangle<int> (0, 2 * 45, 4, 45) + headerOrigin, groups.getGroup (drums)->color, 10), 50);

    // The ruler's playhead and the grid below it are not blank.
    const auto rulerOrigin = view.getTimelineViewport().getBounds().getPosition() + view.getPosition();
    EXPECT_GT (countPixelsNear (image, juce::Rectangle<int> (480, 2, 40, 16) + rulerOrigin, juce::Colours::red, 40), 20);
    EXPECT_GT (distinctColours (image), 40);
    EXPECT_GT (brightness (image, juce::Rectangle<int> (0, 2 * 45, 400, 45) + gridOrigin), brightness (image, juce::Rectangle<int> (400, 2 * 45, 400, 45) + gridOrigin));
}

TEST (EditorPaint, TheTempoLaneInTheArrangement)
{
    ArrangementFixture f;
    TempoMap tempo;
    AutomationManager automation;
    tempo.addTempoEvent ({ 0, 120.0, false });
    tempo.addTempoEvent ({ 3840 * 2, 150.0, false });
    f.view.setAutomationContext (&automation, &tempo);
    f.view.setTempoAutomationVisible (true);
    f.addClip (3, 1.0f, 2.0f, "A");

    const auto image = paintAndKeep (f.view, "arrangement-tempo-lane.png");
    const auto origin = f.view.getGridViewport().getBounds().getPosition();
    int yellowish = 0;

    for (int y = origin.y; y < origin.y + 100; ++y)
        for (int x = origin.x; x < origin.x + 800; ++x)
            if (const auto p = image.getPixelAt (x, y); p.getRed() > p.getBlue() + 60 && p.getGreen() > p.getBlue() + 60)
                ++yellowish;

    EXPECT_GT (yellowish, 800); // the two tempo segments across the lane
}

// The clips keep their faces between repaints; what is painted stays what was painted when every
// repaint drew every clip from scratch (the image under tests/data was painted that way).
TEST (EditorPaint, ASmallArrangementPaintsAsItDidBeforeItsClipFacesWereKept)
{
    SmallArrangement f;
    const auto painted = paintAndKeep (f.view, "small-arrangement.png");
    const auto golden = goldenImage (painted, "editors/small-arrangement.png");
    ASSERT_TRUE (golden.isValid());

    // A kept face is blended onto the grid in one step instead of layer by layer: a few levels apart.
    const auto difference = differenceOf (painted, golden, 4);
    EXPECT_EQ (difference.pixelsBeyond, 0) << "largest channel difference " << difference.largest;

    // Painted again, the kept faces give the same image.
    EXPECT_EQ (differenceOf (f.view.createComponentSnapshot (f.view.getLocalBounds(), true, 1.0f), painted, 0).largest, 0);
}

TEST (EditorPaint, KeptClipFacesFollowTheirPatternsNotesTheClipsSizeAndState)
{
    const std::vector<std::pair<const char*, std::function<void (SmallArrangement&)>>> changes = {
        { "notes edited in place", [] (SmallArrangement& f) { f.patterns["Lead"]->notes[3].note = 90; f.patterns["Bass"]->notes.pop_back(); } },
        { "zoomed", [] (SmallArrangement& f) { f.view.handleTimelineZoom (600); } },
        { "clip resized", [] (SmallArrangement& f) { f.view.updatePatternNoteWidth ("Lead", 1.5f); } },
        { "selection and name", [] (SmallArrangement& f) {
             f.clip (0)->setState (PlaylistNoteComponent::eSelected);
             f.clip (1)->setPatternName ("Renamed");
         } },
        { "audio replaced", [] (SmallArrangement& f) {
             auto* audio = f.clip (5)->audioPattern.get();
             audio->setAudioBuffer (std::make_unique<juce::AudioBuffer<float>> (makeTestAudio (1, 20000, 2)));
         } },
    };

    for (const auto& [name, change] : changes)
    {
        SCOPED_TRACE (name);
        SmallArrangement kept, fresh;
        kept.view.createComponentSnapshot (kept.view.getLocalBounds(), true, 1.0f); // faces kept from here

        change (kept);
        change (fresh);
        const auto keptImage = kept.view.createComponentSnapshot (kept.view.getLocalBounds(), true, 1.0f);
        const auto freshImage = fresh.view.createComponentSnapshot (fresh.view.getLocalBounds(), true, 1.0f);
        EXPECT_EQ (differenceOf (keptImage, freshImage, 0).largest, 0);
    }
}

TEST (ClipFaceCache, KeepsTheFacesPaintedLastWithinItsBudget)
{
    const juce::Image face (juce::Image::ARGB, 10, 10, true); // 400 bytes
    ClipFaceCache cache (1000);
    int owners[4] {};
    ClipFaceCache::Key key;
    key.width = 10;

    cache.store (&owners[0], key, face);
    cache.store (&owners[1], key, face);
    EXPECT_TRUE (cache.find (&owners[0], key).isValid()); // now painted last
    cache.store (&owners[2], key, face);                  // over budget: owner 1 goes

    EXPECT_FALSE (cache.find (&owners[1], key).isValid());
    EXPECT_TRUE (cache.find (&owners[0], key).isValid());
    EXPECT_TRUE (cache.find (&owners[2], key).isValid());
    EXPECT_EQ (cache.getBytesKept(), 800u);

    auto other = key;
    other.name = "renamed";
    EXPECT_FALSE (cache.find (&owners[0], other).isValid()) << "another key is a miss";

    cache.forget (&owners[0]);
    EXPECT_EQ (cache.getNumFacesKept(), 1);
    cache.store (&owners[3], key, juce::Image (juce::Image::ARGB, 100, 100, true)); // larger than the budget
    EXPECT_FALSE (cache.find (&owners[3], key).isValid());
    EXPECT_EQ (cache.getBytesKept(), 400u);
}

namespace
{
/** Track headers in every look a row can have: grouped (soloed and muted by its group), soloed,
    muted, hovered, with plugin badges of one digit and of "9+", automation shown, with and
    without clips. */
struct HeaderScene : ArrangementFixture
{
    HeaderScene()
    {
        view.setSize (700, 500);
        drums = groups.createGroup ("Drums");
        groups.addTrackToGroup (2, drums);
        groups.addTrackToGroup (3, drums);
        groups.setGroupMute (drums, true);
        strings = groups.createGroup ("Strings");
        groups.addTrackToGroup (497, strings);
        groups.setGroupSolo (strings, true);
        auto& headers = view.trackList;
        headers.setTrackGroupManager (&groups);
        headers.setTrackSolo (0, true);
        headers.setTrackMute (1, true);
        headers.setAutomationExpanded (4, true);
        headers.hoveredTrack = 5;
        headers.getVSTPluginCount = [this] (int track) { return pluginCounts.count (track) > 0 ? pluginCounts[track] : 0; };
        pianoPattern ("A", { { 0, 960 } });
        addClip (0, 0.0f, 1.0f, "A");
        addClip (6, 0.0f, 1.0f, "A");
        addClip (499, 0.0f, 1.0f, "A");
    }

    /** The rows at the top and the last rows, mid-row to the end, side by side. */
    juce::Image paintHeaders()
    {
        auto& headers = view.trackList;
        const auto h = headers.trackHeight;
        const auto top = headers.createComponentSnapshot ({ 0, 0, headers.getWidth(), 9 * h + 7 }, true, 1.0f);
        const auto bottom = headers.createComponentSnapshot ({ 0, 494 * h - 7, headers.getWidth(), 6 * h + 7 }, true, 1.0f);
        juce::Image both (juce::Image::ARGB, top.getWidth() * 2, top.getHeight(), true);
        juce::Graphics g (both);
        g.drawImageAt (top, 0, 0);
        g.drawImageAt (bottom, top.getWidth(), 0);
        return both;
    }

    TrackGroupManager groups;
    int drums = -1, strings = -1;
    std::map<int, int> pluginCounts { { 0, 2 }, { 1, 12 }, { 498, 1 } };
};
} // namespace

// The header rows are kept as images; what is painted stays what was painted when every repaint
// drew every row from scratch (the image under tests/data was painted that way).
TEST (EditorPaint, TrackHeadersPaintAsTheyDidBeforeTheirRowsWereKept)
{
    HeaderScene scene;
    const auto painted = scene.paintHeaders();
    const auto golden = goldenImage (painted, "editors/track-headers.png");
    ASSERT_TRUE (golden.isValid());

    // A kept row is painted at its own origin, not the view's: edges are smoothed a few levels apart.
    const auto difference = differenceOf (painted, golden, 4);
    EXPECT_EQ (difference.pixelsBeyond, 0) << "largest channel difference " << difference.largest;
}

// A label or group name is not drawn in the style the row above it left behind: a row looks the
// same whether a repaint starts at it or above it (up to the few levels by which an edge's
// smoothing moves with the row's distance from the painted area's origin).
TEST (EditorPaint, AHeaderRowLooksTheSameWhereverARepaintStarts)
{
    HeaderScene scene;
    auto& headers = scene.view.trackList;
    const auto h = headers.trackHeight;
    const juce::Rectangle<int> rows3To5 (0, 3 * h, headers.getWidth(), 3 * h);
    const auto fromTheTop = headers.createComponentSnapshot ({ 0, 0, headers.getWidth(), 6 * h }, true, 1.0f);
    const auto fromRow3 = headers.createComponentSnapshot (rows3To5, true, 1.0f);

    EXPECT_EQ (differenceOf (fromTheTop.getClippedImage (rows3To5), fromRow3, 4).pixelsBeyond, 0);
}

TEST (EditorPaint, KeptHeaderRowsFollowWhatTheyShow)
{
    const std::vector<std::pair<const char*, std::function<void (HeaderScene&)>>> changes = {
        { "solo, mute and automation", [] (HeaderScene& s) {
             s.view.trackList.setTrackSolo (0, false);
             s.view.trackList.setTrackMute (6, true);
             s.view.trackList.setAutomationExpanded (4, false);
         } },
        { "group renamed", [] (HeaderScene& s) { s.groups.setGroupName (s.drums, "Kit"); } },
        { "group unmuted and joined", [] (HeaderScene& s) {
             s.groups.setGroupMute (s.drums, false);
             s.groups.addTrackToGroup (7, s.drums);
         } },
        { "hover and plugins", [] (HeaderScene& s) {
             s.view.trackList.hoveredTrack = 1;
             s.pluginCounts[0] = 9;
             s.pluginCounts.erase (1);
         } },
        { "clips moved", [] (HeaderScene& s) { s.grid().clips[1]->setValues (8, 0.0f, 1.0f, 60, 100, "A"); } },
        { "rows resized", [] (HeaderScene& s) { s.view.setup (17, 400, 30); } },
        { "headers widened", [] (HeaderScene& s) { s.view.trackList.setSize (300, s.view.trackList.getHeight()); } },
    };

    for (const auto& [name, change] : changes)
    {
        SCOPED_TRACE (name);
        HeaderScene kept, fresh;
        kept.paintHeaders(); // rows kept from here

        change (kept);
        change (fresh);
        EXPECT_EQ (differenceOf (kept.paintHeaders(), fresh.paintHeaders(), 0).largest, 0);
    }
}
