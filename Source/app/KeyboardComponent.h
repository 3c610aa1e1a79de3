#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_gui_basics/juce_gui_basics.h>

/** A vertical keyboard of the 128 MIDI notes, highest at the top, with a silent synthesiser.
    Not part of the running workspace; a component that a layout can add later. */
class KeyboardComponent : public juce::Component
{
public:
    KeyboardComponent();

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;

    void playMidiNote (int note);

    float getWhiteKeyOffset (int pitchClass, float whiteKeyWidth) const;
    float getBlackKeyOffset (int pitchClass, float whiteKeyWidth, float blackKeyWidth) const;

    /** The note a press at this height plays, or -1 for none. */
    int noteAtY (float y) const;

    /** "C" followed by the octave, C3 being note 60. */
    static juce::String noteLabel (int note);

    bool isBlackKey (int note) const { return blackKeyPitchClasses.contains (note % 12); }

    juce::Synthesiser& getSynth() { return synth; }

private:
    static constexpr int numNotes = 128;
    static constexpr float blackKeyFraction = 0.6f;

    float keyHeight() const { return (float) getHeight() / (float) numNotes; }
    float rowTop (int note) const { return (float) (numNotes - 1 - note) * keyHeight(); }

    juce::Array<int> blackKeyPitchClasses;
    juce::Synthesiser synth;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KeyboardComponent)
};
