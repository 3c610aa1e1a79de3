#pragma once

#include "support/TestEnvironment.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

namespace lumivard::test
{
/** Drives one mouse gesture on a component as JUCE would: positions are given in the parent's
    coordinates and turned into the component's own at each event, so a component that moves with
    the drag sees what it would see on screen. */
class MouseGesture
{
public:
    MouseGesture (juce::Component& targetComponent, juce::Point<int> downInParent, juce::ModifierKeys modifiers = juce::ModifierKeys::leftButtonModifier)
        : target (targetComponent), down (downInParent), mods (modifiers), downTime (juce::Time::getCurrentTime())
    {
        target.mouseDown (event (down, false));
    }

    void dragTo (juce::Point<int> inParent)
    {
        dragged = true;
        target.mouseDrag (event (inParent, true));
    }

    void releaseAt (juce::Point<int> inParent)
    {
        target.mouseUp (event (inParent, dragged));
    }

    void release() { releaseAt (last); }

    juce::MouseEvent event (juce::Point<int> inParent, bool wasDragged)
    {
        last = inParent;
        const auto origin = target.getParentComponent() != nullptr ? target.getPosition() : juce::Point<int>();
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(),
                                 (inParent - origin).toFloat(),
                                 mods,
                                 juce::MouseInputSource::defaultPressure,
                                 juce::MouseInputSource::defaultOrientation,
                                 juce::MouseInputSource::defaultRotation,
                                 juce::MouseInputSource::defaultTiltX,
                                 juce::MouseInputSource::defaultTiltY,
                                 &target,
                                 &target,
                                 juce::Time::getCurrentTime(),
                                 (down - origin).toFloat(),
                                 downTime,
                                 1,
                                 wasDragged);
    }

private:
    juce::Component& target;
    juce::Point<int> down, last { down };
    juce::ModifierKeys mods;
    juce::Time downTime;
    bool dragged = false;
};

/** A click (press and release without movement) at a point in the parent's coordinates. */
inline void click (juce::Component& target, juce::Point<int> inParent, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
{
    MouseGesture gesture (target, inParent, mods);
    gesture.release();
}

/** A mouse event in the component's own coordinates (moves, wheel). */
inline juce::MouseEvent localEvent (juce::Component& target, juce::Point<int> local, juce::ModifierKeys mods = {})
{
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(),
                             local.toFloat(),
                             mods,
                             juce::MouseInputSource::defaultPressure,
                             juce::MouseInputSource::defaultOrientation,
                             juce::MouseInputSource::defaultRotation,
                             juce::MouseInputSource::defaultTiltX,
                             juce::MouseInputSource::defaultTiltY,
                             &target,
                             &target,
                             juce::Time::getCurrentTime(),
                             local.toFloat(),
                             juce::Time::getCurrentTime(),
                             1,
                             false);
}

inline juce::MouseWheelDetails wheel (float deltaY)
{
    juce::MouseWheelDetails details {};
    details.deltaX = 0.0f;
    details.deltaY = deltaY;
    details.isReversed = false;
    details.isSmooth = false;
    details.isInertial = false;
    return details;
}

/** Paints a component into an image of its size and keeps it as a PNG under build/artefacts. */
inline juce::Image paintAndKeep (juce::Component& component, const juce::String& fileName)
{
    auto image = component.createComponentSnapshot (component.getLocalBounds(), true, 1.0f);
    auto file = artefactsFolder().getChildFile (fileName);
    file.deleteFile();
    juce::FileOutputStream stream (file);
    juce::PNGImageFormat png;

    if (stream.openedOk())
        png.writeImageToStream (image, stream);

    return image;
}

/** The number of pixels in a region whose colour is close to the given one. */
inline int countPixelsNear (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour, int tolerance = 12)
{
    int count = 0;
    area = area.getIntersection (image.getBounds());

    for (int y = area.getY(); y < area.getBottom(); ++y)
    {
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto p = image.getPixelAt (x, y);

            if (std::abs (p.getRed() - colour.getRed()) <= tolerance
                && std::abs (p.getGreen() - colour.getGreen()) <= tolerance
                && std::abs (p.getBlue() - colour.getBlue()) <= tolerance)
                ++count;
        }
    }

    return count;
}

/** The number of distinct colours in an image (a blank paint has one or two). */
inline int distinctColours (const juce::Image& image)
{
    std::set<juce::uint32> colours;

    for (int y = 0; y < image.getHeight(); y += 2)
        for (int x = 0; x < image.getWidth(); x += 2)
            colours.insert (image.getPixelAt (x, y).getARGB());

    return (int) colours.size();
}

/** Records every edit action reported: (type, payload as one-line JSON). */
struct ActionLog
{
    std::vector<std::pair<juce::String, juce::var>> actions;

    auto callback()
    {
        return [this] (const juce::String& type, const juce::var& payload) { actions.emplace_back (type, payload); };
    }

    juce::String json (size_t i) const { return juce::JSON::toString (actions.at (i).second, true); }
    size_t size() const { return actions.size(); }
    void clear() { actions.clear(); }
};

/** A key press as the grids see it. */
inline juce::KeyPress key (int code, juce::ModifierKeys mods = {})
{
    return juce::KeyPress (code, mods, 0);
}
} // namespace lumivard::test
