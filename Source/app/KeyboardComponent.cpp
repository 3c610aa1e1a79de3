/*
 * Draws a column of note rows and turns a press into a note-on. Painting and hit testing both
 * place note n at (127 - n) row heights from the top, so they must keep sharing rowTop() and
 * blackKeyFraction for a press to match the drawing.
 */
#include "KeyboardComponent.h"

#include "CustomSynthSound.h"
#include "CustomSynthVoice.h"
#include "core/Palette.h"

KeyboardComponent::KeyboardComponent()
{
    blackKeyPitchClasses.addArray ({ 1, 3, 6, 8, 10 });

    // The synthesiser owns its voices and sound. As notes are not released, a ninth different note
    // takes over a voice, which juce::Synthesiser allows by default.
    for (int i = 0; i < 8; ++i)
        synth.addVoice (new CustomSynthVoice());

    synth.addSound (new CustomSynthSound());
}

void KeyboardComponent::playMidiNote (int note)
{
    synth.noteOn (1, note, 1.0f);
}

float KeyboardComponent::getWhiteKeyOffset (int pitchClass, float whiteKeyWidth) const
{
    // Pitch class 0 takes the default, as its key starts at the left edge; black keys get 0 as
    // well.
    switch (pitchClass)
    {
        case 2: return whiteKeyWidth * 1.0f;
        case 4: return whiteKeyWidth * 2.0f;
        case 5: return whiteKeyWidth * 3.0f;
        case 7: return whiteKeyWidth * 4.0f;
        case 9: return whiteKeyWidth * 5.0f;
        case 11: return whiteKeyWidth * 6.0f;
        default: return 0.0f;
    }
}

float KeyboardComponent::getBlackKeyOffset (int pitchClass, float whiteKeyWidth, float blackKeyWidth) const
{
    int boundary = 0;

    switch (pitchClass)
    {
        case 1: boundary = 1; break;
        case 3: boundary = 2; break;
        case 6: boundary = 4; break;
        case 8: boundary = 5; break;
        case 10: boundary = 6; break;
        default: return 0.0f;
    }

    // Centres the key on the boundary: with widths 20 and 12, pitch class 6 gives 20 * 4 - 6 = 74.
    return whiteKeyWidth * (float) boundary - blackKeyWidth / 2.0f;
}

juce::String KeyboardComponent::noteLabel (int note)
{
    // Integer division finds the octave: 60 / 12 - 2 = 3, and note 0 gives "C-2".
    return "C" + juce::String (note / 12 - 2);
}

void KeyboardComponent::paint (juce::Graphics& g)
{
    const auto k = keyHeight();

    g.setColour (Palette::textOnLight);

    for (int n = 0; n < numNotes; ++n)
    {
        if (! isBlackKey (n) && n % 12 == 0)
            g.drawText (noteLabel (n), juce::Rectangle<int> (0, (int) rowTop (n), getWidth(), (int) k), juce::Justification::centredRight, true);
    }

    for (int n = 0; n < numNotes; ++n)
        if (isBlackKey (n))
            g.fillRect (juce::Rectangle<float> (0.0f, rowTop (n), (float) getWidth() * blackKeyFraction, k * blackKeyFraction));
}

int KeyboardComponent::noteAtY (float y) const
{
    const auto k = keyHeight();

    // Rows do not overlap, so at most one note answers; a black key only over the part drawn black.
    for (int n = 0; n < numNotes; ++n)
    {
        // At a height of 1280 a row is 10 high and note 61 starts at 660. A press at 665 plays it,
        // while 667 falls below its 6 pixels and gives -1.
        const auto reach = isBlackKey (n) ? blackKeyFraction * k : k;

        // The lower edge is excluded, so a shared border belongs to the row beneath. A component
        // of zero height matches nothing.
        if (rowTop (n) <= y && y < rowTop (n) + reach)
            return n;
    }

    return -1;
}

void KeyboardComponent::mouseDown (const juce::MouseEvent& e)
{
    // No note-off is ever sent: the synthesiser is silent and never rendered.
    if (const auto note = noteAtY (e.position.y); note >= 0)
        playMidiNote (note);
}
