#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>

/** The clip player: plays a decoded clip at the output rate through 4-point Catmull-Rom
    interpolation, with a 5 ms fade-in after every jump so that seeks never click.

    Holds its own reference to the samples, so a clip deleted on the message thread never frees
    audio that a block is reading. Positions outside are in output samples; the read position is in
    source samples. Never loops.
*/
class SmoothAudioSource : public juce::PositionableAudioSource
{
public:
    SmoothAudioSource (std::shared_ptr<const juce::AudioBuffer<float>> audio, double sourceRate);
    ~SmoothAudioSource() override;

    void prepareToPlay (int samplesPerBlockExpected, double sampleRate) override;
    void releaseResources() override;
    void getNextAudioBlock (const juce::AudioSourceChannelInfo& info) override;

    void setNextReadPosition (juce::int64 newPosition) override;
    juce::int64 getNextReadPosition() const override;
    juce::int64 getTotalLength() const override;
    bool isLooping() const override { return false; }
    void setLooping (bool) override {}

    bool isPrepared() const { return prepared; }
    double getRatio() const { return ratio; }
    double getReadPosition() const { return readPosition; }
    bool isFading() const { return fadeSamplesRemaining > 0; }

    static constexpr double fadeSeconds = 0.005;

private:
    std::shared_ptr<const juce::AudioBuffer<float>> audio;
    double sourceRate;
    double outputRate = 44100.0;
    double ratio = 1.0;
    double readPosition = 0.0;
    bool prepared = false;
    float currentGain = 1.0f, targetGain = 1.0f, fadeStep = 0.0f;
    int fadeSamplesRemaining = 0;
    int fadeLength;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SmoothAudioSource)
};
