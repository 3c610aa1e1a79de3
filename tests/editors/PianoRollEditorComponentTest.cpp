/*
 * Drives the piano roll's preview with a fake clock and a recording MIDI output, then checks the
 * messages sent, the playhead and the state. In PreviewTest, load() fills the editor, play()
 * starts it, and notes go out in timerCallback(), so a test moves the clock first and then runs
 * the timer. The sink writes into the fixture's log and flag by reference. Note positions are in
 * ticks, 1920 to a bar, and a bar lasts two seconds unless secondsPerBarSource gives another
 * usable value. The other tests cover the container, the window, sequence length and painting.
 */
#include "EditorTestSupport.h"
#include "editors/PianoRollEditorComponent.h"
#include "editors/PianoRollWindow.h"
#include "model/automation/TempoMap.h"

#include <algorithm>
#include <limits>
#include <map>
#include <optional>

using namespace lumivard::test;

namespace
{
// time is the fake clock's reading in milliseconds at the moment of sending; the message's own
// timestamp is not used.
struct SentMessage
{
    juce::MidiMessage message;
    double time;
};

/** Records every message with the fake clock's time; notes when it is closed. */
class RecordingSink : public MidiMessageSink
{
public:
    // All three references point into the fixture, so the log and the flag can still be read after
    // the editor has destroyed its sink.
    RecordingSink (std::vector<SentMessage>& log, const double& clock, bool& closedFlag)
        : messages (log), now (clock), closed (closedFlag) {}
    ~RecordingSink() override { closed = true; }

    void sendMessageNow (const juce::MidiMessage& message) override
    {
        EXPECT_FALSE (closed);
        messages.push_back ({ message, now });
    }

private:
    std::vector<SentMessage>& messages;
    const double& now;
    bool& closed;
};

// Takes start and length before velocity, while NoteModel wants velocity first. All four are plain
// ints, so swapped arguments compile without a warning. Each note gets a fresh uuid.
NoteModel makeNote (int pitch, int start, int length, int velocity)
{
    return NoteModel (juce::Uuid().toString(), (juce::uint8) pitch, (juce::uint8) velocity, (juce::uint32) start, (juce::uint32) length, NoteModel::Flags());
}

struct PreviewTest : public ::testing::Test
{
    PreviewTest()
    {
        editor = std::make_unique<PianoRollEditorComponent>();
        // Captures this, so assigning to clock moves the editor's time as well and no test using
        // it has to wait.
        editor->setClock ([this] { return clock; });
        editor->setMidiOutput (std::make_unique<RecordingSink> (sent, clock, closed));
        editor->setSize (800, 600);
    }

    void load (std::vector<NoteModel> notes)
    {
        PRESequence sequence;
        sequence.notes = std::move (notes);
        editor->loadSequence (sequence);
    }

    /** Advances the fake clock in 10 ms ticks, running the preview's timer at each. */
    void runFor (double milliseconds)
    {
        // Rounds up to whole ticks, so runFor (5) still runs one. The clock moves before the
        // callback: after play() at 1000, the first callback sees 1010.
        for (double t = 0; t < milliseconds; t += PianoRollEditorComponent::previewTimerMs)
        {
            clock += PianoRollEditorComponent::previewTimerMs;
            editor->timerCallback();
        }
    }

    // Returns a copy, so call it again after further ticks. JUCE's isNoteOn() leaves out note-ons
    // of velocity 0, which count as note-offs.
    std::vector<SentMessage> noteOns() const
    {
        std::vector<SentMessage> result;

        for (const auto& m : sent)
            if (m.message.isNoteOn())
                result.push_back (m);

        return result;
    }

    double clock = 1000.0;
    bool closed = false;
    std::vector<SentMessage> sent;
    // Declared last and so destroyed first: while it goes, note-offs are still added to sent and
    // the sink sets closed, so the members above have to outlive it.
    std::unique_ptr<PianoRollEditorComponent> editor;
};
} // namespace

