/*
 * Tests a scoped guard that appends browser switches to the WebView2 extra-arguments variable
 * while it lives, then puts the variable back. Cases run against the real process environment and
 * against an in-memory FakeEnvironment that can refuse writes, swap a value between reads, or
 * throw. Each case checks the value during and after the guard. It also probes the shared mutex
 * from another thread, expecting it held while a guard lives and free afterwards.
 */
#include "editor/BrowserArgumentsGuard.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <new>
#include <optional>
#include <string>
#include <thread>
#include <utility>

namespace
{
// Same switch text twice: UTF-16 from the code under test, and narrow text to compare with getenv
// results.
const std::u16string switches = makeBrowserSwitches (u"juce.backend");
const std::string switchesUtf8 = "--no-proxy-server --host-resolver-rules=MAP juce.backend 127.0.0.1";
constexpr const char* variable = "WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS";

std::optional<std::string> currentValue()
{
    const char* value = std::getenv (variable);
    // Maps an unset variable to nullopt so it stays distinct from an empty value.
    return value != nullptr ? std::optional<std::string> (value) : std::nullopt;
}

void setCurrentValue (const std::optional<std::string>& value)
{
    if (value)
        setenv (variable, value->c_str(), 1);
    else
        unsetenv (variable);
}

// Asked from another thread: the owner of a mutex may not try it.
bool mutexIsFree()
{
    bool isFree = false;

    std::thread ([&isFree]
    {
        auto& mutex = getBrowserArgumentsMutex();
        isFree = mutex.try_lock();

        // Releases a successful probe at once so the check leaves the mutex as it found it.
        if (isFree)
            mutex.unlock();
    }).join();

    return isFree;
}

TEST (BrowserSwitches, AreTheSixtySixCharacterText)
{
    EXPECT_EQ (switches, u"--no-proxy-server --host-resolver-rules=MAP juce.backend 127.0.0.1");
    // 17 characters for the proxy switch, one space, and 48 for the resolver rule give 66.
    EXPECT_EQ (switches.size(), 66u);
}

struct RealEnvironmentCase
{
    const char* name;
    std::optional<std::string> before, during, after;
};

// With an empty value before, the guard writes the switches with no leading space, and afterwards
// removes the variable instead of restoring the empty string.
const RealEnvironmentCase realEnvironmentCases[] = {
    { "absent", std::nullopt, switchesUtf8, std::nullopt },
    { "present", "A", "A " + switchesUtf8, "A" },
    { "empty counts as absent", "", switchesUtf8, std::nullopt },
    { "bytes that are not UTF-8 come back unchanged", "--lang=fr \xff\xc3\xa9", "--lang=fr \xff\xc3\xa9 " + switchesUtf8,
      "--lang=fr \xff\xc3\xa9" },
};

TEST (BrowserArgumentsGuard, AddsSwitchesForItsLifetimeAndPutsTheVariableBack)
{
    const auto original = currentValue();

    for (const auto& c : realEnvironmentCases)
    {
        SCOPED_TRACE (c.name);
        setCurrentValue (c.before);
        {
            ScopedWebView2BrowserArguments guard (platform::processEnvironment(), switches);
            EXPECT_EQ (currentValue(), c.during);
            EXPECT_FALSE (mutexIsFree());
        }
        EXPECT_EQ (currentValue(), c.after);
        EXPECT_TRUE (mutexIsFree());
    }

    setCurrentValue (original);
}

TEST (BrowserArgumentsGuard, GuardsOneAfterTheOtherNeverDoubleTheSwitches)
{
    const auto original = currentValue();
    setCurrentValue ("A");

    // Two guards in sequence; if the first did not restore "A", the second would append the
    // switches a second time.
    for (int editor = 0; editor < 2; ++editor)
    {
        ScopedWebView2BrowserArguments guard (platform::processEnvironment(), switches);
        EXPECT_EQ (currentValue(), "A " + switchesUtf8);
    }

    EXPECT_EQ (currentValue(), "A");
    setCurrentValue (original);
}

// An environment in memory that can refuse writes, change a value between the size query
// and the read, or fail with an exception.
class FakeEnvironment final : public platform::Environment
{
public:
    std::map<std::u16string, std::u16string> variables;
    bool refuseWrites = false;
    bool throwOnRead = false;
    std::optional<std::u16string> valueAfterSizeQuery;
    int writes = 0;

