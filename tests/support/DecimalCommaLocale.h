#pragma once

#include <locale>
#include <string>

// Numbers as a host in a decimal-comma country may have them: "1.234,5".
struct DecimalCommaPunctuation final : std::numpunct<char>
{
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    std::string do_grouping() const override { return "\3"; }
};

// The process's global C++ locale given a decimal comma while this lives, as a host may do
// with std::locale::global.
class ScopedDecimalCommaLocale
{
public:
    ScopedDecimalCommaLocale()
        : previous (std::locale::global (std::locale (std::locale::classic(), new DecimalCommaPunctuation)))
    {
    }

    ~ScopedDecimalCommaLocale() { std::locale::global (previous); }

    ScopedDecimalCommaLocale (const ScopedDecimalCommaLocale&) = delete;
    ScopedDecimalCommaLocale& operator= (const ScopedDecimalCommaLocale&) = delete;

private:
    std::locale previous;
};