TEST_F (PreviewTest, AChordStartsTogetherAndEachNoteStopsAfterItsLength)
{
    // At two seconds per bar, 480 ticks last 500 ms and 960 last 1000 ms. The first three notes
    // start together; the fourth starts at 1000 ms and ends at 1500 ms.
    load ({ makeNote (60, 0, 480, 100), makeNote (64, 0, 480, 40), makeNote (67, 0, 960, 64), makeNote (72, 960, 480, 127) });
    editor->play();
    EXPECT_TRUE (editor->isEditingDisabled());
    runFor (10);

    // Regression: only one note used to start per tick, so a chord played as an arpeggio.
    auto ons = noteOns();
    ASSERT_EQ (ons.size(), 3u);

    for (const auto& on : ons)
    {
        EXPECT_EQ (on.time, 1010.0);
        EXPECT_EQ (on.message.getChannel(), 1);
    }

    EXPECT_EQ (ons[0].message.getVelocity(), 127); // 100 doubled and capped
    EXPECT_EQ (ons[1].message.getVelocity(), 80);

    runFor (990); // to 2000 ms: the half-bar note is due at 1000 ms of preview
    ons = noteOns();
    ASSERT_EQ (ons.size(), 4u);
    EXPECT_EQ (ons[3].message.getNoteNumber(), 72);
    EXPECT_EQ (ons[3].time, 2000.0);
    runFor (20);

    std::map<int, double> offs;

    for (const auto& m : sent)
        if (m.message.isNoteOff())
            offs[m.message.getNoteNumber()] = m.time;

    // A length runs from the tick that sent the note-on, not from the note's place in the
    // sequence: 1010 + 500 for note 60 and 1010 + 1000 for note 67. Note 72 started at 2000 and is
    // due to end at 2500, past the 2020 reached here.
    EXPECT_EQ (offs.at (60), 1510.0); // 500 ms after its note-on
    EXPECT_EQ (offs.at (67), 2010.0);
    EXPECT_EQ (offs.count (72), 0u);

    runFor (600); // past the end (0.75 bar = 1.5 s): the preview stops itself
    EXPECT_EQ (editor->playbackState, PianoRollEditorComponent::PlaybackStopped);
    EXPECT_FALSE (editor->isEditingDisabled());
}

TEST_F (PreviewTest, PauseKeepsThePositionAndStopSilencesEveryNote)
{
    // 7680 ticks are four bars, or eight seconds, so the preview cannot reach its end and stop by
    // itself during this test.
    load ({ makeNote (60, 0, 7680, 100) });
    // Stands for a lock the owner took before the preview. play() disables editing too, and stop()
    // may lift only the preview's part of it.
    editor->disableEditing (true);
    editor->play();
    runFor (3000);
    EXPECT_NEAR (editor->getCurrentPlaybackTime(), 1.5, 1e-9);

    editor->pause();
    EXPECT_EQ (editor->playbackState, PianoRollEditorComponent::PlaybackPaused);
    // Time spent paused must not count: after five more seconds on the clock, play() still resumes
    // at bar 1.5.
    clock += 5000.0;
    editor->play();
    EXPECT_NEAR (editor->getCurrentPlaybackTime(), 1.5, 1e-9);

    // Cleared so that only what stop() sends is counted. It sends a note-off for each of the 128
    // MIDI pitches, sounding or not.
    sent.clear();
    int resets = 0;
    editor->onResetPlayControl = [&] { ++resets; };
    editor->stop();
    ASSERT_EQ (sent.size(), 128u);

    for (int note = 0; note < 128; ++note)
    {
        EXPECT_TRUE (sent[(size_t) note].message.isNoteOff());
        EXPECT_EQ (sent[(size_t) note].message.getNoteNumber(), note);
        EXPECT_EQ (sent[(size_t) note].message.getChannel(), 1);
    }

    EXPECT_EQ (resets, 1);
    EXPECT_FALSE (editor->getOverlay().isVisible());
    EXPECT_TRUE (editor->isEditingDisabled()); // the owner's lock survives the preview
}

