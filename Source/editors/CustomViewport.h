/*
 * Inherits the scroll, near-end and Ctrl+wheel behaviour of EditorViewport without changing any of
 * it.
 */
#pragma once

#include "EditorViewport.h"

/** The piano roll's viewport. */
class CustomViewport : public EditorViewport
{
public:
    CustomViewport() = default;
    ~CustomViewport() override = default;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CustomViewport)
};
