#pragma once

#include <juce_core/juce_core.h>

#include <utility>
#include <vector>

// The damaged saved states on file, by name and in name order, each in an exactly sized heap
// block so that a sanitizer or valgrind sees any read beyond it. Empty if any cannot be read.
inline std::vector<std::pair<juce::String, juce::MemoryBlock>> damagedStates()
{
    auto files = juce::File (TARNWELL_DAMAGED_STATES).findChildFiles (juce::File::findFiles, false, "*.state");
    files.sort();

    std::vector<std::pair<juce::String, juce::MemoryBlock>> states;

    for (const auto& file : files)
    {
        juce::MemoryBlock contents;

        if (! file.loadFileAsData (contents))
            return {};

        states.emplace_back (file.getFileName(), juce::MemoryBlock (contents.getData(), contents.getSize()));
    }

    return states;
}