TEST_F (PreviewTest, NotesAndPlayheadFollowTheTempoOfTheOwnersMap)
{
    struct Case
    {
        std::optional<double> bpm; // none: no tempo map, as before
        double msPerBar;
    };

    // A bar of four beats lasts 240000 / bpm milliseconds, so 90 BPM gives 2666.7 and 240 BPM
    // gives 1000.
    const std::vector<Case> cases { { std::nullopt, 2000.0 }, { 120.0, 2000.0 }, { 60.0, 4000.0 }, { 90.0, 8000.0 / 3.0 }, { 240.0, 1000.0 } };
    constexpr double start = 1000.0;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.bpm ? juce::String (*c.bpm) + " BPM" : juce::String ("no tempo map"));
        lumivard::automation::TempoMap map;

        if (c.bpm)
        {
            map.setDefaultTempo (*c.bpm);
            editor->secondsPerBarSource = [&map] { return map.secondsPerBarAt (0.0); };
        }
        else
        {
            editor->secondsPerBarSource = nullptr;
        }

        sent.clear();
        // The notes start at bars 0, 1 and 2. The last is a full bar long, so the end lies at
        // (3840 + 1920) / 1920 = bar 3.
        load ({ makeNote (60, 0, 960, 100), makeNote (64, 1920, 960, 100), makeNote (67, 3840, 1920, 100) });
        clock = start;
        editor->play();
        EXPECT_NEAR (editor->getSecondsPerBar(), c.msPerBar / 1000.0, 1e-12);
        // Taken from the editor rather than the table, so that rounding cannot put the clock just
        // short of a bar at which a note is due. The check above ties it to the table.
        const auto msPerBar = editor->getSecondsPerBar() * 1000.0;

        // The clock is driven to given values; what has been sent and the playhead are checked there.
        const auto at = [&] (double bars) {
            // Jumps to the given bar with a single callback, so whatever fell due in between is
            // handled late: note 60 ends at bar 0.5, but its note-off goes out at 0.999.
            clock = start + bars * msPerBar;
            editor->timerCallback();
        };
        const auto offCount = [&] (int note) {
            return std::count_if (sent.begin(), sent.end(), [note] (const SentMessage& m) { return m.message.isNoteOff() && m.message.getNoteNumber() == note; });
        };

        at (0.0);
        ASSERT_EQ (noteOns().size(), 1u);
        at (0.999);
        EXPECT_EQ (noteOns().size(), 1u); // the note of bar 1 is not due yet
        EXPECT_NEAR (editor->getCurrentPlaybackTime(), 0.999, 1e-9);
        EXPECT_NEAR (editor->getOverlay().currentTime, 0.999, 1e-9);
        EXPECT_NEAR (editor->getCurrentPlaybackSeconds(), 0.999 * c.msPerBar / 1000.0, 1e-9);
        EXPECT_EQ (offCount (60), 1);

        // The clock stands exactly on the note's start, so a note counts as due when the times are
        // equal, not only once its start has passed.
        at (1.0);
        auto ons = noteOns();
        ASSERT_EQ (ons.size(), 2u);
        EXPECT_EQ (ons[1].message.getNoteNumber(), 64);
        EXPECT_NEAR (ons[1].time, start + c.msPerBar, 1e-6);

        at (1.499); // the half-bar notes stop after half a bar of this tempo
        EXPECT_EQ (offCount (64), 0);
        at (1.501);
        EXPECT_EQ (offCount (64), 1);

        at (2.0);
        EXPECT_EQ (noteOns().size(), 3u);
        EXPECT_NEAR (editor->getOverlay().currentTime, 2.0, 1e-9);

        at (3.0); // the end of the notes: the preview stops itself
        EXPECT_EQ (editor->playbackState, PianoRollEditorComponent::PlaybackStopped);
    }
}

