/*
 * Exercises the export path from an arrangement snapshot to a finished file. The renderer tests
 * build a snapshot, measure its length, render that many samples and check exact positions and
 * levels; the writer tests store a ready mix and read it back; the controller tests start an
 * export and run the message loop until it ends, with dialogs replaced by recording callbacks.
 * Positions follow from three scales: 44100 samples per second, 1920 ticks per bar, and 2 seconds
 * per bar unless a test sets another tempo. Rendered mixes are scaled to a peak of 0.7, so
 * expected levels are relative to the loudest sample.
 */
#include "audio/AudioExportController.h"
#include "audio/AudioExportRenderer.h"
#include "audio/SuperSynthAudioSource.h"
#include "model/Pattern.h"

#include "support/GoldenFile.h"
#include "support/LyingAudio.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include <malloc.h>

namespace
{
constexpr double rate = 44100.0;

using Note = ArrangementSnapshot::Note;

// Each note is given as pitch, velocity, start tick and length in ticks, with ticks counted from
// the clip's start. startBar may be fractional.
ArrangementSnapshot::PianoClip pianoClip (double startBar, std::vector<Note> notes)
{
    ArrangementSnapshot::PianoClip clip;
    clip.patternName = "Piano";
    clip.startBar = startBar;
    clip.setNotes (std::move (notes));
    return clip;
}

ArrangementSnapshot::AudioClip audioClip (double startBar, juce::AudioBuffer<float> samples, double sampleRate = rate)
{
    ArrangementSnapshot::AudioClip clip;
    clip.patternName = "Audio";
    clip.startBar = startBar;
    clip.sampleRate = sampleRate;
    // The length is taken before the buffer is moved into the shared pointer on the next line;
    // afterwards the sample count could no longer be relied on. It uses the clip's own rate, so
    // 96000 samples at 48000 last 2 s.
    clip.audioLength = samples.getNumSamples() / sampleRate;
    clip.audio = std::make_shared<const juce::AudioBuffer<float>> (std::move (samples));
    return clip;
}

juce::AudioBuffer<float> constant (int channels, int samples, float value)
{
    juce::AudioBuffer<float> buffer (channels, samples);
    for (int ch = 0; ch < channels; ++ch)
        juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), value, samples);
    return buffer;
}

// Measures and renders at the default tempo, so a test's sample positions are bars * 2 * 44100.
// The cast drops any fraction of a sample at the end.
juce::AudioBuffer<float> renderAll (const ArrangementSnapshot& arrangement)
{
    AudioExportRenderer renderer;
    const auto seconds = AudioExportRenderer::measureLengthSeconds (arrangement);
    return renderer.renderAudioFromPatterns (arrangement, rate, 2, (juce::int64) (seconds * rate));
}

// Returns the index of the first sample whose absolute value exceeds the threshold, or -1 if there
// is none. With a threshold of 0 it finds the first sample that is not exactly silent.
int firstAbove (const juce::AudioBuffer<float>& buffer, int channel, float threshold)
{
    for (int i = 0; i < buffer.getNumSamples(); ++i)
        if (std::abs (buffer.getSample (channel, i)) > threshold)
            return i;
    return -1;
}

// Returns null if no registered format can read the file. The caller owns the reader, which keeps
// the file open until it is destroyed.
std::unique_ptr<juce::AudioFormatReader> openReader (const juce::File& file)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    return std::unique_ptr<juce::AudioFormatReader> (formats.createReaderFor (file));
}

// Empties the folder first, so the tests can count the files in it and find neither leftovers of
// an earlier run nor an unexpected file to replace.
juce::File freshFolder (const juce::String& name)
{
    auto folder = lumivard::test::temporaryHome().getChildFile ("exports").getChildFile (name);
    folder.deleteRecursively();
    folder.createDirectory();
    return folder;
}

/** The export controller with its boxes recorded and no progress window, driven to completion. */
struct ControllerFixture : public ::testing::Test
{
    AudioExportController controller;
    // Starts as an empty snapshot. Tests assign another one before they export.
    std::shared_ptr<const ArrangementSnapshot> arrangement = ArrangementSnapshot::Builder().build();
    juce::StringArray boxes; // "title|text"
    juce::StringArray questions;
    bool replaceAnswer = true;
    int finished = 0;
    bool lastSucceeded = false, lastCancelled = false;
    juce::File midiWritten;

    void SetUp() override
    {
        controller.showProgressWindow = false;
        // Reads the member at the moment of the call, so a snapshot assigned after SetUp is the
        // one exported.
        controller.arrangementProvider = [this] { return arrangement; };
        controller.alertSink = [this] (juce::MessageBoxIconType, const juce::String& title, const juce::String& text) { boxes.add (title + "|" + text); };
        controller.askToReplace = [this] (const juce::File& file, std::function<void (bool)> answer) {
            questions.add (file.getFullPathName());
            // Answers within the call, unlike a real dialog, so a test can check the outcome of a
            // refusal as soon as exportChosenFile returns.
            answer (replaceAnswer);
        };
        controller.onExportMidi = [this] (const juce::File& f) { midiWritten = f; };
        controller.onExportFinished = [this] (bool succeeded, bool cancelled, const juce::String&) {
            ++finished;
            lastSucceeded = succeeded;
            lastCancelled = cancelled;
        };
    }

    // Runs the message loop instead of blocking, so that callbacks posted to this thread can
    // arrive. False means the export was still running after 30 s; the callers assert on it before
    // they look at files or boxes.
    bool waitForExport()
    {
        return lumivard::test::runMessageLoopUntil ([this] { return ! controller.isExportRunning(); }, 30000);
    }
};
} // namespace