    // Returns 0 when the name is missing, the size including the terminator when capacity is too
    // small, and the length without it after a copy.
    std::size_t getVariable (const char16_t* name, char16_t* buffer, std::size_t capacity) override
    {
        if (throwOnRead)
            throw std::bad_alloc();

        const auto found = variables.find (name);

        if (found == variables.end())
            return 0;

        // Copied before any swap, so a size query reports the old value: "A" answers 2 while the
        // map already holds the longer text.
        const auto value = found->second;

        if (capacity == 0 && valueAfterSizeQuery)
            found->second = *std::exchange (valueAfterSizeQuery, std::nullopt);

        if (capacity < value.size() + 1)
            return value.size() + 1;

        value.copy (buffer, value.size());
        buffer[value.size()] = u'\0';
        return value.size();
    }

    bool setVariable (const char16_t* name, const char16_t* value) override
    {
        if (refuseWrites)
            return false;

        ++writes;
        variables[name] = value;
        return true;
    }

    bool removeVariable (const char16_t* name) override
    {
        if (refuseWrites)
            return false;

        ++writes;
        variables.erase (name);
        return true;
    }

    std::optional<std::u16string> value() const
    {
        const auto found = variables.find (browserArgumentsVariable);
        return found != variables.end() ? std::optional (found->second) : std::nullopt;
    }
};

TEST (BrowserArgumentsGuard, RefusedSettingLeavesTheVariableAlone)
{
    for (const auto& before : { std::optional<std::u16string> {}, std::optional<std::u16string> { u"A" } })
    {
        FakeEnvironment environment;
        environment.refuseWrites = true;

        if (before)
            environment.variables[browserArgumentsVariable] = *before;

        {
            ScopedWebView2BrowserArguments guard (environment, switches);
            // With writes refused the variable keeps its prior value, or stays absent, even while
            // the guard lives.
            EXPECT_EQ (environment.value(), before);
        }

        EXPECT_EQ (environment.value(), before);
        EXPECT_EQ (environment.writes, 0);
        EXPECT_TRUE (mutexIsFree());
    }
}

TEST (BrowserArgumentsGuard, ValueThatGrewBetweenTheReadsCountsAsAbsent)
{
    FakeEnvironment environment;
    environment.variables[browserArgumentsVariable] = u"A";
    environment.valueAfterSizeQuery = u"A longer value";

    {
        ScopedWebView2BrowserArguments guard (environment, switches);
        // The reread with capacity 2 gets back 15 for the 14-character value, so the guard treats
        // the variable as unset and writes only the switches.
        EXPECT_EQ (environment.value(), switches);
    }

    // Because it counted as absent, destruction removes the variable rather than restoring either
    // value.
    EXPECT_EQ (environment.value(), std::nullopt);
}

TEST (BrowserArgumentsGuard, FailingConstructionLeavesVariableUnchangedAndMutexFree)
{
    FakeEnvironment environment;
    environment.variables[browserArgumentsVariable] = u"A";
    environment.throwOnRead = true;

    // The exception from the first read leaves the constructor; no write happened and the mutex
    // must not stay locked.
    EXPECT_THROW (ScopedWebView2BrowserArguments (environment, switches), std::bad_alloc);
    EXPECT_EQ (environment.value(), u"A");
    EXPECT_EQ (environment.writes, 0);
    EXPECT_TRUE (mutexIsFree());
}
} // namespace
