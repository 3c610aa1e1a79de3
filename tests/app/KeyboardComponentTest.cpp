/*
 * Checks how the on-screen keyboard turns heights into notes, labels and key offsets, then paints
 * it and both side bars into images, with no window opened.
 */
#include "app/KeyboardComponent.h"
#include "app/LeftSideBar.h"
#include "app/RightSideBar.h"

#include <gtest/gtest.h>

TEST (KeyboardComponent, RowsMapToNotesHighestAtTheTop)
{
    KeyboardComponent keyboard;
    keyboard.setSize (40, 256);

    struct Case
    {
        float y;
        int note;
    };

    // Rows are 2 px high; note 61 (a black key) answers only in the top 60 % of its row.
    const Case cases[] = { { 0.0f, 127 }, { 255.0f, 0 }, { 132.0f, 61 }, { 133.0f, 61 }, { 133.5f, -1 }, { 134.0f, 60 }, { 300.0f, -1 } };

    // 128 notes on 256 px give 2 px a row. Note 61 lies in row 127 - 61 = 66, from y 132 to 134,
    // and its key ends at 132 + 1.2 = 133.2, so 133.0 hits and 133.5 gives -1.
    for (const auto& c : cases)
        EXPECT_EQ (keyboard.noteAtY (c.y), c.note) << c.y;

    EXPECT_EQ (KeyboardComponent::noteLabel (60), "C3");
    EXPECT_EQ (KeyboardComponent::noteLabel (0), "C-2");
    EXPECT_EQ (KeyboardComponent::noteLabel (120), "C8");

    // Note 11 has six white keys below it in its octave, so 6 * 10 = 60; a black key such as note
    // 1 gives 0.
    EXPECT_EQ (keyboard.getWhiteKeyOffset (11, 10.0f), 60.0f);
    EXPECT_EQ (keyboard.getWhiteKeyOffset (1, 10.0f), 0.0f);
    // Note 6 is centred on the edge after four white keys: 40 - 6 / 2 = 37.
    EXPECT_EQ (keyboard.getBlackKeyOffset (6, 10.0f, 6.0f), 37.0f);
    EXPECT_EQ (keyboard.getBlackKeyOffset (0, 10.0f, 6.0f), 0.0f);

    EXPECT_EQ (keyboard.getSynth().getNumVoices(), 8);
    keyboard.playMidiNote (60);
    EXPECT_TRUE (keyboard.getSynth().getVoice (0)->isPlayingChannel (1));
}

TEST (KeyboardComponent, PaintsBlackKeysAndSideBarsPaintTheirNames)
{
    KeyboardComponent keyboard;
    keyboard.setSize (100, 256);
    juce::Image image (juce::Image::ARGB, 100, 256, true);
    {
        juce::Graphics g (image);
        keyboard.paintEntireComponent (g, true);
    }

    EXPECT_EQ (image.getPixelAt (10, 132).getAlpha(), 255); // note 61, black
    EXPECT_EQ (image.getPixelAt (70, 132).getAlpha(), 0);   // beyond 60 % of the width

    for (auto* bar : std::initializer_list<juce::Component*> { new LeftSideBar(), new RightSideBar() })
    {
        // Takes over the bar made with new, so it is freed when its turn ends.
        std::unique_ptr<juce::Component> owned (bar);
        owned->setSize (120, 40);
        juce::Image sideImage (juce::Image::ARGB, 120, 40, true);
        juce::Graphics g (sideImage);
        owned->paintEntireComponent (g, true);
        EXPECT_EQ (sideImage.getPixelAt (0, 0), juce::Colour (0xff808080));
        EXPECT_NE (sideImage.getPixelAt (5, 5), juce::Colour (0xff808080));
    }
}