TEST (AudioExportRenderer, PianoClipLengthAndPlacement)
{
    // The last note ends at tick 1920: 2 s at the export's fixed 960 ticks per second.
    const std::vector<Note> notes { { 60, 100, 0, 1920 } };

    auto atZero = ArrangementSnapshot::Builder().addPianoClip (pianoClip (0.0, notes)).build();
    EXPECT_DOUBLE_EQ (AudioExportRenderer::measureLengthSeconds (*atZero), 2.0);
    EXPECT_EQ (renderAll (*atZero).getNumSamples(), 88200);

    // Bar 1.5 starts at 3 s, sample 132300, and the 2 s note brings the total to 5 s, or 220500
    // samples. Everything before the clip must be exactly zero.
    auto later = ArrangementSnapshot::Builder().addPianoClip (pianoClip (1.5, notes)).build();
    EXPECT_DOUBLE_EQ (AudioExportRenderer::measureLengthSeconds (*later), 5.0);
    const auto mix = renderAll (*later);
    EXPECT_EQ (mix.getNumSamples(), 220500);
    EXPECT_EQ (mix.getMagnitude (0, 132300), 0.0f);
    EXPECT_GT (mix.getMagnitude (132300, 1000), 0.0f);
    EXPECT_NEAR (mix.getMagnitude (0, mix.getNumSamples()), 0.7f, 1.0e-6f);
}

TEST (AudioExportRenderer, AudioClipPlacementPeakAndMono)
{
    // 132300 samples are 3 s and bar 2 starts at 4 s, so the mix lasts 7 s and the clip enters at
    // sample 176400.
    auto arrangement = ArrangementSnapshot::Builder().addAudioClip (audioClip (2.0, constant (1, 132300, 0.1f))).build();
    EXPECT_DOUBLE_EQ (AudioExportRenderer::measureLengthSeconds (*arrangement), 7.0);

    const auto mix = renderAll (*arrangement);
    EXPECT_EQ (mix.getNumSamples(), 308700);
    EXPECT_EQ (firstAbove (mix, 0, 0.0f), 176400);
    EXPECT_FLOAT_EQ (mix.getSample (0, 200000), 0.7f) << "scaled to a peak of 0.7";
    EXPECT_FLOAT_EQ (mix.getSample (1, 200000), 0.7f) << "a mono clip sounds in both channels";
}

TEST (AudioExportRenderer, OverlappingClipsAreSummedBeforeThePeak)
{
    auto arrangement = ArrangementSnapshot::Builder()
                           .addAudioClip (audioClip (0.0, constant (2, 44100, 0.25f)))
                           .addAudioClip (audioClip (0.25, constant (2, 44100, 0.5f)))
                           .build();
    const auto mix = renderAll (*arrangement);
    EXPECT_FLOAT_EQ (mix.getSample (0, 10000), 0.7f * 0.25f / 0.75f);
    EXPECT_FLOAT_EQ (mix.getSample (0, 30000), 0.7f);
}

// Regression: a 48 kHz clip was copied sample for sample, 8.8 % slow and lower in pitch.
TEST (AudioExportRenderer, ClipsAreResampledToTheExportRate)
{
    juce::AudioBuffer<float> tone (1, 96000);
    for (int i = 0; i < 96000; ++i)
        tone.setSample (0, i, (float) std::sin (juce::MathConstants<double>::twoPi * 1000.0 * i / 48000.0));

    auto arrangement = ArrangementSnapshot::Builder().addAudioClip (audioClip (0.0, std::move (tone), 48000.0)).build();
    EXPECT_DOUBLE_EQ (AudioExportRenderer::measureLengthSeconds (*arrangement), 2.0);
    const auto mix = renderAll (*arrangement);
    ASSERT_EQ (mix.getNumSamples(), 88200);

    // A 1000 Hz tone changes sign twice per cycle, so one second holds about 2000 changes. Copied
    // without resampling the tone would fall to 918.75 Hz and give about 1838, far outside the
    // tolerance of 2.
    int crossings = 0;
    for (int i = 1; i < 44100; ++i)
        if ((mix.getSample (0, i - 1) < 0.0f) != (mix.getSample (0, i) < 0.0f))
            ++crossings;
    EXPECT_NEAR (crossings, 2000, 2);
}

// Regression: notes started at the start of their 2048-sample chunk, up to 46 ms early.
TEST (AudioExportRenderer, NotesStartAtTheirSample)
{
    auto arrangement = ArrangementSnapshot::Builder().addPianoClip (pianoClip (0.0, { { 60, 100, 100, 960 } })).build();
    const auto mix = renderAll (*arrangement);
    // Tick 100 at 960 ticks per second: sample 4593.
    EXPECT_EQ (mix.getMagnitude (0, 4593), 0.0f);
    // The exact position is 100 / 960 * 44100 = 4593.75. Two samples after the start are added up
    // so that a single zero in the waveform does not fail the test.
    EXPECT_GT (std::abs (mix.getSample (0, 4594)) + std::abs (mix.getSample (0, 4595)), 0.0f);
}

