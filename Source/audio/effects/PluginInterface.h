#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_gui_basics/juce_gui_basics.h>

/** The interface of a built-in audio effect.

    Parameters cross it as normalised values 0..1; the state holds the natural values (Hz, ms, dB)
    under camelCase keys. Threads: processBlock() runs on the audio thread; setParameter() and
    setState() may come from the message thread at any time (the effects keep their values in
    atomics and recompute their coefficients on the audio thread). initialize(), reset() and
    shutdown() are never called while the same instance is processing.
*/
class PluginInterface
{
public:
    virtual ~PluginInterface() = default;

    virtual juce::String getName() const = 0;
    virtual juce::String getManufacturer() const = 0;
    virtual juce::String getVersion() const = 0;
    virtual juce::String getCategory() const = 0;

    virtual bool initialize (double sampleRate, int blockSize) = 0;
    virtual void shutdown() = 0;
    virtual void reset() = 0;
    virtual void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) = 0;

    virtual int getNumParameters() const = 0;
    virtual juce::String getParameterName (int index) const = 0;
    virtual float getParameter (int index) const = 0;
    virtual void setParameter (int index, float normalisedValue) = 0;
    virtual float getParameterDefaultValue (int index) const = 0;
    virtual juce::String getParameterText (int index) const = 0;
    virtual float getParameterMinValue (int) const { return 0.0f; }
    virtual float getParameterMaxValue (int) const { return 1.0f; }

    virtual juce::var getState() const = 0;
    virtual void setState (const juce::var& state) = 0;

    /** Built-in effects have no editor of their own: the generic panel shows their parameters. */
    virtual juce::Component* createEditor() { return nullptr; }
    virtual bool hasEditor() const { return false; }
};
