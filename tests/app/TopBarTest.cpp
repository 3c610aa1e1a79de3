/*
 * Checks the top bar's layout, transport, tempo display, badges and role, mostly on a bar standing
 * alone and at the end inside a whole workspace. Positions are counted in bars from 0, while the
 * labels count bars and beats from 1 and tempo events use 3840 ticks for a 4/4 bar. Seconds come
 * from the tempo map, and the tempo being followed is looked up at the playback manager's
 * position. The tests call the refresh and clock methods themselves, so a result does not depend
 * on when a timer fires; only the button clicks and the loop end test need the message loop.
 */
#include "app/MainComponent.h"
#include "app/PlayClock.h"
#include "app/SettingsFile.h"
#include "app/TopBar.h"
#include "audio/AudioPlaybackManager.h"
#include "model/automation/TempoMap.h"
#include "support/RecordingDialogs.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <functional>

using namespace lumivard::test;

TEST (TopBar, ControlsSitWhereTheWorkspaceExpectsThem)
{
    TopBar bar (nullptr);
    bar.setSize (1000, 40);

    // The right-hand controls are placed back from the 1000 px edge with 10 px gaps: mic ends at
    // 990, chat at 950, collaborators at 910, role badge at 870. The notification badge lies over
    // the lower right corner of the chat button, 3 px inside its edges. The time label gets no
    // area at all, though its text is still kept up to date.
    const std::pair<juce::Component*, juce::Rectangle<int>> cases[] = {
        { &bar.getPlayButton(), { 10, 5, 30, 30 } },
        { &bar.getPauseButton(), { 50, 5, 30, 30 } },
        { &bar.getStopButton(), { 90, 5, 30, 30 } },
        { &bar.getLoopButton(), { 250, 5, 30, 30 } },
        { &bar.getMetronomeButton(), { 540, 5, 30, 30 } },
        { &bar.getBarValueLabel(), { 300, 5, 50, 20 } },
        { &bar.getTempoValueLabel(), { 420, 5, 50, 20 } },
        { &bar.getKeyLabel(), { 480, 25, 50, 12 } },
        { &bar.getChatButton(), { 920, 5, 30, 30 } },
        { &bar.getChatNotificationBadge(), { 929, 14, 18, 18 } },
        { &bar.getCollaboratorButton(), { 880, 5, 30, 30 } },
        { &bar.getMicButton(), { 960, 5, 30, 30 } },
        { &bar.getRoleBadge(), { 800, 7, 70, 26 } },
        { &bar.getFeedbackLabel(), { 690, 10, 100, 20 } },
        { &bar.getTimeLabel(), { 0, 0, 0, 0 } },
    };

    for (const auto& [component, bounds] : cases)
        EXPECT_EQ (component->getBounds(), bounds) << component->getName();

    EXPECT_TRUE (bar.getPlayButton().isVisible());
    EXPECT_FALSE (bar.getPauseButton().isVisible());
    EXPECT_FALSE (bar.getStopButton().isEnabled());
    EXPECT_EQ (bar.getTimeSignatureLabel().getText(), "4/4");
    EXPECT_EQ (bar.getKeyLabel().getText(), "Cmaj");
    EXPECT_EQ (bar.getPlayButton().getName(), "playButton");

    juce::Image image (juce::Image::RGB, 1000, 40, true);
    {
        juce::Graphics g (image);
        bar.paintEntireComponent (g, true);
    }
    EXPECT_EQ (image.getPixelAt (300, 20), juce::Colour (0xff3c3c41));
    EXPECT_EQ (image.getPixelAt (650, 20), juce::Colour (0xff2d2d32));
    juce::FileOutputStream out (artefactsFolder().getChildFile ("top-bar.png"));
    // A FileOutputStream opens an existing file at its end, and truncate cuts at the current
    // position. Both calls are needed, in this order, or a second run would append its image to
    // the old one.
    out.setPosition (0);
    out.truncate();
    juce::PNGImageFormat().writeImageToStream (image, out);
}