TEST (AudioExportRenderer, VelocityZeroIsSilentAndEmptyClipsAreSkipped)
{
    auto arrangement = ArrangementSnapshot::Builder().addPianoClip (pianoClip (0.0, { { 60, 0, 0, 960 } })).build();
    // The mix is one second of pure silence, so this also shows that scaling to the peak leaves a
    // mix without any peak at zero.
    EXPECT_EQ (renderAll (*arrangement).getMagnitude (0, 44100), 0.0f);

    auto none = ArrangementSnapshot::Builder().addPianoClip (pianoClip (0.0, {})).build();
    EXPECT_TRUE (none->isEmpty()) << "a pattern without notes neither counts nor lengthens the export";
}

// Regression: piano clips were cut at their last note end with a click.
TEST (AudioExportRenderer, PianoClipsFadeOutAtTheirEnd)
{
    // Both notes end at tick 1000, about 1.04 s, which is also the end of the mix. The checks want
    // an exact zero on the last sample and a low level just before it, but real sound up to 2000
    // samples earlier, so a clip that went quiet far too soon would fail as well.
    auto arrangement = ArrangementSnapshot::Builder().addPianoClip (pianoClip (0.0, { { 60, 127, 0, 1000 }, { 64, 127, 0, 1000 } })).build();
    const auto mix = renderAll (*arrangement);
    const auto last = mix.getNumSamples() - 1;
    EXPECT_EQ (mix.getSample (0, last), 0.0f);
    EXPECT_LT (std::abs (mix.getSample (0, last - 10)), 0.05f);
    EXPECT_GT (mix.getMagnitude (0, last - 2000, 1000), 0.05f);
}

// Regression: one low-pass state was shared by both channels and carried from chunk to chunk, so
// the sound depended on the chunking and clicked at every chunk.
TEST (SuperSynthAudioSource, OutputDoesNotDependOnTheBlockSize)
{
    // The later notes start at ticks 333 and 1000, near samples 15297 and 45937. Neither is a
    // multiple of 2048 or 300, so both block sizes have to start notes in the middle of a block.
    const auto clip = pianoClip (0.0, { { 48, 100, 0, 900 }, { 55, 90, 333, 700 }, { 60, 80, 1000, 500 } });

    // Renders the same two seconds in steps of blockSize through a fresh source, so no state is
    // left from the other run. The last step is shortened to stay inside the buffer: 43 blocks of
    // 2048 reach 88064 and leave 136 samples.
    auto render = [&] (int blockSize) {
        SuperSynthAudioSource source (clip, rate);
        source.prepareToPlay (2048, rate);
        juce::AudioBuffer<float> out (2, 88200);
        for (int start = 0; start < out.getNumSamples(); start += blockSize)
            source.getNextAudioBlock ({ &out, start, juce::jmin (blockSize, out.getNumSamples() - start) });
        return out;
    };

    const auto a = render (2048), b = render (300);

    // Rounding of the oscillators' phases may flip a single sample at a sawtooth's edge; a shared
    // filter state or events moved to chunk starts change thousands.
    int differing = 0;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 88200; ++i)
            if (std::abs (a.getSample (ch, i) - b.getSample (ch, i)) > 1.0e-3f)
                ++differing;

    EXPECT_LT (differing, 20);

    // Two silent renders would also agree with each other, so this makes sure there was something
    // to compare.
    EXPECT_GT (a.getMagnitude (1, 0, 88200), 0.0f);
}

TEST (AudioExportRenderer, NonFiniteSamplesAreZeroedBeforeThePeak)
{
    auto buffer = constant (2, 100, 0.35f);
    buffer.setSample (0, 3, std::numeric_limits<float>::quiet_NaN());
    buffer.setSample (1, 9, std::numeric_limits<float>::infinity());
    // normalise returns the peak it found before scaling. Had the infinity counted, the peak would
    // be infinite and the factor 0; zeroed first, the peak is 0.35 and the factor 2, which brings
    // sample 50 to 0.7.
    EXPECT_FLOAT_EQ (AudioExportRenderer::normalise (buffer), 0.35f);
    EXPECT_EQ (buffer.getSample (0, 3), 0.0f);
    EXPECT_EQ (buffer.getSample (1, 9), 0.0f);
    EXPECT_FLOAT_EQ (buffer.getSample (1, 50), 0.7f);

    juce::AudioBuffer<float> silent (2, 10);
    // A new AudioBuffer does not clear its samples, so silence has to be written. A peak of 0 must
    // come back as 0 without a division that would fill the buffer with NaN.
    silent.clear();
    EXPECT_EQ (AudioExportRenderer::normalise (silent), 0.0f);
    EXPECT_EQ (silent.getMagnitude (0, 10), 0.0f);
}

TEST (AudioExportWriter, EveryFormatReadsBack)
{
    const auto folder = freshFolder ("formats");
    juce::AudioBuffer<float> mix (2, 30000);
    for (int i = 0; i < 30000; ++i)
    {
        mix.setSample (0, i, 0.7f * (float) std::sin (0.05 * i));
        mix.setSample (1, i, -0.7f * (float) std::sin (0.03 * i));
    }

    struct Case
    {
        AudioExportType type;
        int bits;
        float tolerance;
    };

    // The three lossless formats must return the peak within 24-bit precision. Ogg is lossy, so
    // its peak gets a wide tolerance, its reader reports 16 bits, and its length may differ by up
    // to 2048 samples.
    for (auto c : { Case { AudioExportType::Wav, 24, 1.0e-5f }, Case { AudioExportType::Aiff, 24, 1.0e-5f }, Case { AudioExportType::Flac, 24, 1.0e-5f }, Case { AudioExportType::Ogg, 16, 0.05f } })
    {
        const auto file = folder.getChildFile ("mix" + extensionFor (c.type));
        juce::String error;
        ASSERT_TRUE (AudioExportController::writeAudioFile (file, c.type, mix, rate, {}, error)) << error;

        auto reader = openReader (file);
        ASSERT_NE (reader, nullptr) << file.getFileName();
        EXPECT_EQ (reader->sampleRate, rate);
        EXPECT_EQ (reader->numChannels, 2u);
        EXPECT_EQ (reader->bitsPerSample, (unsigned int) c.bits) << file.getFileName();

        if (c.type != AudioExportType::Ogg)
            EXPECT_EQ (reader->lengthInSamples, 30000);
        else
            EXPECT_NEAR ((double) reader->lengthInSamples, 30000.0, 2048.0);

        juce::AudioBuffer<float> back (2, 30000);
        reader->read (&back, 0, 30000, 0, true, true);
        EXPECT_NEAR (back.getMagnitude (0, 0, 30000), 0.7f, c.tolerance) << file.getFileName();
    }

    // One file for each of the four formats. Any extra file would be something the writer used on
    // its way to the target.
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles), 4) << "no temporary file left behind";
}

