// The objects a JsonCursor reads: their members appended whole, the last of one name winning,
// and their names put into the identifier pool once per text.
#include "JsonCursor.h"

#include <algorithm>
#include <type_traits>

namespace
{
// New member names in one text from which the identifier pool is cleared of unused names first.
constexpr size_t manyNames = 4096;

/** The members of a NamedValueSet as the array they are. The framework adds a member only
    through set(), which looks through all the others first: n members would cost n² steps. The
    set is that array alone, which the assertion checks. */
juce::Array<juce::NamedValueSet::NamedValue>& membersOf (juce::NamedValueSet& set)
{
    using Members = juce::Array<juce::NamedValueSet::NamedValue>;
    static_assert (std::is_standard_layout_v<juce::NamedValueSet> && sizeof (juce::NamedValueSet) == sizeof (Members),
                   "a NamedValueSet is its array of members");
    return *reinterpret_cast<Members*> (&set);
}
} // namespace

std::uint32_t JsonCursor::nameIndex (const std::string& name)
{
    const auto [found, isNew] = nameIndices.try_emplace (name, (std::uint32_t) names.size());

    if (isNew)
    {
        names.push_back ({});
        nameTexts.push_back (&found->first);
    }

    return found->second;
}

void JsonCursor::complete (juce::DynamicObject& object, size_t firstMember)
{
    // The last of two members of one name wins, in the place of the first (as the framework's
    // set() does).
    const auto serial = ++objectCount;
    auto kept = firstMember;
    auto named = true;

    for (auto i = firstMember; i < members.size(); ++i)
    {
        auto& name = names[members[i].name];

        if (name.seenIn == serial)
        {
            members[name.at].value = std::move (members[i].value);
            continue;
        }

        name.seenIn = serial;
        name.at = kept;
        named = named && name.identifier.isValid();

        if (kept != i)
            members[kept] = std::move (members[i]);

        ++kept;
    }

    members.erase (members.begin() + (std::ptrdiff_t) kept, members.end());

    if (named)
        fill (object, members.data() + firstMember, members.data() + kept);
    else
        unfilled.push_back ({ &object, { std::make_move_iterator (members.begin() + (std::ptrdiff_t) firstMember), std::make_move_iterator (members.end()) } });

    members.erase (members.begin() + (std::ptrdiff_t) firstMember, members.end());
}

void JsonCursor::fill (juce::DynamicObject& object, Member* begin, Member* last)
{
    auto& values = membersOf (object.getProperties());
    values.ensureStorageAllocated (values.size() + (int) (last - begin));

    for (auto* member = begin; member != last; ++member)
        values.add ({ names[member->name].identifier, std::move (member->value) });
}

void JsonCursor::finish()
{
    if (unfilled.empty())
        return;

    // The pool keeps its names in one sorted array and inserts each new one in place, moving every
    // later name: names given in their sorted order each move only the pool's own later names, not
    // each other. Before many, the pool lets go of the names nobody holds any more (those of the
    // last large text read), which would otherwise be moved for each.
    std::vector<std::uint32_t> fresh;

    for (std::uint32_t i = 0; i < (std::uint32_t) names.size(); ++i)
        if (! names[i].identifier.isValid())
            fresh.push_back (i);

    std::sort (fresh.begin(), fresh.end(), [this] (auto a, auto b) { return *nameTexts[a] < *nameTexts[b]; });

    if (fresh.size() >= manyNames)
        juce::StringPool::getGlobalPool().garbageCollect();

    for (const auto i : fresh)
        names[i].identifier = juce::Identifier (juce::String::fromUTF8 (nameTexts[i]->data(), (int) nameTexts[i]->size()));

    for (auto& object : unfilled)
        fill (*object.object, object.members.data(), object.members.data() + object.members.size());

    unfilled.clear();
}