TEST (TopBar, TransportButtonsAndTheSpaceKey)
{
    TopBar bar (nullptr);
    juce::Array<double> timeline;
    std::vector<std::pair<bool, double>> states;
    int stops = 0;
    bar.setOnTimelineUpdate ([&] (double bars) { timeline.add (bars); });
    bar.setOnPlaybackStateChanged ([&] (bool playing, double bars) { states.emplace_back (playing, bars); });
    bar.setOnStopPlayback ([&] { ++stops; });
    // The loop end is also the furthest place fast forward reaches: from 9.5 it lands on 10.0.
    bar.setLoopEndTime (10.0);

    bar.setPlaybackTime (0.4);
    bar.getRewindButton().triggerClick();
    pumpMessages (10);
    EXPECT_EQ (bar.getCurrentPosition(), 0.0);
    EXPECT_FALSE (bar.getStopButton().isEnabled());

    bar.setPlaybackTime (9.5);
    bar.getFastForwardButton().triggerClick();
    pumpMessages (10);
    EXPECT_EQ (bar.getCurrentPosition(), 10.0);
    EXPECT_TRUE (bar.getStopButton().isEnabled());

    // Space starts at 3.25; Space again returns there.
    bar.setPlaybackTime (3.25);
    bar.togglePlayPause();
    EXPECT_TRUE (bar.isTransportPlaying());
    EXPECT_TRUE (bar.getPauseButton().isVisible());
    // Moves the position to 5.0 during playback without replacing the remembered start, so the
    // next Space still goes back to 3.25.
    bar.setPlaybackStateProgrammatically (true, 5.0);
    bar.togglePlayPause();
    EXPECT_FALSE (bar.isTransportPlaying());
    EXPECT_EQ (bar.getCurrentPosition(), 3.25);
    // The callback gets the position returned to, not the one where playback was interrupted.
    EXPECT_EQ (states.back(), std::make_pair (false, 3.25));

    // Playback has already ended here, yet Stop still moves from 3.25 to 0 and calls its callback.
    bar.getStopButton().triggerClick();
    pumpMessages (10);
    EXPECT_EQ (bar.getCurrentPosition(), 0.0);
    EXPECT_EQ (timeline.getLast(), 0.0);
    EXPECT_EQ (stops, 1);

    // The clock advances while playing; the loop end stops and rewinds without the callbacks.
    bar.setPlaybackTime (9.95);
    bar.getPlayButton().triggerClick();
    pumpMessages (10);
    EXPECT_TRUE (bar.isTransportPlaying());
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! bar.isTransportPlaying(); }, 3000));
    EXPECT_EQ (bar.getCurrentPosition(), 0.0);
    EXPECT_EQ (stops, 1);
}

TEST (TopBar, TempoLimitsEditingAndDisplays)
{
    // Declared before the bar that gets its address, so it is destroyed after the bar.
    lumivard::automation::TempoMap tempoMap;
    TopBar bar (nullptr);
    bar.setTempoMap (&tempoMap);
    juce::Array<int> changes;
    bar.onTempoChanged = [&] (int bpm) { changes.add (bpm); };

    // setTempo clamps to 30..300. The last pair leaves the bar at 120, the value that the label
    // has to fall back to below.
    const std::pair<int, int> limits[] = { { 301, 300 }, { 30, 30 }, { 10, 30 }, { 120, 120 } };
    for (const auto& [in, out] : limits)
    {
        bar.setTempo (in, false);
        EXPECT_EQ (bar.getTempo(), out) << in;
    }
    EXPECT_TRUE (changes.isEmpty()); // remote changes report nothing

    // Typing 350 reverts; typing 90 sets it, reports it once and sets the tempo map's default.
    bar.getTempoValueLabel().setText ("350", juce::sendNotificationSync);
    EXPECT_EQ (bar.getTempoValueLabel().getText(), "120");
    EXPECT_TRUE (changes.isEmpty());
    bar.getTempoValueLabel().setText ("90", juce::sendNotificationSync);
    // Array's constructor with one value makes a list holding just 90, so this also proves that
    // there was a single report.
    EXPECT_EQ (changes, juce::Array<int> (90));
    EXPECT_EQ (tempoMap.getDefaultTempo(), 90.0);
    EXPECT_TRUE (bar.getTempoEditor().isVisible());
    // The tempo is already 90, so committing only closes the editor and reports nothing more.
    bar.commitTempoChange();
    EXPECT_EQ (changes.size(), 1);
    EXPECT_FALSE (bar.getTempoEditor().isVisible());

    // Typed values outside the limits are rejected, not clamped: 999 leaves 90, whereas setTempo
    // turns 301 into 300.
    bar.getTempoEditor().setText ("999");
    bar.commitTempoChange();
    EXPECT_EQ (bar.getTempo(), 90);

    struct Display
    {
        double position;
        const char* bar;
        const char* beat;
        const char* time;
    };

    tempoMap.setDefaultTempo (120.0); // the seconds below are at 120 BPM in 4/4

    // The time text is the bar from 1, the sixteenth within it from 0, and the seconds. For 0.24,
    // 0.24 * 16 = 3.84 is cut to 3 and 0.24 * 2 s = 0.48 is rounded to 0.5, giving "1.3 (0.5s)".
    // Beats are cut as well, so 0.99 is still beat 4. A negative position shows bar 1, beat 1 and
    // a plain "0.0".
    const Display displays[] = {
        { 0.0, "001", "1", "1.0 (0.0s)" },
        { 0.24, "001", "1", "1.3 (0.5s)" },
        { 0.25, "001", "2", "1.4 (0.5s)" },
        { 0.99, "001", "4", "1.15 (2.0s)" },
        { 9.0, "010", "1", "10.0 (18.0s)" },
        { 2.5, "003", "3", "3.8 (5.0s)" },
        { -0.5, "001", "1", "0.0" },
    };

    for (const auto& d : displays)
    {
        bar.setPlaybackTime (d.position);
        bar.updateTimeDisplay();
        bar.updateMusicalParameters();
        EXPECT_EQ (bar.getBarValueLabel().getText(), d.bar) << d.position;
        EXPECT_EQ (bar.getBeatValueLabel().getText(), d.beat) << d.position;
        EXPECT_EQ (bar.getTimeLabel().getText(), d.time) << d.position;
    }
}