// Regression: a failed or cancelled write left a truncated old file or a partial new one.
TEST (AudioExportWriter, StopOrFailureLeavesTheTargetUntouched)
{
    const auto folder = freshFolder ("untouched");
    const auto target = folder.getChildFile ("song.wav");
    ASSERT_TRUE (target.replaceWithText ("precious"));
    const auto mix = constant (2, 500000, 0.5f);

    int chunks = 0;
    juce::String error;
    // The callback lets two checks pass and stops at the third, so the write is interrupted after
    // it has begun rather than before it starts.
    EXPECT_FALSE (AudioExportController::writeAudioFile (
        target, AudioExportType::Wav, mix, rate, [&] { return ++chunks > 2; }, error));
    EXPECT_EQ (target.loadFileAsString(), "precious");
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles), 1);

    const auto missing = folder.getChildFile ("no such folder").getChildFile ("song.wav");
    // The writer must fail here without creating the missing folder, and the same error string
    // serves all three calls.
    EXPECT_FALSE (AudioExportController::writeAudioFile (missing, AudioExportType::Wav, mix, rate, {}, error));
    EXPECT_FALSE (missing.exists());

    // After the refusals the same target can still be replaced. The exact length shows that
    // nothing of the old text or of the stopped attempt remains.
    EXPECT_TRUE (AudioExportController::writeAudioFile (target, AudioExportType::Wav, mix, rate, {}, error));
    EXPECT_EQ (openReader (target)->lengthInSamples, 500000) << "replaced whole";
}

TEST_F (ControllerFixture, DispatchByExtension)
{
    const auto folder = freshFolder ("dispatch");

    // The extension of the chosen name wins over the dialog's filter: song.mid goes to the MIDI
    // callback although the filter says *.wav.
    controller.exportChosenFile (folder.getChildFile ("song.mid"), "*.wav");
    EXPECT_EQ (midiWritten, folder.getChildFile ("song.mid"));

    controller.exportChosenFile (folder.getChildFile ("song.aif"), "*.wav");
    controller.exportChosenFile (folder.getChildFile ("song.mp3"), "*.wav");
    ASSERT_EQ (boxes.size(), 2);
    EXPECT_TRUE (boxes[0].startsWith ("Export Error|Unknown export format: aif\n"));
    EXPECT_TRUE (boxes[1].startsWith ("Export Feature|MP3 export is not supported."));

    // An empty file is what a dismissed file chooser yields. After all four calls the finish
    // callback has not run, so none of them counted as an audio export.
    controller.exportChosenFile ({}, "*.wav");
    EXPECT_EQ (finished, 0);
}

TEST_F (ControllerFixture, EmptyArrangementFailsWithoutAFile)
{
    const auto folder = freshFolder ("empty");
    // The name has no extension, so the filter supplies one. The failure is reported when the
    // export ends, which is why the test waits before it reads the box.
    controller.exportChosenFile (folder.getChildFile ("song"), "*.wav");
    ASSERT_TRUE (waitForExport());
    ASSERT_EQ (boxes.size(), 1);
    EXPECT_EQ (boxes[0], "Export Failed|Failed to export audio file.\n\nNo patterns found to export");
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles), 0);

    // Cleared so that boxes[0] below is the message of the second export. A missing provider is
    // reported differently from an arrangement without clips.
    boxes.clear();
    controller.arrangementProvider = nullptr;
    controller.exportChosenFile (folder.getChildFile ("song"), "*.wav");
    ASSERT_TRUE (waitForExport());
    EXPECT_EQ (boxes[0], "Export Failed|Failed to export audio file.\n\nPlaylist component not available");
}

TEST_F (ControllerFixture, ExportsTheNamedFileAndNamesIt)
{
    arrangement = ArrangementSnapshot::Builder().addAudioClip (audioClip (0.0, constant (2, 44100, 0.2f))).build();
    const auto folder = freshFolder ("named");

    // song with the filter *.flac becomes song.flac. The folder is new, so nothing is replaced and
    // no question may be asked.
    controller.exportChosenFile (folder.getChildFile ("song"), "*.flac");
    ASSERT_TRUE (waitForExport());
    const auto written = folder.getChildFile ("song.flac");
    ASSERT_TRUE (written.existsAsFile());
    EXPECT_TRUE (lastSucceeded);
    ASSERT_EQ (boxes.size(), 1);
    EXPECT_TRUE (boxes[0].startsWith ("Export Complete|Audio file exported successfully!\n\nExported: 1 patterns\nDuration: 1.00 seconds"));
    EXPECT_TRUE (boxes[0].endsWith ("Saved to: " + written.getFullPathName()));
    EXPECT_TRUE (questions.isEmpty());
}

