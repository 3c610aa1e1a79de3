/*
 * Keeps each effect's parameters as natural values in atomics and converts them to and from a
 * normalised 0..1 range through the function pointers in the parameter table. Both setParameter
 * and setState end in storeValue, which refuses non-finite numbers, clamps, stores and then calls
 * parameterChanged. The public methods that take an index answer one out of range with zero, an
 * empty text or no change.
 */
#include "BuiltinEffect.h"

#include <cmath>
#include <sstream>

BuiltinEffect::BuiltinEffect (std::initializer_list<Parameter> list)
    : parameters (list),
      values (new std::atomic<float>[list.size()])
{
    // Stored directly rather than through storeValue: a virtual parameterChanged called from this
    // constructor would not reach the derived class.
    for (size_t i = 0; i < parameters.size(); ++i)
        values[i].store (parameters[i].defaultNatural);
}

juce::String BuiltinEffect::defaultFormat (float v)
{
    // A stream prints up to six significant digits and no trailing zeros: 100 stays 100, 632.4555
    // becomes 632.456.
    std::ostringstream stream;
    stream << v;
    return stream.str();
}

void BuiltinEffect::storeValue (int index, float natural)
{
    if (! std::isfinite (natural))
        return;

    auto& p = parameters[(size_t) index];
    // The value goes in before the notification, so an effect that finds its dirty flag set also
    // reads the new value.
    values[(size_t) index].store (juce::jlimit (p.minimum, p.maximum, natural));
    parameterChanged (index);
}

juce::String BuiltinEffect::getParameterName (int index) const
{
    return juce::isPositiveAndBelow (index, getNumParameters()) ? juce::String (parameters[(size_t) index].name) : juce::String();
}

float BuiltinEffect::getParameter (int index) const
{
    return juce::isPositiveAndBelow (index, getNumParameters()) ? parameters[(size_t) index].toNormalised (value (index)) : 0.0f;
}

float BuiltinEffect::getNaturalValue (int index) const
{
    return juce::isPositiveAndBelow (index, getNumParameters()) ? value (index) : 0.0f;
}

void BuiltinEffect::setParameter (int index, float normalisedValue)
{
    if (! juce::isPositiveAndBelow (index, getNumParameters()) || ! std::isfinite (normalisedValue))
        return;

    storeValue (index, parameters[(size_t) index].fromNormalised (juce::jlimit (0.0f, 1.0f, normalisedValue)));
}

float BuiltinEffect::getParameterDefaultValue (int index) const
{
    if (! juce::isPositiveAndBelow (index, getNumParameters()))
        return 0.0f;

    auto& p = parameters[(size_t) index];
    return p.toNormalised (p.defaultNatural);
}

juce::String BuiltinEffect::getParameterText (int index) const
{
    return juce::isPositiveAndBelow (index, getNumParameters()) ? parameters[(size_t) index].text (value (index)) : juce::String();
}

juce::var BuiltinEffect::getState() const
{
    auto* object = new juce::DynamicObject();

    for (size_t i = 0; i < parameters.size(); ++i)
        object->setProperty (parameters[i].stateKey, (double) values[i].load());

    return juce::var (object);
}

void BuiltinEffect::setState (const juce::var& state)
{
    auto* object = state.getDynamicObject();

    if (object == nullptr)
        return;

    for (size_t i = 0; i < parameters.size(); ++i)
    {
        const auto& member = object->getProperty (parameters[i].stateKey);

        // A missing key or a non-numeric member, such as a string, leaves that parameter at its
        // current value.
        if (member.isInt() || member.isInt64() || member.isDouble())
            storeValue ((int) i, (float) (double) member);
    }
}
