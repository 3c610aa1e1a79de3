/*
 * Holds the editable tempo map and hands immutable copies of it to readers. An edit clamps or
 * rejects its input, changes the private state and then calls publish(), which copies that state
 * into a new snapshot; conversions and value getters work on the snapshot. A change made without
 * publish() would stay invisible to them, while toJson() and the list getters would show it at
 * once. fromJson() uses the same bounding helpers as the edits and publishes once at its end. Both
 * lists must be sorted before publishing, because the snapshot's searches stop at the first event
 * past the wanted place.
 */
#include "TempoMap.h"

#include "core/JsonReader.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace lumivard::automation
{
namespace
{
    namespace keys
    {
        // toJson() and fromJson() share these names, so renaming one makes values already saved
        // under the old name read as missing.
        const juce::Identifier sampleRate ("sampleRate");
        const juce::Identifier defaultTempo ("defaultTempo");
        const juce::Identifier defaultTimeSignatureNum ("defaultTimeSignatureNum");
        const juce::Identifier defaultTimeSignatureDenom ("defaultTimeSignatureDenom");
        const juce::Identifier tempoEvents ("tempoEvents");
        const juce::Identifier timeSigEvents ("timeSigEvents");
        const juce::Identifier timeTicks ("timeTicks");
        const juce::Identifier bpm ("bpm");
        const juce::Identifier isRamp ("isRamp");
        const juce::Identifier barNumber ("barNumber");
        const juce::Identifier numerator ("numerator");
        const juce::Identifier denominator ("denominator");
    } // namespace keys

    // Used by reset() only. A new map and fromJson() take their 120 from the initialiser in
    // TempoMapSnapshot, so the two values must stay equal.
    constexpr double defaultBpm = 120.0;
    constexpr int logRuleLength = 64;

    // Replaces the whole signature and not just its bad half: 7/0 becomes 4/4, not 7/4.
    TimeSignature usableOrCommonTime (const TimeSignature& signature)
    {
        return signature.isValid() ? signature : TimeSignature {};
    }

    // Expects a finite tempo, since a NaN would pass through the clamp unchanged; the callers test
    // for that first. 5 BPM becomes 20 and 1500 becomes 999.
    double boundedTempo (double bpm)
    {
        return juce::jlimit (TempoMap::minTempo, TempoMap::maxTempo, bpm);
    }

    /** The event within the map's bounds; false when its tempo is not a number at all. */
    bool bound (TempoEvent& event)
    {
        // Infinity is refused as well, rather than clamped to the highest tempo.
        if (! std::isfinite (event.bpm))
            return false;

        event.bpm = boundedTempo (event.bpm);
        // Places are clamped before the callers compare them, so an event at -5 ticks lands on 0
        // and replaces one already there.
        event.timeTicks = juce::jlimit ((juce::int64) 0, TempoMap::maxEventTicks, event.timeTicks);
        return true;
    }

    /** The event within the map's bounds; false when its signature is unusable. */
    bool bound (TimeSignatureEvent& event)
    {
        // The bar is clamped even if the signature then proves invalid, so the event is fit for
        // use only after a true result.
        event.barNumber = juce::jlimit (0, TempoMap::maxEventBar, event.barNumber);
        return TimeSignature { event.numerator, event.denominator }.isValid();
    }

    bool isUsableSampleRate (double rate)
    {
        return std::isfinite (rate) && rate >= TempoMap::minSampleRate && rate <= TempoMap::maxSampleRate;
    }

    // Booleans and numeric strings do not count, although a juce::var would convert them to a
    // double: a quoted "120" is no tempo.
    bool isNumber (const juce::var& value) { return value.isInt() || value.isInt64() || value.isDouble(); }

    /** Events by their place, at most maxEvents places; a later event at a place replaces the
        earlier one, as an edit there would. */
    template <typename Key, typename Event>
    struct EventsByPlace
    {
        // The ordered map does two jobs: it keeps one event per place, and it iterates in
        // ascending order, so the lists built from it need no separate sort.
        std::map<Key, Event> events;
        size_t skipped = 0;

        void put (Key place, const Event& event)
        {
            // The second test lets a full map still take a change to a place it holds. With 10000
            // places taken, a repeated place replaces its event, while a new one only raises
            // skipped.
            if (events.size() < TempoMap::maxEvents || events.count (place) > 0)
                events.insert_or_assign (place, event);
            else
                ++skipped;
        }

        std::vector<Event> inOrder() const
        {
            std::vector<Event> result;
            result.reserve (events.size());

            for (const auto& entry : events)
                result.push_back (entry.second);

            return result;
        }
    };

    // The sort is stable: events at equal places keep their order, and a sorted list comes back
    // unchanged.
    void sortByTicks (std::vector<TempoEvent>& events)
    {
        std::stable_sort (events.begin(), events.end(), [] (const auto& a, const auto& b) { return a.timeTicks < b.timeTicks; });
    }

    void sortByBar (std::vector<TimeSignatureEvent>& events)
    {
        std::stable_sort (events.begin(), events.end(), [] (const auto& a, const auto& b) { return a.barNumber < b.barNumber; });
    }
} // namespace

// Publishes a default snapshot at once, so that a reader arriving before the first edit has values
// to read.
TempoMap::TempoMap()
    : published (std::make_shared<const TempoMapSnapshot>())
{
}

// Copies both event lists in full, so the cost of an edit grows with their length. Call it after
// the state is complete and sorted, since readers may pick up the copy immediately.
void TempoMap::publish()
{
    published.publish (std::make_shared<const TempoMapSnapshot> (state));
}

void TempoMap::setDefaultTempo (double bpm)
{
    // An ignored value publishes nothing, and readers keep the snapshot they have.
    if (! std::isfinite (bpm))
        return;

    state.defaultTempo = boundedTempo (bpm);
    publish();
}

void TempoMap::setDefaultTimeSignature (const TimeSignature& signature)
{
    state.defaultTimeSignature = usableOrCommonTime (signature);
    publish();
}

// Works on a copy that bound() can clamp. The clamped place then decides between replacing and
// inserting, so the list gets no second event at the same tick.
void TempoMap::addTempoEvent (const TempoEvent& added)
{
    auto event = added;

    if (! bound (event))
        return;

    const auto existing = std::find_if (state.tempoEvents.begin(), state.tempoEvents.end(), [&] (const auto& e) { return e.timeTicks == event.timeTicks; });

    if (existing != state.tempoEvents.end())
    {
        *existing = event;
        publish();
        logTempoEvent (event, "TEMPO EVENT UPDATED (User Action)");
        return;
    }

    // Tested only after the search for an existing event, so a full map still accepts changes to
    // the events it holds.
    if (state.tempoEvents.size() >= maxEvents)
    {
        juce::Logger::writeToLog ("TEMPO MAP: Ignored a tempo event past the " + juce::String ((int) maxEvents) + " a map holds");
        return;
    }

    state.tempoEvents.push_back (event);
    // The new event was appended at the end, whatever its place, so the order must be restored
    // before readers get the list.
    sortByTicks (state.tempoEvents);
    publish();
    logTempoEvent (event, "TEMPO EVENT ADDED (User Action)");
}

void TempoMap::logTempoEvent (const TempoEvent& event, const juce::String& heading) const
{
    int bar = 0, beat = 0, tick = 0;
    // Bar and beat come back 0-based and get 1 added for the log, while the tick stays as it is:
    // position 0 reads as Bar 1, Beat 1, Tick 0.
    ticksToBarBeatTick (event.timeTicks, bar, beat, tick);

    const auto rule = juce::String::repeatedString ("=", logRuleLength);
    juce::Logger::writeToLog (rule);
    juce::Logger::writeToLog (heading);
    juce::Logger::writeToLog (rule);
    juce::Logger::writeToLog ("  Position: Bar " + juce::String (bar + 1) + ", Beat " + juce::String (beat + 1) + ", Tick " + juce::String (tick));
    juce::Logger::writeToLog ("  Ticks: " + juce::String (event.timeTicks));
    juce::Logger::writeToLog ("  BPM: " + juce::String (event.bpm, 2));
    juce::Logger::writeToLog (rule);
}

void TempoMap::removeTempoEventAt (juce::int64 ticks)
{
    auto& events = state.tempoEvents;
    // remove_if keeps the remaining events in order, so no sort is needed. The ticks are compared
    // as given, without the clamp of addTempoEvent(): an event added at -5 has to be removed at 0.
    const auto end = std::remove_if (events.begin(), events.end(), [ticks] (const auto& e) { return e.timeTicks == ticks; });

    // Without a match nothing has changed, and the copy that a publish makes is spared.
    if (end != events.end())
    {
        events.erase (end, events.end());
        publish();
    }
}

void TempoMap::clearTempoEvents()
{
    // The default tempo stays and now holds for the whole timeline.
    state.tempoEvents.clear();
    publish();
}

// addTempoEvent() and fromJson() already leave the list sorted, so after them this keeps the order
// and just publishes again.
void TempoMap::sortTempoEvents()
{
    sortByTicks (state.tempoEvents);
    publish();
}

// Follows the steps of addTempoEvent() with the bar as the place, but writes no log. Changing a
// signature moves the tick position of every later bar, while tempo events stay at their ticks.
void TempoMap::addTimeSignatureEvent (const TimeSignatureEvent& added)
{
    auto event = added;

    if (! bound (event))
        return;

    auto& events = state.timeSigEvents;
    const auto existing = std::find_if (events.begin(), events.end(), [&] (const auto& e) { return e.barNumber == event.barNumber; });

    if (existing != events.end())
    {
        *existing = event;
    }
    else
    {
        // Only a new bar counts against the limit; replacing an event leaves the size as it was.
        if (events.size() >= maxEvents)
            return;

        events.push_back (event);
        sortByBar (events);
    }

    publish();
}

void TempoMap::removeTimeSignatureEventAt (int bar)
{
    auto& events = state.timeSigEvents;
    const auto end = std::remove_if (events.begin(), events.end(), [bar] (const auto& e) { return e.barNumber == bar; });

    if (end != events.end())
    {
        events.erase (end, events.end());
        publish();
    }
}

void TempoMap::clearTimeSignatureEvents()
{
    state.timeSigEvents.clear();
    publish();
}

void TempoMap::sortTimeSigEvents()
{
    sortByBar (state.timeSigEvents);
    publish();
}

// The fields are set one by one because assigning a fresh snapshot would also put the sample rate
// back to its initial value.
void TempoMap::reset()
{
    state.tempoEvents.clear();
    state.timeSigEvents.clear();
    state.defaultTempo = defaultBpm;
    state.defaultTimeSignature = {};
    publish();
}

// Reads the editable state and not the published snapshot, so it belongs on the thread that makes
// the edits.
juce::var TempoMap::toJson() const
{
    auto object = std::make_unique<juce::DynamicObject>();
    object->setProperty (keys::sampleRate, state.sampleRate);
    object->setProperty (keys::defaultTempo, state.defaultTempo);
    object->setProperty (keys::defaultTimeSignatureNum, state.defaultTimeSignature.numerator);
    object->setProperty (keys::defaultTimeSignatureDenom, state.defaultTimeSignature.denominator);

    juce::Array<juce::var> tempo;

    for (const auto& event : state.tempoEvents)
    {
        auto e = std::make_unique<juce::DynamicObject>();
        e->setProperty (keys::timeTicks, event.timeTicks);
        e->setProperty (keys::bpm, event.bpm);
        e->setProperty (keys::isRamp, event.isRamp);
        // The juce::var takes over the released object and keeps it alive by reference count, so
        // nothing here has to delete it.
        tempo.add (juce::var (e.release()));
    }

    juce::Array<juce::var> signatures;

    for (const auto& event : state.timeSigEvents)
    {
        auto e = std::make_unique<juce::DynamicObject>();
        e->setProperty (keys::barNumber, event.barNumber);
        e->setProperty (keys::numerator, event.numerator);
        e->setProperty (keys::denominator, event.denominator);
        signatures.add (juce::var (e.release()));
    }

    object->setProperty (keys::tempoEvents, tempo);
    object->setProperty (keys::timeSigEvents, signatures);
    return juce::var (object.release());
}

void TempoMap::fromJson (const juce::var& json)
{
    // The reset below would lose the current rate, which has to survive a document that brings no
    // usable one.
    const auto keptSampleRate = state.sampleRate;
    state = {};
    state.sampleRate = keptSampleRate;

    if (JsonReader::isObject (json))
    {
        // The same bounds as the setters: a file or a peer gets no map that an edit could not make.
        if (const auto rate = JsonReader::toDouble (JsonReader::get (json, keys::sampleRate)); isUsableSampleRate (rate))
            state.sampleRate = rate;

        // A missing or unusable tempo leaves the default that the reset has put there.
        if (const auto& tempo = JsonReader::get (json, keys::defaultTempo); isNumber (tempo) && std::isfinite ((double) tempo))
            state.defaultTempo = boundedTempo ((double) tempo);

        // Both halves are judged together: if either is unusable, the pair becomes 4/4.
        state.defaultTimeSignature = usableOrCommonTime ({ JsonReader::toInt (JsonReader::get (json, keys::defaultTimeSignatureNum)),
                                                           JsonReader::toInt (JsonReader::get (json, keys::defaultTimeSignatureDenom)) });
        EventsByPlace<juce::int64, TempoEvent> tempoEvents;
        EventsByPlace<int, TimeSignatureEvent> signatureEvents;

        // getArray() gives null for anything but an array, which leaves this list empty.
        if (const auto* events = JsonReader::get (json, keys::tempoEvents).getArray())
        {
            for (const auto& element : *events)
            {
                const auto& bpm = JsonReader::get (element, keys::bpm);

                // An event without a tempo is no tempo change.
                if (! JsonReader::isObject (element) || ! isNumber (bpm))
                    continue;

                TempoEvent event { JsonReader::toInt64 (JsonReader::get (element, keys::timeTicks)), (double) bpm, (bool) JsonReader::get (element, keys::isRamp) };

                // bound() runs first so that the clamped place becomes the key: entries at -5 and
                // 0 ticks meet at 0, and the later one wins.
                if (bound (event))
                    tempoEvents.put (event.timeTicks, event);
            }
        }

        if (const auto* events = JsonReader::get (json, keys::timeSigEvents).getArray())
        {
            for (const auto& element : *events)
            {
                if (! JsonReader::isObject (element))
                    continue;

                TimeSignatureEvent event { JsonReader::toInt (JsonReader::get (element, keys::barNumber)),
                                           JsonReader::toInt (JsonReader::get (element, keys::numerator)),
                                           JsonReader::toInt (JsonReader::get (element, keys::denominator)) };

                // A signature without a usable beat length would divide by zero in every conversion.
                if (bound (event))
                    signatureEvents.put (event.barNumber, event);
            }
        }

        // The limit applies to each kind alone, while this total adds both kinds. Events rejected
        // for their values are not part of it.
        if (const auto skipped = tempoEvents.skipped + signatureEvents.skipped; skipped > 0)
            juce::Logger::writeToLog ("TEMPO MAP: Read the first " + juce::String ((int) maxEvents) + " events of each kind; skipped " + juce::String ((int) skipped));

        state.tempoEvents = tempoEvents.inOrder();
        state.timeSigEvents = signatureEvents.inOrder();
    }

    // Also runs when the value is no object, so that readers see the defaults. As the only publish
    // in this method, it keeps a half-loaded map from them.
    publish();
}

// Each of these getters takes the snapshot for one call and lets it go at the end of the
// statement. Two calls in a row may see different maps if an edit falls between them; use
// getSnapshot() where values must agree.
double TempoMap::getDefaultTempo() const { return published.read()->defaultTempo; }
TimeSignature TempoMap::getDefaultTimeSignature() const { return published.read()->defaultTimeSignature; }
double TempoMap::getSampleRate() const { return published.read()->sampleRate; }
double TempoMap::getTempoAtTicks (juce::int64 ticks) const { return published.read()->getTempoAtTicks (ticks); }
TimeSignature TempoMap::getTimeSignatureAtBar (int bar) const { return published.read()->getTimeSignatureAtBar (bar); }
TimeSignature TempoMap::getTimeSignatureAtTicks (juce::int64 ticks) const { return published.read()->getTimeSignatureAtTicks (ticks); }

void TempoMap::ticksToBarBeatTick (juce::int64 ticks, int& bar, int& beat, int& tick) const
{
    published.read()->ticksToBarBeatTick (ticks, bar, beat, tick);
}

juce::int64 TempoMap::barBeatTickToTicks (int bar, int beat, int tick) const { return published.read()->barBeatTickToTicks (bar, beat, tick); }
double TempoMap::ticksToSeconds (juce::int64 ticks) const { return published.read()->ticksToSeconds (ticks); }
juce::int64 TempoMap::secondsToTicks (double seconds) const { return published.read()->secondsToTicks (seconds); }
juce::int64 TempoMap::barsToTicks (double bars) const { return published.read()->barsToTicks (bars); }
double TempoMap::secondsPerBarAt (double bars) const { return published.read()->secondsPerBarAt (bars); }
juce::int64 TempoMap::ticksToSamples (juce::int64 ticks) const { return published.read()->ticksToSamples (ticks); }
juce::int64 TempoMap::samplesToTicks (juce::int64 samples) const { return published.read()->samplesToTicks (samples); }
double TempoMap::calculateSecondsBetween (juce::int64 from, juce::int64 to) const { return published.read()->calculateSecondsBetween (from, to); }

// Bars and beats count from 1 and ticks from 0. In 4/4, 4900 ticks are one bar of 3840, one beat
// of 960 and 100 ticks, which reads 2:2:100.
juce::String TempoMap::getTimeString (juce::int64 ticks) const
{
    int bar = 0, beat = 0, tick = 0;
    ticksToBarBeatTick (ticks, bar, beat, tick);
    return juce::String (bar + 1) + ":" + juce::String (beat + 1) + ":" + juce::String (tick);
}

juce::String TempoMap::getSecondsString (juce::int64 ticks) const
{
    const auto seconds = ticksToSeconds (ticks);
    // The cast drops the fraction, and the rest goes to the seconds: 125.5 s gives 2 minutes and
    // leaves 5.5, shown as 2:5.500.
    const auto minutes = (juce::int64) (seconds / 60.0);
    return juce::String (minutes) + ":" + juce::String (seconds - 60.0 * (double) minutes, 3);
}
} // namespace lumivard::automation