// Regression: the question asked about the chosen name, while the export wrote the name with the
// type's lower-case extension and replaced that file without asking.
TEST_F (ControllerFixture, UpperCaseExtensionAsksAboutTheFileItWrites)
{
    arrangement = ArrangementSnapshot::Builder().addAudioClip (audioClip (0.0, constant (2, 4410, 0.2f))).build();
    const auto folder = freshFolder ("upper");
    const auto lower = folder.getChildFile ("song.wav");
    ASSERT_TRUE (lower.replaceWithText ("keep me"));

    // The refusal comes first: the question must name song.wav, the file that would be written,
    // and no export may start. Only then is the same choice repeated with consent, which has to
    // replace the text with 4410 samples.
    replaceAnswer = false;
    controller.exportChosenFile (folder.getChildFile ("song.WAV"), "*.wav");
    ASSERT_EQ (questions.size(), 1);
    EXPECT_EQ (questions[0], lower.getFullPathName());
    EXPECT_FALSE (controller.isExportRunning());
    EXPECT_EQ (lower.loadFileAsString(), "keep me");

    replaceAnswer = true;
    controller.exportChosenFile (folder.getChildFile ("song.WAV"), "*.wav");
    ASSERT_TRUE (waitForExport());
    EXPECT_TRUE (lastSucceeded);
    EXPECT_EQ (openReader (lower)->lengthInSamples, 4410);
    EXPECT_FALSE (folder.getChildFile ("song.WAV").existsAsFile());
}

TEST_F (ControllerFixture, RefusesMoreThanSixHours)
{
    // Bar 20000 starts at 40000 s, about 11 hours, although the clip itself has only 100 samples.
    // The limit therefore applies to the length of the mix, not to the amount of audio in it.
    arrangement = ArrangementSnapshot::Builder().addAudioClip (audioClip (20000.0, constant (1, 100, 0.2f))).build();
    const auto folder = freshFolder ("long");
    controller.exportChosenFile (folder.getChildFile ("song.wav"), "*.wav");
    ASSERT_TRUE (waitForExport());
    ASSERT_EQ (boxes.size(), 1);
    EXPECT_TRUE (boxes[0].startsWith ("Export Failed|Failed to export audio file.\n\n"));
    EXPECT_TRUE (boxes[0].contains ("6 hours"));
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles), 0);
}

TEST_F (ControllerFixture, CancelLeavesNoFileAndNoBox)
{
    // Long enough that the cancel arrives while it renders or writes.
    arrangement = ArrangementSnapshot::Builder().addAudioClip (audioClip (0.0, constant (2, 44100 * 600, 0.2f))).build();
    const auto folder = freshFolder ("cancel");
    const auto target = folder.getChildFile ("song.wav");
    ASSERT_TRUE (target.replaceWithText ("precious"));

    controller.exportToFile (target, "wav");
    // The export must count as running as soon as exportToFile returns, otherwise the cancel below
    // would have nothing to stop.
    ASSERT_TRUE (controller.isExportRunning());
    // This only asks for the stop; the wait that follows sees it happen. A cancelled export is
    // reported through the finish callback with its cancelled flag and shows no box.
    controller.cancelExport();
    ASSERT_TRUE (waitForExport());
    EXPECT_TRUE (lastCancelled);
    EXPECT_TRUE (boxes.isEmpty());
    EXPECT_EQ (target.loadFileAsString(), "precious");
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles), 1);
}

TEST_F (ControllerFixture, DestroyingTheControllerStopsARunningExport)
{
    arrangement = ArrangementSnapshot::Builder().addAudioClip (audioClip (0.0, constant (2, 44100 * 600, 0.2f))).build();
    const auto folder = freshFolder ("destroy");
    {
        AudioExportController other;
        other.showProgressWindow = false;
        other.alertSink = [this] (juce::MessageBoxIconType, const juce::String& t, const juce::String&) { boxes.add (t); };
        other.arrangementProvider = [this] { return arrangement; };
        other.exportToFile (folder.getChildFile ("song.wav"), "wav");
        EXPECT_TRUE (other.isExportRunning());
    }
    // Gives messages posted before the destruction a chance to arrive, so a callback that still
    // used the destroyed controller would run here. Afterwards the folder must hold neither the
    // target nor a partial file.
    lumivard::test::pumpMessages (100);
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles), 0);
}

TEST_F (ControllerFixture, ProgressWindowRunsTheExportToTheEnd)
{
    // Overrides SetUp, so this export runs with its progress window. The type is passed as .OGG,
    // with a dot and in capitals, and must still be recognised.
    controller.showProgressWindow = true;
    arrangement = ArrangementSnapshot::Builder().addPianoClip (pianoClip (0.0, { { 60, 100, 0, 960 } })).build();
    const auto folder = freshFolder ("window");
    controller.exportToFile (folder.getChildFile ("song.ogg"), ".OGG");
    ASSERT_TRUE (waitForExport());
    EXPECT_TRUE (lastSucceeded);
    EXPECT_TRUE (folder.getChildFile ("song.ogg").existsAsFile());
}