// Fault: the time label counted 2 s per bar whatever the tempo and time signature.
TEST (TopBar, TheTimeLabelShowsTheSecondsOfTheTempoMap)
{
    struct Case
    {
        const char* name;
        std::function<void (lumivard::automation::TempoMap&)> setUp;
        double position;
        const char* time;
    };

    // A 4/4 bar lasts 240 / BPM seconds, so 2.67 at 90 BPM. With 60 BPM from bar 3, position 4.0
    // is three bars of 2 s plus one of 4 s, 10 s in all. In 3/4 at 120 BPM a bar lasts 1.5 s, so
    // 1.25 bars are 1.875 s, shown as 1.9. The digit after the dot divides the bar by 16 there
    // too: 0.25 * 16 = 4. In the last case only the seconds are bounded, at 100 000 * 2; the bar
    // number is not.
    const Case cases[] = {
        { "120", [] (auto&) {}, 2.5, "3.8 (5.0s)" },
        { "90", [] (auto& m) { m.setDefaultTempo (90.0); }, 1.0, "2.0 (2.7s)" },
        { "90 half bar", [] (auto& m) { m.setDefaultTempo (90.0); }, 0.5, "1.8 (1.3s)" },
        { "60 from bar 3", [] (auto& m) { m.addTempoEvent ({ 3 * 3840, 60.0, false }); }, 4.0, "5.0 (10.0s)" },
        { "60 from bar 3, within", [] (auto& m) { m.addTempoEvent ({ 3 * 3840, 60.0, false }); }, 3.5, "4.8 (8.0s)" },
        { "3/4", [] (auto& m) { m.setDefaultTimeSignature ({ 3, 4 }); }, 2.0, "3.0 (3.0s)" },
        { "3/4 quarter bar", [] (auto& m) { m.setDefaultTimeSignature ({ 3, 4 }); }, 1.25, "2.4 (1.9s)" },
        // The map converts at most 100 000 bars, so a runaway position shows a bounded time.
        { "far", [] (auto&) {}, 1.0e9, "1000000001.0 (200000.0s)" },
    };

    for (const auto& c : cases)
    {
        // A new map for each case keeps one case's events and defaults out of the next.
        lumivard::automation::TempoMap tempoMap;
        c.setUp (tempoMap);
        TopBar bar (nullptr);
        bar.setTempoMap (&tempoMap);
        bar.setPlaybackTime (c.position);
        bar.updateTimeDisplay();
        EXPECT_EQ (bar.getTimeLabel().getText(), c.time) << c.name;
    }

    // Without a tempo map: the default one, 2 s per bar.
    TopBar bar (nullptr);
    bar.setPlaybackTime (2.5);
    bar.updateTimeDisplay();
    EXPECT_EQ (bar.getTimeLabel().getText(), "3.8 (5.0s)");
}

TEST (TopBar, FollowsTheTempoMapUpToFiftyTicksEarly)
{
    lumivard::automation::TempoMap tempoMap;
    tempoMap.addTempoEvent ({ 3840, 90.0, false });
    AudioPlaybackManager playback;
    TopBar bar (nullptr);
    bar.setTempoMap (&tempoMap);
    bar.setAudioPlaybackManager (&playback);

    // At 120 BPM 1920 ticks pass per second and a bar lasts two seconds on the display clock.
    const auto barsAtTick = [] (double ticks) { return ticks / 1920.0 / 2.0; };

    // The half tick keeps a rounding error in the conversion from dropping the position to the
    // tick below. Tick 3700 is 140 before the event, too early to follow it; 3800 is 40 before,
    // inside the window.
    playback.setPlaybackTime (barsAtTick (3700.5));
    bar.updateMusicalParameters();
    EXPECT_EQ (bar.getTempo(), 120);

    playback.setPlaybackTime (barsAtTick (3800.5));
    bar.updateMusicalParameters();
    EXPECT_EQ (bar.getTempo(), 90);
    EXPECT_EQ (tempoMap.getDefaultTempo(), 120.0); // following never writes the map
}

