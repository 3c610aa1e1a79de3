/*
 * Takes its behaviour from EditorViewport and adds only a distinct type that cannot be copied.
 */
#pragma once

#include "EditorViewport.h"

/** The arrangement's viewport. */
class PlaylistCustomViewport : public EditorViewport
{
public:
    PlaylistCustomViewport() = default;
    ~PlaylistCustomViewport() override = default;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PlaylistCustomViewport)
};