TEST_F (ControllerFixture, AClipAtBar9999ExportsWithBoundedMemory)
{
    // The export held the whole mix in memory: one clip from a peer at bar 9 999 made it allocate
    // about 7 GB. Now it renders in windows straight into the file.
    arrangement = ArrangementSnapshot::Builder().addAudioClip (audioClip (9999.0, constant (2, 4410, 0.2f))).build();
    const auto folder = freshFolder ("bar9999");
    const auto target = folder.getChildFile ("late.wav");

    const auto peakBefore = lumivard::test::peakResidentMegabytes();
    controller.exportToFile (target, "wav");
    // Waits up to ten minutes instead of the fixture's 30 s, because several gigabytes have to be
    // written.
    ASSERT_TRUE (lumivard::test::runMessageLoopUntil ([this] { return ! controller.isExportRunning(); }, 600000));
    const auto growth = lumivard::test::peakResidentMegabytes() - peakBefore;
    ::testing::Test::RecordProperty ("rss_growth_mb", juce::String (growth, 1).toStdString());

    EXPECT_TRUE (lastSucceeded) << boxes.joinIntoString ("\n");
    EXPECT_LT (growth, 200.0);

    auto reader = openReader (target);
    ASSERT_NE (reader, nullptr);
    const auto clipStart = (juce::int64) (9999.0 * 2.0 * rate);
    EXPECT_EQ (reader->lengthInSamples, (juce::int64) (rate * AudioExportRenderer::measureLengthSeconds (*arrangement)));

    juce::AudioBuffer<float> edge (2, 4);
    // Reads four samples around the clip's start: indices 0 and 1 lie before it, 2 and 3 inside
    // it. An offset of a single sample after five hours of silence would show.
    reader->read (&edge, 0, 4, clipStart - 2, true, true);
    EXPECT_EQ (edge.getSample (0, 1), 0.0f);
    EXPECT_NEAR (edge.getSample (0, 2), 0.7f, 1.0e-4f);
    EXPECT_NEAR (edge.getSample (1, 3), 0.7f, 1.0e-4f);

    // Closes the file before it is deleted; an open handle could block the deletion or keep the
    // disk space in use.
    reader.reset();
    target.deleteFile(); // 5 GB
}

// Regression: the export played every project at 120 BPM (2 s per bar), whatever the transport's
// tempo, so a project at 90 BPM exported faster than it played.
TEST (AudioExportRenderer, ClipsAndNotesFollowTheTempo)
{
    struct Case
    {
        double bpm;
        juce::int64 pianoStart, noteEnd, audioStart; // in samples at 44.1 kHz: bar × 240 / bpm seconds
    };

    // At 90 BPM a bar lasts 240 / 90 = 2.667 s, or 117600 samples; the quarter note takes a
    // quarter of that, 29400, and the audio clip at bar 2 starts at 235200. Only the audio clip's
    // own 22050 samples stay the same at each tempo.
    const Case cases[] = {
        { 120.0, 88200, 88200 + 22050, 176400 },
        { 60.0, 176400, 176400 + 44100, 352800 },
        { 90.0, 117600, 117600 + 29400, 235200 },
    };

    constexpr int audioSamples = 22050;
    const auto arrangement = ArrangementSnapshot::Builder()
                                 .addPianoClip (pianoClip (1.0, { { 60, 100, 0, 480 } })) // a quarter note at the clip's start
                                 .addAudioClip (audioClip (2.0, constant (1, audioSamples, 0.5f)))
                                 .build();

    // Where the synthesiser's first audible sample sits after its note-on, at any tempo.
    const auto alone = renderAll (*ArrangementSnapshot::Builder().addPianoClip (pianoClip (0.0, { { 60, 100, 0, 480 } })).build());
    // The synthesiser's first samples may be zero, so the onset is measured on a clip at bar 0 and
    // added to each expected start. The assertion below rules out -1, which would shift those
    // starts by one.
    const auto synthOnset = firstAbove (alone, 0, 0.0f);
    ASSERT_GE (synthOnset, 0);

    for (const auto& c : cases)
    {
        const auto seconds = AudioExportRenderer::measureLengthSeconds (*arrangement, c.bpm);
        EXPECT_EQ ((juce::int64) (seconds * rate), c.audioStart + audioSamples) << c.bpm;

        AudioExportRenderer renderer;
        // The renderer has its own tempo, separate from the one passed to measureLengthSeconds.
        // Both must be the same, or the length asked for would not fit the positions of the clips.
        renderer.bpm = c.bpm;
        const auto mix = renderer.renderAudioFromPatterns (*arrangement, rate, 2, (juce::int64) (seconds * rate));
        ASSERT_EQ (mix.getNumSamples(), c.audioStart + audioSamples) << c.bpm;

        EXPECT_EQ (firstAbove (mix, 0, 0.0f), c.pianoStart + synthOnset) << c.bpm;
        EXPECT_GT (mix.getMagnitude (0, (int) c.noteEnd - 1000, 500), 0.0f) << c.bpm << ": the note lasts a quarter of a bar";
        EXPECT_EQ (mix.getMagnitude (0, (int) c.noteEnd, (int) (c.audioStart - c.noteEnd)), 0.0f) << c.bpm << ": the piano clip ends with its note";
        // The level is only bounded, not exact, because the peak that sets the scale may come from
        // the synthesiser instead of this clip.
        EXPECT_GT (std::abs (mix.getSample (0, (int) c.audioStart)), 0.1f) << c.bpm;
        EXPECT_EQ (mix.getSample (1, (int) c.audioStart - 1), 0.0f) << c.bpm;
        // The clip is constant, so equal first and last samples show that it fills the mix to its
        // very end, neither stretched with the tempo nor faded out.
        EXPECT_FLOAT_EQ (mix.getSample (1, mix.getNumSamples() - 1), mix.getSample (1, (int) c.audioStart)) << c.bpm << ": audio at its natural rate";
    }
}