TEST_F (PreviewTest, PauseAndResumeKeepTheBarWhileTheTempoChanges)
{
    lumivard::automation::TempoMap map;
    map.setDefaultTempo (60.0);
    editor->secondsPerBarSource = [&map] { return map.secondsPerBarAt (0.0); };
    load ({ makeNote (60, 0, 7680, 100), makeNote (64, 1920, 480, 100) });

    clock = 1000.0;
    editor->play();
    clock = 4000.0; // 3 s at 4 s per bar
    editor->timerCallback();
    EXPECT_NEAR (editor->getCurrentPlaybackTime(), 0.75, 1e-9);
    editor->pause();

    // Regression: the sounding note rang on through the pause, and a second pause lost the bar.
    ASSERT_EQ (sent.size(), 2u);
    // The callback at 4000 sent the overdue note-on, and pause() ended that note at the same clock
    // reading. Only the sounding pitch gets a note-off here, unlike the 128 that stop() sends.
    EXPECT_TRUE (sent[1].message.isNoteOff());
    EXPECT_EQ (sent[1].message.getNoteNumber(), 60);
    EXPECT_EQ (sent[1].time, 4000.0);
    editor->pause();
    EXPECT_EQ (sent.size(), 2u);

    // A tempo changed during the pause is read on resuming; the position stays at its bar.
    map.setDefaultTempo (120.0);
    clock = 20000.0;
    editor->play();
    EXPECT_DOUBLE_EQ (editor->getSecondsPerBar(), 2.0);
    EXPECT_NEAR (editor->getCurrentPlaybackTime(), 0.75, 1e-9);
    // Seconds are the bar position at the present tempo, 0.75 * 2 = 1.5, and not the three seconds
    // that were really played.
    EXPECT_NEAR (editor->getCurrentPlaybackSeconds(), 1.5, 1e-9);

    // Note 64 lies at bar 1, a quarter bar after the resume point, so it is due at 20000 + 500. A
    // count still at one also shows that resuming does not start note 60 again.
    clock = 20499.0;
    editor->timerCallback();
    EXPECT_EQ (noteOns().size(), 1u);
    clock = 20500.0; // a quarter bar at 2 s per bar
    editor->timerCallback();
    ASSERT_EQ (noteOns().size(), 2u);
    EXPECT_EQ (noteOns()[1].message.getNoteNumber(), 64);

    // An unusable answer from the owner plays at 2 s per bar.
    for (const auto bad : { 0.0, -1.0, std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN(), 1.0e9 })
    {
        // The source is read when play() runs, so each answer needs a stop first. 1.0e9 is finite
        // and positive yet refused as well, so the accepted range has an upper limit.
        editor->stop();
        editor->secondsPerBarSource = [bad] { return bad; };
        editor->play();
        EXPECT_DOUBLE_EQ (editor->getSecondsPerBar(), PianoRollEditorComponent::defaultSecondsPerBar) << bad;
    }
}

TEST (PianoRollContainer, HeaderShowsTheSecondsOfThePreviewsTempo)
{
    // The editor's callbacks hold clock and map by reference, so both are declared before the
    // container and outlive it.
    double clock = 0.0;
    lumivard::automation::TempoMap map;
    map.setDefaultTempo (60.0);
    PianoRollContainer container;
    auto& editor = container.getEditor();
    editor.setMidiOutput (nullptr);
    editor.setClock ([&clock] { return clock; });
    editor.secondsPerBarSource = [&map] { return map.secondsPerBarAt (0.0); };
    PRESequence notes;
    notes.notes.push_back (makeNote (60, 0, 7680, 100));
    editor.loadSequence (notes);

    editor.play();
    clock = 6000.0; // 1.5 bars at 4 s per bar
    // The container's own callback refreshes the label from the editor's position in seconds.
    container.timerCallback();
    EXPECT_EQ (container.getHeader().getTimeLabel().getText(), "Time: 6.0s");

    editor.pause();
    map.setDefaultTempo (120.0);
    editor.play(); // bar 1.5 at 2 s per bar
    container.timerCallback();
    EXPECT_EQ (container.getHeader().getTimeLabel().getText(), "Time: 3.0s");
    editor.stop();
}

TEST_F (PreviewTest, DestroyingAPlayingEditorSendsTheNoteOffsBeforeClosingTheOutput)
{
    load ({ makeNote (60, 0, 7680, 100) });
    editor->play();
    runFor (20);
    sent.clear();

    // Destruction has to silence all 128 pitches while the sink still exists. The log and the flag
    // belong to the fixture, so they can be checked afterwards.
    editor.reset();

    // Regression: the output used to close first, leaving the sounding note stuck.
    EXPECT_TRUE (closed);
    EXPECT_EQ (sent.size(), 128u);
}

TEST_F (PreviewTest, TheOnScreenKeyboardIsHeardOnlyDuringThePreview)
{
    load ({ makeNote (60, 0, 7680, 100) });
    editor->play();
    runFor (10);
    sent.clear();

    // Pitch 64 is not in the sequence, so the two messages can come only from the keyboard. A tick
    // follows each call, so the test holds whether forwarding is immediate or waits for the timer.
    editor->getKeyboardState().noteOn (1, 64, 0.8f);
    runFor (10);
    editor->getKeyboardState().noteOff (1, 64, 0.0f);
    runFor (10);

    ASSERT_EQ (sent.size(), 2u);
    EXPECT_TRUE (sent[0].message.isNoteOn());
    EXPECT_TRUE (sent[1].message.isNoteOff());
    EXPECT_EQ (editor->getNoteGrid().getSelectedNoteRow(), 64);
}