// Fault: the clock's tick count and the tempo follower's previous look were one value for the whole
// process and were never reset, so the playback manager got the position on a tick that depended on
// earlier playing (and on other top bars), and a seek past two tempo events took the first event's
// tempo as if playback had crossed it.
TEST (TopBar, EachBarRestartsItsClockAndTempoFollowingOnStopAndSeek)
{
    AudioPlaybackManager playback;
    TopBar bar (nullptr), other (nullptr);
    bar.setAudioPlaybackManager (&playback);
    other.setAudioPlaybackManager (&playback);
    // Far beyond the positions used here, because reaching the loop end would stop and rewind the
    // transport in the middle of a count.
    bar.setLoopEndTime (100.0);
    other.setLoopEndTime (100.0);
    constexpr double step = 120.0 * PlayClock::barsPerTickPerBpm;
    // A marker position that the cases, which start between 0 and 3 bars, do not come near. When
    // the manager holds something else, the bar has handed its position over.
    constexpr double untouched = 50.0;

    // Ticks of the clock after a start or a seek until the playback manager gets the position.
    const auto ticksUntilHandOver = [&] (TopBar& topBar) {
        playback.updatePlaybackTime (untouched);

        // Twice the expected count ends the loop with -1 if the hand-over does not happen.
        for (int i = 1; i <= 2 * PlayClock::playbackHandOverTicks; ++i)
        {
            topBar.advancePlayClock();

            if (playback.getCurrentPlaybackTime() != untouched)
                return i;
        }

        return -1;
    };

    struct Case
    {
        const char* name;
        std::function<void()> stopOrSeek;
    };

    const Case cases[] = {
        { "Space stops", [&] { bar.togglePlayPause(); } },
        { "the transport is reset", [&] { bar.reset(); } },
        { "a seek", [&] { bar.setPlaybackTime (2.0); } },
        { "a collaborator's play at a place", [&] { bar.setPlaybackStateProgrammatically (true, 3.0); } },
    };

    for (const auto& c : cases)
    {
        bar.setPlaybackTime (1.0);
        bar.togglePlayPause();

        // Puts some ticks on the count. If they survived the stop or seek, the hand-over below
        // could come too soon.
        for (int i = 0; i < 3; ++i)
            bar.advancePlayClock();

        c.stopOrSeek();

        // Another top bar's ticks do not move this one's count.
        other.setPlaybackStateProgrammatically (true, 0.0);
        other.advancePlayClock();
        other.advancePlayClock();
        other.reset();

        // The first two cases leave the transport stopped and the other two leave it playing.
        // Toggling unconditionally would stop the latter.
        if (! bar.isTransportPlaying())
            bar.togglePlayPause();

        // Read from the bar because each case resumes somewhere else: Space returns to 1.0, the
        // seek leaves 2.0, the collaborator's play 3.0.
        const auto start = bar.getCurrentPosition();
        EXPECT_EQ (ticksUntilHandOver (bar), PlayClock::playbackHandOverTicks) << c.name;
        EXPECT_NEAR (playback.getCurrentPlaybackTime(), start + PlayClock::playbackHandOverTicks * step, 1.0e-9) << c.name;
        bar.reset();
    }

    // Tempo following: two events, 90 BPM at bar 1 and 60 BPM at bar 2 (3840 tempo ticks a bar).
    lumivard::automation::TempoMap tempoMap;
    tempoMap.addTempoEvent ({ 3840, 90.0, false });
    tempoMap.addTempoEvent ({ 7680, 60.0, false });
    bar.setTempoMap (&tempoMap);
    other.setTempoMap (&tempoMap);
    // Sets 120 first, so any other result comes from following the map. It moves only the playback
    // manager, which the bar sees as playback moving on, not as a seek.
    const auto look = [&] (TopBar& topBar, double bars) {
        topBar.setTempo (120, false);
        playback.setPlaybackTime (bars);
        topBar.updateMusicalParameters();
        return topBar.getTempo();
    };

    EXPECT_EQ (look (bar, 0.75), 120);
    // 0.75 bars is tick 2880 and 2.25 bars is tick 8640. If the look at 2880 were kept, the event
    // at 3840 would count as crossed and give 90; after the seek the tempo at 8640 is taken, 60.
    bar.setPlaybackTime (2.25); // a seek past both events
    EXPECT_EQ (look (bar, 2.25), 60) << "the tempo where the seek landed, not the first event skipped";
    // Leaves this bar's previous look at tick 2880. If the other bar shared it, its first look at
    // 8640 would give 90.
    EXPECT_EQ (look (bar, 0.75), 120);
    EXPECT_EQ (look (other, 2.25), 60) << "another bar's previous look is not this one's";
}