TEST (AudioExportRenderer, TempoIsBoundedAsPlaybackBoundsIt)
{
    const auto arrangement = ArrangementSnapshot::Builder().addAudioClip (audioClip (1.0, constant (1, 100, 0.5f))).build();
    const auto at = [&] (double bpm) { return AudioExportRenderer::measureLengthSeconds (*arrangement, bpm); };

    // Values below 20, zero, negative numbers and NaN all fall back to 120, while values above 400
    // are held at 400. 20 itself is accepted: a bar then lasts 240 / 20 = 12 s.
    for (const auto bpm : { 0.0, -60.0, 19.0, std::nan ("") })
        EXPECT_DOUBLE_EQ (at (bpm), at (120.0)) << bpm;

    EXPECT_DOUBLE_EQ (at (1000.0), at (400.0));
    EXPECT_DOUBLE_EQ (at (20.0), 12.0 + 100.0 / rate);
}

namespace
{
// Sets the track, which decides whether clips that overlap share a synthesiser.
ArrangementSnapshot::PianoClip pianoClipOn (int track, double startBar, std::vector<Note> notes)
{
    auto clip = pianoClip (startBar, std::move (notes));
    clip.track = track;
    return clip;
}

/** The mix as text a golden file can hold: its length and a fingerprint of every sample's bits. */
juce::String digestOf (const juce::AudioBuffer<float>& mix)
{
    juce::uint64 h = 14695981039346656037ull;

    for (int ch = 0; ch < mix.getNumChannels(); ++ch)
    {
        for (int i = 0; i < mix.getNumSamples(); ++i)
        {
            juce::uint32 bits = 0;
            const auto value = mix.getSample (ch, i);
            // Copies the bits rather than the value, so even a difference too small to hear, or
            // 0.0 against -0.0, changes the fingerprint.
            std::memcpy (&bits, &value, sizeof (bits));
            // Each step depends on the one before, so the order of samples and channels counts
            // too. The unsigned product wraps modulo 2^64 by definition, which keeps the result
            // defined.
            h = (h ^ bits) * 1099511628211ull;
        }
    }

    return juce::String (mix.getNumChannels()) + " channels, " + juce::String (mix.getNumSamples()) + " samples, fingerprint "
           + juce::String::toHexString ((juce::int64) h) + "\n";
}
} // namespace

// A song whose piano clips sound alone on their tracks exports sample for sample as it did when
// every clip had a synthesiser of its own (the golden file was written by that export).
TEST (AudioExportRenderer, ClipsAloneOnTheirTracksExportAsTheyAlwaysDid)
{
    std::vector<Note> chords, melody;

    for (int i = 0; i < 12; ++i)
    {
        // These notes last 480 ticks but follow each other every 240, so each one still sounds
        // when the next starts. The last begins at tick 2640 and ends at 3120, or 1.625 bars,
        // before the next clip of track 0 enters at bar 2.
        chords.push_back ({ (juce::uint8) (48 + (i * 5) % 12), (juce::uint8) (60 + i * 5), (juce::uint32) (i * 240), 480 });
        chords.push_back ({ (juce::uint8) (55 + (i * 3) % 12), (juce::uint8) (70 + i * 3), (juce::uint32) (i * 240), 240 });
        melody.push_back ({ (juce::uint8) (67 + (i * 7) % 12), (juce::uint8) (90 + i), (juce::uint32) (i * 160), (juce::uint32) (100 + 20 * i) });
    }

    const auto song = ArrangementSnapshot::Builder()
                          .addPianoClip (pianoClipOn (0, 0.0, chords))
                          .addPianoClip (pianoClipOn (1, 0.5, melody))
                          .addPianoClip (pianoClipOn (0, 2.0, melody)) // after the first clip of its track
                          .addPianoClip (pianoClipOn (2, 1.25, { { 36, 127, 0, 3000 }, { 36, 110, 3100, 0 } }))
                          .addAudioClip (audioClip (0.75, constant (2, 30000, 0.05f)))
                          .build();

    EXPECT_TRUE (lumivard::test::matchesGoldenFile (digestOf (renderAll (*song)), "audio/small-song-export.txt"));
}