TEST_F (PreviewTest, WithoutAMidiOutputThePreviewRunsSilently)
{
    editor->setMidiOutput (nullptr);
    // The note lasts 500 ms, so the preview must still be playing after the 200 ms run below.
    load ({ makeNote (60, 0, 480, 100) });
    editor->play();
    runFor (200);
    EXPECT_EQ (editor->playbackState, PianoRollEditorComponent::PlaybackPlaying);
    EXPECT_GT (editor->getOverlay().currentTime, 0.0);
    editor->stop();
    EXPECT_TRUE (sent.empty());
}

TEST_F (PreviewTest, SetupZoomAndGrowth)
{
    // Requests for 1 and 1000 bars both end at 5, while 999 is accepted.
    editor->setup (1, 400, 20);
    EXPECT_EQ (editor->getNumBars(), 5);
    editor->setup (1000, 400, 20);
    EXPECT_EQ (editor->getNumBars(), 5);
    editor->setup (999, 400, 20);
    EXPECT_EQ (editor->getNumBars(), 999);
    editor->setup (5, 400, 20);

    // A delta of 1 adds a tenth: 400 becomes 440. Large deltas are limited: -10 takes 400 to 200,
    // but takes 200 only to 120, where halving again would give 100.
    const std::vector<std::tuple<int, float, int>> zooms { { 400, 1.0f, 440 }, { 400, 30.0f, 800 }, { 400, -10.0f, 200 }, { 200, -10.0f, 120 } };

    for (const auto& [from, delta, expected] : zooms)
        EXPECT_EQ (TimelineComponent::zoomedPixelsPerBar (from, delta), expected) << from << " " << delta;

    int zoomedTo = 0;
    auto& timeline = editor->getTimeline();
    // Keeps the editor's own handler and calls it from the replacement; without that call the grid
    // would not follow the zoom.
    const auto zoom = timeline.onZoom;
    timeline.onZoom = [&] (int ppb) { zoomedTo = ppb; zoom (ppb); };
    editor->mouseWheelMove (localEvent (*editor, { 300, 300 }, juce::ModifierKeys::ctrlModifier), wheel (1.0f));
    EXPECT_EQ (zoomedTo, 440);
    EXPECT_EQ (editor->getNoteGrid().getPixelsPerBar(), 440.0f);
    // Five bars of 440 pixels each.
    EXPECT_EQ (editor->getNoteGrid().getWidth(), 2200);

    // A resize of the editor returns to 400 pixels per bar.
    editor->setSize (820, 600);
    EXPECT_EQ (editor->getNoteGrid().getPixelsPerBar(), 400.0f);

    // Scrolling to the end grows the grid by 8 bars, at most once a second.
    auto& viewport = editor->getNoteGridViewport();
    viewport.setViewPosition (100000, 0);
    EXPECT_EQ (editor->getNumBars(), 13);
    // Going back to the start makes the next jump a real scroll to the end. The clock has not
    // moved since the last growth, so the count stays at 13; 1000 ms later it becomes 13 + 8 = 21.
    viewport.setViewPosition (0, 0);
    viewport.setViewPosition (100000, 0);
    EXPECT_EQ (editor->getNumBars(), 13);
    clock += 1000.0;
    viewport.setViewPosition (0, 0);
    viewport.setViewPosition (100000, 0);
    EXPECT_EQ (editor->getNumBars(), 21);
}

TEST (PianoRollEditorComponent, SequenceLengthIsAtLeastAQuarterBar)
{
    PRESequence sequence;
    EXPECT_FLOAT_EQ (PianoRollEditorComponent::calculateSequenceLength (sequence), 0.25f);
    // The length reaches to the end of the note, (1920 + 1920) / 1920 = 2 bars, so the empty bar
    // before it counts.
    sequence.notes.push_back (makeNote (60, 1920, 1920, 100));
    EXPECT_FLOAT_EQ (PianoRollEditorComponent::calculateSequenceLength (sequence), 2.0f);
}

