#include "ClipEditReporter.h"

#include "PlaylistDocument.h"
#include "PlaylistNoteComponent.h"

ClipEditReporter::ClipEditReporter (Callback& callback)
    : target (callback)
{
}

juce::var ClipEditReporter::makeClipObject (int index, int track, float startBar, float lengthBars, int noteNumber, int velocity, const juce::String& patternName)
{
    auto object = std::make_unique<juce::DynamicObject>();
    object->setProperty (PlaylistDocument::indexKey, index);
    object->setProperty (PlaylistDocument::trackKey, track);
    object->setProperty (PlaylistDocument::startBarKey, (double) startBar);
    object->setProperty (PlaylistDocument::lengthBarsKey, (double) lengthBars);
    object->setProperty (PlaylistDocument::noteNumberKey, noteNumber);
    object->setProperty (PlaylistDocument::velocityKey, velocity);
    object->setProperty (PlaylistDocument::patternNameKey, patternName);
    return juce::var (object.release());
}

juce::var ClipEditReporter::makeClipObject (int index, const PlaylistNoteComponent& clip, bool withAudioFlag)
{
    auto object = makeClipObject (index, clip.track, clip.startBar, clip.lengthBars, clip.noteNumber, clip.velocity, clip.patternName);

    if (withAudioFlag)
        object.getDynamicObject()->setProperty (PlaylistDocument::isAudioPatternKey, clip.isAudioClip());

    return object;
}

void ClipEditReporter::report (const juce::String& type, const juce::var& payload)
{
    if (target)
        target (type, payload);
}

void ClipEditReporter::clipAdded (int index, const PlaylistNoteComponent& clip)
{
    report (addAction, makeClipObject (index, clip, true));
}

void ClipEditReporter::clipDeleted (int index, const PlaylistNoteComponent& clip)
{
    const auto payload = makeClipObject (index, clip, true);
    auto callback = std::move (target);
    target = nullptr;

    if (callback)
        callback (deleteAction, payload);

    target = std::move (callback);
}

void ClipEditReporter::clipMoved (int index, const PlaylistNoteComponent& clip, int oldTrack, float oldStartBar)
{
    auto payload = makeClipObject (index, clip, false);
    payload.getDynamicObject()->setProperty (PlaylistDocument::reverseDataKey, makeClipObject (index, oldTrack, oldStartBar, clip.lengthBars, clip.noteNumber, clip.velocity, clip.patternName));
    report (updateAction, payload);
}

void ClipEditReporter::clipResized (int index, const PlaylistNoteComponent& clip, float oldLengthBars)
{
    auto payload = makeClipObject (index, clip, false);
    payload.getDynamicObject()->setProperty (PlaylistDocument::reverseDataKey, makeClipObject (index, clip.track, clip.startBar, oldLengthBars, clip.noteNumber, clip.velocity, clip.patternName));
    report (updateAction, payload);
}

void ClipEditReporter::clipVelocityChanged (int index, const PlaylistNoteComponent& clip, int oldVelocity)
{
    auto payload = makeClipObject (index, clip, false);
    payload.getDynamicObject()->setProperty (PlaylistDocument::reverseDataKey, makeClipObject (index, clip.track, clip.startBar, clip.lengthBars, clip.noteNumber, oldVelocity, clip.patternName));
    report (updateAction, payload);
}