// Regression: every sounding piano clip had a synthesiser of its own (about 3 MB each), so a song
// of many clips that sound at once took gigabytes. The clips of a track that overlap make one run
// through one synthesiser; apart, each is a run of its own.
TEST (AudioExportRenderer, TheOverlappingClipsOfATrackPlayThroughOneSynthesiser)
{
    const std::vector<Note> twoBars { { 60, 100, 0, 3840 } };
    const struct
    {
        const char* name;
        std::vector<std::pair<int, double>> clips; // track and start bar of each
        int sources;
    } cases[] = {
        { "forty clips stacked on one track", std::vector<std::pair<int, double>> (40, { 3, 0.0 }), 1 },
        { "clips overlapping one after the other", { { 0, 0.0 }, { 0, 1.0 }, { 0, 2.5 }, { 0, 4.0 } }, 1 },
        { "clips that only touch", { { 0, 0.0 }, { 0, 2.0 }, { 0, 4.0 } }, 3 },
        { "the same places on other tracks", { { 0, 0.0 }, { 1, 0.0 }, { 2, 1.0 } }, 3 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ArrangementSnapshot::Builder builder;

        for (const auto& [track, bar] : c.clips)
            builder.addPianoClip (pianoClipOn (track, bar, twoBars));

        const auto song = builder.build();
        // The sources are already counted once the stream is constructed, so nothing has to be
        // rendered here.
        const AudioExportRenderer::MixStream stream (*song, rate, (juce::int64) (AudioExportRenderer::measureLengthSeconds (*song) * rate));
        EXPECT_EQ (stream.getNumSources(), c.sources);
    }
}

// Clips that share their track's synthesiser keep their own notes: one clip's note-off ends its
// own note, not another clip's note of the same pitch, which sounds on to its own end.
TEST (AudioExportRenderer, AClipsNoteOffEndsOnlyItsOwnNotes)
{
    // A: note 60 for 1 s from 0 s. B: note 60 for 2 s from 0.5 s, on the same track.
    const auto song = ArrangementSnapshot::Builder()
                          .addPianoClip (pianoClipOn (0, 0.0, { { 60, 100, 0, 960 } }))
                          .addPianoClip (pianoClipOn (0, 0.25, { { 60, 100, 0, 1920 } }))
                          .build();
    const auto mix = renderAll (*song);
    ASSERT_EQ (mix.getNumSamples(), (int) (2.5 * rate));

    // Past A's release (1 s + 0.4 s), B's note still sounds at its sustain.
    EXPECT_GT (mix.getMagnitude (0, (int) (1.6 * rate), (int) (0.5 * rate)), 0.01f);
    EXPECT_EQ (mix.getSample (0, mix.getNumSamples() - 1), 0.0f) << "the run fades out at its last note end";
}

// Regression: the export rendered the whole mix twice, once for its peak and once to write it.
// Now it renders once, keeps the windows in a temporary file, and writes them scaled.
TEST (AudioExportRenderer, TheMixIsRenderedOnceThenWritten)
{
    const auto song = ArrangementSnapshot::Builder()
                          .addPianoClip (pianoClipOn (0, 0.0, { { 60, 100, 0, 3840 } }))
                          .addAudioClip (audioClip (10.0, constant (2, 1000, 0.5f))) // long silence before it
                          .build();
    const auto numSamples = (juce::int64) (AudioExportRenderer::measureLengthSeconds (*song) * rate);
    // Rounds up, so a shorter last window counts as one. Bar 10 puts the audio clip at 20 s, which
    // spreads the mix over a long silence as well as sound.
    const auto windows = (int) ((numSamples + AudioExportRenderer::windowSamples - 1) / AudioExportRenderer::windowSamples);
    AudioExportRenderer renderer;
    juce::StringArray statuses;
    std::vector<double> values;
    renderer.onProgress = [&] (double value, const juce::String& status) {
        statuses.addIfNotAlreadyThere (status);
        values.push_back (value);
    };
    int written = 0;
    float peak = 0.0f;

    ASSERT_TRUE (renderer.renderInWindows (*song, rate, 2, numSamples, [&] (const juce::AudioBuffer<float>& window, int n) {
        // Only the first n samples of a window belong to the mix, so both the count and the peak
        // stop there. Adding up n must give the whole length, without gaps or repeats.
        written += n;
        peak = juce::jmax (peak, window.getMagnitude (0, 0, n));
        return true;
    }));

    EXPECT_EQ (written, numSamples);
    EXPECT_NEAR (peak, AudioExportRenderer::targetPeak, 1.0e-6f);
    EXPECT_EQ (statuses, juce::StringArray ({ "Rendering patterns to audio...", "Writing audio file..." }));
    EXPECT_TRUE (std::is_sorted (values.begin(), values.end())) << "the progress bar only moves on";
    // Each of the two phases reports once per window and once more. A second rendering pass would
    // add another set of reports.
    EXPECT_EQ ((int) values.size(), 2 + 2 * windows) << "each window rendered once and written once";
}

namespace
{
/** Bytes the allocator hands out now (small blocks and mapped large ones). */
double heapBytes()
{
    const auto info = mallinfo2();
    return (double) info.uordblks + (double) info.hblkhd;
}
} // namespace

// Regression: 300 piano clips that sound at once took 300 synthesisers, about 900 MB.
TEST (AudioExportRenderer, ManyClipsSoundingAtOnceExportInBoundedMemory)
{
    ArrangementSnapshot::Builder builder;

    for (int i = 0; i < 300; ++i)
        builder.addPianoClip (pianoClipOn (i % 2, 0.0, { { (juce::uint8) (40 + i % 40), 100, 0, 7680 } })); // 8 s: past a window

    const auto song = builder.build();
    AudioExportRenderer renderer;
    // Taken after the song is built, so the notes themselves are not counted, only what the
    // rendering adds.
    const auto before = heapBytes();
    double most = 0.0;
    // The heap is sampled at each progress report and again at each delivered window, and the
    // highest reading is kept. A reading after the export would miss memory that had already been
    // freed.
    renderer.onProgress = [&] (double, const juce::String&) { most = juce::jmax (most, heapBytes() - before); };
    const auto numSamples = (juce::int64) (AudioExportRenderer::measureLengthSeconds (*song) * rate);

    ASSERT_TRUE (renderer.renderInWindows (*song, rate, 2, numSamples, [&] (const juce::AudioBuffer<float>&, int) {
        most = juce::jmax (most, heapBytes() - before);
        return true;
    }));

    // At about 3 MB for a synthesiser, two of them and the working buffers fit well below 32 MB,
    // while one for each clip would need about 900.
    EXPECT_LT (most / (1024.0 * 1024.0), 32.0);
}