TEST (PianoRollWindow, HeaderFollowsThePreviewAndClosingHandsTheNotesBack)
{
    PianoRollEditorComponent* readyEditor = nullptr;
    PianoRollWindow window ("Piano Roll Editor - Lead", juce::Colours::lightgrey, juce::DocumentWindow::allButtons,
                            [&] (PianoRollEditorComponent* e) { readyEditor = e; });
    auto& editor = window.getEditor();
    // The callback has to run within the constructor, since no message loop has been pumped yet.
    EXPECT_EQ (readyEditor, &editor);
    editor.setMidiOutput (nullptr);
    EXPECT_EQ (window.getWidth(), 800);

    auto& header = window.getContainer().getHeader();
    header.setSize (800, 50);
    // In a header 50 pixels high the 26-pixel buttons sit (50 - 26) / 2 = 12 from the top, 4
    // pixels apart. The label ends 10 pixels short of the right edge: 690 + 100 = 790.
    EXPECT_EQ (header.getPlayPauseButton().getBounds(), juce::Rectangle<int> (177, 12, 56, 26));
    EXPECT_EQ (header.getStopButton().getBounds(), juce::Rectangle<int> (237, 12, 56, 26));
    EXPECT_EQ (header.getTimeLabel().getBounds(), juce::Rectangle<int> (690, 10, 100, 30));
    EXPECT_EQ (header.getPlayPauseButton().getButtonText(), "Play");
    EXPECT_EQ (header.getTimeLabel().getText(), "Time: 0.0s");

    PRESequence notes;
    // No fake clock is set here, so the preview runs in real time. Two bars give it four seconds,
    // and it must still be playing when the window closes below.
    notes.notes.push_back (makeNote (60, 0, 3840, 100));
    notes.tsLow = 4;
    window.loadSequence (notes);

    // triggerClick() only posts the click, so every check of its effect has to wait on the message
    // loop.
    header.getPlayPauseButton().triggerClick();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return header.getPlayPauseButton().getButtonText() == "Pause"; }));
    EXPECT_EQ (header.getPlayPauseButton().findColour (juce::TextButton::buttonColourId), juce::Colours::orange.darker (0.2f));
    header.getPlayPauseButton().triggerClick();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return editor.playbackState == PianoRollEditorComponent::PlaybackPaused; }));
    EXPECT_EQ (header.getPlayPauseButton().findColour (juce::TextButton::buttonColourId), juce::Colours::yellow.darker (0.2f));
    header.getPlayPauseButton().triggerClick();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return header.getTimeLabel().getText() != "Time: 0.0s"; }));

    PRESequence saved;
    float savedLength = 0.0f;
    // The length is handed over in bars: 3840 / 1920 = 2.
    window.onSave = [&] (const PRESequence& s, float length) { saved = s; savedLength = length; };
    window.setVisible (true);
    window.closeButtonPressed();
    EXPECT_FALSE (window.isVisible());
    ASSERT_EQ (saved.notes.size(), 1u);
    EXPECT_EQ (saved.tsLow, 4);
    EXPECT_FLOAT_EQ (savedLength, 2.0f);
    EXPECT_EQ (editor.playbackState, PianoRollEditorComponent::PlaybackPlaying); // closing does not stop it
    editor.stop();

    header.getStopButton().triggerClick();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return header.getPlayPauseButton().getButtonText() == "Play"; }));
    window.getContainer().setSize (800, 650);
    paintAndKeep (window.getContainer(), "piano-roll-window.png");
}

TEST (PianoRollEditorComponent, PaintShowsKeyboardRulerAndGrid)
{
    PianoRollEditorComponent editor;
    editor.setMidiOutput (nullptr);
    editor.setSize (1000, 700);
    PRESequence notes;
    notes.notes.push_back (makeNote (120, 0, 960, 100));
    editor.loadSequence (notes);

    const auto image = paintAndKeep (editor, "piano-roll-editor.png");
    // The limits are minimum counts with a colour tolerance, because antialiasing and fonts differ
    // between platforms.
    EXPECT_GT (countPixelsNear (image, { 5, 50, 70, 600 }, juce::Colours::lightgrey, 8), 1000);     // white keys
    EXPECT_GT (countPixelsNear (image, { 80, 5, 900, 45 }, juce::Colours::white, 30), 20);          // ruler lines and numbers
    EXPECT_GT (countPixelsNear (image, { 80, 50, 200, 200 }, juce::Colour (252, 97, 92), 30), 100); // the note near the top
}
