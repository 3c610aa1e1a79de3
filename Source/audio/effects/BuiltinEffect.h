#pragma once

#include "PluginInterface.h"

#include <atomic>
#include <initializer_list>
#include <vector>

/** What the five built-in effects share: their metadata, parameter bookkeeping and state round
    trip. Each parameter is a natural value in an atomic, clamped to its range; non-finite values
    are refused, so no state from a file or a peer can fill the mix with NaN or infinity. */
class BuiltinEffect : public PluginInterface
{
public:
    juce::String getManufacturer() const override { return "Lumivard"; }
    juce::String getVersion() const override { return "1.0.0"; }
    juce::String getCategory() const override { return "Effect"; }

    int getNumParameters() const override { return (int) parameters.size(); }
    juce::String getParameterName (int index) const override;
    float getParameter (int index) const override;
    void setParameter (int index, float normalisedValue) override;
    float getParameterDefaultValue (int index) const override;
    juce::String getParameterText (int index) const override;

    juce::var getState() const override;
    void setState (const juce::var& state) override;

    /** The natural value of a parameter (Hz, ms, dB, ratio); 0 out of range. */
    float getNaturalValue (int index) const;

protected:
    struct Parameter
    {
        const char* name;
        const char* stateKey;
        float minimum, maximum, defaultNatural;
        float (*fromNormalised) (float);
        float (*toNormalised) (float);
        juce::String (*text) (float);
    };

    explicit BuiltinEffect (std::initializer_list<Parameter> list);

    /** Called after a parameter changed (from any thread); flags coefficients for the audio thread. */
    virtual void parameterChanged (int) {}

    float value (int index) const { return values[(size_t) index].load (std::memory_order_relaxed); }
    void storeValue (int index, float natural);

    /** Number texts as the chain window shows them. */
    static juce::String oneDecimal (float v) { return juce::String (v, 1); }
    static juce::String defaultFormat (float v);

private:
    std::vector<Parameter> parameters;
    std::unique_ptr<std::atomic<float>[]> values;
};