TEST (TopBar, BadgesLockAndFeedbackLink)
{
    TopBar bar (nullptr);

    struct Count
    {
        int count;
        const char* text;
        bool visible;
    };

    for (const auto& c : { Count { 0, "", false }, Count { 5, "5", true }, Count { 100, "99+", true }, Count { 250, "99+", true } })
    {
        bar.setChatNotificationCount (c.count);
        EXPECT_EQ (bar.getChatNotificationBadge().getText(), c.text) << c.count;
        EXPECT_EQ (bar.getChatNotificationBadge().isVisible(), c.visible) << c.count;
    }

    bar.incrementChatNotification(); // "99+" reads as 99
    EXPECT_EQ (bar.getChatNotificationBadge().getText(), "99+");
    // Clearing drops the number that the next increment starts from, so the badge counts from 1
    // again.
    bar.clearChatNotification();
    bar.incrementChatNotification();
    EXPECT_EQ (bar.getChatNotificationBadge().getText(), "1");

    // A value outside the enumeration is turned into None.
    bar.setCurrentUserRole (static_cast<UserRole> (7));
    EXPECT_EQ (bar.getCurrentUserRole(), UserRole::None);
    bar.setCurrentUserRole (UserRole::Commenter);
    EXPECT_EQ (bar.getRoleBadge().getText(), "Commenter");
    EXPECT_EQ (bar.getRoleBadge().findColour (juce::Label::backgroundColourId), juce::Colour (0xffffa500));
    EXPECT_FALSE (bar.getRoleBadge().isVisible()); // the status bar shows the role
    bar.clearRoleBadge();
    EXPECT_EQ (bar.getCurrentUserRole(), UserRole::None);

    // The lock disables the transport but leaves chat usable.
    bar.setEditingLockState (true, "x");
    EXPECT_FALSE (bar.getPlayButton().isEnabled());
    EXPECT_TRUE (bar.getChatButton().isEnabled());
    bar.setEditingLockState (false, {});
    EXPECT_TRUE (bar.getStopButton().isEnabled()); // even at position 0

    // The feedback address is a setting; only http and https addresses show the link.
    struct Address
    {
        const char* text;
        bool shown;
    };

    // The scheme alone is not enough: "https:evil" has no "//" and is refused.
    const Address addresses[] = {
        { "", false },
        { "https://example.com/feedback?x=1", true },
        { "http://localhost:8080/form", true },
        { "javascript:alert(1)", false },
        { "file:///etc/passwd", false },
        { "https:evil", false },
        { "ftp://x/y", false },
    };

    for (const auto& a : addresses)
    {
        SettingsFile::write ([&] (juce::PropertiesFile& s) { s.setValue (TopBar::feedbackUrlKey, a.text); });
        // The bar shows a changed address only once the setting is read again.
        bar.refreshFeedbackLink();
        EXPECT_EQ (bar.getFeedbackLabel().isVisible(), a.shown) << a.text;
        EXPECT_EQ (TopBar::isWebAddress (a.text), a.shown) << a.text;
    }

    EXPECT_FALSE (bar.openInBrowser ("javascript:alert(1)"));
    // Settings outlast the test, so the key is removed for those that follow.
    SettingsFile::write ([] (juce::PropertiesFile& s) { s.removeValue (TopBar::feedbackUrlKey); });
}

TEST (TopBar, RoleFollowsTheWorkspace)
{
    MainComponent workspace;
    workspace.setUserDialogs (std::make_unique<RecordingDialogs>());
    auto& bar = *workspace.getTopBar();

    // The workspace knows no role: the top bar keeps its own.
    bar.setCurrentUserRole (UserRole::Editor);
    EXPECT_EQ (bar.getCurrentUserRole(), UserRole::Editor);

    // The workspace reports Viewer (a pending invitation): the top bar takes it.
    workspace.setPendingInvitationRole (UserRole::Viewer);
    // The workspace's role wins over the argument: Editor goes in and Viewer comes out.
    bar.setCurrentUserRole (UserRole::Editor);
    EXPECT_EQ (bar.getCurrentUserRole(), UserRole::Viewer);
}
