/*
 * Tests the Linux process environment wrapper and the roaming app-data folder lookup by changing
 * variables through the C library and checking what the platform calls report, or the reverse.
 * SavedVariable records a variable when it is constructed and puts it back when it is destroyed,
 * so each test can change the real process environment without affecting later tests. The
 * size-query test fixes the buffer contract: a null or too-small buffer gets back the size needed
 * in UTF-16 units including the terminator, a buffer that fits gets the length without it, and an
 * unset variable gives 0. The folder tests work through a table of XDG_CONFIG_HOME and HOME
 * combinations.
 */
#include "platform/AppDataFolder.h"
#include "platform/Environment.h"
#include "platform/TextConversion.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace
{
// Puts a variable of the C library's environment back as it was.
class SavedVariable
{
public:
    // Reads the value before the test changes anything; a null from getenv leaves `saved` empty,
    // which the destructor takes to mean the variable did not exist.
    explicit SavedVariable (std::string variableName) : name (std::move (variableName))
    {
        if (const char* value = std::getenv (name.c_str()))
            saved = value;
    }

    // Overwrites with the saved value, or removes the variable if there was none, so a variable
    // the test created leaves no trace.
    ~SavedVariable()
    {
        if (saved)
            setenv (name.c_str(), saved->c_str(), 1);
        else
            unsetenv (name.c_str());
    }

    // Copying is deleted because each copy would restore the variable again when it is destroyed.
    SavedVariable (const SavedVariable&) = delete;
    SavedVariable& operator= (const SavedVariable&) = delete;

private:
    std::string name;
    std::optional<std::string> saved;
};

constexpr char16_t testName[] = u"TARNWELL_PLATFORM_TEST_VARIABLE";

TEST (LinuxEnvironment, AnswersSizeQueriesAndReadsAsTheWindowsCallDoes)
{
    SavedVariable restore ("TARNWELL_PLATFORM_TEST_VARIABLE");
    auto& environment = platform::processEnvironment();
    // Every unit starts as 'x', so a terminator written into buffer[0] shows up in the checks.
    char16_t buffer[8] = { u'x', u'x', u'x', u'x', u'x', u'x', u'x', u'x' };

    unsetenv ("TARNWELL_PLATFORM_TEST_VARIABLE");
    // An unset variable answers 0 both to the size query and to a read.
    EXPECT_EQ (environment.getVariable (testName, nullptr, 0), 0u);
    EXPECT_EQ (environment.getVariable (testName, buffer, 8), 0u);

    setenv ("TARNWELL_PLATFORM_TEST_VARIABLE", "", 1);
    // An empty value still needs one unit for the terminator, so the size query answers 1, unlike
    // the unset case. Reading into a one-unit buffer returns the length 0 and writes only the
    // terminator.
    EXPECT_EQ (environment.getVariable (testName, nullptr, 0), 1u);
    EXPECT_EQ (environment.getVariable (testName, buffer, 1), 0u);
    EXPECT_EQ (buffer[0], u'\0');

    setenv ("TARNWELL_PLATFORM_TEST_VARIABLE", "caf\xc3\xa9", 1);
    // The value decodes to four UTF-16 units ("caf" plus U+00E9), so the size needed is 4 + 1 = 5.
    // A 4-unit buffer is too small and gets 5 back; a 5-unit buffer fits and gets the length 4.
    EXPECT_EQ (environment.getVariable (testName, nullptr, 0), 5u);
    EXPECT_EQ (environment.getVariable (testName, buffer, 4), 5u) << "too small: the size again";
    EXPECT_EQ (environment.getVariable (testName, buffer, 5), 4u);
    EXPECT_EQ (std::u16string (buffer), u"caf\u00e9");
}

TEST (LinuxEnvironment, SetsAndRemovesAndReportsRefusal)
{
    SavedVariable restore ("TARNWELL_PLATFORM_TEST_VARIABLE");
    auto& environment = platform::processEnvironment();

    // Setting converts to UTF-8: U+00E9 becomes the two bytes C3 A9, and U+DCFF, an escaped raw
    // byte in TextConversion's scheme, comes out as the single byte FF.
    ASSERT_TRUE (environment.setVariable (testName, u"--a \u00e9 \xdcff"));
    EXPECT_STREQ (std::getenv ("TARNWELL_PLATFORM_TEST_VARIABLE"), "--a \xc3\xa9 \xff");

    EXPECT_TRUE (environment.removeVariable (testName));
    EXPECT_EQ (std::getenv ("TARNWELL_PLATFORM_TEST_VARIABLE"), nullptr);

    // A name containing '=' and an empty name are both reported as refused with false.
    EXPECT_FALSE (environment.setVariable (u"NAME=WITH=EQUALS", u"x"));
    EXPECT_FALSE (environment.setVariable (u"", u"x"));
}

struct FolderCase
{
    const char* name;
    const char* configHome;   // null: unset
    const char* home;
    const char16_t* expected;
};

// An absolute, non-empty XDG_CONFIG_HOME is returned as it is. Otherwise the result is HOME with
// "/.config" appended, and a trailing slash on HOME ("/home/u/") is not doubled. The byte FF in
// HOME reaches the result as U+DCFF.
const FolderCase folderCases[] = {
    { "XDG_CONFIG_HOME wins", "/xdg/config", "/home/u", u"/xdg/config" },
    { "relative XDG_CONFIG_HOME is ignored", "relative/config", "/home/u", u"/home/u/.config" },
    { "empty XDG_CONFIG_HOME is ignored", "", "/home/u", u"/home/u/.config" },
    { "unset XDG_CONFIG_HOME", nullptr, "/home/u/", u"/home/u/.config" },
    { "non-UTF-8 home survives", nullptr, "/home/\xff", u"/home/\xdcff/.config" },
};

TEST (LinuxAppDataFolder, IsTheXdgConfigurationFolder)
{
    SavedVariable restoreConfig ("XDG_CONFIG_HOME"), restoreHome ("HOME");

    for (const auto& c : folderCases)
    {
        SCOPED_TRACE (c.name);

        if (c.configHome != nullptr)
            setenv ("XDG_CONFIG_HOME", c.configHome, 1);
        else
            unsetenv ("XDG_CONFIG_HOME");

        setenv ("HOME", c.home, 1);
        EXPECT_EQ (platform::roamingAppDataFolder(), std::u16string (c.expected));
    }
}

// With neither variable set, the folder comes from the user's password entry. Only its shape is
// checked, an absolute path ending in "/.config", because the account's home differs from machine
// to machine.
TEST (LinuxAppDataFolder, FallsBackToThePasswordEntryWithoutHome)
{
    SavedVariable restoreConfig ("XDG_CONFIG_HOME"), restoreHome ("HOME");
    unsetenv ("XDG_CONFIG_HOME");
    unsetenv ("HOME");

    const auto folder = platform::roamingAppDataFolder();

    ASSERT_TRUE (folder.has_value());
    const auto text = platform::toUtf8 (*folder);
    EXPECT_EQ (text.front(), '/');
    EXPECT_TRUE (text.ends_with ("/.config")) << text;
}
} // namespace
